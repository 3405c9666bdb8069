#include "params/descriptionfields.h"

#include "params/description.h"

#include <Qt>

namespace {

using F = DescriptionFields;
using G = Description;
using P = Parameter;

// Angles are stored in radians; the table writes them in degrees.
constexpr double kPiDouble = 3.14159265358979323846;
constexpr float degrees(double d)
{
    return float(d * kPiDouble / 180.0);
}

// Orientation angles wrap at plus or minus half a turn.
constexpr float kHalfTurn = degrees(180);
// The widest panorama: the whole circle.
constexpr float kFullTurn = degrees(360);
// The narrowest a field of view may be squeezed to. Written as it has always
// been stored, one float step below pi / 180.
constexpr float kOneDegree = 0.01745329f;
// Sets written before this table keep loading to the same floats: the angles
// above and below are bit for bit the values stored until now.
static_assert(kHalfTurn == 3.14159265f && kFullTurn == 6.28318531f, "stored angles changed");
static_assert(degrees(-170) == -2.9670596f && degrees(65) == 1.134464f && degrees(178) == 3.1066861f
        && degrees(20) == 0.34906584f && degrees(1.8) == 0.031415928f && degrees(50) == 0.87266463f
        && degrees(30) == 0.52359879f && degrees(80) == 1.3962634f,
    "stored angles changed");

// Centre offsets, convergence and y repair are fractions of the picture,
// either way.
constexpr float kFractionMin = -1.0f;
constexpr float kFractionMax = 1.0f;
// Shares (transparency, saturation threshold, feathering) run from none to all.
constexpr float kShareMin = 0.0f;
constexpr float kShareMax = 1.0f;
// Transparency may go below 0: a negative value inverts the chroma key.
constexpr float kInvertedAlpha = -1.0f;
// Screen distances in metres: from arm's length to "at infinity" for the
// backdrop; a held key doubles the distance per second.
constexpr float kNearestScreen = 0.1f;
constexpr float kFarthestScreen = 100.0f;
constexpr float kScreenDistanceRate = 2.0f;
// Below 0: chosen by layer when the set is loaded (see Description).
constexpr float kAutomaticScreenDistance = -1.0f;
// Lens radius factors of the fisheye mappings: small values show much of
// the sphere, large ones a narrow crop; a held key scales by 1.3 per second.
constexpr float kLensRadiusMin = 0.05f;
constexpr float kLensRadiusMax = 100.0f;
constexpr float kLensRadiusRate = 1.3f;
constexpr float kEquidistantRadius = 1.4f; // a common fisheye lens
constexpr float kStereographicRadius = 0.6f;
// The default chroma key removes a blue screen, with a small colour
// tolerance and soft edges, and takes half of the blue cast off the rest.
constexpr float kBlueScreenHue = degrees(-170);
constexpr float kChromaColourThreshold = 0.15f;
constexpr float kChromaSoftness = 0.05f;
constexpr float kChromaDespill = 0.5f;
// The limits and rate of a parameter no key changes; they are not read
// until a file sets a value and something drags it.
constexpr float kFixed = 0.0f;
// An unbounded parameter (y offset) never reads its limits.
constexpr float kUnbounded = 0.0f;
// Speeds per second of held key: half of a unit range, a radian of hue (a
// full turn in about six seconds), and finer ones where the eyes notice
// small steps: centre offsets, convergence, y repair.
constexpr float kHalfPerSecond = 0.5f;
constexpr float kHueRate = 1.0f;
constexpr float kCentreRate = 0.1f;
constexpr float kConvergenceRate = 0.05f;
constexpr float kYRepairRate = 0.02f;
// How far behind head motion a picture is assumed to arrive, in seconds.
constexpr float kDefaultDelay = 0.2f;
// Orientation smoothing: each update keeps this share of the previous
// orientation, which calms the jitter of head tracking.
constexpr float kDefaultFilter = 0.8f;
// A layer starts opaque, blended normally (alpha type 0; 1 is the chroma key).
constexpr float kOpaque = 1.0f;
constexpr int kNormalBlend = 0;
// The two inputs of a stereo pair start showing their frames in lockstep.
constexpr double kInSync = 1.0;

constexpr int kNoKey = Qt::Key_unknown;
constexpr int kAllForms = F::Settings | F::Json | F::Xml;
// The filter follows the viewing machine, not the media: settings only.
constexpr int kSettingsOnly = F::Settings;

// A scalar field has no interactive attributes.
constexpr F::Control kNoControl = { nullptr, 0, 0.0f, 0.0f, 0.0f, P::Fixed, P::Hidden, kNoKey, kNoKey };

double parameterValue(const Description &d, const F::Field &field)
{
    return double(d.param(field.name()));
}

void setParameterValue(Description &d, const F::Field &field, double value)
{
    d.setParam(field.name(), float(value));
}

F::Field parameter(const char *key, float defaultValue, const F::Control &control)
{
    return { key, F::Kind::Float, kAllForms, double(defaultValue), parameterValue, setParameterValue,
        control };
}

} // namespace

