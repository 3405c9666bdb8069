#pragma once

#include "online/retrypolicy.h"

#include <QByteArray>
#include <QNetworkReply>
#include <QObject>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;

// One HTTP request whose answer arrives through the signal `downloaded`.
//
// Lifecycle: created on the GUI thread with the caller's object as parent;
// the constructor sends the request at once. An outcome that the retry policy
// counts as worth another try (by default: an answer with no bytes and no
// error) repeats the same request after the policy's pause (200 ms by
// default), up to the policy's number of requests in all (five by default).
// `downloaded` is emitted exactly once per downloader; after it nothing more
// happens. Deleting the downloader (or its parent) at any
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
// Redirects (SameOriginOrHttps, the default) are followed only to the same
// origin (scheme, host and port of the original URL) or to https; with
// NoDowngrade every redirect is followed except one from https to http. A
// redirect not followed ends the attempt with InsecureRedirectError.
//
// Size: every request has a bound on the answer's size (maxBytes). An answer
// whose Content-Length claims more, or whose bytes grow past it, is cancelled
// at once: error() is OperationCanceledError, errorString() "download larger
// than N MiB", the signal carries no bytes, and the request is not repeated
// (RetryPolicy never repeats a cancelled answer). The bounds by purpose:
// pictures 256 MiB (a large panorama or MPO photo is a few tens), web pages
// 8 MiB (a video service's watch page is a few), answers of the program's
// own web service 1 MiB (a parameter set is a few kilobytes). The default is
// the page bound, which every HTML or JSON answer fits.
class Downloader : public QObject {
    Q_OBJECT
public:
    enum class Redirects { SameOriginOrHttps, NoDowngrade };
    Q_ENUM(Redirects)

    static constexpr int DefaultTransferTimeoutMs = 30000;
    static constexpr int RetryDelayMs = RetryPolicy::DefaultDelayMs;
    static constexpr qint64 MaxPictureBytes = qint64(256) << 20;
    static constexpr qint64 MaxPageBytes = qint64(8) << 20;
    static constexpr qint64 MaxServiceAnswerBytes = qint64(1) << 20;

    // transferTimeoutMs: an attempt during which no byte moves for this long
    // is abandoned with TimeoutError (0: no limit). retry: when to send the
    // request again (its pause is the tests' way to run quickly). maxBytes:
    // the largest answer accepted (at least 1; see above).
    Downloader(QObject *parent, const QUrl &url, const QByteArray &body = QByteArray(),
        const QByteArray &contentType = "application/x-www-form-urlencoded",
        int transferTimeoutMs = DefaultTransferTimeoutMs, const RetryPolicy &retry = RetryPolicy(),
        Redirects redirects = Redirects::SameOriginOrHttps, qint64 maxBytes = MaxPageBytes);

    // "N MiB", "N KiB" or "N bytes", whichever names `bytes` exactly.
    static QString sizeText(qint64 bytes);

    // --- valid once `downloaded` has been emitted (GUI thread)
    // NoError when the exchange succeeded. An HTTP error status gives Qt's
    // code for it (ContentNotFoundError for 404, ...) while the signal still
    // carries the answer's body. An answer that stayed empty (without error)
    // after every repetition gives UnknownContentError. A time-out gives
    // TimeoutError, an answer past the size bound OperationCanceledError.
    // After repetitions this describes the last attempt.
    QNetworkReply::NetworkError error() const { return m_error; }
    // What went wrong, in a few words fit for a status picture and the log:
    // "HTTP 404 Not Found" (the status and its standard reason; the server's
    // own reason only for a status without one), "connection
    // refused", "no answer within 30 s", "download larger than 256 MiB",
    // "empty answer", ...; empty when there is no error. Never the URL's
    // query or user info.
    QString errorString() const { return m_errorString; }
    // HTTP status of the last answer, 0 when none arrived.
    int httpStatus() const { return m_httpStatus; }
    // Outcomes worth another try received so far (0 to the policy's
    // attempts()); each but the last possible one was followed by a
    // repetition.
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
    // Cancels the reply when its size (claimed or received) passes the bound.
    void checkSize(QNetworkReply *reply);
    // The attempt's outcome as reported by error(); sets m_errorString.
    QNetworkReply::NetworkError outcomeOf(QNetworkReply *reply);

    // GUI thread
    QNetworkAccessManager *m_manager = nullptr; // child; replaced for every repetition
    QUrl m_url;
    QByteArray m_body;
    int m_attempts = 0;
    QByteArray m_contentType;
    int m_transferTimeoutMs;
    RetryPolicy m_retry;
    Redirects m_redirects;
    qint64 m_maxBytes;
    bool m_redirectRefused = false; // by redirectAllowed(), in this attempt
    bool m_tooLarge = false; // cancelled by checkSize(), in this attempt
    QNetworkReply::NetworkError m_error = QNetworkReply::NoError;
    QString m_errorString;
    int m_httpStatus = 0;
};
