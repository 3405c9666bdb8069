#include "params/layoutdetection.h"

#include "params/description.h"
#include "params/mediaclassification.h"
#include "params/stereolayout.h"

#include <QRegularExpression>
#include <QStringList>
#include <QXmlStreamReader>
#include <cmath>

namespace {

using D = Description;

constexpr float kPi = 3.14159265358979f;
constexpr float kFullTurn = 2.0f * kPi;
constexpr float kHalfTurn = kPi;
// The narrowest angle a set takes (the limit of its angle parameters).
constexpr float kOneDegree = kPi / 180.0f;

// Panoramas narrower than this are ordinary wide pictures, whatever their
// proportions: phone and camera pictures stay flat.
constexpr int kPanoramaMinWidth = 2048;

struct Token {
    const char *name; // lower case
    int stereo; // -1: says nothing about the layout
    int mapping; // -1: says nothing about the mapping
    float horizontalFov;
    float verticalFov;
};

// File-name tokens as VR players name their files, one row per token; the
// README lists the same table. A name may carry a layout and a projection
// token ("trip_180_LR.mp4").
const Token kTokens[] = {
    { "lr", D::StereoLR, -1, 0, 0 },
    { "sbs", D::StereoLR, -1, 0, 0 },
    { "3dh", D::StereoLR, -1, 0, 0 },
    { "rl", D::StereoRL, -1, 0, 0 },
    { "tb", D::StereoTB, -1, 0, 0 },
    { "tab", D::StereoTB, -1, 0, 0 },
    { "ou", D::StereoTB, -1, 0, 0 },
    { "3dv", D::StereoTB, -1, 0, 0 },
    { "bt", D::StereoBT, -1, 0, 0 },
    { "mono", D::StereoOff, -1, 0, 0 },
    { "2d", D::StereoOff, -1, 0, 0 },
    { "180", -1, D::Equir, kHalfTurn, kHalfTurn },
    { "180x180", -1, D::Equir, kHalfTurn, kHalfTurn },
    { "360", -1, D::Equir, kFullTurn, kHalfTurn },
    { "360x180", -1, D::Equir, kFullTurn, kHalfTurn },
    { "vr180", D::StereoLR, D::Equir, kHalfTurn, kHalfTurn },
    { "fisheye", -1, D::Equid, kHalfTurn, 0 },
    { "fisheye180", -1, D::Equid, kHalfTurn, 0 },
};

// The layout numbers run up to the last interleaved one; numbers without a
// name (9) have no arrangement and cannot be chosen.
constexpr int kLastStereo = D::StereoInterleavedB;

int degrees(float radians)
{
    return int(std::lround(radians * 180.0f / kPi));
}

// The numeric value of an XMP field; 0 when it is no positive number.
double positive(const QString &text)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(v) && v > 0.0 ? v : 0.0;
}

} // namespace

bool LayoutDetection::Hint::operator==(const Hint &o) const
{
    return stereo == o.stereo && mapping == o.mapping && horizontalFov == o.horizontalFov
        && verticalFov == o.verticalFov;
}

LayoutDetection::Hint LayoutDetection::fromFileName(const QString &path)
{
    Hint hint;
    // The stereo picture formats say it by their extension alone.
    const int byExtension = MediaClassification::stereoLayoutFromFileName(path);
    if (byExtension != D::StereoOff)
        hint.stereo = byExtension;

    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    static const QRegularExpression separators(QStringLiteral("[_\\-.\\s]+"));
    const QStringList parts = name.toLower().split(separators, Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        for (const Token &t : kTokens) {
            if (part != QLatin1String(t.name))
                continue;
            // The first token of each kind counts, like a reader would take it.
            if (t.stereo >= 0 && !hint.hasStereo())
                hint.stereo = t.stereo;
            if (t.mapping >= 0 && !hint.hasMapping()) {
                hint.mapping = t.mapping;
                hint.horizontalFov = t.horizontalFov;
                hint.verticalFov = t.verticalFov;
            }
        }
    }
    return hint;
}

