#include "params/description.h"

#include "base/appsettings.h"
#include "params/descriptionowner.h"

#include <QDomDocument>
#include <QDomElement>
#include <QDomNodeList>
#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kTwoPi = 6.28318531f;
constexpr float kOneDegree = 0.01745329f;
constexpr int kNoKey = Qt::Key_unknown;

// The parameter table. Angles are in radians.
struct ParameterRow {
    const char *key;
    const char *label;
    int groups;
    float value;
    float min;
    float max;
    float rate;
    int changeMode;
    int displayType;
    int keyDecrease;
    int keyIncrease;
};

using G = Description;
using P = Parameter;

const ParameterRow kParameterRows[] = {
    { "alpha", "transparency", G::GroupBlend, 1.0f, -1.0f, 1.0f, 0.5f, P::AdditiveClamped, 2, Qt::Key_8,
        Qt::Key_9 },
    { "chromakey_hue", "chroma hue", G::GroupChroma, -2.9670596f, -kPi, kPi, 1.0f, P::AdditiveWrapped, 4,
        Qt::Key_2, Qt::Key_3 },
    { "chromakey_thres_color", "chroma color", G::GroupChroma, 0.15f, 0.0f, 0.0f, 0.0f, P::Fixed, 0, kNoKey,
        kNoKey },
    { "chromakey_smoothing_color", "chroma color smooth", G::GroupChroma, 0.05f, 0.0f, 0.0f, 0.0f, P::Fixed,
        0, kNoKey, kNoKey },
    { "chromakey_thres_sat", "chroma sat", G::GroupChroma, 0.0f, 0.0f, 1.0f, 0.5f, P::AdditiveClamped, 2,
        Qt::Key_4, Qt::Key_5 },
    { "chromakey_smoothing_sat", "chrm smooth", G::GroupChroma, 0.05f, 0.0f, 1.0f, 0.5f, P::AdditiveClamped,
        2, Qt::Key_6, Qt::Key_7 },
    { "chromakey_despill", "chroma despill", G::GroupChroma, 0.5f, 0.0f, 0.0f, 0.0f, P::Fixed, 0, kNoKey,
        kNoKey },
    { "pitch", "pitch", G::GroupOrientation, 0.0f, -kPi, kPi, 0.5f, P::AdditiveWrapped, 4, Qt::Key_Z,
        Qt::Key_U },
    { "bank", "bank", G::GroupOrientation, 0.0f, -kPi, kPi, 0.5f, P::AdditiveWrapped, 4, kNoKey, kNoKey },
    { "yaw", "yaw", G::GroupOrientation, 0.0f, -kPi, kPi, 0.5f, P::AdditiveWrapped, 4, Qt::Key_O, Qt::Key_I },
    { "yoffset", "y offset", G::GroupScreen | G::GroupCyl, 0.0f, 0.0f, 0.0f, 0.5f, P::Additive, 1, Qt::Key_J,
        Qt::Key_K },
    // Below 0 means "choose by layer" (see applyAutomaticScreenDistance).
    { "screendist", "screen dist", G::GroupScreen | G::GroupEquir | G::GroupCyl, -1.0f, 0.1f, 100.0f, 2.0f,
        P::Multiplicative, 5, Qt::Key_Q, Qt::Key_W },
    { "dfov", "diagonal fov", G::GroupRect, 1.134464f, kOneDegree, 3.1066861f, 0.34906584f,
        P::AdditiveClamped, 4, Qt::Key_N, Qt::Key_M },
    { "hequir", "h equid r", G::GroupEquid, 1.4f, 0.05f, 100.0f, 1.3f, P::Multiplicative, 1, Qt::Key_N,
        Qt::Key_M },
    { "centerx", "center x", G::GroupEquid | G::GroupStereog, 0.0f, -1.0f, 1.0f, 0.1f, P::AdditiveClamped, 3,
        kNoKey, kNoKey },
    { "centery", "center y", G::GroupEquid | G::GroupStereog, 0.0f, -1.0f, 1.0f, 0.1f, P::AdditiveClamped, 3,
        kNoKey, kNoKey },
    { "clippingradius", "clip radius", G::GroupEquid, kPi, 0.031415928f, kPi, kPi, P::Multiplicative, 4,
        kNoKey, kNoKey },
    { "clippingfeather", "clip feather", G::GroupEquid, 0.0f, 0.0f, 1.0f, 0.5f, P::AdditiveClamped, 2, kNoKey,
        kNoKey },
    { "hstereor", "h stereo r", G::GroupStereog, 0.6f, 0.05f, 100.0f, 1.3f, P::Multiplicative, 1, Qt::Key_N,
        Qt::Key_M },
    { "equirectlong", "equir long", G::GroupEquir, kTwoPi, kOneDegree, kTwoPi, 0.87266463f,
        P::AdditiveClamped, 4, Qt::Key_N, Qt::Key_M },
    { "equirectlat", "equir lat", G::GroupEquir, kPi, kOneDegree, kPi, 0.52359879f, P::AdditiveClamped, 4,
        Qt::Key_J, Qt::Key_K },
    { "convergence", "converge", G::GroupStereo, 0.0f, -1.0f, 1.0f, 0.05f, P::AdditiveClamped, 3, Qt::Key_S,
        Qt::Key_D },
    { "cylindriclat", "cyl longitude", G::GroupCyl, kTwoPi, kOneDegree, kTwoPi, 1.3962634f,
        P::AdditiveClamped, 4, Qt::Key_N, Qt::Key_M },
    { "stereoyrepair", "y repair", G::GroupStereo, 0.0f, -1.0f, 1.0f, 0.02f, P::AdditiveClamped, 3,
        Qt::Key_Down, Qt::Key_Up },
};

