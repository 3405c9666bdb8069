// Writes the demo folder that tools/run.sh shows: an equirectangular grid
// panorama, a stereo photo as JPS and as MPO, and (when the ffmpeg command is
// found) a short top-bottom stereo video. The media go to <folder>/media; each
// gets a parameter file in <folder> that names it and sets its mapping, so a
// slideshow of <folder> shows every medium the way it is meant to be seen.
//
//   tesserine_makedemo <folder>
#include "params/description.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonDocument>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>
#include <cstdio>

namespace {

void say(const QString &line)
{
    std::printf("makedemo: %s\n", line.toLocal8Bit().constData());
    std::fflush(stdout);
}

// --- panorama

constexpr int kPanoWidth = 4096;
constexpr int kPanoHeight = 2048;

double xOfLongitude(double degrees)
{
    return (degrees + 180.0) / 360.0 * kPanoWidth;
}
double yOfLatitude(double degrees)
{
    return (90.0 - degrees) / 180.0 * kPanoHeight;
}

QImage panorama()
{
    QImage image(kPanoWidth, kPanoHeight, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    // One colour per direction, centred on it: back (both edges), left,
    // front (the middle of the picture), right.
    struct Quarter {
        double centre;
        QColor colour;
        const char *name;
    };
    const Quarter quarters[] = {
        { -180, QColor(170, 130, 30), "BACK" },
        { -90, QColor(40, 70, 170), "LEFT" },
        { 0, QColor(30, 130, 60), "FRONT" },
        { 90, QColor(170, 45, 45), "RIGHT" },
        { 180, QColor(170, 130, 30), "BACK" },
    };
    for (const Quarter &q : quarters) {
        const QRectF band(
            QPointF(xOfLongitude(q.centre - 45), 0), QPointF(xOfLongitude(q.centre + 45), kPanoHeight));
        QLinearGradient shade(0, 0, 0, kPanoHeight);
        shade.setColorAt(0, q.colour.darker(250));
        shade.setColorAt(0.5, q.colour);
        shade.setColorAt(1, q.colour.darker(250));
        p.fillRect(band, shade);
    }

    // Grid: every 15 degrees, stronger every 45 and 90, the equator strongest.
    for (int lon = -180; lon <= 180; lon += 15) {
        const int width = lon % 90 == 0 ? 8 : lon % 45 == 0 ? 4 : 2;
        p.setPen(QPen(QColor(255, 255, 255, lon % 45 == 0 ? 230 : 120), width));
        p.drawLine(QPointF(xOfLongitude(lon), 0), QPointF(xOfLongitude(lon), kPanoHeight));
    }
    for (int lat = -75; lat <= 75; lat += 15) {
        const int width = lat == 0 ? 8 : lat % 45 == 0 ? 4 : 2;
        p.setPen(QPen(QColor(255, 255, 255, lat % 45 == 0 ? 230 : 120), width));
        p.drawLine(QPointF(0, yOfLatitude(lat)), QPointF(kPanoWidth, yOfLatitude(lat)));
    }

    QFont font = p.font();
    font.setBold(true);
    font.setPixelSize(40);
    p.setFont(font);
    p.setPen(Qt::white);
    // Meridian labels on the equator and at 45 degrees up and down; the
    // angle is the turn from the front, positive to the right.
    for (int lon = -180; lon < 180; lon += 15) {
        const QString text = QStringLiteral("%1°").arg(lon);
        for (int lat : { 45, 0, -45 })
            p.drawText(QPointF(xOfLongitude(lon) + 10, yOfLatitude(lat) - 12), text);
    }
    // Parallel labels below their lines, on the borders between the
    // directions, clear of the meridian labels above the lines.
    for (int lon : { -135, -45, 45, 135 }) {
        for (int lat = -75; lat <= 75; lat += 15) {
            const QString sign = lat > 0 ? QStringLiteral("+") : QString();
            p.drawText(QPointF(xOfLongitude(lon) + 10, yOfLatitude(lat) + 50),
                QStringLiteral("%1%2°").arg(sign).arg(lat));
        }
    }
    font.setPixelSize(170);
    p.setFont(font);
    for (const Quarter &q : quarters) {
        const double x = xOfLongitude(q.centre);
        const QRectF box(x - 500, yOfLatitude(22) - 100, 1000, 200);
        p.drawText(box, Qt::AlignCenter, QString::fromLatin1(q.name));
    }
    p.end();
    return image;
}

// --- stereo pair

constexpr int kEyeWidth = 1280;
constexpr int kEyeHeight = 720;

// One eye of a small scene at three depths. `side` is -1 for the left eye and
// +1 for the right one; near things shift towards the nose, far ones away.
QImage eyeView(int side, const QString &label)
{
    QImage image(kEyeWidth, kEyeHeight, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    auto shift = [side](double disparity) { return -side * disparity / 2; };

    // Far: a chequered wall behind the screen.
    const double far = shift(-24);
    for (int y = 0; y < kEyeHeight; y += 80) {
        for (int x = -160; x < kEyeWidth + 160; x += 80) {
            const bool dark = ((x / 80) + (y / 80)) % 2 == 0;
            p.fillRect(QRectF(x + far, y, 80, 80), dark ? QColor(60, 60, 80) : QColor(90, 90, 120));
        }
    }
    // On the screen plane: a yellow frame.
    p.setPen(QPen(QColor(240, 200, 40), 12));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(340, 160, 600, 400));
    // Near: a red ball and a green box in front of the screen.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(220, 50, 50));
    p.drawEllipse(QPointF(470 + shift(40), 360), 110, 110);
    p.setBrush(QColor(50, 190, 90));
    p.drawRect(QRectF(720 + shift(70), 280, 160, 160));

    QFont font = p.font();
    font.setBold(true);
    font.setPixelSize(48);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRectF(20, 20, 400, 60), Qt::AlignLeft | Qt::AlignTop, label);
    p.end();
    return image;
}

QImage sideBySide(const QImage &first, const QImage &second)
{
    QImage both(first.width() + second.width(), first.height(), QImage::Format_RGB32);
    QPainter p(&both);
    p.drawImage(0, 0, first);
    p.drawImage(first.width(), 0, second);
    p.end();
    return both;
}

QByteArray jpeg(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 90);
    return bytes;
}

