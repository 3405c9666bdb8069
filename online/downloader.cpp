#include "online/downloader.h"

#include "base/logging.h"

#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QTimer>

namespace {

int defaultPort(const QUrl &url)
{
    return url.scheme() == QLatin1String("https") ? 443 : 80;
}

// A URL as a log line may show it: no user name, password, query or
// fragment, which may carry a token.
QString forLog(const QUrl &url)
{
    return url.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
}

// Qt's own sentences quote the whole URL, query and all, and are too long for
// a status picture: the common failures get a few words of ours.
QString networkErrorText(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError: return QStringLiteral("connection refused");
    case QNetworkReply::RemoteHostClosedError: return QStringLiteral("connection closed by the server");
    case QNetworkReply::HostNotFoundError: return QStringLiteral("host not found");
    case QNetworkReply::SslHandshakeFailedError: return QStringLiteral("secure connection failed");
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError: return QStringLiteral("network unavailable");
    case QNetworkReply::ProtocolUnknownError: return QStringLiteral("unsupported address");
    case QNetworkReply::TooManyRedirectsError: return QStringLiteral("too many redirects");
    default: break;
    }
    const char *key = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(error);
    return QStringLiteral("network error (%1)").arg(key ? QString::fromLatin1(key) : QString::number(error));
}

// The standard reason of an HTTP error status; empty for others. A server's
// own reason phrase may say anything, so the known ones are ours.
QString standardReason(int status)
{
    switch (status) {
    case 400: return QStringLiteral("Bad Request");
    case 401: return QStringLiteral("Unauthorized");
    case 402: return QStringLiteral("Payment Required");
    case 403: return QStringLiteral("Forbidden");
    case 404: return QStringLiteral("Not Found");
    case 405: return QStringLiteral("Method Not Allowed");
    case 406: return QStringLiteral("Not Acceptable");
    case 407: return QStringLiteral("Proxy Authentication Required");
    case 408: return QStringLiteral("Request Timeout");
    case 409: return QStringLiteral("Conflict");
    case 410: return QStringLiteral("Gone");
    case 411: return QStringLiteral("Length Required");
    case 412: return QStringLiteral("Precondition Failed");
    case 413: return QStringLiteral("Payload Too Large");
    case 414: return QStringLiteral("URI Too Long");
    case 415: return QStringLiteral("Unsupported Media Type");
    case 416: return QStringLiteral("Range Not Satisfiable");
    case 417: return QStringLiteral("Expectation Failed");
    case 421: return QStringLiteral("Misdirected Request");
    case 422: return QStringLiteral("Unprocessable Entity");
    case 425: return QStringLiteral("Too Early");
    case 426: return QStringLiteral("Upgrade Required");
    case 428: return QStringLiteral("Precondition Required");
    case 429: return QStringLiteral("Too Many Requests");
    case 431: return QStringLiteral("Request Header Fields Too Large");
    case 451: return QStringLiteral("Unavailable For Legal Reasons");
    case 500: return QStringLiteral("Internal Server Error");
    case 501: return QStringLiteral("Not Implemented");
    case 502: return QStringLiteral("Bad Gateway");
    case 503: return QStringLiteral("Service Unavailable");
    case 504: return QStringLiteral("Gateway Timeout");
    case 505: return QStringLiteral("HTTP Version Not Supported");
    case 507: return QStringLiteral("Insufficient Storage");
    case 508: return QStringLiteral("Loop Detected");
    case 511: return QStringLiteral("Network Authentication Required");
    default: return QString();
    }
}

} // namespace

QString Downloader::sizeText(qint64 bytes)
{
    if (bytes > 0 && bytes % (qint64(1) << 20) == 0)
        return QStringLiteral("%1 MiB").arg(bytes >> 20);
    if (bytes > 0 && bytes % 1024 == 0)
        return QStringLiteral("%1 KiB").arg(bytes >> 10);
    return QStringLiteral("%1 bytes").arg(bytes);
}

Downloader::Downloader(QObject *parent, const QUrl &url, const QByteArray &body,
    const QByteArray &contentType, int transferTimeoutMs, const RetryPolicy &retry, Redirects redirects,
    qint64 maxBytes)
    : QObject(parent)
    , m_url(url)
    , m_body(body)
    , m_contentType(contentType)
    , m_transferTimeoutMs(qMax(0, transferTimeoutMs))
    , m_retry(retry)
    , m_redirects(redirects)
    , m_maxBytes(qMax<qint64>(1, maxBytes))
{
    sendRequest();
}