// Keys of the scalar fields, shared by the settings, JSON and XML forms.
const QString kType = QStringLiteral("type");
const QString kDelay = QStringLiteral("delay");
const QString kFilter = QStringLiteral("filter");
const QString kAlphaType = QStringLiteral("alphatype");
const QString kStereo = QStringLiteral("stereo");
const QString kStereoSync = QStringLiteral("stereosync");

bool interleaved(int stereo)
{
    return stereo == 10 || stereo == 11;
}

// Enters the set's group (and sub-group); returns how many levels to leave.
int enterGroups(QSettings &s, const QString &group, const QString &subGroup)
{
    s.beginGroup(group);
    if (subGroup.isEmpty())
        return 1;
    s.beginGroup(subGroup);
    return 2;
}

void leaveGroups(QSettings &s, int levels)
{
    for (int i = 0; i < levels; ++i)
        s.endGroup();
}

} // namespace

Description::Description(DescriptionOwner *owner, const QString &subGroup)
    : m_owner(owner)
    , m_subGroup(subGroup)
{
    for (const ParameterRow &row : kParameterRows) {
        Parameter p;
        p.groups = row.groups;
        p.label = QString::fromLatin1(row.label);
        p.value = row.value;
        p.min = row.min;
        p.max = row.max;
        p.rate = row.rate;
        p.changeMode = row.changeMode;
        p.displayType = row.displayType;
        p.keyDecrease = row.keyDecrease;
        p.keyIncrease = row.keyIncrease;
        m_params.insert(QString::fromLatin1(row.key), p);
    }
}

Description::Description(const Description &other)
    : QObject()
{
    copyFrom(other);
}

Description &Description::operator=(const Description &other)
{
    if (this != &other)
        copyFrom(other);
    return *this;
}

void Description::copyFrom(const Description &other)
{
    m_owner = other.m_owner;
    m_parent = other.m_parent;
    m_subGroup = other.m_subGroup;
    m_settingsGroup = other.m_settingsGroup;
    m_layerIndex = other.m_layerIndex;
    m_stereoSync = other.m_stereoSync;
    m_fullFrame.store(other.m_fullFrame.load());
    m_stereo.store(other.m_stereo.load());
    m_type = other.m_type;
    m_delay = other.m_delay;
    m_filter = other.m_filter;
    m_alphaType = other.m_alphaType;
    m_params = other.m_params;
    // One lock at a time: never two geometry mutexes held together.
    const Geometry g = other.geometry();
    std::lock_guard<std::mutex> lock(m_geometryMutex);
    m_geometry = g;
}

// --- picture geometry

Description::Geometry Description::geometry() const
{
    std::lock_guard<std::mutex> lock(m_geometryMutex);
    return m_geometry;
}

int Description::width() const
{
    std::lock_guard<std::mutex> lock(m_geometryMutex);
    return m_geometry.width;
}

int Description::height() const
{
    std::lock_guard<std::mutex> lock(m_geometryMutex);
    return m_geometry.height;
}

float Description::aspect() const
{
    std::lock_guard<std::mutex> lock(m_geometryMutex);
    return m_geometry.aspect;
}

QRect Description::leftEyeRect() const
{
    std::lock_guard<std::mutex> lock(m_geometryMutex);
    return m_geometry.leftEyeRect;
}

QRect Description::rightEyeRect() const
{
    std::lock_guard<std::mutex> lock(m_geometryMutex);
    return m_geometry.rightEyeRect;
}