const std::vector<DescriptionFields::Field> &DescriptionFields::all()
{
    static const std::vector<Field> rows = {
        // key, default, { label, groups, min, max, rate, change mode, display, keys - / + }
        parameter("alpha", kOpaque,
            { "transparency", G::GroupBlend, kInvertedAlpha, kShareMax, kHalfPerSecond, P::AdditiveClamped,
                P::Percent, Qt::Key_8, Qt::Key_9 }),
        parameter("chromakey_hue", kBlueScreenHue,
            { "chroma hue", G::GroupChroma, -kHalfTurn, kHalfTurn, kHueRate, P::AdditiveWrapped, P::Degrees,
                Qt::Key_2, Qt::Key_3 }),
        parameter("chromakey_thres_color", kChromaColourThreshold,
            { "chroma color", G::GroupChroma, kFixed, kFixed, kFixed, P::Fixed, P::Hidden, kNoKey, kNoKey }),
        parameter("chromakey_smoothing_color", kChromaSoftness,
            { "chroma color smooth", G::GroupChroma, kFixed, kFixed, kFixed, P::Fixed, P::Hidden, kNoKey,
                kNoKey }),
        parameter("chromakey_thres_sat", 0.0f,
            { "chroma sat", G::GroupChroma, kShareMin, kShareMax, kHalfPerSecond, P::AdditiveClamped,
                P::Percent, Qt::Key_4, Qt::Key_5 }),
        parameter("chromakey_smoothing_sat", kChromaSoftness,
            { "chrm smooth", G::GroupChroma, kShareMin, kShareMax, kHalfPerSecond, P::AdditiveClamped,
                P::Percent, Qt::Key_6, Qt::Key_7 }),
        parameter("chromakey_despill", kChromaDespill,
            { "chroma despill", G::GroupChroma, kFixed, kFixed, kFixed, P::Fixed, P::Hidden, kNoKey,
                kNoKey }),
        parameter("pitch", 0.0f,
            { "pitch", G::GroupOrientation, -kHalfTurn, kHalfTurn, kHalfPerSecond, P::AdditiveWrapped,
                P::Degrees, Qt::Key_Z, Qt::Key_U }),
        // Bank has no keys: it changes through files and the gamepad only.
        parameter("bank", 0.0f,
            { "bank", G::GroupOrientation, -kHalfTurn, kHalfTurn, kHalfPerSecond, P::AdditiveWrapped,
                P::Degrees, kNoKey, kNoKey }),
        parameter("yaw", 0.0f,
            { "yaw", G::GroupOrientation, -kHalfTurn, kHalfTurn, kHalfPerSecond, P::AdditiveWrapped,
                P::Degrees, Qt::Key_O, Qt::Key_I }),
        parameter("yoffset", 0.0f,
            { "y offset", G::GroupScreen | G::GroupCyl, kUnbounded, kUnbounded, kHalfPerSecond, P::Additive,
                P::Plain, Qt::Key_J, Qt::Key_K }),
        parameter("screendist", kAutomaticScreenDistance,
            { "screen dist", G::GroupScreen | G::GroupEquir | G::GroupCyl, kNearestScreen, kFarthestScreen,
                kScreenDistanceRate, P::Multiplicative, P::Metres, Qt::Key_Q, Qt::Key_W }),
        // A 65 degree diagonal, a common camera's; at most 178 degrees, short of
        // the half turn at which a flat projection has no finite size.
        parameter("dfov", degrees(65),
            { "diagonal fov", G::GroupRect, kOneDegree, degrees(178), degrees(20), P::AdditiveClamped,
                P::Degrees, Qt::Key_N, Qt::Key_M }),
        parameter("hequir", kEquidistantRadius,
            { "h equid r", G::GroupEquid, kLensRadiusMin, kLensRadiusMax, kLensRadiusRate, P::Multiplicative,
                P::Plain, Qt::Key_N, Qt::Key_M }),
        parameter("centerx", 0.0f,
            { "center x", G::GroupEquid | G::GroupStereog, kFractionMin, kFractionMax, kCentreRate,
                P::AdditiveClamped, P::PercentTenths, kNoKey, kNoKey }),
        parameter("centery", 0.0f,
            { "center y", G::GroupEquid | G::GroupStereog, kFractionMin, kFractionMax, kCentreRate,
                P::AdditiveClamped, P::PercentTenths, kNoKey, kNoKey }),
        // The whole fisheye circle by default; a held key scales by pi per second.
        parameter("clippingradius", kHalfTurn,
            { "clip radius", G::GroupEquid, degrees(1.8), kHalfTurn, kHalfTurn, P::Multiplicative, P::Degrees,
                kNoKey, kNoKey }),
        parameter("clippingfeather", 0.0f,
            { "clip feather", G::GroupEquid, kShareMin, kShareMax, kHalfPerSecond, P::AdditiveClamped,
                P::Percent, kNoKey, kNoKey }),
        parameter("hstereor", kStereographicRadius,
            { "h stereo r", G::GroupStereog, kLensRadiusMin, kLensRadiusMax, kLensRadiusRate,
                P::Multiplicative, P::Plain, Qt::Key_N, Qt::Key_M }),
        parameter("equirectlong", kFullTurn,
            { "equir long", G::GroupEquir, kOneDegree, kFullTurn, degrees(50), P::AdditiveClamped, P::Degrees,
                Qt::Key_N, Qt::Key_M }),
        parameter("equirectlat", kHalfTurn,
            { "equir lat", G::GroupEquir, kOneDegree, kHalfTurn, degrees(30), P::AdditiveClamped, P::Degrees,
                Qt::Key_J, Qt::Key_K }),
        parameter("convergence", 0.0f,
            { "converge", G::GroupStereo, kFractionMin, kFractionMax, kConvergenceRate, P::AdditiveClamped,
                P::PercentTenths, Qt::Key_S, Qt::Key_D }),
        // The key says latitude, the label what it is: the cylinder's longitude.
        parameter("cylindriclat", kFullTurn,
            { "cyl longitude", G::GroupCyl, kOneDegree, kFullTurn, degrees(80), P::AdditiveClamped,
                P::Degrees, Qt::Key_N, Qt::Key_M }),
        parameter("stereoyrepair", 0.0f,
            { "y repair", G::GroupStereo, kFractionMin, kFractionMax, kYRepairRate, P::AdditiveClamped,
                P::PercentTenths, Qt::Key_Down, Qt::Key_Up }),

        // key, kind, forms, default, get, set
        { "type", Kind::Int, kAllForms, G::Rect,
            [](const Description &d, const Field &) { return double(d.type()); },
            [](Description &d, const Field &, double v) { d.setType(int(v)); }, kNoControl },
        { "delay", Kind::Float, kAllForms, kDefaultDelay,
            [](const Description &d, const Field &) { return double(d.delay()); },
            [](Description &d, const Field &, double v) { d.setDelay(float(v)); }, kNoControl },
        { "filter", Kind::Float, kSettingsOnly, kDefaultFilter,
            [](const Description &d, const Field &) { return double(d.filter()); },
            [](Description &d, const Field &, double v) { d.setFilter(float(v)); }, kNoControl },
        { "alphatype", Kind::Int, kAllForms, kNormalBlend,
            [](const Description &d, const Field &) { return double(d.alphaType()); },
            [](Description &d, const Field &, double v) { d.setAlphaType(int(v)); }, kNoControl },
        // Stored without setStereo's side effects: whoever loads compares the
        // interleaving before and after and reloads the picture once.
        { "stereo", Kind::Int, kAllForms, G::StereoOff,
            [](const Description &d, const Field &) { return double(d.stereo()); },
            [](Description &d, const Field &, double v) { d.m_stereo.store(int(v)); }, kNoControl },
        { "stereosync", Kind::Bool, kAllForms, kInSync,
            [](const Description &d, const Field &) { return d.stereoSync() ? 1.0 : 0.0; },
            [](Description &d, const Field &, double v) { d.setStereoSync(v != 0.0); }, kNoControl },
    };
    return rows;
}

const DescriptionFields::Field *DescriptionFields::find(const QString &key, Form form)
{
    for (const Field &field : all()) {
        if (field.isIn(form) && key == QLatin1String(field.key))
            return &field;
    }
    return nullptr;
}

void DescriptionFields::setDefaults(Description &d)
{
    for (const Field &field : all()) {
        if (field.isParameter()) {
            const Control &c = field.control;
            Parameter p;
            p.groups = c.groups;
            p.label = QString::fromLatin1(c.label);
            p.min = c.min;
            p.max = c.max;
            p.rate = c.rate;
            p.changeMode = c.changeMode;
            p.displayType = c.displayType;
            p.keyDecrease = c.keyDecrease;
            p.keyIncrease = c.keyIncrease;
            d.m_params.insert(field.name(), p);
        }
        field.set(d, field, field.defaultValue);
    }
}

void DescriptionFields::copyValues(const Description &from, Description &to)
{
    for (const Field &field : all())
        field.set(to, field, field.get(from, field));
}