LayoutDetection::Hint LayoutDetection::fromPanoramaXmp(const QByteArray &xmp)
{
    // Fields by their local name; phones write them as attributes of
    // rdf:Description or as elements of their own, always with the GPano
    // prefix. Namespace declarations are not needed to read them, and a
    // packet cut short keeps what was read before the break.
    QString projection;
    double fullWidth = 0, fullHeight = 0, croppedWidth = 0, croppedHeight = 0;
    const auto take = [&](const QStringRef &qualified, const QString &value) {
        if (!qualified.startsWith(QLatin1String("GPano:")))
            return;
        const QStringRef field = qualified.mid(6);
        if (field == QLatin1String("ProjectionType"))
            projection = value.trimmed();
        else if (field == QLatin1String("FullPanoWidthPixels"))
            fullWidth = positive(value);
        else if (field == QLatin1String("FullPanoHeightPixels"))
            fullHeight = positive(value);
        else if (field == QLatin1String("CroppedAreaImageWidthPixels"))
            croppedWidth = positive(value);
        else if (field == QLatin1String("CroppedAreaImageHeightPixels"))
            croppedHeight = positive(value);
    };

    QXmlStreamReader reader(xmp);
    reader.setNamespaceProcessing(false);
    while (!reader.atEnd() && !reader.hasError()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        for (const QXmlStreamAttribute &a : reader.attributes())
            take(a.qualifiedName(), a.value().toString());
        if (reader.qualifiedName().startsWith(QLatin1String("GPano:"))) {
            const QString element = reader.qualifiedName().toString();
            const QString text = reader.readElementText(QXmlStreamReader::SkipChildElements);
            take(QStringRef(&element), text);
        }
    }

    Hint hint;
    if (projection.compare(QLatin1String("equirectangular"), Qt::CaseInsensitive) != 0)
        return hint;
    hint.mapping = D::Equir;
    hint.horizontalFov = kFullTurn;
    hint.verticalFov = kHalfTurn;
    // A partial panorama covers its cropped share of the sphere.
    if (fullWidth > 0 && croppedWidth > 0)
        hint.horizontalFov = float(kFullTurn * std::min(1.0, croppedWidth / fullWidth));
    if (fullHeight > 0 && croppedHeight > 0)
        hint.verticalFov = float(kHalfTurn * std::min(1.0, croppedHeight / fullHeight));
    hint.horizontalFov = std::max(hint.horizontalFov, kOneDegree);
    hint.verticalFov = std::max(hint.verticalFov, kOneDegree);
    return hint;
}

LayoutDetection::Hint LayoutDetection::fromPictureSize(int width, int height)
{
    Hint hint;
    if (width >= kPanoramaMinWidth && height > 0 && width == 2 * height) {
        hint.mapping = D::Equir;
        hint.horizontalFov = kFullTurn;
        hint.verticalFov = kHalfTurn;
    }
    return hint;
}

LayoutDetection::Decision LayoutDetection::decide(
    const Hint &metadata, const Hint &fileName, const Hint &size)
{
    Decision d;
    QStringList reasons;
    const auto stereoText = [](int stereo) { return StereoLayout::name(stereo); };
    if (metadata.hasStereo()) {
        d.hint.stereo = metadata.stereo;
        QString r = QStringLiteral("%1 from the file's metadata").arg(stereoText(metadata.stereo));
        if (fileName.hasStereo() && fileName.stereo != metadata.stereo)
            r += QStringLiteral(" (the file name says %1)").arg(stereoText(fileName.stereo));
        reasons << r;
    } else if (fileName.hasStereo()) {
        d.hint.stereo = fileName.stereo;
        reasons << QStringLiteral("%1 from the file name").arg(stereoText(fileName.stereo));
    }

    const auto mappingText = [](const Hint &h) {
        Hint only;
        only.mapping = h.mapping;
        only.horizontalFov = h.horizontalFov;
        only.verticalFov = h.verticalFov;
        return describe(only);
    };
    const auto takeMapping = [&d](const Hint &h) {
        d.hint.mapping = h.mapping;
        d.hint.horizontalFov = h.horizontalFov;
        d.hint.verticalFov = h.verticalFov;
    };
    if (metadata.hasMapping()) {
        takeMapping(metadata);
        QString r = QStringLiteral("%1 from the file's metadata").arg(mappingText(metadata));
        if (fileName.hasMapping() && mappingText(fileName) != mappingText(metadata))
            r += QStringLiteral(" (the file name says %1)").arg(mappingText(fileName));
        reasons << r;
    } else if (fileName.hasMapping()) {
        takeMapping(fileName);
        reasons << QStringLiteral("%1 from the file name").arg(mappingText(fileName));
    } else if (!d.hint.hasStereo() && size.hasMapping()) {
        // Only a picture nothing else speaks for is taken by its proportions:
        // a stereo pair of 2:1 halves is no 2:1 picture.
        takeMapping(size);
        reasons << QStringLiteral("%1 from the picture's 2:1 size").arg(mappingText(size));
    }
    d.reason = reasons.join(QStringLiteral("; "));
    return d;
}