float Description::eyeAspect() const
{
    return aspect() * stereoAspectFactor(stereo());
}

float Description::horizontalFov() const
{
    switch (m_type) {
    case Rect: {
        const float d = param(QStringLiteral("dfov"));
        if (d == 0.0f)
            return 0.0f;
        const float a = eyeAspect();
        return 2.0f * std::atan(std::tan(d / 2.0f) / std::sqrt(1.0f / (a * a) + 1.0f));
    }
    case Equid: return kPi / param(QStringLiteral("hequir"));
    case Stereog: return 4.0f * std::atan(1.0f / param(QStringLiteral("hstereor")));
    case Equir: return param(QStringLiteral("equirectlong"));
    case Cyl: return param(QStringLiteral("cylindriclat"));
    default: return 0.0f;
    }
}

bool Description::isInterleaved() const
{
    return interleaved(stereo());
}

void Description::updateEyeRects()
{
    std::lock_guard<std::mutex> lock(m_geometryMutex);
    updateEyeRectsLocked();
}

void Description::updateEyeRectsLocked()
{
    const int w = m_geometry.width;
    const int h = m_geometry.height;
    const int hw = w / 2;
    const int hh = h / 2;
    QRect &left = m_geometry.leftEyeRect;
    QRect &right = m_geometry.rightEyeRect;
    const QRect whole(QPoint(0, 0), QPoint(w - 1, h - 1));

    if (m_fullFrame.load()) {
        left = whole;
        return;
    }
    switch (m_stereo.load()) {
    case 0: left = whole; break;
    case 1:
    case 3:
    case 10:
        left = QRect(QPoint(0, 0), QPoint(hw - 1, h - 1));
        right = QRect(QPoint(hw, 0), QPoint(2 * hw - 1, h - 1));
        break;
    case 2:
    case 4:
    case 11:
        right = QRect(QPoint(0, 0), QPoint(hw - 1, h - 1));
        left = QRect(QPoint(hw, 0), QPoint(2 * hw - 1, h - 1));
        break;
    case 5:
    case 7:
        left = QRect(QPoint(0, 0), QPoint(w - 1, hh - 1));
        right = QRect(QPoint(0, hh), QPoint(w - 1, 2 * hh - 1));
        break;
    case 6:
    case 8:
        right = QRect(QPoint(0, 0), QPoint(w - 1, hh - 1));
        left = QRect(QPoint(0, hh), QPoint(w - 1, 2 * hh - 1));
        break;
    default: break; // 9 and unknown layouts have no arrangement
    }
}

Description *Description::rootDescription()
{
    // The bound only protects against a chain closed by mistake.
    Description *root = this;
    for (int hops = 0; root->m_parent && root->m_parent != this && hops < 64; ++hops)
        root = root->m_parent;
    return root;
}

void Description::update(int w, int h, float a)
{
    // A slide input's set passes its size on to the slide's own set.
    Description *root = rootDescription();

    {
        std::lock_guard<std::mutex> lock(root->m_geometryMutex);
        Geometry &g = root->m_geometry;
        g.width = w;
        g.height = h;
        if (a >= 0.0f)
            g.aspect = a;
        else if (h != 0)
            g.aspect = float(w) / float(h);
        // A picture without height gives no aspect; the last one stays.
        root->updateEyeRectsLocked();
    }
    emit root->updateSig(w, h, a);
}

// --- scalar fields

void Description::setFullFrame(bool on)
{
    m_fullFrame.store(on);
    updateEyeRects();
}

void Description::setDelay(float seconds)
{
    m_delay = seconds > 0.0f ? seconds : 0.0f;
}

void Description::setFilter(float filter)
{
    m_filter = std::min(1.0f, std::max(0.0f, filter));
}

void Description::setStereo(int stereo)
{
    const int old = m_stereo.exchange(stereo);
    if (interleaved(old) != interleaved(stereo) && m_owner)
        m_owner->reloadPicture();
    updateEyeRects();
}

// --- parameters

float Description::param(const QString &key) const
{
    const auto it = m_params.constFind(key);
    return it == m_params.constEnd() ? 0.0f : it->value;
}

void Description::setParam(const QString &key, float value)
{
    const auto it = m_params.find(key);
    if (it != m_params.end())
        it->value = value;
}

void Description::setParamVelocity(const QString &key, float v)
{
    const auto it = m_params.find(key);
    if (it != m_params.end()) {
        it->velocity = v;
        it->smoothedVelocity = v;
    }
}

