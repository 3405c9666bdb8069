#pragma once
// Fixtures shared by the still-image input tests: encoded pictures in
// known colours, written to files.
#include "tests/support/framereceiver.h"
#include "tests/support/referencemessage.h"
#include "tests/support/testsupport.h"

#include <QBuffer>
#include <QFile>
#include <QImageWriter>
#include <QStringList>
#include <QTemporaryDir>
#include <mutex>

namespace StillImageKit {

using TestSupport::encodeImage;

constexpr int W = 64;
constexpr int H = 32;
const QColor kA(220, 30, 30);
const QColor kB(30, 30, 220);
const QColor kC(30, 200, 30);
const QColor kD(230, 220, 30);

inline QByteArray stereoPair()
{
    return encodeImage(TestSupport::twoColourImage(W, H, kA, kB), "JPG")
        + encodeImage(TestSupport::twoColourImage(W, H, kC, kD), "JPG");
}

inline QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &content)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        qFatal("cannot write fixture %s", qPrintable(path));
    return path;
}

inline bool near(const QImage &img, int x, int y, QColor expected, int tolerance)
{
    return TestSupport::colourNear(QColor(img.pixel(x, y)), expected, tolerance);
}

// A progressive JPEG (the writer's default is baseline).
inline QByteArray progressiveJpeg(const QImage &img)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(95);
    writer.setProgressiveScanWrite(true);
    if (!writer.write(img))
        qFatal("could not encode a progressive JPEG fixture");
    return bytes;
}

// The same JPEG with another size in its frame header (baseline or
// progressive), so the file declares more than its data holds.
inline QByteArray withDeclaredSize(QByteArray jpeg, int w, int h)
{
    int sof = jpeg.indexOf(QByteArray("\xFF\xC0", 2));
    if (sof < 0)
        sof = jpeg.indexOf(QByteArray("\xFF\xC2", 2));
    if (sof < 0)
        qFatal("no frame header in the JPEG fixture");
    jpeg[sof + 5] = char(h >> 8);
    jpeg[sof + 6] = char(h & 0xFF);
    jpeg[sof + 7] = char(w >> 8);
    jpeg[sof + 8] = char(w & 0xFF);
    return jpeg;
}

// Collects the log lines that contain `needle` while it lives, from any
// thread, and passes every line on to the handler installed before. One at a
// time.
class LogCatcher {
public:
    explicit LogCatcher(const QString &needle)
    {
        std::lock_guard<std::mutex> lock(mutex());
        needleRef() = needle;
        linesRef().clear();
        previousRef() = qInstallMessageHandler(&LogCatcher::handle);
    }
    ~LogCatcher() { qInstallMessageHandler(previousRef()); }
    LogCatcher(const LogCatcher &) = delete;
    LogCatcher &operator=(const LogCatcher &) = delete;

    QStringList lines() const
    {
        std::lock_guard<std::mutex> lock(mutex());
        return linesRef();
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        QtMessageHandler previous = nullptr;
        {
            std::lock_guard<std::mutex> lock(mutex());
            if (text.contains(needleRef()))
                linesRef() << text;
            previous = previousRef();
        }
        if (previous)
            previous(type, context, text);
    }
    static std::mutex &mutex()
    {
        static std::mutex m;
        return m;
    }
    static QString &needleRef()
    {
        static QString s;
        return s;
    }
    static QStringList &linesRef()
    {
        static QStringList l;
        return l;
    }
    static QtMessageHandler &previousRef()
    {
        static QtMessageHandler h = nullptr;
        return h;
    }
};

} // namespace StillImageKit
