// Environment scenes: how long reading each built-in scene takes (the FBX
// file to meshes and texture pictures, without the upload to OpenGL), the
// same for the largest FBX model of Debian's assimp-testmodels, and the
// headset view's frame rate with the same two flat layers (1920 x 1080
// stills) without a scene and inside the cinema, in one run.
//
//   tools/with-display.sh build/dev/bench/bench_scenes [seconds]
//
// Output: one "metric <name> <value> <unit>" line per figure.

#include "bench/benchfigures.h"
#include "params/description.h"
#include "scene/builtinscenes.h"
#include "scene/fbxreader.h"
#include "scene/fbxscene.h"
#include "videoinput/videoinput.h"
#include "view/myglwidget.h"

#include <QApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

using BenchFigures::metric;

// Hands its one picture over once, from a worker thread, as a still does.
class StillInput : public VideoInput {
public:
    // Every pixel gets the same colour, so the two layers built in viewFramesPerSecond differ only
    // in colour.
    explicit StillInput(QColor colour)
        : m_picture(1920, 1080, QImage::Format_ARGB32)
    {
        m_picture.fill(colour);
    }
    // The worker loop ends only once its picture is taken or isRunning() turns false, so stop()
    // has to come before the join.
    ~StillInput() override
    {
        stop();
        if (m_thread.joinable())
            m_thread.join();
    }
    void start() override
    {
        // The worker reports the picture's size through description() first, then offers the same
        // pixels every 5 ms until a receiver sets taken or the input stops running. m_taken is set
        // after the loop in both cases.
        m_thread = std::thread([this] {
            description()->update(m_picture.width(), m_picture.height());
            bool taken = false;
            while (isRunning() && !taken) {
                emit videoInputFrameAvailable(this, m_picture.width(), m_picture.height(),
                    reinterpret_cast<const quint32 *>(m_picture.constBits()), nullptr, &taken);
                if (!taken)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            m_taken = true;
        });
    }
    bool taken() const { return m_taken.load(); }

private:
    QImage m_picture;
    std::thread m_thread;
    std::atomic<bool> m_taken { false };
};

// Median milliseconds of reading `path` `runs` times.
double readMs(const QString &path, int runs, int *meshes)
{
    // Each read is timed on its own. meshes is overwritten on every run, so it holds the mesh
    // count of the last read.
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        const SceneContent content = FbxReader::readFile(path);
        times.push_back(timer.nsecsElapsed() / 1e6);
        *meshes = content.meshes.size();
    }
    std::sort(times.begin(), times.end());
    // The middle of the sorted times: with runs = 5 this is index 5 / 2 = 2, the third fastest.
    // With an even count it is the upper of the two middle values.
    return times[times.size() / 2];
}

// Walks the folder and its subfolders and keeps the .fbx file, in any letter case, with the most
// bytes. Because size starts at -1, even an empty file counts. On a tie the first file found
// stays. The result is empty when the folder is missing or holds no FBX file, and main treats that
// as "skipped".
QString largestTestModel()
{
    QString largest;
    qint64 size = -1;
    QDirIterator it(QStringLiteral("/usr/share/assimp/models"), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        if (file.endsWith(QLatin1String(".fbx"), Qt::CaseInsensitive) && QFileInfo(file).size() > size) {
            size = QFileInfo(file).size();
            largest = file;
        }
    }
    return largest;
}

// Unlike a repaint timer, the loops here call renderFrame back to back, so the figure is how fast
// frames can be drawn with both layers and the optional scene.
double viewFramesPerSecond(Scene *scene, double seconds)
{
    ViewConfig config;
    config.showHsw = false;
    config.showHud = false;
    config.multisample = 0;
    config.scene = scene;
    config.native = true;
    QList<StillInput *> inputs;
    for (QColor colour : { QColor(200, 40, 30), QColor(30, 60, 200) }) {
        auto *input = new StillInput(colour);
        LayerSpec spec;
        spec.input = QSharedPointer<VideoInput>(input);
        config.layers << spec;
        inputs << input;
    }
    MyGLWidget view(config);
    view.start();
    QElapsedTimer wait;
    wait.start();
    // Frames are drawn until both stills report taken, for at most 10 s, so an input that never
    // delivers cannot stall the run. Five more frames follow before timing starts.
    while (wait.elapsed() < 10000
        && !std::all_of(inputs.begin(), inputs.end(), [](StillInput *in) { return in->taken(); }))
        view.renderFrame();
    for (int i = 0; i < 5; ++i)
        view.renderFrame();
    long frames = 0;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < seconds * 1000) {
        view.renderFrame();
        ++frames;
    }
    // Divides by the measured time rather than by `seconds`, because the last frame can end past
    // the limit. For example, 600 frames in 5.0 s give 120 fps.
    return frames / (timer.nsecsElapsed() / 1e9);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // Seconds per view measurement: at least 1, 5 by default.
    const double seconds = argc > 1 ? std::max(1.0, QString::fromLocal8Bit(argv[1]).toDouble()) : 5.0;
    // A Qt logging rule that turns off info messages of the tesserine.scene category while the
    // scenes are read.
    qputenv("QT_LOGGING_RULES", "tesserine.scene.info=false");

    // Each built-in scene is read 5 times. Its median is written as scene_read_<key>, and its mesh
    // count is printed beneath.
    for (const BuiltinScenes::Entry &entry : BuiltinScenes::entries()) {
        int meshes = 0;
        const double ms = readMs(BuiltinScenes::resourcePath(QLatin1String(entry.file)), 5, &meshes);
        metric(QByteArray("scene_read_") + entry.key, ms, "ms");
        std::printf("  %s: %d meshes\n", entry.key, meshes);
    }
    const QString model = largestTestModel();
    if (model.isEmpty()) {
        std::printf("no assimp-testmodels installed: largest model skipped\n");
    } else {
        int meshes = 0;
        const double ms = readMs(model, 5, &meshes);
        std::printf("largest test model: %s (%lld bytes, %d meshes)\n", qPrintable(model),
            QFileInfo(model).size(), meshes);
        metric("scene_read_largest_testmodel", ms, "ms");
    }

    // Both measurements use the same two coloured layers and the same duration. The first has no
    // scene; the second places them inside the cinema scene.
    metric("view_fps_no_scene", viewFramesPerSecond(nullptr, seconds), "fps");
    metric("view_fps_cinema",
        viewFramesPerSecond(
            new FBXScene(BuiltinScenes::resourcePath(QStringLiteral("cinema.fbx")), 0.01f), seconds),
        "fps");
    return 0;
}