// --- MPO: two JPEG images, each with the Multi-Picture Format segment (APP2
// "MPF") that tells readers where the images are and that they are a stereo
// pair.

void put16(QByteArray &b, quint16 v)
{
    b.append(char(v & 0xff)).append(char(v >> 8));
}
void put32(QByteArray &b, quint32 v)
{
    put16(b, quint16(v & 0xffff));
    put16(b, quint16(v >> 16));
}
void putEntry(QByteArray &b, quint16 tag, quint16 type, quint32 count, quint32 value)
{
    put16(b, tag);
    put16(b, type);
    put32(b, count);
    put32(b, value);
}

constexpr quint16 kUndefined = 7;
constexpr quint16 kLong = 4;
const quint32 kVersion0100 = quint32('0') | quint32('1') << 8 | quint32('0') << 16 | quint32('0') << 24;

QByteArray app2(const QByteArray &tiff)
{
    QByteArray segment("\xff\xe2", 2);
    const int length = 2 + 4 + tiff.size();
    segment.append(char(length >> 8)).append(char(length & 0xff));
    segment.append("MPF", 4); // with its terminating zero
    segment.append(tiff);
    return segment;
}

QByteArray tiffHeader()
{
    QByteArray b("II*\0", 4);
    put32(b, 8); // first directory right after the header
    return b;
}

// Inserts `segment` after the start-of-image marker and the JFIF segment.
QByteArray withSegment(const QByteArray &jpegBytes, const QByteArray &segment, int *segmentOffset)
{
    int at = 2;
    if (jpegBytes.size() > 6 && quint8(jpegBytes[2]) == 0xff && quint8(jpegBytes[3]) == 0xe0)
        at = 4 + (quint8(jpegBytes[4]) << 8 | quint8(jpegBytes[5]));
    *segmentOffset = at;
    return jpegBytes.left(at) + segment + jpegBytes.mid(at);
}

QByteArray mpo(const QImage &left, const QImage &right)
{
    const QByteArray first = jpeg(left);
    const QByteArray second = jpeg(right);

    // Second image: the attribute directory (version, its number in the set).
    QByteArray attributes = tiffHeader();
    put16(attributes, 2);
    putEntry(attributes, 0xb000, kUndefined, 4, kVersion0100);
    putEntry(attributes, 0xb101, kLong, 1, 2);
    put32(attributes, 0);
    int unused = 0;
    const QByteArray secondImage = withSegment(second, app2(attributes), &unused);

    // First image: the index directory with one 16-byte entry per image.
    // Sizes are known before writing, since the segment's length is fixed.
    const int indexSize = 8 + 2 + 3 * 12 + 4 + 2 * 16;
    const QByteArray placeholder = app2(QByteArray(indexSize, '\0'));
    int segmentAt = 0;
    const int firstSize = withSegment(first, placeholder, &segmentAt).size();
    const int tiffStart = segmentAt + 2 + 2 + 4; // marker, length, "MPF\0"

    QByteArray index = tiffHeader();
    put16(index, 3);
    putEntry(index, 0xb000, kUndefined, 4, kVersion0100);
    putEntry(index, 0xb001, kLong, 1, 2);
    putEntry(index, 0xb002, kUndefined, 32, 8 + 2 + 3 * 12 + 4);
    put32(index, 0);
    // Representative image of a disparity (stereo) set, then its partner.
    put32(index, 0x20020002);
    put32(index, quint32(firstSize));
    put32(index, 0); // the first image starts the file
    put32(index, 0);
    put32(index, 0x00020002);
    put32(index, quint32(secondImage.size()));
    put32(index, quint32(firstSize - tiffStart)); // from the index's header
    put32(index, 0);
    const QByteArray firstImage = withSegment(first, app2(index), &segmentAt);
    return firstImage + secondImage;
}

