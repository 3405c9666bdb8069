/*
 * Gives each test program its own throwaway home folder and environment, wraps command line tools
 * so that their failures are printed, and makes and compares small pictures for image fixtures.
 * isolateEnvironment() keeps the one temporary folder in a file-level pointer that homeDir()
 * reads, so it must run first, before anything asks for the home. ffmpeg() is runTool() with fixed
 * quiet flags in front.
 */
#include "tests/support/testsupport.h"

#include "app/leakchecksupport.h"

#include <QBuffer>
#include <QDir>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <cstdlib>

namespace TestSupport {

namespace {
// Owned here and deleted by the exit handler in isolateEnvironment(); null until that function
// first runs.
QTemporaryDir *g_home = nullptr;
}

void isolateEnvironment()
{
    // A second call keeps the first folder, so every helper in the process sees the same home.
    if (g_home)
        return;
    keepGlDriverLoadedForLeakCheck();
    // QTemporaryDir replaces the XXXXXX with random characters, so parallel test programs get
    // separate folders.
    g_home = new QTemporaryDir(QDir::tempPath() + "/tesserine-test-XXXXXX");
    if (!g_home->isValid())
        qFatal("cannot create a temporary home folder");
    const QString home = g_home->path();
    for (const char *sub : { ".config", ".local/share", ".cache", "Desktop" })
        QDir(home).mkpath(sub);
    qputenv("HOME", home.toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home + "/.config").toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home + "/.local/share").toLocal8Bit());
    qputenv("XDG_CACHE_HOME", (home + "/.cache").toLocal8Bit());
    // Both settings formats are redirected, so neither native nor INI user settings reach the real
    // home.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home + "/.config");
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, home + "/.config");
    // Deleting the QTemporaryDir at exit removes the folder and everything the tests wrote into
    // it.
    std::atexit([] {
        delete g_home;
        g_home = nullptr;
    });
}

QString homeDir()
{
    return g_home ? g_home->path() : QString();
}

bool runTool(const QString &program, const QStringList &args, int timeoutMs, QByteArray *output)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    // The start timeout is separate from timeoutMs, so a missing program fails within 10 s.
    if (!p.waitForStarted(10000)) {
        qWarning("%s could not be started", qPrintable(program));
        return false;
    }
    const bool finished = p.waitForFinished(timeoutMs);
    // Read after waiting, so on timeout the output holds whatever the tool printed so far;
    // `output` is filled on failure too.
    const QByteArray out = p.readAll();
    if (output)
        *output = out;
    // Three failures are told apart only in the warning text: a timeout, a crash, or a nonzero
    // exit code.
    if (!finished || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning("%s %s failed:\n%s", qPrintable(program), qPrintable(args.join(' ')), out.constData());
        return false;
    }
    return true;
}

bool ffmpeg(const QStringList &args, int timeoutMs)
{
    // -y lets fixtures be remade over existing files without a prompt.
    QStringList all { "-hide_banner", "-loglevel", "error", "-y" };
    all += args;
    return runTool("ffmpeg", all, timeoutMs);
}

QImage twoColourImage(int w, int h, QColor a, QColor b, bool vertical)
{
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(a);
    for (int y = 0; y < h; ++y) {
        auto *line = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            // Integer halving gives the odd middle line to `b`: with h = 5, rows 2, 3 and 4 become
            // `b`.
            const bool second = vertical ? y >= h / 2 : x >= w / 2;
            if (second)
                line[x] = b.rgba();
        }
    }
    return img;
}

QByteArray encodeImage(const QImage &img, const char *format, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!img.save(&buffer, format, quality))
        qFatal("could not encode a %s fixture", format);
    return bytes;
}

bool colourNear(QColor a, QColor b, int tolerance)
{
    // Alpha is not compared.
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

} // namespace TestSupport

int TestSupport::countNear(const QImage &image, QColor colour, int tolerance)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (colourNear(image.pixelColor(x, y), colour, tolerance))
                ++n;
        }
    }
    return n;
}
