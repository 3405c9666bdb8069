#pragma once

#include <QByteArray>
#include <QNetworkReply>
#include <QObject>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;

// One HTTP request whose answer arrives through the signal `downloaded`.
//
// Lifecycle: created on the GUI thread with the caller's object as parent;
// the constructor sends the request at once. When the answer comes back
// empty (no bytes, no error) the same request is repeated after 200 ms, at
// most four times. `downloaded` is emitted exactly once per downloader; after
// it nothing more happens. Deleting the downloader (or its parent) at any
// time, also from a slot connected to `downloaded`, cancels whatever is still
// in flight and emits nothing. The signal is never emitted from inside the
// constructor, so connecting to it right after construction is safe.
//
// Threads: GUI thread only (construction, signal, accessors).
//
// Requests on the wire: GET when the body is empty, else POST with the body.
// No headers are added beyond Qt's own (Host, Connection, Accept-Encoding,
// Accept-Language, User-Agent, Content-Length) except the POST's
// Content-Type, which is `contentType`; its default is what Qt would send
// for a POST without one (an empty contentType leaves the choice to Qt).
// Redirects are followed only to the same origin (scheme, host and port of
// the original URL) or to https; any other redirect ends the exchange with
// InsecureRedirectError.
class Downloader : public QObject {
    Q_OBJECT
public:
    static constexpr int DefaultTransferTimeoutMs = 30000;
    static constexpr int RetryDelayMs = 200;
    static constexpr int MaxRepetitions = 4;

    // transferTimeoutMs: an attempt during which no byte moves for this long
    // is abandoned with TimeoutError (0: no limit).
    Downloader(QObject *parent, const QUrl &url, const QByteArray &body = QByteArray(),
        const QByteArray &contentType = "application/x-www-form-urlencoded",
        int transferTimeoutMs = DefaultTransferTimeoutMs);

    // --- valid once `downloaded` has been emitted (GUI thread)
    // NoError when the exchange succeeded. An HTTP error status gives Qt's
    // code for it (ContentNotFoundError for 404, ...) while the signal still
    // carries the answer's body. An answer that stayed empty after every
    // repetition gives UnknownContentError. A time-out gives TimeoutError.
    QNetworkReply::NetworkError error() const { return m_error; }
    // A sentence for the user describing error(); empty when there is none.
    QString errorString() const { return m_errorString; }
    // HTTP status of the last answer, 0 when none arrived.
    int httpStatus() const { return m_httpStatus; }
    // Empty answers received so far (0 to MaxRepetitions + 1); each of the
    // first MaxRepetitions was followed by a repetition.
    int attempts() const { return m_attempts; }

signals:
    // Emitted once: with the answer's bytes when the exchange succeeded or
    // the server answered with an error status; with whatever arrived
    // (usually nothing) after a network error, a time-out, a refused
    // redirect or the last empty answer. Check error() to tell them apart.
    void downloaded(QByteArray data);

private slots:
    void replyFunc(QNetworkReply *reply);

private:
    void sendRequest();
    bool redirectAllowed(const QUrl &target) const;

    // GUI thread
    QNetworkAccessManager *m_manager = nullptr; // child; replaced for every repetition
    QUrl m_url;
    QByteArray m_body;
    int m_attempts = 0;
    QByteArray m_contentType;
    int m_transferTimeoutMs;
    bool m_redirectRefused = false;
    QNetworkReply::NetworkError m_error = QNetworkReply::NoError;
    QString m_errorString;
    int m_httpStatus = 0;
};
