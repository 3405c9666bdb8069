#pragma once

// Shared fixtures of the recording tests: pictures as the window gives them,
// what the ffprobe and ffmpeg tools read in a recording, and a file size
// limit that makes writing fail as on a full disk.

#include "tests/support/testsupport.h"
#include "view/viewrecorder.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSize>
#include <QTemporaryDir>
#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <vector>

namespace RecordingTestKit {

using Pixels = std::vector<unsigned char>;

// BGRA pixels of `size`, bottom row first as OpenGL reads a window: the
// upper half of the picture as shown in `top`, the lower half in `bottom`.
inline Pixels twoHalves(QSize size, QColor top, QColor bottom)
{
    Pixels pixels(size_t(size.width()) * size_t(size.height()) * 4);
    for (int row = 0; row < size.height(); ++row) {
        const QColor c = row < size.height() / 2 ? bottom : top;
        unsigned char *line = pixels.data() + size_t(row) * size_t(size.width()) * 4;
        for (int x = 0; x < size.width(); ++x) {
            line[4 * x] = uchar(c.blue());
            line[4 * x + 1] = uchar(c.green());
            line[4 * x + 2] = uchar(c.red());
            line[4 * x + 3] = 255;
        }
    }
    return pixels;
}

// Hands `pixels` to the recorder once it has room (so that no picture is
// dropped); returns what captureFrame() said (Dropped when it never had room).
inline ViewRecorder::Capture capture(ViewRecorder &recorder, const Pixels &pixels, QSize size, double elapsed)
{
    if (!QTest::qWaitFor([&] { return recorder.canTakePicture() || recorder.failure(); }, 20000))
        return ViewRecorder::Capture::Dropped;
    return recorder.captureFrame(
        size.width(), size.height(),
        [&](unsigned char *buffer) { std::memcpy(buffer, pixels.data(), pixels.size()); }, elapsed);
}

// What ffprobe reads in a file: its one stream and its pictures.
struct Probe {
    bool ok = false;
    QString output; // ffprobe's complaints
    QString codec;
    QString profile;
    QSize size;
    QList<double> pts; // seconds, of the pictures in the order shown
};

inline Probe probe(const QString &file)
{
    Probe p;
    QProcess ffprobe;
    ffprobe.start("ffprobe", { "-v", "error", "-show_streams", "-show_frames", "-of", "json", file });
    const bool finished = ffprobe.waitForFinished(60000);
    const QByteArray out = ffprobe.readAllStandardOutput();
    // What ffprobe complained about (a file cut short says where).
    p.output = QString::fromLocal8Bit(ffprobe.readAllStandardError().left(1500));
    const QJsonObject root = QJsonDocument::fromJson(out).object();
    const QJsonArray streams = root.value("streams").toArray();
    p.ok = finished && ffprobe.exitStatus() == QProcess::NormalExit && ffprobe.exitCode() == 0
        && streams.size() == 1;
    if (!p.ok) {
        p.output += QString::fromUtf8(out.left(500));
        return p;
    }
    const QJsonObject stream = streams.first().toObject();
    p.codec = stream.value("codec_name").toString();
    p.profile = stream.value("profile").toString();
    p.size = QSize(stream.value("width").toInt(), stream.value("height").toInt());
    for (const QJsonValue &frame : root.value("frames").toArray())
        p.pts << frame.toObject().value("pts_time").toString().toDouble();
    return p;
}

// Every picture of `file`, decoded by the ffmpeg tool.
inline QList<QImage> decode(const QString &file)
{
    QTemporaryDir dir;
    if (!TestSupport::ffmpeg({ "-i", file, dir.filePath("%04d.png") }))
        return {};
    QList<QImage> images;
    for (const QString &name : QDir(dir.path()).entryList({ "*.png" }, QDir::Files, QDir::Name))
        images << QImage(dir.filePath(name));
    return images;
}

// Mean difference per colour channel (0 to 255) between `a` and `b` scaled
// to `a`'s size (nearest pixels: Qt's smooth scaling runs on a thread pool
// that the race detector cannot follow).
inline double meanDifference(const QImage &a, const QImage &b)
{
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.scaled(a.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation)
                         .convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto *p = reinterpret_cast<const QRgb *>(x.constScanLine(row));
        const auto *q = reinterpret_cast<const QRgb *>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) {
            sum += qAbs(qRed(p[col]) - qRed(q[col])) + qAbs(qGreen(p[col]) - qGreen(q[col]))
                + qAbs(qBlue(p[col]) - qBlue(q[col]));
        }
    }
    return x.isNull() ? 255.0 : sum / (3.0 * x.width() * x.height());
}

inline bool strictlyIncreasing(const QList<double> &values)
{
    for (int i = 1; i < values.size(); ++i) {
        if (!(values[i] > values[i - 1]))
            return false;
    }
    return true;
}

inline QString describe(const QList<double> &values)
{
    QStringList texts;
    for (double v : values)
        texts << QString::number(v, 'f', 4);
    return texts.join(' ');
}

// Makes `entries` under `dir`: "name/" a folder, "name" a file.
inline bool makeEntries(const QString &dir, const QStringList &entries)
{
    for (const QString &entry : entries) {
        if (entry.endsWith('/')) {
            if (!QDir(dir).mkpath(entry))
                return false;
            continue;
        }
        QFile file(QDir(dir).filePath(entry));
        if (!file.open(QIODevice::WriteOnly) || file.write("x") != 1)
            return false;
    }
    return true;
}

// Limits the size of every file this process writes from here on, as a full
// disk would (writes past it fail with "File too large"), until destroyed.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        m_ok = getrlimit(RLIMIT_FSIZE, &m_old) == 0;
        // The signal would end the process instead of failing the write.
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        m_ok = m_ok && setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    bool ok() const { return m_ok; }

private:
    rlimit m_old {};
    void (*m_oldHandler)(int) = nullptr;
    bool m_ok = false;
};

} // namespace RecordingTestKit
