// Picture hand-off throughput: a producer thread pushes 3840 x 2160 pictures
// through StreamingTexture (acquire, copy, release) while the main thread plays
// the view's part (update once per loop, waiting for the upload to finish).
// The same run measures plain memcpy of the same number of bytes, so the
// figures can be compared across machines.
//
//   tools/with-display.sh build/bench/bench_handoff [seconds]
//
// Output: one "metric <name> <value> <unit>" line per figure (MB = 10^6 bytes).

#include "bench/benchfigures.h"
#include "view/streamingtexture.h"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions_4_0_Core>
#include <QSurfaceFormat>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using BenchFigures::metric;
using BenchFigures::statusKb;

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Copies `bytes` from src to dst again and again for about `seconds`;
// returns MB/s.
double memcpyThroughput(const std::vector<uchar> &src, std::vector<uchar> &dst, double seconds)
{
    std::memcpy(dst.data(), src.data(), src.size()); // fault the pages in
    long copies = 0;
    const auto start = Clock::now();
    double elapsed = 0;
    do {
        std::memcpy(dst.data(), src.data(), src.size());
        ++copies;
        elapsed = secondsSince(start);
    } while (elapsed < seconds);
    // Keep the copies from being optimised away.
    if (dst[size_t(copies) % dst.size()] == 0xff && src[0] == 0x01)
        std::printf("#\n");
    return double(copies) * double(src.size()) / elapsed / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const double seconds = argc > 1 ? std::max(0.5, std::atof(argv[1])) : 4.0;
    const int w = 3840, h = 2160;
    const size_t bytes = size_t(w) * size_t(h) * 4;

    QSurfaceFormat format;
    format.setVersion(4, 0);
    format.setProfile(QSurfaceFormat::CoreProfile);
    QOpenGLContext context;
    context.setFormat(format);
    QOffscreenSurface surface;
    surface.setFormat(format);
    surface.create();
    if (!context.create() || !context.makeCurrent(&surface)) {
        std::fprintf(stderr, "bench_handoff: no OpenGL 4 context (run it under tools/with-display.sh)\n");
        return 1;
    }
    auto *gl = context.versionFunctions<QOpenGLFunctions_4_0_Core>();
    if (!gl || !gl->initializeOpenGLFunctions()) {
        std::fprintf(stderr, "bench_handoff: OpenGL 4.0 core functions are not available\n");
        return 1;
    }

    std::vector<uchar> picture(bytes);
    for (size_t i = 0; i < bytes; ++i)
        picture[i] = uchar(i * 7 + (i >> 12));
    std::vector<uchar> scratch(bytes);

    std::printf("info renderer %s\n", reinterpret_cast<const char *>(gl->glGetString(GL_RENDERER)));
    metric("picture_bytes", double(bytes), "B");
    metric("duration", seconds, "s");
    const double memcpyMBs = memcpyThroughput(picture, scratch, std::min(seconds, 2.0));
    metric("memcpy_throughput", memcpyMBs, "MB/s");

    long uploaded = 0, frames = 0;
    std::atomic<long> delivered { 0 }, dropped { 0 };
    std::atomic<bool> running { true };
    double elapsed = 0;
    {
        StreamingTexture texture(gl, GL_TEXTURE_RECTANGLE, GL_BGRA, true);
        std::thread producer([&] {
            while (running.load()) {
                StreamingTexture::PictureLock lock = texture.acquirePicture(w, h);
                if (lock) {
                    std::memcpy(lock.data(), picture.data(), bytes);
                    ++delivered;
                } else {
                    ++dropped;
                }
            }
        });

        // The first picture only allocates the buffer; timing starts with the
        // first upload.
        bool gotNewFrame = false;
        // One frame of the view: the upload under the frame lock.
        const auto frame = [&texture, &gotNewFrame] {
            const StreamingTexture::FrameLock lock(&texture);
            texture.update(lock, gotNewFrame);
        };
        const auto warmUpEnd = Clock::now() + std::chrono::seconds(5);
        while (!gotNewFrame && Clock::now() < warmUpEnd)
            frame();
        gl->glFinish();
        const long deliveredAtStart = delivered.load();

        const auto start = Clock::now();
        do {
            frame();
            ++frames;
            if (gotNewFrame) {
                // A frame would draw the texture now; wait for the upload.
                gl->glFinish();
                ++uploaded;
            } else {
                std::this_thread::yield();
            }
            elapsed = secondsSince(start);
        } while (elapsed < seconds);
        running = false;
        producer.join();
        delivered -= deliveredAtStart;
    }

    const double uploadedPerS = double(uploaded) / elapsed;
    const double handoffMBs = uploadedPerS * double(bytes) / 1e6;
    metric("pictures_uploaded_per_s", uploadedPerS, "1/s");
    metric("pictures_delivered_per_s", double(delivered.load()) / elapsed, "1/s");
    metric("pictures_dropped", double(dropped.load()), "count");
    metric("gui_loops_per_s", double(frames) / elapsed, "1/s");
    metric("handoff_throughput", handoffMBs, "MB/s");
    metric("handoff_to_memcpy_ratio", handoffMBs / memcpyMBs, "ratio");
    return 0;
}
