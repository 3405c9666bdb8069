#include "params/parametertable.h"

#include <algorithm>

namespace {

// Speed multipliers of the modifiers held with a key: Shift for coarse
// changes, Alt for fine ones, both for the finest.
constexpr float kNormalSpeed = 1.0f;
constexpr float kShiftSpeed = 10.0f;
constexpr float kAltSpeed = 0.1f;
constexpr float kShiftAltSpeed = 0.01f;

// Per frame the smoothed velocity keeps 0.9 of itself and takes this share
// of the requested one, so a held key ramps up as 1 - 0.9^n instead of
// jumping. The share is one float step above 0.1, the value the ramp has
// always used: a different one would change how far a held key moves.
constexpr float kVelocityKept = 0.9f;
constexpr float kVelocityTaken = 0.10000002f;

} // namespace

Parameter *ParameterTable::find(const QString &key)
{
    const auto it = m_params.find(key);
    return it == m_params.end() ? nullptr : &*it;
}

const Parameter *ParameterTable::find(const QString &key) const
{
    const auto it = m_params.constFind(key);
    return it == m_params.constEnd() ? nullptr : &*it;
}

float ParameterTable::value(const QString &key) const
{
    const Parameter *p = find(key);
    return p ? p->value : 0.0f;
}

void ParameterTable::setValue(const QString &key, float value)
{
    if (Parameter *p = find(key))
        p->value = value;
}

void ParameterTable::setVelocity(const QString &key, float velocity)
{
    if (Parameter *p = find(key)) {
        p->velocity = velocity;
        p->smoothedVelocity = velocity;
    }
}

void ParameterTable::keyPressed(int key, Qt::KeyboardModifiers modifiers, int activeMask)
{
    // Parameters without keys carry Qt::Key_unknown; a key the platform could
    // not name must not start them all moving.
    if (key == Qt::Key_unknown || key == 0)
        return;
    const bool shift = modifiers & Qt::ShiftModifier;
    const bool alt = modifiers & Qt::AltModifier;
    float m = kNormalSpeed;
    if (shift && alt)
        m = kShiftAltSpeed;
    else if (shift)
        m = kShiftSpeed;
    else if (alt)
        m = kAltSpeed;

    for (Parameter &p : m_params) {
        if (!(p.groups & activeMask))
            continue;
        if (key == p.keyDecrease) {
            p.velocity = -m;
            p.smoothedVelocity = 0.0f;
        } else if (key == p.keyIncrease) {
            p.velocity = m;
            p.smoothedVelocity = 0.0f;
        }
    }
}

bool ParameterTable::keyReleased(int key)
{
    bool wasMoving = false;
    for (Parameter &p : m_params) {
        if (p.keyDecrease != key && p.keyIncrease != key)
            continue;
        if (p.velocity != 0.0f)
            wasMoving = true;
        p.velocity = 0.0f;
        p.smoothedVelocity = 0.0f;
    }
    return wasMoving;
}

void ParameterTable::advance(float seconds)
{
    for (Parameter &p : m_params) {
        if (p.velocity == 0.0f)
            continue;
        p.smoothedVelocity = kVelocityKept * p.smoothedVelocity + kVelocityTaken * p.velocity;
        p.applyChange(p.smoothedVelocity * seconds);
    }
}

bool ParameterTable::isAnimating(int mask) const
{
    for (const Parameter &p : m_params) {
        if ((p.groups & mask) && p.velocity != 0.0f)
            return true;
    }
    return false;
}

QVector<Parameter *> ParameterTable::activeParams(int mask)
{
    QVector<Parameter *> list;
    for (Parameter &p : m_params) {
        if ((p.groups & mask) && p.displayType != Parameter::Hidden)
            list.append(&p);
    }
    std::stable_sort(
        list.begin(), list.end(), [](const Parameter *a, const Parameter *b) { return a->label < b->label; });
    return list;
}
