#pragma once

#include "params/parameter.h"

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
// and projected. Lives inside its VideoInput (slideshows keep one more per
// slide); the view and the setup window hold pointers only.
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
    // 9 has no arrangement.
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
        int width = 640;
        int height = 480;
        float aspect = 4.0f / 3.0f;
        QRect leftEyeRect; // inclusive; null until a size or layout is set
        QRect rightEyeRect;
    };

    explicit Description(DescriptionOwner *owner = nullptr, const QString &subGroup = QString());
    // Copies every field, including the parameter table, owner, parent,
    // names and eye rectangles.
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
    // Horizontal field of view in radians for the mapping type.
    float horizontalFov() const;
    bool isInterleaved() const;
    // Recomputes the eye rectangles from the size, the layout and fullFrame.
    void updateEyeRects();

    // --- scalar fields (GUI thread)
    int layerIndex() const { return m_layerIndex; }
    void setLayerIndex(int index) { m_layerIndex = index; }
    bool fullFrame() const { return m_fullFrame.load(); }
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
    void setDelay(float seconds); // zero or negative becomes 0
    float filter() const { return m_filter; }
    void setFilter(float filter); // clamped to [0, 1]
    int alphaType() const { return m_alphaType; }
    void setAlphaType(int alphaType) { m_alphaType = alphaType; }
    int stereo() const { return m_stereo.load(); }
    // Stores the layout; asks the owner to reload its picture when the
    // change enters or leaves an interleaved layout; recomputes eye rects.
    void setStereo(int stereo);

    // --- parameters (GUI thread)
    // Value of a parameter; 0 for an unknown key.
    float param(const QString &key) const;
    // Writes a value without clamping; unknown keys are ignored.
    void setParam(const QString &key, float value);
    // Sets velocity and smoothed velocity (analog gamepad axes).
    void setParamVelocity(const QString &key, float v);
    Parameter *parameter(const QString &key);
    const Parameter *parameter(const QString &key) const;
    // The table, in key order.
    const QMap<QString, Parameter> &params() const { return m_params; }

    // Continuous keyboard control. keyPressed starts the parameters of the
    // active groups that use the key (Shift x10, Alt x0.1, both x0.01);
    // Qt::Key_unknown starts nothing, since it marks parameters without keys.
    // keyReleased stops every parameter using the key (any group) and
    // returns whether one of them was moving.
    void keyPressed(int key, Qt::KeyboardModifiers modifiers, int activeMask);
    bool keyReleased(int key);
    void advance(float seconds);
    bool isAnimating(int mask) const;
    // Parameters of the mask that are listed (displayType != 0), by label.
    QVector<Parameter *> activeParams(int mask);
    static QString formatValue(const Parameter &p);

    // Names shown by the info screen.
    static QString mappingName(int type);
    static QString stereoName(int stereo);
    // Per-eye aspect factor of a stereo layout.
    static float stereoAspectFactor(int stereo);

    // --- persistence (GUI thread)
    // The settings operations work in appSettings() under settingsGroup (and
    // subGroup when set) and do nothing for a set without owner or group.
    // loadFromSettings falls back to the owner's defaultDescription() for
    // missing keys and then applies the automatic screen distance (a value
    // below 0 becomes 100 on layer 0, 1 elsewhere). resetToDefaults removes
    // the whole group, flushes and loads again.
    void loadFromSettings();
    void saveToSettings(bool sync);
    void resetToDefaults();
    // The JSON parameter document; `url` is added when mediaUrl is not empty.
    QJsonObject toJson(const QUrl &mediaUrl) const;
    // Applies the members it knows; absent members, and members of the wrong
    // JSON type, leave fields unchanged. Recomputes the eye rectangles and,
    // like setStereo, asks the owner to reload when interleaving changed.
    void fromJson(const QJsonObject &object);
    // Applies the first "params" element of an XML document; on failure
    // writes "invalid xml" or "no params" to stderr and returns false, the set
    // unchanged. On success also applies the automatic screen distance,
    // recomputes the eye rectangles (reloading as fromJson does) and stores
    // the set in the settings, flushed.
    bool loadFromXml(const QByteArray &data);

signals:
    void updateSig(int w, int h, float a);

public slots:
    // Picture-size update (any thread); acts on the root of the parent chain.
    void update(int w, int h, float a = -1);

private:
    void copyFrom(const Description &other);
    void applyAutomaticScreenDistance();
    void updateEyeRectsLocked(); // m_geometryMutex held

    DescriptionOwner *m_owner = nullptr;
    Description *m_parent = nullptr;
    QString m_subGroup;
    QString m_settingsGroup;
    int m_layerIndex = 0;
    bool m_stereoSync = true;

    // --- guarded by m_geometryMutex (written by update() on worker threads)
    mutable std::mutex m_geometryMutex;
    Geometry m_geometry;

    // Inputs of the eye rectangles: written on the GUI thread, read by
    // update() on worker threads, hence atomic. A writer recomputes the eye
    // rectangles after storing.
    std::atomic<bool> m_fullFrame { false };
    std::atomic<int> m_stereo { 0 };

    // --- GUI thread only
    int m_type = Rect;
    float m_delay = 0.2f;
    float m_filter = 0.8f;
    int m_alphaType = 0;
    QMap<QString, Parameter> m_params;
};
