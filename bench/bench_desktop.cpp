// Desktop capture speed: pictures per second that the desktop capture input
// captures and hands over (to a receiver connected directly, which copies
// each picture as the view's hand-off does), against XShmGetImage alone on
// the same screen, in one run. The input runs without its pause between
// pictures (interval 0), so both measure how fast the screen can be read.
//
//   tools/with-display.sh build/dev/bench/bench_desktop [seconds]
//
// Output: one "metric <name> <value> <unit>" line per figure.

#include "bench/benchfigures.h"
#include "videoinput/desktop/videoinputdisplay.h"

#include <QGuiApplication>
#include <QThread>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <vector>

namespace {

using BenchFigures::metric;
using Clock = std::chrono::steady_clock;

class Receiver : public QObject {
    Q_OBJECT
public:
    std::atomic<int> count { 0 };
    std::vector<quint32> copy;
public slots:
    void onFrame(VideoInput *, int w, int h, const quint32 *pixels, const QVariant *, bool *)
    {
        copy.resize(size_t(w) * size_t(h));
        std::memcpy(copy.data(), pixels, copy.size() * 4);
        ++count;
    }
};

double shmAlone(double seconds, QSize *size)
{
    Display *display = XOpenDisplay(nullptr);
    if (!display || !XShmQueryExtension(display))
        qFatal("no X server with MIT-SHM");
    const int screen = DefaultScreen(display);
    const int w = DisplayWidth(display, screen);
    const int h = DisplayHeight(display, screen);
    *size = QSize(w, h);
    XShmSegmentInfo shm {};
    XImage *image = XShmCreateImage(display, DefaultVisual(display, screen),
        unsigned(DefaultDepth(display, screen)), ZPixmap, nullptr, &shm, unsigned(w), unsigned(h));
    shm.shmid = shmget(IPC_PRIVATE, size_t(image->bytes_per_line) * size_t(h), IPC_CREAT | 0600);
    shm.shmaddr = image->data = static_cast<char *>(shmat(shm.shmid, nullptr, 0));
    shmctl(shm.shmid, IPC_RMID, nullptr);
    XShmAttach(display, &shm);
    int n = 0;
    const auto t0 = Clock::now();
    const auto end = t0 + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
        XShmGetImage(display, DefaultRootWindow(display), image, 0, 0, AllPlanes);
        ++n;
    }
    const double rate = n / std::chrono::duration<double>(Clock::now() - t0).count();
    XShmDetach(display, &shm);
    XSync(display, False);
    shmdt(shm.shmaddr);
    image->data = nullptr;
    XDestroyImage(image);
    XCloseDisplay(display);
    return rate;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const double seconds = argc > 1 ? std::max(1.0, atof(argv[1])) : 5.0;

    QSize size;
    const double alone = shmAlone(seconds, &size);

    Receiver rx;
    double ours = 0;
    {
        VideoInputDisplay input(0);
        QObject::connect(
            &input, &VideoInput::videoInputFrameAvailable, &rx, &Receiver::onFrame, Qt::DirectConnection);
        input.start();
        while (rx.count == 0)
            QThread::msleep(5);
        const int first = rx.count;
        const auto t0 = Clock::now();
        QThread::msleep(static_cast<unsigned long>(seconds * 1000));
        ours = (rx.count - first) / std::chrono::duration<double>(Clock::now() - t0).count();
    }
    std::printf("screen %dx%d\n", size.width(), size.height());
    metric("desktop_xshmgetimage_pictures_per_s", alone, "fps");
    metric("desktop_input_pictures_per_s", ours, "fps");
    metric("desktop_input_vs_xshmgetimage", ours / alone, "ratio");
    return 0;
}

#include "bench_desktop.moc"
