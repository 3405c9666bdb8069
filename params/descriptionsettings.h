#pragma once

#include <QString>
#include <QVector>

class Description;

// The settings-store form of a parameter set: one key per field of the field
// table (DescriptionFields) under the set's settingsGroup and, when it has
// one, its subGroup. Floats are written as doubles (plain numbers in a text
// store), ints as ints, bools as bools.
//
// These are the bare walks over the table; Description decides when they run
// (only for a set with an owner and a group) and what follows a load. GUI
// thread only: they use the shared settings object and leave it at its root.
class DescriptionSettings {
public:
    // Reads every stored field into `d`; a missing key takes the value of
    // `defaults`. Field limits apply (see DescriptionFields::Field::set);
    // nothing else happens.
    static void read(Description &d, const Description &defaults);
    // Writes every field of `d`; flushes the store to disk when `sync`.
    static void write(const Description &d, bool sync);

    // A set's fields as a load would give them back, with the group they
    // belong to: what Description compares to skip saving a set that did
    // not change since it was loaded or saved.
    struct Snapshot {
        QString group; // "group" or "group/subgroup"; empty: none taken
        QVector<double> values;
        bool operator==(const Snapshot &o) const;
        bool operator!=(const Snapshot &o) const { return !(*this == o); }
    };
    static Snapshot snapshot(const Description &d);
    // Removes every key of the set's group (and sub-group) and flushes.
    static void remove(const Description &d);
};
