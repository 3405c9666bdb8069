/*
 * Starts a recording by opening the file on a ViewRecorderThread and waiting for the open to
 * succeed or fail. It then turns each captured picture into a buffer fill plus a time stamp for
 * the worker, and collects the worker's failure into a Failure that is logged once. create() is
 * the only way to build one. After stopCaptureVideo(), which the destructor also calls, the counts
 * come from a snapshot taken once the worker has been joined.
 */
#include "view/viewrecorder.h"

#include "base/logging.h"
#include "view/recordingencoder.h"
#include "view/recordingpaths.h"
#include "view/viewrecorderthread.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cmath>

QString ViewRecorder::Failure::logText() const
{
    return QStringLiteral("%1: %2 (%3)").arg(call, reason, QDir::toNativeSeparators(path));
}

QString ViewRecorder::Failure::userText() const
{
    const QString file = QDir::toNativeSeparators(path);
    if (starting) {
        // These two calls concern the file or its folder rather than the encoder, so the message
        // names the file that could not be written.
        if (call == QLatin1String("avio_open2") || call == QLatin1String("mkpath"))
            return QStringLiteral("Recording not started: cannot write %1 (%2).").arg(file, reason);
        return QStringLiteral("Recording not started: the video encoder failed (%1: %2).").arg(call, reason);
    }
    return QStringLiteral("Recording stopped: %1 (%2: %3). The video plays up to this point.")
        .arg(file, call, reason);
}

ViewRecorder::ViewRecorder(const QString &path, QSize outputSize, int tickNum, int tickDen,
    std::unique_ptr<ViewRecorderThread> thread)
    : m_path(path)
    , m_outputSize(outputSize)
    , m_tickNum(tickNum)
    , m_tickDen(tickDen)
    , m_thread(std::move(thread))
{
}

std::unique_ptr<ViewRecorder> ViewRecorder::create(
    QSize size, int tickNum, int tickDen, const QString &file, Failure *failure)
{
    // Returns nullptr so that each early exit can return its result directly. The failure is
    // logged even when the caller passes no failure pointer.
    const auto fail = [failure](const Failure &f) {
        qCWarning(lcView).noquote() << f.logText();
        if (failure)
            *failure = f;
        return nullptr;
    };
    // An empty file name falls back to the next numbered recording.
    QString path = file.isEmpty() ? QString() : QFileInfo(file).absoluteFilePath();
    if (path.isEmpty()) {
        QString folder;
        path = RecordingPaths::nextRecording(&folder);
        if (path.isEmpty())
            return fail(Failure {
                QStringLiteral("mkpath"), QStringLiteral("cannot create the folder"), folder, true });
    }
    if (size.isEmpty() || tickNum <= 0 || tickDen <= 0) {
        return fail(Failure {
            QStringLiteral("ViewRecorder"), QStringLiteral("no picture size or refresh rate"), path, true });
    }
    // Opened on the worker, so that the encoder's threads share its lower
    // priority; a failure still comes back before this returns.
    auto thread
        = std::make_unique<ViewRecorderThread>(ViewRecorderThread::Setup { path, size, tickNum, tickDen });
    thread->start();
    RecordingEncoder::Error error;
    if (!thread->waitUntilOpen(&error)) {
        // After a failed open the worker ends by itself, so this join does not wait on the
        // encoding loop.
        thread->join();
        return fail(Failure { error.call, error.reason, path, true });
    }
    const QSize outputSize = RecordingEncoder::outputSizeFor(size);
    qCInfo(lcView).noquote() << "recording" << QDir::toNativeSeparators(path);
    return std::unique_ptr<ViewRecorder>(
        new ViewRecorder(path, outputSize, tickNum, tickDen, std::move(thread)));
}

ViewRecorder::~ViewRecorder()
{
    stopCaptureVideo();
}

ViewRecorder::Capture ViewRecorder::captureFrame(
    int width, int height, const std::function<void(unsigned char *)> &fill, double elapsedSeconds)
{
    if (m_stopped || m_thread->failed())
        return Capture::Ended;
    // Counted before a buffer is sought, so picturesCaptured() includes the dropped pictures.
    ++m_captured;
    unsigned char *pixels = m_thread->freePicture(QSize(width, height));
    if (!pixels) {
        // The worker may have failed since the check above.
        if (m_thread->failed())
            return Capture::Ended;
        ++m_dropped;
        return Capture::Dropped;
    }
    fill(pixels);

    // With tickNum 2 and tickDen 60, ticks = 30 × elapsed. At 0.10 s that gives 3. A picture at
    // 0.12 s gives floor(3.6) = 3, which max() raises to 4 so that stamps strictly increase. The
    // first picture gets at least 0, because m_lastPts starts at -1.
    std::int64_t pts = m_lastPts + 1;
    if (elapsedSeconds >= 0) {
        const double ticks = double(m_tickDen) * elapsedSeconds / double(m_tickNum);
        pts = std::max(std::int64_t(std::floor(ticks)), m_lastPts + 1);
    }
    m_lastPts = pts;
    m_thread->submit(pts);
    return Capture::Queued;
}

void ViewRecorder::stopCaptureVideo()
{
    if (m_stopped)
        return;
    m_stopped = true;
    m_thread->finish();
    m_thread->join();
    // Read after join(), when the worker no longer counts, so picturesEncoded() returns this fixed
    // number from now on.
    m_encodedAtStop = m_thread->picturesEncoded();
    // Called for its side effect of building and logging the failure once.
    if (m_thread->failed())
        failure();
    else
        qCInfo(lcView).noquote() << "recorded" << m_encodedAtStop << "pictures to"
                                 << QDir::toNativeSeparators(m_path);
}

std::optional<ViewRecorder::Failure> ViewRecorder::failure()
{
    // Built once from the thread's error and then kept; later calls return the same value without
    // logging it again.
    if (!m_failure && m_thread->failed()) {
        if (const std::optional<RecordingEncoder::Error> error = m_thread->error())
            m_failure = Failure { error->call, error->reason, m_path, false };
    }
    if (m_failure && !m_failureLogged) {
        m_failureLogged = true;
        qCWarning(lcView).noquote() << m_failure->logText();
    }
    return m_failure;
}

bool ViewRecorder::canTakePicture() const
{
    if (m_stopped || m_thread->failed())
        return false;
    return m_thread->hasFreePicture();
}

int ViewRecorder::picturesEncoded() const
{
    return m_stopped ? m_encodedAtStop : m_thread->picturesEncoded();
}
