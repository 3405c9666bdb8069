/*
 * Implements the still-picture input. The constructor presets the layout from the name and, for a
 * remote URL, starts a download whose result storeDownload hands to the worker once. start() runs
 * the worker thread only when it is not already running, and stop() clears the base running flag
 * before waking the worker so that it leaves its pause. The destructor stops the worker and joins
 * it, and defaultDescription applies the detected layout and then the override.
 */
#include "videoinput/stills/videoinputtestimage.h"

#include "online/downloader.h"
#include "params/mediaclassification.h"
#include "videoinput/stills/pictureloader.h"

#include <QFileInfo>

VideoInputTestImage::VideoInputTestImage(const QString &path, bool continuous, QObject *parent)
    : VideoInput(parent)
    , m_path(path)
    , m_isUrl(MediaClassification::isRemoteUrl(path))
    , m_thread(this, continuous)
{
    // For a URL only its path part names the file, so the host and query do not feed name-based
    // layout detection.
    presetLayout(LayoutDetection::fromFileName(m_isUrl ? QUrl(path).path() : path));
    if (m_isUrl) {
        auto *downloader = new Downloader(this, QUrl(path), QByteArray(), QByteArray(),
            Downloader::DefaultTransferTimeoutMs, RetryPolicy(), Downloader::Redirects::SameOriginOrHttps,
            Downloader::MaxPictureBytes);
        // Direct: the downloader lives on this input's (the GUI) thread. The
        // downloader has logged a failure once; the worker shows its words.
        connect(
            downloader, &Downloader::downloaded, this,
            [this, downloader](const QByteArray &data) {
                const bool failed = downloader->error() != QNetworkReply::NoError;
                // An empty error string tells the worker the data may be decoded; on failure the
                // downloader's text is passed on and shown instead of "invalid image".
                storeDownload(data, failed ? downloader->errorString() : QString());
            },
            Qt::DirectConnection);
    }
}

VideoInputTestImage::~VideoInputTestImage()
{
    // stop() must come before join(), otherwise join() would wait for a worker that still loops
    // while isRunning() holds.
    stop();
    m_thread.join();
}

QImage VideoInputTestImage::loadPicture(const QString &path, const QByteArray &data)
{
    return PictureLoader::loadPicture(path, data);
}

void VideoInputTestImage::start()
{
    if (!m_thread.isRunning())
        m_thread.start(QThread::InheritPriority);
}

void VideoInputTestImage::stop()
{
    VideoInput::stop();
    m_thread.wakeUp();
}

void VideoInputTestImage::reloadPicture()
{
    // The release store pairs with the worker's acq_rel exchange, which clears the flag and hands
    // the picture over once more.
    m_thread.reloadRequested.store(true, std::memory_order_release);
}

void VideoInputTestImage::defaultDescription(Description &out)
{
    // Starts from a blank set so no earlier values survive; the override comes last, so the layout
    // chosen for this run wins over the detected one.
    out = Description(nullptr, QString());
    applyDetectedLayout(out);
    applyLayoutOverride(out);
}

void VideoInputTestImage::detectLayout(const PictureLoader::Result &loaded)
{
    const QString name = m_isUrl ? QUrl(m_path).path() : m_path;
    VideoInput::detectLayout(QFileInfo(name).fileName(), LayoutDetection::fromPanoramaXmp(loaded.xmp),
        LayoutDetection::fromFileName(name),
        LayoutDetection::fromPictureSize(loaded.declared.width(), loaded.declared.height()));
}

bool VideoInputTestImage::hasMedia()
{
    return true;
}

QUrl VideoInputTestImage::mediaUrl()
{
    return m_isUrl ? QUrl(m_path) : QUrl::fromLocalFile(m_path);
}

bool VideoInputTestImage::isRemote()
{
    return m_isUrl;
}

void VideoInputTestImage::storeDownload(const QByteArray &data, const QString &error)
{
    // The worker may already be reading the first data; never replace it.
    if (m_downloaded.load(std::memory_order_relaxed))
        return;
    m_thread.downloadedData = data;
    m_thread.downloadError = error;
    // The release store makes both fields visible to a worker that sees this flag through
    // isDownloaded() with acquire.
    m_downloaded.store(true, std::memory_order_release);
}
