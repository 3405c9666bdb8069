#include "params/description.h"

#include "params/descriptiondocument.h"
#include "params/descriptionfields.h"
#include "params/descriptionowner.h"
#include "params/descriptionsettings.h"
#include "params/stereolayout.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kPi = 3.14159265f;

// A chain of parent sets is a slide's set under its slideshow's, two or three
// links; the bound only ends a chain closed by mistake.
constexpr int kMaxParentHops = 64;

// The automatic screen distance (a stored screendist below 0), in metres: the
// first layer is the backdrop and goes far away, every later layer is a
// screen at arm's length in front of it.
const QString kScreenDistanceKey = QStringLiteral("screendist");
constexpr float kBackdropDistance = 100.0f;
constexpr float kLayerDistance = 1.0f;

// The limits of the orientation smoothing factor: none to full.
constexpr float kFilterMin = 0.0f;
constexpr float kFilterMax = 1.0f;

// The info-screen names of the mapping types, by Description::Mapping.
const char *const kMappingNames[] = { "rect", "equid", "stereog", "equir", "cyl" };

} // namespace

Description::Description(DescriptionOwner *owner, const QString &subGroup)
    : m_owner(owner)
    , m_subGroup(subGroup)
{
    DescriptionFields::setDefaults(*this);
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
    // Who the set is and where it lives: not stored, so not in the table.
    m_owner = other.m_owner;
    m_parent = other.m_parent;
    m_subGroup = other.m_subGroup;
    m_settingsGroup = other.m_settingsGroup;
    m_layerIndex = other.m_layerIndex;
    m_fullFrame.store(other.m_fullFrame.load());
    // The parameter records with their motion, then every stored field.
    m_params = other.m_params;
    DescriptionFields::copyValues(other, *this);
    m_stored = other.m_stored;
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
        // The diagonal field of view, narrowed to the width of an eye's picture.
        const float d = param(QStringLiteral("dfov"));
        if (d == 0.0f)
            return 0.0f;
        const float a = eyeAspect();
        return 2.0f * std::atan(std::tan(d / 2.0f) / std::sqrt(1.0f / (a * a) + 1.0f));
    }
    // The fisheye mappings: the view follows from the lens radius factor.
    case Equid: return kPi / param(QStringLiteral("hequir"));
    case Stereog: return 4.0f * std::atan(1.0f / param(QStringLiteral("hstereor")));
    case Equir: return param(QStringLiteral("equirectlong"));
    case Cyl: return param(QStringLiteral("cylindriclat"));
    default: return 0.0f;
    }
}

bool Description::isInterleaved() const
{
    return StereoLayout::isInterleaved(stereo());
}

void Description::updateEyeRects()
{
    std::lock_guard<std::mutex> lock(m_geometryMutex);
    updateEyeRectsLocked();
}

void Description::updateEyeRectsLocked()
{
    StereoLayout::cutEyes(m_stereo.load(), m_fullFrame.load(), m_geometry.width, m_geometry.height,
        m_geometry.leftEyeRect, m_geometry.rightEyeRect);
}

Description *Description::rootDescription()
{
    Description *root = this;
    for (int hops = 0; root->m_parent && root->m_parent != this && hops < kMaxParentHops; ++hops)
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
    m_filter = std::min(kFilterMax, std::max(kFilterMin, filter));
}

void Description::setStereo(int stereo)
{
    const int old = m_stereo.exchange(stereo);
    if (StereoLayout::isInterleaved(old) != StereoLayout::isInterleaved(stereo) && m_owner)
        m_owner->reloadPicture();
    updateEyeRects();
}

// --- parameters

void Description::keyPressed(int key, Qt::KeyboardModifiers modifiers, int activeMask)
{
    m_params.keyPressed(key, modifiers, activeMask);
}

bool Description::keyReleased(int key)
{
    return m_params.keyReleased(key);
}

void Description::advance(float seconds)
{
    m_params.advance(seconds);
}

bool Description::isAnimating(int mask) const
{
    return m_params.isAnimating(mask);
}

QVector<Parameter *> Description::activeParams(int mask)
{
    return m_params.activeParams(mask);
}

QString Description::mappingName(int type)
{
    if (type < Rect || type >= int(sizeof kMappingNames / sizeof kMappingNames[0]))
        return QString();
    return QString::fromLatin1(kMappingNames[type]);
}

QString Description::stereoName(int stereo)
{
    return StereoLayout::name(stereo);
}

float Description::stereoAspectFactor(int stereo)
{
    return StereoLayout::aspectFactor(stereo);
}

// --- persistence

void Description::applyAutomaticScreenDistance()
{
    Parameter *p = m_params.find(kScreenDistanceKey);
    if (p && p->value < 0.0f)
        p->value = m_layerIndex != 0 ? kLayerDistance : kBackdropDistance;
}

void Description::finishLoad(bool wasInterleaved, bool automaticDistance)
{
    if (automaticDistance)
        applyAutomaticScreenDistance();
    updateEyeRects();
    if (m_owner && wasInterleaved != isInterleaved())
        m_owner->reloadPicture();
}

void Description::loadFromSettings()
{
    if (!m_owner || m_settingsGroup.isEmpty())
        return;
    const bool wasInterleaved = isInterleaved();
    Description defaults;
    m_owner->defaultDescription(defaults);
    DescriptionSettings::read(*this, defaults);
    finishLoad(wasInterleaved, true);
    m_stored = DescriptionSettings::snapshot(*this);
}

void Description::saveToSettings(bool sync)
{
    if (!m_owner || m_settingsGroup.isEmpty())
        return;
    // A set as it was loaded or last saved is not written again: a folder of
    // short videos saves its set on every file, and each write replaces the
    // whole file. Its keys in the store then either hold these values or were
    // changed since by someone who did change the set, whose values stay.
    DescriptionSettings::Snapshot now = DescriptionSettings::snapshot(*this);
    if (now == m_stored)
        return;
    DescriptionSettings::write(*this, sync);
    m_stored = std::move(now);
}

void Description::resetToDefaults()
{
    // Without a group, removing "every key of the group" would empty the
    // whole store.
    if (!m_owner || m_settingsGroup.isEmpty())
        return;
    DescriptionSettings::remove(*this);
    loadFromSettings();
}

QJsonObject Description::toJson(const QUrl &mediaUrl) const
{
    QJsonObject o = DescriptionDocument::toJson(*this);
    if (!mediaUrl.isEmpty())
        o.insert(QLatin1String(DescriptionDocument::kMediaKey), mediaUrl.toString());
    return o;
}

void Description::fromJson(const QJsonObject &object)
{
    const bool wasInterleaved = isInterleaved();
    DescriptionDocument::readJson(*this, object);
    finishLoad(wasInterleaved, false);
}

bool Description::loadFromXml(const QByteArray &data)
{
    const bool wasInterleaved = isInterleaved();
    if (!DescriptionDocument::readXml(*this, data))
        return false;
    finishLoad(wasInterleaved, true);
    saveToSettings(true);
    return true;
}
