#include "videoinput/stills/videoinputtestimagethread.h"

#include "videoinput/stills/pictureloader.h"
#include "videoinput/stills/videoinputtestimage.h"

namespace {
const int kCycleMs = 100;
const int kInvalidRetryMs = 1000;
} // namespace

VideoInputTestImageThread::VideoInputTestImageThread(VideoInputTestImage *input, bool continuous)
    : m_input(input)
    , m_continuous(continuous)
{
    setObjectName(QStringLiteral("VideoInputTestImageThread"));
}

bool VideoInputTestImageThread::wantsPlanes() const
{
    // Interleaved layouts hand rows over in pairs, which only whole ARGB
    // rows allow. Inside a slideshow the layout belongs to the slide's set,
    // the root of this input's chain.
    return m_input->takesPlanarPictures() && !m_input->description()->rootDescription()->isInterleaved();
}

void VideoInputTestImageThread::work()
{
    const QString path = m_input->path();
    const bool isUrl = m_input->isUrl();

    // A picture that decodes also tells its layout (size, panorama data).
    const auto load = [this, &path](const QByteArray &data) {
        const PictureLoader::Result r = PictureLoader::load(path, data, PictureLoader::kDefaultMaxPixels,
            wantsPlanes() ? PictureLoader::Output::PlanesWhereJpeg420 : PictureLoader::Output::Argb32);
        if (r.decoded())
            m_input->detectLayout(r);
        return r;
    };
    PictureLoader::Result still;
    if (!isUrl)
        still = load(QByteArray());

    // Written by the view's slot during the emit, on this thread.
    bool taken = false;
    // Downloaded data is decoded once; when it fails, the message stays.
    bool downloadDecoded = false;

    const auto running = [this] { return m_input->isRunning(); };
    while (running()) {
        const bool downloaded = m_input->isDownloaded();
        if (!still.decoded() && downloaded && !downloadDecoded) {
            downloadDecoded = true;
            // Empty data (a network error) is not a picture; a null array
            // would make the loader read `path` as a local file.
            if (!downloadedData.isEmpty() && downloadError.isEmpty())
                still = load(downloadedData);
        }

        if (still.decoded()) {
            const bool reload = reloadRequested.exchange(false, std::memory_order_acq_rel);
            // Planes that may no longer be handed over (the layout became
            // interleaved) are decoded again as ARGB.
            if (still.isPlanar() && !wantsPlanes()) {
                const PictureLoader::Result again = load(isUrl ? downloadedData : QByteArray());
                if (again.decoded())
                    still = again;
            }
            if (!taken || m_continuous || reload)
                deliver(still, &taken);
            pauseWhile(kCycleMs, running);
        } else if (isUrl && !downloaded) {
            m_input->showMessage(QStringLiteral("Loading..."), false);
            pauseWhile(kCycleMs, running);
        } else {
            // A failed download says why; its bytes (an error page) are no picture.
            const bool failed = downloaded && !downloadError.isEmpty();
            m_input->showMessage(failed ? downloadError : QStringLiteral("invalid image"), true);
            pauseWhile(kInvalidRetryMs, running);
        }
    }
}

void VideoInputTestImageThread::deliver(const PictureLoader::Result &still, bool *taken)
{
    *taken = false;
    if (still.isPlanar() && wantsPlanes()) {
        m_input->description()->update(still.planar.width, still.planar.height, -1);
        emit m_input->videoInputPlanesAvailable(m_input, &still.planar, nullptr, taken);
        return;
    }
    const QImage &picture = still.picture;
    if (picture.isNull())
        return; // planes the view no longer takes; decoded again next cycle
    int w = picture.width();
    int h = picture.height();
    // Interleaved layouts: each pair of rows becomes one double-width row, so
    // the view sees a side-by-side picture in the same memory. A single row
    // cannot be paired and is handed over as it is.
    if (m_input->description()->rootDescription()->isInterleaved() && h >= 2) {
        w *= 2;
        h /= 2;
    }
    m_input->description()->update(w, h, -1);
    emit m_input->videoInputFrameAvailable(
        m_input, w, h, reinterpret_cast<const quint32 *>(picture.constBits()), nullptr, taken);
}
