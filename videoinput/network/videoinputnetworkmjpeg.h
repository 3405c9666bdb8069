#pragma once

#include "videoinput/network/videoinputnetworkmjpegthread.h"
#include "videoinput/videoinput.h"

#include <QString>
#include <QUrl>

// Shows the picture stream of a network camera that serves Motion-JPEG over
// HTTP (a multipart answer, one JPEG picture per part). A part's "Pragma"
// header travels with its picture as metadata: a camera that sends its
// orientation as {"orientation": {"x", "y", "z", "w"}} steers layers whose
// camera set-up follows the camera's data.
//
// Lifecycle: created on the GUI thread with the stream's URL and the
// credentials (Basic authentication when either is not empty; without them,
// those of the URL's user information are used). start() runs the worker
// (VideoInputNetworkMjpegThread), which connects, streams and, after any
// failure, shows "Connection-Error" or "Stream-Error" in the layer and tries
// again 2 seconds later for as long as the input runs. stop() clears the
// running flag and wakes the worker; every wait of the worker lasts at most
// 100 ms between two looks at the flag, so the destructor, which stops and
// joins the worker, returns promptly whatever the camera does.
//
// The password, and the URL when it carries credentials, are never logged,
// printed or shown.
class VideoInputNetworkMjpeg : public VideoInput {
    Q_OBJECT
public:
    VideoInputNetworkMjpeg(
        const QUrl &url, const QString &user, const QString &password, QObject *parent = nullptr);
    ~VideoInputNetworkMjpeg() override;

    // --- fixed at construction (any thread)
    QUrl url() const { return m_url; }
    // The credentials sent: the given ones, or the URL's when both are empty.
    QString user() const { return m_user; }
    QString password() const { return m_password; }

public slots:
    // Starts the worker (inheriting the caller's priority).
    void start() override;
    // Clears the running flag and wakes the worker from its pause.
    void stop() override;

private:
    friend class VideoInputNetworkMjpegThread;
    // Worker: shows a message picture in the layer.
    void showStatus(const QString &text, bool isError) { showMessage(text, isError); }

    const QUrl m_url;
    const QString m_user;
    const QString m_password;
    VideoInputNetworkMjpegThread m_thread;
};
