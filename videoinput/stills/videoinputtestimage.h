#pragma once

#include "videoinput/stills/pictureloader.h"
#include "videoinput/stills/videoinputtestimagethread.h"
#include "videoinput/videoinput.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <atomic>

// Shows one still picture from a local file or a URL, including the stereo
// formats JPS (a side-by-side JPEG, right eye first) and MPO (two JPEGs, shown
// side by side). The slideshow uses it for every still slide.
//
// Lifecycle: created on the GUI thread. A remote URL is downloaded at once,
// on the GUI thread, by a Downloader child of this input; the worker shows
// "Loading..." until the data has arrived. start() runs the worker
// (VideoInputTestImageThread), which decodes once and then hands the same
// pixels over until the view takes them, on reloadPicture(), or every 100 ms
// in the continuous mode. A file that does not decode shows "invalid image"
// every second; a download that failed shows the downloader's words instead
// ("HTTP 404 Not Found", "download larger than 256 MiB"). A download is
// bounded by Downloader::MaxPictureBytes. stop() clears the running flag and wakes the worker; the
// destructor stops it and waits for it.
class VideoInputTestImage : public VideoInput {
    Q_OBJECT
public:
    // `path` is a local path or a remote URL; `continuous` hands the picture
    // over every cycle even after the view took it (for layers whose
    // orientation changes every frame).
    VideoInputTestImage(const QString &path, bool continuous, QObject *parent = nullptr);
    ~VideoInputTestImage() override;

    // The picture of `path` (or of `data` when it is not null) as ARGB32;
    // null when nothing decodes. MPO stereo photos become one side-by-side
    // picture. Any thread.
    static QImage loadPicture(const QString &path, const QByteArray &data);

    // --- any thread (fixed at construction)
    QString path() const { return m_path; }
    bool isUrl() const { return m_isUrl; }
    bool isContinuous() const { return m_thread.isContinuous(); }
    // True once the download has finished and its data is readable by the
    // caller (acquire).
    bool isDownloaded() const { return m_downloaded.load(std::memory_order_acquire); }

public slots:
    // Starts the worker (inheriting the caller's priority).
    void start() override;
    // Clears the running flag and wakes the worker from its pause.
    void stop() override;
    // Asks the worker to hand the picture over once more (GUI thread).
    void reloadPicture() override;
    // All defaults, with the layout detected from the picture: its
    // panorama data, then its name (.jps: "RL", .mpo: "LR", VR tokens such
    // as "_360" or "_TB"), then a 2:1 size; the layout chosen for this run
    // over all.
    void defaultDescription(Description &out) override;
    bool hasMedia() override;
    // The URL itself for remote media, else the local-file URL of the path.
    QUrl mediaUrl() override;
    bool isRemote() override;

private:
    // GUI thread: stores the downloaded bytes and what went wrong (empty
    // when nothing did), then publishes them.
    void storeDownload(const QByteArray &data, const QString &error);

    friend class VideoInputTestImageThread;

    // Worker, once the picture decoded: what it says about its layout.
    void detectLayout(const PictureLoader::Result &loaded);

    // --- fixed at construction (any thread)
    const QString m_path;
    const bool m_isUrl;

    // --- atomics, GUI thread and worker
    // Written once by storeDownload (release) after the data is stored;
    // polled by the worker (acquire).
    std::atomic<bool> m_downloaded { false };
    VideoInputTestImageThread m_thread;
};
