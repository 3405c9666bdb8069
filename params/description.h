#pragma once

#include "params/descriptionsettings.h"
#include "params/parameter.h"
#include "params/parametertable.h"

#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QRect>
#include <QString>
#include <QUrl>
#include <QVector>
#include <atomic>
#include <mutex>

class DescriptionOwner;

// A layer's parameter set: how the layer's pictures are cut into eye images
// and projected. Lives inside its media input, the DescriptionOwner
// (slideshows keep one more per slide); the view and the setup window hold
// pointers only.
//
// Its stored fields (the 24 parameters and the scalar fields type, delay,
// filter, alphatype, stereo, stereosync) are listed once, with their keys and
// defaults, in DescriptionFields; the settings, JSON and XML forms
// (DescriptionSettings, DescriptionDocument), the defaults and copies all
// walk that table.
//
// Threads: everything runs on the GUI thread except update(), which input
// worker threads call before delivering a picture of a new size. The picture
// geometry (width, height, aspect, eye rectangles) is therefore guarded by
// m_geometryMutex; read it through geometry() (one consistent snapshot) or the
// single getters. Parameter values change only on the GUI thread and emit no
// signal: the view reads them every frame.
class Description : public QObject {
    Q_OBJECT
public:
    // Parameter groups (bits of Parameter::groups and of an active mask).
    enum Group {
        GroupBlend = 1,
        GroupChroma = 2,
        GroupOrientation = 4,
        GroupScreen = 8,
        GroupRect = 16,
        GroupEquid = 32,
        GroupStereog = 64,
        GroupEquir = 128,
        GroupCyl = 256,
        GroupStereo = 512,
    };
    // Mapping types (`type`).
    enum Mapping { Rect = 0, Equid = 1, Stereog = 2, Equir = 3, Cyl = 4 };
    // Stereo layouts (`stereo`), numbered as stored in files and settings.
    // LR/RL: side by side, TB/BT: top and bottom, the first letter naming
    // where the left eye is. "Squeezed" layouts carry each eye squeezed into
    // its half, so an eye has the whole picture's aspect. The interleaved
    // ones alternate rows, the first row for the left (A) or right (B) eye.
    // 9 has no arrangement. Names, aspect factors and eye rectangles of each
    // layout: StereoLayout.
    enum Stereo {
        StereoOff = 0,
        StereoLR = 1,
        StereoRL = 2,
        StereoLRSqueezed = 3,
        StereoRLSqueezed = 4,
        StereoTB = 5,
        StereoBT = 6,
        StereoTBSqueezed = 7,
        StereoBTSqueezed = 8,
        StereoInterleavedA = 10,
        StereoInterleavedB = 11,
    };

    struct Geometry {
        // What a set assumes before its input reports a picture: VGA.
        static constexpr int kDefaultWidth = 640;
        static constexpr int kDefaultHeight = 480;

        int width = kDefaultWidth;
        int height = kDefaultHeight;
        float aspect = float(kDefaultWidth) / float(kDefaultHeight);
        QRect leftEyeRect; // inclusive; null until a size or layout is set
        QRect rightEyeRect;
    };

    // A set with every field at its default (the table's) and all 24
    // parameters. `owner` may be null (a free-standing set: defaults, copies,
    // per-slide sets); `subGroup` names the settings sub-group of a per-slide
    // set. GUI thread.
    explicit Description(DescriptionOwner *owner = nullptr, const QString &subGroup = QString());
    // Copies every field, including the parameter table (with velocities),
    // owner, parent, names and eye rectangles. Neither reloads nor stores.
    Description(const Description &other);
    Description &operator=(const Description &other);

    // --- picture geometry (any thread)
    Geometry geometry() const;
    int width() const;
    int height() const;
    float aspect() const;
    QRect leftEyeRect() const;
    QRect rightEyeRect() const;
    // aspect times the layout's per-eye factor.
    float eyeAspect() const;
    // Horizontal field of view in radians for the mapping type (0 for an
    // unknown type, or a flat screen without diagonal).
    float horizontalFov() const;
    bool isInterleaved() const;
    // Recomputes the eye rectangles from the size, the layout and fullFrame.
    void updateEyeRects();

    // --- scalar fields (GUI thread)
    int layerIndex() const { return m_layerIndex; }
    void setLayerIndex(int index) { m_layerIndex = index; }
    bool fullFrame() const { return m_fullFrame.load(); }
    // Stores the flag and recomputes the eye rectangles.
    void setFullFrame(bool on);
    QString settingsGroup() const { return m_settingsGroup; }
    void setSettingsGroup(const QString &group) { m_settingsGroup = group; }
    QString subGroup() const { return m_subGroup; }
    bool stereoSync() const { return m_stereoSync; }
    void setStereoSync(bool on) { m_stereoSync = on; }
    Description *parentDescription() const { return m_parent; }
    // The end of the parent chain (this set when it has no parent): the set
    // whose layout and geometry the view uses, e.g. a slide's own set for the
    // input that shows the slide.
    Description *rootDescription();
    void setParentDescription(Description *parent) { m_parent = parent; }
    DescriptionOwner *owner() const { return m_owner; }

