// What the info screen costs: the processor time of one paint (a 31-row
// table with the playback bar, a message, a ruler), and the share of one core
// its thread takes at its ten cycles a second, when the content changes every
// cycle (a playing video moves the bar) and when it does not.
//
//   tools/with-display.sh build/dev/bench/bench_infoscreen [seconds]
//
// The thread runs on an offscreen OpenGL context; the main thread plays the
// view's part (takes every new picture into the textures, hands over the
// content ten times a second). Its processor time is read from
// /proc/self/task/<tid>/stat (clock ticks).
//
// Output: one "metric <name> <value> <unit>" line per figure.

#include "bench/benchfigures.h"
#include "view/info/infoscreenpainter.h"
#include "view/info/infoscreenthread.h"
#include "view/streamingtexture.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions_4_0_Core>
#include <QSurfaceFormat>
#include <QThread>
#include <QtMath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <unistd.h>

namespace {

using BenchFigures::metric;

double threadCpuSeconds()
{
    timespec ts {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// User plus system time of this process's thread named `name` (as the
// system shortens it to 15 characters); -1 when there is none.
double taskCpuSeconds(const QByteArray &name)
{
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid + QStringLiteral("/comm")));
        if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != name.left(15))
            continue;
        QFile stat(tasks.filePath(tid + QStringLiteral("/stat")));
        if (!stat.open(QIODevice::ReadOnly))
            return -1;
        const QByteArray line = stat.readAll();
        // Fields after the command's closing parenthesis: state is field 3,
        // utime 14 and stime 15.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        const double ticks = double(sysconf(_SC_CLK_TCK));
        return (fields.value(11).toDouble() + fields.value(12).toDouble()) / ticks;
    }
    return -1;
}

InfoScreenContent table(double fraction)
{
    InfoScreenContent content;
    for (int i = 0; i < 31; ++i) {
        InfoRow row;
        row.keyText = QStringLiteral("Q / W");
        row.label = QStringLiteral("screen dist %1").arg(i);
        row.value = QStringLiteral("%1 m").arg(i * 1.5, 0, 'f', 2);
        row.hit.kind = InfoHitArea::Command;
        row.hit.command = i + 1;
        content.rows.append(row);
    }
    content.playbackFraction = fraction;
    return content;
}

// Milliseconds of processor time per call of `paint`, over `count` calls.
double perPaintMs(int count, const std::function<void()> &paint)
{
    paint(); // fonts and caches
    const double start = threadCpuSeconds();
    for (int i = 0; i < count; ++i)
        paint();
    return (threadCpuSeconds() - start) * 1000.0 / count;
}

// Share of one core (percent) the thread took over `seconds`, the content
// moving every cycle or not at all.
double threadShare(QOpenGLFunctions_4_0_Core *gl, double seconds, bool moving)
{
    InfoScreenThread thread(gl, GL_TEXTURE_2D);
    thread.setContent(table(0.0));
    thread.start();
    // Let it settle: the first picture reaches its texture.
    QElapsedTimer timer;
    timer.start();
    const auto frame = [&] {
        StreamingTexture &texture = thread.infoTexture();
        const StreamingTexture::FrameLock lock(&texture);
        texture.update(lock);
    };
    while (thread.infoTexture().allocatedSize().width() != 1280 && timer.elapsed() < 5000) {
        frame();
        QThread::msleep(5);
    }
    const double before = taskCpuSeconds("InfoScreenThread");
    const int paintsBefore = thread.paints();
    timer.restart();
    qint64 nextContent = 0;
    int step = 0;
    while (timer.elapsed() < qint64(seconds * 1000)) {
        if (timer.elapsed() >= nextContent) {
            thread.setContent(table(moving ? (++step % 100) / 100.0 : 0.0));
            nextContent += InfoScreenThread::kPeriodMs;
        }
        frame();
        QThread::msleep(5);
    }
    const double used = taskCpuSeconds("InfoScreenThread") - before;
    const double elapsed = timer.elapsed() / 1000.0;
    std::printf(
        "# %s: %d paints in %.1f s\n", moving ? "moving" : "still", thread.paints() - paintsBefore, elapsed);
    thread.stop();
    return used / elapsed * 100.0;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const double seconds = argc > 1 ? QString::fromLocal8Bit(argv[1]).toDouble() : 5.0;

    QSurfaceFormat format;
    format.setVersion(4, 0);
    format.setProfile(QSurfaceFormat::CoreProfile);
    QOpenGLContext context;
    context.setFormat(format);
    QOffscreenSurface surface;
    if (!context.create()) {
        std::fprintf(stderr, "no OpenGL 4 context\n");
        return 1;
    }
    surface.setFormat(context.format());
    surface.create();
    if (!context.makeCurrent(&surface)) {
        std::fprintf(stderr, "the context does not become current\n");
        return 1;
    }
    auto *gl = context.versionFunctions<QOpenGLFunctions_4_0_Core>();
    if (!gl || !gl->initializeOpenGLFunctions()) {
        std::fprintf(stderr, "no OpenGL 4.0 functions\n");
        return 1;
    }

    InfoScreenPainter painter;
    int step = 0;
    const double tableMs = perPaintMs(50, [&] { painter.paintTable(table((++step % 100) / 100.0)); });
    metric("info_paint_table31_bar_ms", tableMs, "ms");
    metric("info_paint_table31_bar_10hz_share", tableMs / 1000.0 * 10.0 * 100.0, "%");
    InfoScreenContent message;
    message.messageShown = true;
    message.messageText = QStringLiteral("Do you want to save the current layer-settings to a file or to the "
                                         "clipboard as TSR-ID?");
    message.buttonLabels = QStringList { "Cancel", "TSR-ID to clipboard", "Save to file" };
    metric("info_paint_message_ms", perPaintMs(50, [&] { painter.paintMessage(message); }), "ms");
    metric("info_paint_ruler_1920_ms", perPaintMs(50, [] { InfoScreenPainter::paintRuler(1920, 60); }), "ms");

    metric("info_thread_share_moving", threadShare(gl, seconds, true), "%");
    metric("info_thread_share_still", threadShare(gl, seconds, false), "%");
    context.doneCurrent();
    return 0;
}
