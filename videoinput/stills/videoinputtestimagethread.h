#pragma once

#include "base/workerthread.h"
#include "videoinput/stills/pictureloader.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <atomic>

class VideoInputTestImage;

// The worker of VideoInputTestImage: decodes the picture once and hands it to
// the view until the view has taken it; afterwards only on request, or every
// cycle in the continuous mode. A 4:2:0 JPEG picture goes to a view that
// takes planar pictures as its YUV planes, straight from the decoder.
//
// Lifecycle: a member of its input, created with it on the GUI thread. The
// input's start() runs work() on this thread; the loop polls the input's
// isRunning() and pauses in pauseWhile(), which the input's stop() wakes, so
// it ends at once (a decode or hand-over in progress finishes first). The
// input's destructor stops and join()s the thread; nothing is emitted after
// work() returns. The decoded picture belongs to the worker; the view sees
// its pixels only inside its direct-connected slot.
class VideoInputTestImageThread : public WorkerThread {
    Q_OBJECT
public:
    VideoInputTestImageThread(VideoInputTestImage *input, bool continuous);

    // Set on the GUI thread (reloadPicture); read and cleared by the worker,
    // which then hands the picture over once more.
    std::atomic<bool> reloadRequested { false };

    // The downloaded file. Written once on the GUI thread before the input
    // publishes its downloaded flag (release); the worker reads it only after
    // it has seen that flag (acquire), and nobody writes it afterwards.
    QByteArray downloadedData;
    // What went wrong with the download, in the downloader's words ("HTTP
    // 404 Not Found"); empty when it succeeded. Published like
    // downloadedData, and shown instead of "invalid image".
    QString downloadError;

    bool isContinuous() const { return m_continuous; }

protected:
    void work() override;

private:
    // Whether a JPEG picture may be kept and handed over as YUV planes.
    bool wantsPlanes() const;
    // Reports the picture's size to the set and emits it; `taken` is set by
    // the view's slot, which runs on this thread.
    void deliver(const PictureLoader::Result &still, bool *taken);

    VideoInputTestImage *const m_input;
    const bool m_continuous;
};