LayoutDetection::Hint LayoutDetection::overlaid(const Hint &base, const Hint &hint)
{
    Hint out = base;
    if (hint.hasStereo())
        out.stereo = hint.stereo;
    if (hint.hasMapping()) {
        out.mapping = hint.mapping;
        out.horizontalFov = hint.horizontalFov;
        out.verticalFov = hint.verticalFov;
    }
    return out;
}

void LayoutDetection::apply(const Hint &hint, Description &set)
{
    if (hint.hasStereo())
        set.setStereo(hint.stereo);
    if (!hint.hasMapping())
        return;
    set.setType(hint.mapping);
    if (hint.mapping == D::Equir) {
        if (hint.horizontalFov > 0.0f)
            set.setParam(QStringLiteral("equirectlong"), hint.horizontalFov);
        if (hint.verticalFov > 0.0f)
            set.setParam(QStringLiteral("equirectlat"), hint.verticalFov);
    } else if (hint.mapping == D::Equid && hint.horizontalFov > 0.0f) {
        // The equidistant lens radius factor r shows pi / r of the sphere
        // across the picture (Description::horizontalFov).
        set.setParam(QStringLiteral("hequir"), kPi / hint.horizontalFov);
    }
}

QString LayoutDetection::describe(const Hint &hint)
{
    QStringList parts;
    if (hint.hasStereo())
        parts << StereoLayout::name(hint.stereo);
    if (hint.hasMapping()) {
        QString m = Description::mappingName(hint.mapping);
        if (hint.mapping == D::Equir && hint.horizontalFov > 0.0f && hint.verticalFov > 0.0f)
            m += QStringLiteral(" %1x%2").arg(degrees(hint.horizontalFov)).arg(degrees(hint.verticalFov));
        else if (hint.mapping == D::Equid && hint.horizontalFov > 0.0f)
            m += QStringLiteral(" %1").arg(degrees(hint.horizontalFov));
        parts << m;
    }
    return parts.isEmpty() ? QStringLiteral("nothing") : parts.join(QStringLiteral(", "));
}

int LayoutDetection::stereoFromName(const QString &name)
{
    for (int stereo = 0; stereo <= kLastStereo; ++stereo) {
        const QString known = StereoLayout::name(stereo);
        if (!known.isEmpty() && known.compare(name.trimmed(), Qt::CaseInsensitive) == 0)
            return stereo;
    }
    return -1;
}

int LayoutDetection::mappingFromName(const QString &name)
{
    for (int type = 0; !Description::mappingName(type).isEmpty(); ++type) {
        if (Description::mappingName(type).compare(name.trimmed(), Qt::CaseInsensitive) == 0)
            return type;
    }
    return -1;
}

QString LayoutDetection::stereoNames()
{
    QStringList names;
    for (int stereo = 0; stereo <= kLastStereo; ++stereo) {
        if (!StereoLayout::name(stereo).isEmpty())
            names << StereoLayout::name(stereo);
    }
    return names.join(QStringLiteral(", "));
}

QString LayoutDetection::mappingNames()
{
    QStringList names;
    for (int type = 0; !Description::mappingName(type).isEmpty(); ++type)
        names << Description::mappingName(type);
    return names.join(QStringLiteral(", "));
}
