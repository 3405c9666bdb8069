/*
 * Reads, writes, snapshots and removes a parameter set's store entries by walking the field table
 * and keeping only the fields marked for the settings store. Each walk enters the set's group
 * through GroupScope, which ends exactly the groups it began, so the shared store is back at its
 * root afterwards. stored() and loaded() convert between a field's double and the store's variant.
 * snapshot() runs both in turn, so its values match what a later read() would return.
 */
#include "params/descriptionsettings.h"

#include "base/appsettings.h"
#include "params/description.h"
#include "params/descriptionfields.h"

#include <cmath>

namespace {

using Fields = DescriptionFields;

// Enters the set's group (and sub-group) of the shared settings object and
// leaves them again when it goes out of scope.
class GroupScope {
public:
    // Begins the set's group, then its sub-group when it has one, and counts each level so that
    // the destructor ends the same number.
    GroupScope(QSettings &s, const Description &d)
        : m_settings(s)
    {
        s.beginGroup(d.settingsGroup());
        if (!d.subGroup().isEmpty()) {
            s.beginGroup(d.subGroup());
            ++m_levels;
        }
    }
    ~GroupScope()
    {
        for (int i = 0; i < m_levels; ++i)
            m_settings.endGroup();
    }
    // Copying is deleted so that each begun group is ended exactly once.
    GroupScope(const GroupScope &) = delete;
    GroupScope &operator=(const GroupScope &) = delete;

private:
    QSettings &m_settings;
    // Starts at 1 for settingsGroup and becomes 2 when a sub-group was entered as well.
    int m_levels = 1;
};

// The value as the store keeps it.
QVariant stored(const Fields::Field &field, double value)
{
    switch (field.kind) {
    case Fields::Kind::Float: return value; // the float widened: a plain number in a text store
    // The cast truncates toward zero, so 2.7 is stored as 2 and -2.7 as -2.
    case Fields::Kind::Int: return int(value);
    case Fields::Kind::Bool: return value != 0.0;
    }
    return QVariant();
}

// The value a stored entry gives the field.
double loaded(const Fields::Field &field, const QVariant &entry)
{
    switch (field.kind) {
    // A stored double goes back through float, so a loaded value carries float precision again.
    case Fields::Kind::Float: return double(entry.toFloat());
    case Fields::Kind::Int: return entry.toInt();
    case Fields::Kind::Bool: return entry.toBool() ? 1.0 : 0.0;
    }
    return 0.0;
}

} // namespace

void DescriptionSettings::read(Description &d, const Description &defaults)
{
    AppSettings &s = appSettings();
    const GroupScope scope(s, d);
    for (const Fields::Field &field : Fields::all()) {
        if (!field.isIn(Fields::Settings))
            continue;
        // The default goes through stored() first, so a missing key and a present key both pass
        // the same loaded() conversion.
        const QVariant entry = s.value(field.name(), stored(field, field.get(defaults, field)));
        field.set(d, field, loaded(field, entry));
    }
}

void DescriptionSettings::write(const Description &d, bool sync)
{
    AppSettings &s = appSettings();
    {
        const GroupScope scope(s, d);
        for (const Fields::Field &field : Fields::all()) {
            if (field.isIn(Fields::Settings))
                s.setValue(field.name(), stored(field, field.get(d, field)));
        }
    }
    if (sync)
        s.sync();
}

DescriptionSettings::Snapshot DescriptionSettings::snapshot(const Description &d)
{
    Snapshot shot;
    // For example, group "video" with sub-group "left" gives "video/left".
    shot.group
        = d.subGroup().isEmpty() ? d.settingsGroup() : d.settingsGroup() + QLatin1Char('/') + d.subGroup();
    for (const Fields::Field &field : Fields::all()) {
        if (field.isIn(Fields::Settings))
            shot.values.append(loaded(field, stored(field, field.get(d, field))));
    }
    return shot;
}

bool DescriptionSettings::Snapshot::operator==(const Snapshot &o) const
{
    if (group != o.group || values.size() != o.values.size())
        return false;
    // Values line up by field-table order; both sides come from the same walk.
    for (int i = 0; i < values.size(); ++i) {
        // A NaN from a file is the same NaN when saved again.
        if (values[i] != o.values[i] && !(std::isnan(values[i]) && std::isnan(o.values[i])))
            return false;
    }
    return true;
}

void DescriptionSettings::remove(const Description &d)
{
    AppSettings &s = appSettings();
    {
        const GroupScope scope(s, d);
        // With an empty key, QSettings removes every key in the current group, here the set's
        // group or sub-group.
        s.remove(QString());
    }
    s.sync();
}