void Downloader::sendRequest()
{
    // A fresh manager per attempt, so a repetition never rides on a
    // connection the server may already have given up on.
    if (m_manager)
        m_manager->deleteLater();
    m_manager = new QNetworkAccessManager(this);
    connect(m_manager, &QNetworkAccessManager::finished, this, &Downloader::replyFunc);
    m_redirectRefused = false;
    m_tooLarge = false;
    m_errorString.clear();

    QNetworkRequest request(m_url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
        m_redirects == Redirects::NoDowngrade ? QNetworkRequest::NoLessSafeRedirectPolicy
                                              : QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setTransferTimeout(m_transferTimeoutMs);
    QNetworkReply *reply = nullptr;
    if (m_body.isEmpty()) {
        reply = m_manager->get(request);
    } else {
        if (!m_contentType.isEmpty())
            request.setHeader(QNetworkRequest::ContentTypeHeader, m_contentType);
        reply = m_manager->post(request, m_body);
    }
    qCDebug(lcOnline).noquote().nospace() << (m_body.isEmpty() ? "GET " : "POST ") << forLog(m_url)
                                          << ", attempt " << m_attempts + 1 << " of " << m_retry.attempts();
    // Checked as the head and each piece arrive, so an answer without end
    // costs at most the bound (plus one piece) before it is cancelled.
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] { checkSize(reply); });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] { checkSize(reply); });
    if (m_redirects == Redirects::NoDowngrade)
        return; // Qt applies that rule itself
    connect(reply, &QNetworkReply::redirected, this, [this, reply](const QUrl &target) {
        if (redirectAllowed(target)) {
            emit reply->redirectAllowed();
            return;
        }
        qCWarning(lcOnline).noquote().nospace()
            << "redirect from " << m_url.host() << " to " << forLog(target) << " refused";
        m_redirectRefused = true;
        m_errorString = QStringLiteral("redirect to %1 refused").arg(forLog(target));
        reply->abort();
    });
}

void Downloader::checkSize(QNetworkReply *reply)
{
    if (m_tooLarge || !reply->isOpen())
        return;
    bool claimed = false;
    const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&claimed);
    if ((claimed && length > m_maxBytes) || reply->bytesAvailable() > m_maxBytes) {
        m_tooLarge = true;
        m_errorString = QStringLiteral("download larger than %1").arg(sizeText(m_maxBytes));
        reply->abort();
    }
}

bool Downloader::redirectAllowed(const QUrl &target) const
{
    if (target.scheme() == QLatin1String("https"))
        return true;
    return target.scheme() == m_url.scheme() && target.host() == m_url.host()
        && target.port(defaultPort(target)) == m_url.port(defaultPort(m_url));
}

QNetworkReply::NetworkError Downloader::outcomeOf(QNetworkReply *reply)
{
    const QNetworkReply::NetworkError error = reply->error();
    // m_errorString was set when refusing or cancelling.
    if (m_redirectRefused)
        return QNetworkReply::InsecureRedirectError;
    if (m_tooLarge)
        return QNetworkReply::OperationCanceledError;
    if (error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError) {
        // Nothing else here aborts a reply, so a cancelled reply is the
        // transfer time-out.
        m_errorString
            = QStringLiteral("no answer within %1 s").arg(QString::number(m_transferTimeoutMs / 1000.0));
        return QNetworkReply::TimeoutError;
    }
    if (error == QNetworkReply::NoError) {
        m_errorString.clear();
        return error;
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 400) {
        // An unknown status keeps a short excerpt of the server's reason.
        QString reason = standardReason(status);
        if (reason.isEmpty())
            reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute)
                         .toString()
                         .simplified()
                         .left(40);
        m_errorString = QStringLiteral("HTTP %1 %2").arg(status).arg(reason).trimmed();
    } else {
        m_errorString = networkErrorText(error);
    }
    return error;
}

void Downloader::replyFunc(QNetworkReply *reply)
{
    reply->deleteLater();
    // An aborted reply is closed and has nothing left to read.
    const QByteArray data = reply->isOpen() ? reply->readAll() : QByteArray();
    m_httpStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    m_error = outcomeOf(reply);
    qCDebug(lcOnline).noquote().nospace() << "answer from " << m_url.host() << ": " << data.size()
                                          << " bytes, HTTP status " << m_httpStatus << ", " << m_error;

    if (m_retry.worthRetrying(m_error, data.size())) {
        ++m_attempts;
        if (m_retry.mayRepeat(m_attempts)) {
            qCDebug(lcOnline).noquote().nospace()
                << "nothing from " << m_url.host() << ", asking again in " << m_retry.delayMs() << " ms";
            QTimer::singleShot(m_retry.delayMs(), this, &Downloader::sendRequest);
            return;
        }
        if (m_error == QNetworkReply::NoError) {
            // Giving up silently would leave the caller waiting forever.
            m_error = QNetworkReply::UnknownContentError;
            m_errorString = QStringLiteral("empty answer");
        }
    }
    // The one line on standard error for a failed request; whoever shows the
    // failure to the user shows the same words.
    if (m_error != QNetworkReply::NoError)
        qCWarning(lcOnline).noquote().nospace()
            << (m_body.isEmpty() ? "GET " : "POST ") << forLog(m_url) << " failed: " << m_errorString << " ("
            << QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(m_error) << ", " << data.size()
            << " bytes)";

    m_body.clear();
    m_url.clear();
    // Emitted from the event loop rather than from inside the manager's own
    // signal: a receiver that deletes this downloader also deletes the
    // manager and its reply, which Qt still uses after this slot returns.
    QMetaObject::invokeMethod(
        this, [this, data] { emit downloaded(data); }, Qt::QueuedConnection);
}
