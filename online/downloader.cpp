#include "online/downloader.h"

#include "base/logging.h"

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

} // namespace

Downloader::Downloader(QObject *parent, const QUrl &url, const QByteArray &body,
    const QByteArray &contentType, int transferTimeoutMs, const RetryPolicy &retry, Redirects redirects)
    : QObject(parent)
    , m_url(url)
    , m_body(body)
    , m_contentType(contentType)
    , m_transferTimeoutMs(qMax(0, transferTimeoutMs))
    , m_retry(retry)
    , m_redirects(redirects)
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
        m_errorString = tr("The server at %1 redirected the request to %2, which is not allowed.")
                            .arg(m_url.host(), target.toDisplayString());
        reply->abort();
    });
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
    if (m_redirectRefused)
        return QNetworkReply::InsecureRedirectError; // m_errorString was set when refusing
    if (error == QNetworkReply::OperationCanceledError) {
        // Nothing here aborts a reply except the refused redirect above, so a
        // cancelled reply is the transfer time-out.
        m_errorString = tr("The server at %1 did not answer within %2 seconds.")
                            .arg(m_url.host())
                            .arg(m_transferTimeoutMs / 1000.0);
        return QNetworkReply::TimeoutError;
    }
    m_errorString = error == QNetworkReply::NoError ? QString() : reply->errorString();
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
            m_errorString
                = tr("The server at %1 sent an empty answer %2 times.").arg(m_url.host()).arg(m_attempts);
        }
    }
    // Not errorString(): Qt's sentences quote the whole URL, query and all.
    if (m_error != QNetworkReply::NoError)
        qCWarning(lcOnline).noquote().nospace()
            << "request to " << m_url.host() << " failed: " << m_error << ", HTTP status " << m_httpStatus
            << ", " << data.size() << " bytes";

    m_body.clear();
    m_url.clear();
    // Emitted from the event loop rather than from inside the manager's own
    // signal: a receiver that deletes this downloader also deletes the
    // manager and its reply, which Qt still uses after this slot returns.
    QMetaObject::invokeMethod(
        this, [this, data] { emit downloaded(data); }, Qt::QueuedConnection);
}
