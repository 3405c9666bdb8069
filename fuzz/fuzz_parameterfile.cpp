// Feeds arbitrary bytes to the parameter-file reader and to both forms of
// loading a parameter set (JSON object, XML document), then drives the loaded
// set the way the view does: held keys, frames, formatting, field of view.
// Values from files are not limited, so this is where infinities and NaNs
// meet the interactive code.
//
// Deep nesting (a 350 KB file of 50,000 nested elements once overflowed the
// stack): an input that starts with kNestMarker and two bytes N (big-endian)
// is read wrapped in N nested elements, so depths up to 65,535 need no input
// of hundreds of kilobytes. The corpus has seeds of both kinds.
#include "params/description.h"
#include "params/mediaclassification.h"
#include "params/parameterfile.h"

#include <QByteArray>
#include <QDir>
#include <QJsonDocument>
#include <QSettings>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace {

void dropMessages(QtMsgType, const QMessageLogContext &, const QString &) { }

const QString kPath = QStringLiteral("/fuzz/set.tsr");

const QByteArray kNestMarker("\xffNEST");

// The input, or its rest wrapped in the nesting the marker asks for.
QByteArray document(const QByteArray &input)
{
    if (!input.startsWith(kNestMarker) || input.size() < kNestMarker.size() + 2)
        return input;
    const int at = kNestMarker.size();
    const int levels = (uchar(input.at(at)) << 8) | uchar(input.at(at + 1));
    const QByteArray body = input.mid(at + 2);
    QByteArray doc;
    doc.reserve(levels * 7 + body.size());
    for (int i = 0; i < levels; ++i)
        doc += "<n>";
    doc += body;
    for (int i = 0; i < levels; ++i)
        doc += "</n>";
    return doc;
}

const int kKeys[] = { Qt::Key_8, Qt::Key_9, Qt::Key_2, Qt::Key_3, Qt::Key_4, Qt::Key_7, Qt::Key_Z, Qt::Key_U,
    Qt::Key_O, Qt::Key_I, Qt::Key_J, Qt::Key_K, Qt::Key_Q, Qt::Key_W, Qt::Key_N, Qt::Key_M, Qt::Key_S,
    Qt::Key_D, Qt::Key_Up, Qt::Key_Down, Qt::Key_unknown };

void check(bool ok)
{
    if (!ok)
        std::abort();
}

// A picture size taken from a parameter value, without converting values
// that do not fit an int.
int dimension(float v)
{
    return std::isfinite(v) && std::fabs(v) < 1e6f ? 1 + std::abs(int(v * 100.0f)) % 4096 : 640;
}

void exercise(Description &d)
{
    check(d.delay() >= 0.0f);
    d.update(dimension(d.param("yoffset")), dimension(d.param("alpha")));
    for (int key : kKeys) {
        d.keyPressed(key, Qt::ShiftModifier, 0x3ff);
        for (int frame = 0; frame < 3; ++frame)
            d.advance(0.016666668f);
        d.keyReleased(key);
    }
    check(!d.isAnimating(0x3ff));
    for (Parameter *p : d.activeParams(0x3ff)) {
        p->drag(37.0f);
        if (std::isnan(p->value))
            continue;
        if (p->changeMode == Parameter::AdditiveClamped || p->changeMode == Parameter::Multiplicative)
            check(p->value >= p->min && p->value <= p->max);
        if (p->changeMode == Parameter::AdditiveWrapped && std::isfinite(p->value))
            check(p->value >= p->min && p->value <= p->max);
        check(!Description::formatValue(*p).isEmpty());
    }
    const int type = d.type();
    for (int t = -1; t <= 5; ++t) {
        d.setType(t);
        (void)d.horizontalFov();
    }
    d.setType(type);
    (void)d.eyeAspect();
    (void)Description::stereoName(d.stereo());
    (void)Description::mappingName(d.type());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qInstallMessageHandler(dropMessages);
    // Sets here have no input, so nothing is stored; keep any store away from
    // the user's all the same.
    const QString home = QDir::tempPath() + QStringLiteral("/fuzz_parameterfile_home");
    QDir().mkpath(home);
    qputenv("XDG_CONFIG_HOME", home.toLocal8Bit());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, home);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > std::size_t(std::numeric_limits<int>::max()))
        return 0;
    const QByteArray bytes = document(QByteArray(reinterpret_cast<const char *>(data), int(size)));

    const ParameterFile file = ParameterFile::parse(bytes, kPath);
    switch (file.form()) {
    case ParameterFile::Form::None: check(file.mediaPath() == kPath); break;
    case ParameterFile::Form::Json: check(!file.jsonObject().isEmpty() && !file.mediaPath().isEmpty()); break;
    case ParameterFile::Form::Xml: check(file.xmlData() == bytes && !file.mediaPath().isEmpty()); break;
    }
    (void)MediaClassification::isVideoFile(file.mediaPath());
    (void)MediaClassification::isRemoteUrl(file.mediaPath());

    Description applied;
    const bool changed = file.applyTo(applied);
    check(changed == (file.form() != ParameterFile::Form::None));
    exercise(applied);

    Description fromJson;
    fromJson.fromJson(QJsonDocument::fromJson(bytes).object());
    exercise(fromJson);

    Description fromXml;
    const bool loaded = fromXml.loadFromXml(bytes);
    check(loaded == (file.form() == ParameterFile::Form::Xml));
    exercise(fromXml);
    return 0;
}