// --- files

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush()) {
        say(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
        return false;
    }
    return true;
}

bool writeParameterFile(const QString &path, const QString &media, int mapping, int stereo)
{
    Description set;
    set.setType(mapping);
    set.setStereo(stereo);
    // As a set saved from the first layer: the automatic screen distance.
    set.setParam(QStringLiteral("screendist"), 100.0f);
    const QJsonObject json = set.toJson(QUrl::fromLocalFile(QFileInfo(media).absoluteFilePath()));
    return writeFile(path, QJsonDocument(json).toJson(QJsonDocument::Indented));
}

bool runFfmpeg(const QString &ffmpeg, const QStringList &args)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(ffmpeg, args);
    if (!process.waitForFinished(300000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        say(QStringLiteral("ffmpeg failed: ") + QString::fromLocal8Bit(process.readAll()).trimmed());
        return false;
    }
    return true;
}

// Six seconds of ffmpeg's test pattern per eye, top (left eye) above bottom
// (right eye), the right eye's picture shifted so that it stands out of the
// screen.
bool writeStereoVideo(const QString &ffmpeg, const QString &path)
{
    const QStringList input { "-y", "-loglevel", "error", "-f", "lavfi", "-i",
        "testsrc2=size=1280x720:rate=30:duration=6", "-filter_complex",
        "[0:v]split[l][r0];[r0]crop=1256:720:24:0,pad=1280:720:0:0[r];[l][r]vstack,format=yuv420p[v]", "-map",
        "[v]", "-movflags", "+faststart" };
    if (runFfmpeg(
            ffmpeg, input + QStringList { "-c:v", "libx264", "-preset", "veryfast", "-crf", "23", path }))
        return true;
    return runFfmpeg(ffmpeg, input + QStringList { "-c:v", "mpeg4", "-q:v", "4", path });
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: tesserine_makedemo <folder>\n");
        return 2;
    }
    const QDir folder(args[1]);
    if (!folder.mkpath(QStringLiteral("media"))) {
        std::fprintf(stderr, "makedemo: cannot create %s\n", qPrintable(folder.filePath("media")));
        return 1;
    }
    const QString media = folder.filePath(QStringLiteral("media"));
    bool ok = true;

    const QString pano = media + QStringLiteral("/panorama.png");
    ok = ok && panorama().save(pano);
    ok = ok && writeParameterFile(folder.filePath("1-panorama.tsr"), pano, Description::Equir, 0);

    const QImage left = eyeView(-1, QStringLiteral("LEFT EYE"));
    const QImage right = eyeView(+1, QStringLiteral("RIGHT EYE"));
    const QString jps = media + QStringLiteral("/stereo-photo.jps");
    ok = ok && writeFile(jps, jpeg(sideBySide(right, left)));
    ok = ok && writeParameterFile(folder.filePath("2-stereo-photo-jps.tsr"), jps, Description::Rect, 2);

    const QString mpoPath = media + QStringLiteral("/stereo-photo.mpo");
    ok = ok && writeFile(mpoPath, mpo(left, right));
    ok = ok && writeParameterFile(folder.filePath("3-stereo-photo-mpo.tsr"), mpoPath, Description::Rect, 1);
    if (!ok) {
        say(QStringLiteral("the demo folder is incomplete"));
        return 1;
    }

    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    const QString video = media + QStringLiteral("/stereo-video.mp4");
    if (ffmpeg.isEmpty()) {
        say(QStringLiteral("no ffmpeg command found: the demo has no video"));
    } else if (writeStereoVideo(ffmpeg, video)) {
        if (!writeParameterFile(folder.filePath("4-stereo-video.tsr"), video, Description::Rect, 5))
            return 1;
    } else {
        say(QStringLiteral("the demo has no video"));
    }
    say(QStringLiteral("wrote %1").arg(QDir(folder).absolutePath()));
    return 0;
}
