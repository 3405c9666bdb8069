#pragma once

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
    // Removes every key of the set's group (and sub-group) and flushes.
    static void remove(const Description &d);
};