Parameter *Description::parameter(const QString &key)
{
    const auto it = m_params.find(key);
    return it == m_params.end() ? nullptr : &*it;
}

const Parameter *Description::parameter(const QString &key) const
{
    const auto it = m_params.constFind(key);
    return it == m_params.constEnd() ? nullptr : &*it;
}

void Description::keyPressed(int key, Qt::KeyboardModifiers modifiers, int activeMask)
{
    // Parameters without keys carry Qt::Key_unknown; a key the platform could
    // not name must not start them all moving.
    if (key == Qt::Key_unknown || key == 0)
        return;
    const bool shift = modifiers & Qt::ShiftModifier;
    const bool alt = modifiers & Qt::AltModifier;
    float m = 1.0f;
    if (shift && alt)
        m = 0.01f;
    else if (shift)
        m = 10.0f;
    else if (alt)
        m = 0.1f;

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

bool Description::keyReleased(int key)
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

void Description::advance(float seconds)
{
    for (Parameter &p : m_params) {
        if (p.velocity == 0.0f)
            continue;
        p.smoothedVelocity = 0.9f * p.smoothedVelocity + 0.10000002f * p.velocity;
        p.applyChange(p.smoothedVelocity * seconds);
    }
}

bool Description::isAnimating(int mask) const
{
    for (const Parameter &p : m_params) {
        if ((p.groups & mask) && p.velocity != 0.0f)
            return true;
    }
    return false;
}

QVector<Parameter *> Description::activeParams(int mask)
{
    QVector<Parameter *> list;
    for (Parameter &p : m_params) {
        if ((p.groups & mask) && p.displayType != 0)
            list.append(&p);
    }
    std::stable_sort(
        list.begin(), list.end(), [](const Parameter *a, const Parameter *b) { return a->label < b->label; });
    return list;
}

QString Description::formatValue(const Parameter &p)
{
    const auto fixed = [](double v, int decimals) { return QString::number(v, 'f', decimals); };
    switch (p.displayType) {
    case 1: return fixed(p.value, 2);
    case 2: return QStringLiteral("%1 %").arg(fixed(p.value * 100.0f, 0));
    case 3: return QStringLiteral("%1 %").arg(fixed(p.value * 100.0f, 1));
    case 4: return fixed(p.value * 57.29578f, 1) + QChar(0x00B0);
    case 5: {
        const int decimals = p.value >= 100.0f ? 0 : (p.value >= 10.0f ? 1 : 2);
        return QStringLiteral("%1 m").arg(fixed(p.value, decimals));
    }
    default: return QStringLiteral("UNKNOWN DISPTYPE");
    }
}

QString Description::mappingName(int type)
{
    static const char *const names[] = { "rect", "equid", "stereog", "equir", "cyl" };
    if (type < 0 || type >= int(sizeof names / sizeof names[0]))
        return QString();
    return QString::fromLatin1(names[type]);
}

QString Description::stereoName(int stereo)
{
    static const char *const names[]
        = { "off", "LR", "RL", "LR sq", "RL sq", "TB", "BT", "TB sq", "BT sq", "", "IntA", "IntB" };
    if (stereo < 0 || stereo >= int(sizeof names / sizeof names[0]))
        return QString();
    return QString::fromLatin1(names[stereo]);
}

float Description::stereoAspectFactor(int stereo)
{
    switch (stereo) {
    case 1:
    case 2: return 0.5f;
    case 5:
    case 6: return 2.0f;
    case 10:
    case 11: return 0.25f;
    default: return 1.0f;
    }
}

// --- persistence

void Description::applyAutomaticScreenDistance()
{
    const auto it = m_params.find(QStringLiteral("screendist"));
    if (it != m_params.end() && it->value < 0.0f)
        it->value = m_layerIndex != 0 ? 1.0f : 100.0f;
}

void Description::loadFromSettings()
{
    if (!m_owner || m_settingsGroup.isEmpty())
        return;
    const bool wasInterleaved = isInterleaved();
    Description defaults;
    m_owner->defaultDescription(defaults);

    QSettings &s = appSettings();
    const int levels = enterGroups(s, m_settingsGroup, m_subGroup);
    for (auto it = m_params.begin(); it != m_params.end(); ++it)
        it->value = s.value(it.key(), double(defaults.param(it.key()))).toFloat();
    m_type = s.value(kType, defaults.type()).toInt();
    setDelay(s.value(kDelay, double(defaults.delay())).toFloat());
    setFilter(s.value(kFilter, double(defaults.filter())).toFloat());
    m_alphaType = s.value(kAlphaType, defaults.alphaType()).toInt();
    m_stereo.store(s.value(kStereo, defaults.stereo()).toInt());
    m_stereoSync = s.value(kStereoSync, defaults.stereoSync()).toBool();
    leaveGroups(s, levels);

    applyAutomaticScreenDistance();
    updateEyeRects();
    if (wasInterleaved != isInterleaved())
        m_owner->reloadPicture();
}

void Description::saveToSettings(bool sync)
{
    if (!m_owner || m_settingsGroup.isEmpty())
        return;
    QSettings &s = appSettings();
    const int levels = enterGroups(s, m_settingsGroup, m_subGroup);
    // Stored as doubles so that text stores keep plain numbers.
    for (auto it = m_params.cbegin(); it != m_params.cend(); ++it)
        s.setValue(it.key(), double(it->value));
    s.setValue(kType, m_type);
    s.setValue(kDelay, double(m_delay));
    s.setValue(kFilter, double(m_filter));
    s.setValue(kAlphaType, m_alphaType);
    s.setValue(kStereo, stereo());
    s.setValue(kStereoSync, m_stereoSync);
    leaveGroups(s, levels);
    if (sync)
        s.sync();
}

void Description::resetToDefaults()
{
    // Without a group, removing "every key of the group" would empty the
    // whole store.
    if (!m_owner || m_settingsGroup.isEmpty())
        return;
    QSettings &s = appSettings();
    const int levels = enterGroups(s, m_settingsGroup, m_subGroup);
    s.remove(QString());
    leaveGroups(s, levels);
    s.sync();
    loadFromSettings();
}

QJsonObject Description::toJson(const QUrl &mediaUrl) const
{
    QJsonObject o;
    for (auto it = m_params.cbegin(); it != m_params.cend(); ++it)
        o.insert(it.key(), double(it->value));
    o.insert(kDelay, double(m_delay));
    o.insert(kType, m_type);
    o.insert(kAlphaType, m_alphaType);
    o.insert(kStereo, stereo());
    o.insert(kStereoSync, m_stereoSync);
    if (!mediaUrl.isEmpty())
        o.insert(QStringLiteral("url"), mediaUrl.toString());
    return o;
}

void Description::fromJson(const QJsonObject &object)
{
    const bool wasInterleaved = isInterleaved();
    // Members of the wrong JSON type count as absent.
    for (auto it = m_params.begin(); it != m_params.end(); ++it) {
        const QJsonValue v = object.value(it.key());
        if (v.isDouble())
            it->value = float(v.toDouble());
    }
    const QJsonValue delay = object.value(kDelay);
    if (delay.isDouble())
        setDelay(float(delay.toDouble()));
    m_type = object.value(kType).toInt(m_type);
    m_alphaType = object.value(kAlphaType).toInt(m_alphaType);
    m_stereo.store(object.value(kStereo).toInt(stereo()));
    const QJsonValue sync = object.value(kStereoSync);
    if (sync.isBool())
        m_stereoSync = sync.toBool();

    updateEyeRects();
    if (m_owner && wasInterleaved != isInterleaved())
        m_owner->reloadPicture();
}

bool Description::loadFromXml(const QByteArray &data)
{
    QDomDocument doc;
    if (!doc.setContent(data)) {
        std::fprintf(stderr, "invalid xml\n");
        return false;
    }
    const QDomNodeList found = doc.elementsByTagName(QStringLiteral("params"));
    if (found.isEmpty()) {
        std::fprintf(stderr, "no params\n");
        return false;
    }

    const bool wasInterleaved = isInterleaved();
    const QDomElement params = found.at(0).toElement();
    for (QDomElement e = params.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        const QString name = e.tagName();
        const QString text = e.text();
        bool ok = false;
        if (m_params.contains(name) || name == kDelay) {
            const float v = text.toFloat(&ok); // QString conversions use the C locale
            if (!ok)
                continue;
            if (name == kDelay)
                setDelay(v);
            else
                m_params[name].value = v;
        } else if (name == kType || name == kAlphaType || name == kStereo || name == kStereoSync) {
            const int v = text.toInt(&ok);
            if (!ok)
                continue;
            if (name == kType)
                m_type = v;
            else if (name == kAlphaType)
                m_alphaType = v;
            else if (name == kStereo)
                m_stereo.store(v);
            else
                m_stereoSync = v != 0;
        }
    }

    applyAutomaticScreenDistance();
    updateEyeRects();
    if (m_owner && wasInterleaved != isInterleaved())
        m_owner->reloadPicture();
    saveToSettings(true);
    return true;
}
