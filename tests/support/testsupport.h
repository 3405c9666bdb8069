#pragma once

#include <QApplication>
#include <QByteArray>
#include <QColor>
#include <QElapsedTimer>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QtTest>
#include <memory>

// Shared helpers for the test programs.
namespace TestSupport {

// Destroys what `owner` holds and returns how many milliseconds that took
// (an input or link whose stop must be bounded).
template <typename T> qint64 destroyTimed(std::unique_ptr<T> &owner)
{
    QElapsedTimer timer;
    timer.start();
    owner.reset();
    return timer.elapsed();
}

// Points HOME, XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME and the settings
// library's user location at a fresh temporary folder (with a Desktop folder
// inside). Must run before the application object exists. The folder is
// removed when the process ends.
void isolateEnvironment();

// The temporary home made by isolateEnvironment().
QString homeDir();

// Runs a command line tool (ffmpeg, socat, ...) and fails the current test
// with its output when it does not exit with 0.
bool runTool(
    const QString &program, const QStringList &args, int timeoutMs = 60000, QByteArray *output = nullptr);

// Makes a media fixture with the ffmpeg command line tool; returns false
// (and prints ffmpeg's output) when ffmpeg fails.
bool ffmpeg(const QStringList &args, int timeoutMs = 120000);

// Picture of w x h filled with one colour per half: left half `a`, right half
// `b` (vertical split), or top `a`, bottom `b` when `vertical` is true.
QImage twoColourImage(int w, int h, QColor a, QColor b, bool vertical = false);

// The picture encoded in `format` ("PNG", "JPG", ...) at `quality`; stops the
// test program when the format cannot be written.
QByteArray encodeImage(const QImage &img, const char *format, int quality = 95);

// True when the two colours differ by at most `tolerance` in each channel.
bool colourNear(QColor a, QColor b, int tolerance = 8);

// How many pixels of `image` are near `colour` (colourNear).
int countNear(const QImage &image, QColor colour, int tolerance);

} // namespace TestSupport

// Like QTEST_MAIN, with the environment isolated first.
#define TESSERINE_TEST_MAIN(TestObject)                                                                      \
    int main(int argc, char **argv)                                                                          \
    {                                                                                                        \
        TestSupport::isolateEnvironment();                                                                   \
        QApplication app(argc, argv);                                                                        \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                             \
        TestObject tc;                                                                                       \
        QTEST_SET_MAIN_SOURCE_PATH                                                                           \
        return QTest::qExec(&tc, argc, argv);                                                                \
    }

// For test programs that need no GUI (no display, no fonts).
#define TESSERINE_TEST_MAIN_CORE(TestObject)                                                                 \
    int main(int argc, char **argv)                                                                          \
    {                                                                                                        \
        TestSupport::isolateEnvironment();                                                                   \
        QCoreApplication app(argc, argv);                                                                    \
        TestObject tc;                                                                                       \
        QTEST_SET_MAIN_SOURCE_PATH                                                                           \
        return QTest::qExec(&tc, argc, argv);                                                                \
    }