    int type() const { return m_type; }
    void setType(int type) { m_type = type; }
    float delay() const { return m_delay; }
    void setDelay(float seconds); // zero, negative or NaN becomes 0
    float filter() const { return m_filter; }
    void setFilter(float filter); // clamped to [0, 1]
    int alphaType() const { return m_alphaType; }
    void setAlphaType(int alphaType) { m_alphaType = alphaType; }
    int stereo() const { return m_stereo.load(); }
    // Stores the layout; asks the owner to reload its picture when the
    // change enters or leaves an interleaved layout; recomputes eye rects.
    void setStereo(int stereo);

    // --- parameters (GUI thread); see ParameterTable
    // Value of a parameter; 0 for an unknown key.
    float param(const QString &key) const { return m_params.value(key); }
    // Writes a value without clamping; unknown keys are ignored.
    void setParam(const QString &key, float value) { m_params.setValue(key, value); }
    // Sets velocity and smoothed velocity (analog gamepad axes).
    void setParamVelocity(const QString &key, float v) { m_params.setVelocity(key, v); }
    // Null for an unknown key.
    Parameter *parameter(const QString &key) { return m_params.find(key); }
    const Parameter *parameter(const QString &key) const { return m_params.find(key); }
    // The table, in key order.
    const QMap<QString, Parameter> &params() const { return m_params.map(); }

    // Continuous keyboard control. keyPressed starts the parameters of the
    // active groups that use the key (Shift x10, Alt x0.1, both x0.01);
    // Qt::Key_unknown starts nothing, since it marks parameters without keys.
    // keyReleased stops every parameter using the key (any group) and
    // returns whether one of them was moving. advance moves every moving
    // parameter by one frame of `seconds`.
    void keyPressed(int key, Qt::KeyboardModifiers modifiers, int activeMask);
    bool keyReleased(int key);
    void advance(float seconds);
    bool isAnimating(int mask) const;
    // Parameters of the mask that are listed (displayType != 0), by label.
    QVector<Parameter *> activeParams(int mask);
    static QString formatValue(const Parameter &p) { return p.formattedValue(); }

    // Names shown by the info screen; empty for an unknown number.
    static QString mappingName(int type);
    static QString stereoName(int stereo);
    // Per-eye aspect factor of a stereo layout.
    static float stereoAspectFactor(int stereo);

    // --- persistence (GUI thread)
    // The settings operations work in appSettings() under settingsGroup (and
    // subGroup when set) and do nothing for a set without owner or group.
    // loadFromSettings falls back to the owner's defaultDescription() for
    // missing keys, then applies the automatic screen distance (a value
    // below 0 becomes 100 on layer 0, 1 elsewhere), recomputes the eye
    // rectangles and asks the owner to reload when interleaving changed.
    // saveToSettings writes every field and flushes when `sync`, unless the
    // set is as it was last loaded or saved (same values, same group): then
    // it writes nothing and leaves the file untouched.
    // resetToDefaults removes the whole group, flushes and loads again.
    void loadFromSettings();
    void saveToSettings(bool sync);
    void resetToDefaults();
    // The JSON parameter document (also the clipboard text); `url` is added
    // when mediaUrl is not empty. `filter` is not part of it.
    QJsonObject toJson(const QUrl &mediaUrl) const;
    // Applies the members it knows; absent members, and members of the wrong
    // JSON type, leave fields unchanged. Recomputes the eye rectangles and,
    // like setStereo, asks the owner to reload when interleaving changed.
    void fromJson(const QJsonObject &object);
    // Applies the first "params" element of an XML document; on failure
    // logs "invalid xml" or "no params" (a warning of lcParams) and returns
    // false, the set unchanged. On success also applies the automatic screen
    // distance, recomputes the eye rectangles (reloading as fromJson does)
    // and stores the set in the settings, flushed.
    bool loadFromXml(const QByteArray &data);

signals:
    // Emitted on the thread that called update(), with its arguments as
    // received (a as given, not as computed).
    void updateSig(int w, int h, float a);

public slots:
    // Picture-size update (any thread); acts on the root of the parent chain.
    void update(int w, int h, float a = -1);

private:
    friend class DescriptionFields; // stores the layout without side effects

    void copyFrom(const Description &other);
    // What every load ends with: the automatic screen distance (when
    // `automaticDistance`), the eye rectangles, and a picture reload by the
    // owner when the load moved into or out of an interleaved layout.
    void finishLoad(bool wasInterleaved, bool automaticDistance);
    void applyAutomaticScreenDistance();
    void updateEyeRectsLocked(); // m_geometryMutex held

    DescriptionOwner *m_owner = nullptr;
    Description *m_parent = nullptr;
    QString m_subGroup;
    QString m_settingsGroup;
    int m_layerIndex = 0;

    // --- guarded by m_geometryMutex (written by update() on worker threads)
    mutable std::mutex m_geometryMutex;
    Geometry m_geometry;

    // Inputs of the eye rectangles: written on the GUI thread, read by
    // update() on worker threads, hence atomic. A writer recomputes the eye
    // rectangles after storing.
    std::atomic<bool> m_fullFrame { false };
    std::atomic<int> m_stereo { StereoOff };

    // --- GUI thread only. The stored fields get their defaults from the
    // field table on construction (DescriptionFields::setDefaults).
    bool m_stereoSync = false;
    int m_type = Rect;
    float m_delay = 0.0f;
    float m_filter = 0.0f;
    int m_alphaType = 0;
    ParameterTable m_params;
    // The fields as last loaded from or saved to the settings (copied with
    // the set).
    DescriptionSettings::Snapshot m_stored;
};
