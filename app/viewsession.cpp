#include "app/viewsession.h"

#include "app/viewfailure.h"
#include "base/logging.h"
#include "scene/builtinscenes.h"
#include "scene/fbxscene.h"
#include "setup/scenelist.h"
#include "setup/setupwidget.h"
#include "setup/tempsession.h"
#include "view/myglwidget.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QTimer>
#include <climits>
#include <cstdio>
#include <ctime>

ViewSession::ViewSession(Options options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
{
}

ViewSession::~ViewSession() = default;

void ViewSession::start()
{
    std::optional<ViewConfig> config;
    if (m_options.sessionName.isEmpty()) {
        config = tempSessionConfig(m_options.path, m_options.choices);
    } else {
        // The session as "Start" in the setup window would run it.
        SetupWidget setup;
        config = setup.sessionConfig(m_options.sessionName);
        if (!config) {
            qCWarning(lcApp).noquote() << "no session" << m_options.sessionName;
            m_succeeded = false;
            config = ViewConfig();
        }
    }
    if (!m_options.scene.isEmpty())
        placeInScene(*config);
    m_view = std::make_unique<MyGLWidget>(*config);
    // A view that cannot go on ends the program (ViewFailure decides how).
    ViewFailure::connect(m_view.get());
    m_view->start();
    if (Hmd *hmd = m_view->hmd()) {
        if (m_options.poseScript)
            hmd->setPoseScript(m_options.poseScript);
    }
    // The window starts with the headset's proportions, as large as the
    // screen allows; fullscreen (when the settings ask for it) comes with the
    // first frame.
    m_view->resize(m_view->preferredWindowSize());
    m_view->installEventFilter(this);
    m_view->show();

    if (!m_options.recordPath.isEmpty()) {
        connect(m_view.get(), &MyGLWidget::recordingEnded, this, &ViewSession::recordingEnded);
        // Closed from the event loop: closing the last window before it runs
        // would not end it.
        if (!m_view->startRecording(m_options.recordPath))
            QTimer::singleShot(0, this, &ViewSession::close);
    }

    if (m_options.stats) {
        auto *timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [this] { printStats(false); });
        timer->start(1000);
        m_sinceStart.start();
        // After the view's own handling of the tick: the frame is drawn.
        connect(&m_view->pacer(), &FramePacer::tick, this, &ViewSession::noteFirstPictures);
    }

    if (m_options.quitAfterSeconds >= 0) {
        const qint64 ms = qRound64(m_options.quitAfterSeconds * 1000.0);
        QTimer::singleShot(int(qBound<qint64>(0, ms, INT_MAX)), this, &ViewSession::close);
    }
}

void ViewSession::placeInScene(ViewConfig &config) const
{
    const BuiltinScenes::Entry *builtIn = BuiltinScenes::byKey(m_options.scene);
    const QString path = builtIn
        ? BuiltinScenes::resolve(QCoreApplication::applicationDirPath(), QLatin1String(builtIn->file))
        : QFileInfo(m_options.scene).absoluteFilePath();
    if (!builtIn && !QFileInfo(path).isFile()) {
        qCWarning(lcApp).noquote() << "no scene file" << path << "- the view runs without a scene";
        return;
    }
    const float scale = m_options.sceneScale > 0 ? m_options.sceneScale
        : builtIn                                ? builtIn->scale
                                                 : SceneList::userEntry(path).scale;
    delete config.scene;
    config.scene = new FBXScene(path, scale);
    config.native = true;
}

void ViewSession::close()
{
    if (m_view)
        m_view->close();
}

bool ViewSession::eventFilter(QObject *watched, QEvent *event)
{
    if (m_view && watched == m_view.get() && event->type() == QEvent::Close) {
        takeScreenshot();
        if (m_options.stats)
            printStats(true);
    }
    return QObject::eventFilter(watched, event);
}

void ViewSession::takeScreenshot()
{
    if (m_screenshotTaken || m_options.screenshotPath.isEmpty())
        return;
    m_screenshotTaken = true;
    const QString path = QFileInfo(m_options.screenshotPath).absoluteFilePath();
    const QImage image = m_view->grabFrameBuffer();
    if (image.isNull() || !image.save(path)) {
        qCWarning(lcApp).noquote() << "could not save the screenshot to" << path;
        m_succeeded = false;
        return;
    }
    // Read by scripts and tests: the one line that says where the picture is.
    std::printf("screenshot: %s\n", path.toLocal8Bit().constData());
    std::fflush(stdout);
}

void ViewSession::recordingEnded(const ViewRecording::Summary &summary)
{
    if (!summary.error.isEmpty()) {
        qCWarning(lcApp).noquote() << summary.error;
        m_succeeded = false;
        return;
    }
    // Read by scripts and tests, like the screenshot's line.
    std::printf("recording: %s (%d pictures written, %d of %d dropped, %d frames shown)\n",
        summary.path.toLocal8Bit().constData(), summary.written, summary.dropped, summary.captured,
        summary.framesShown);
    std::fflush(stdout);
}

void ViewSession::printStats(bool total)
{
    if (!m_view || m_statsPrinted)
        return;
    FrameStats &stats = m_view->pacer().stats();
    const QString line = FrameStats::line(total ? stats.total() : stats.window(), m_view->layerPictures());
    if (total)
        m_statsPrinted = true;
    else
        stats.startWindow();
    // Read by scripts, benchmarks and tests, like the screenshot's line.
    std::printf("%s %s\n", total ? "stats total:" : "stats:", line.toLocal8Bit().constData());
    std::fflush(stdout);
}

void ViewSession::noteFirstPictures()
{
    const QVector<FrameStats::LayerPictures> layers = m_view->layerPictures();
    for (int i = 0; i < layers.size(); ++i) {
        if (layers[i].shown == 0 || m_firstPictureNoted.contains(i))
            continue;
        m_firstPictureNoted.insert(i);
        // The monotonic clock lets a benchmark measure from its own start.
        timespec now {};
        clock_gettime(CLOCK_MONOTONIC, &now);
        std::printf("first picture: layer %d, %lld ms after the view opened (monotonic clock %.3f s)\n",
            i + 1, m_sinceStart.elapsed(), double(now.tv_sec) + double(now.tv_nsec) / 1e9);
        std::fflush(stdout);
    }
}
