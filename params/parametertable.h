#pragma once

#include "params/parameter.h"

#include <QMap>
#include <QString>
#include <QVector>
#include <Qt>

// The interactive parameters of one parameter set, in key order (the order in
// which every stored form lists them), and their continuous control by held
// keys and gamepad axes. Which parameters exist, with their limits, rates and
// keys, comes from the field table (DescriptionFields).
//
// GUI thread only, like the set that holds it.
class ParameterTable {
public:
    // The table, in key order.
    const QMap<QString, Parameter> &map() const { return m_params; }
    // Adds (or replaces) the parameter under `key`.
    void insert(const QString &key, const Parameter &parameter) { m_params.insert(key, parameter); }

    // The parameter under `key`; null for an unknown key.
    Parameter *find(const QString &key);
    const Parameter *find(const QString &key) const;
    // Value of a parameter; 0 for an unknown key.
    float value(const QString &key) const;
    // Writes a value without clamping; unknown keys are ignored.
    void setValue(const QString &key, float value);
    // Sets velocity and smoothed velocity at once (analog gamepad axes, which
    // need no ramp); unknown keys are ignored.
    void setVelocity(const QString &key, float velocity);

    // Starts the parameters of the active groups that use `key` (Shift x10,
    // Alt x0.1, both x0.01); Qt::Key_unknown and 0 start nothing, since they
    // mark parameters without keys.
    void keyPressed(int key, Qt::KeyboardModifiers modifiers, int activeMask);
    // Stops every parameter using `key` (any group); returns whether one of
    // them was moving.
    bool keyReleased(int key);
    // One frame of `seconds`: every moving parameter (whatever its groups)
    // ramps its smoothed velocity towards the requested one and changes by it.
    void advance(float seconds);
    // True when a parameter of the mask is moving.
    bool isAnimating(int mask) const;
    // Parameters of the mask that are listed (displayType != Hidden), sorted
    // by label; the pointers stay valid while the table lives unchanged.
    QVector<Parameter *> activeParams(int mask);

private:
    QMap<QString, Parameter> m_params;
};
