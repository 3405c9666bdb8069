#include "online/downloader.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QTimer>
#include <cstdio>

namespace {

int defaultPort(const QUrl &url)
{
    return url.scheme() == QLatin1String("https") ? 443 : 80;
}

} // namespace

Downloader::Downloader(QObject *parent, const QUrl &url, const QByteArray &body,
    const QByteArray &contentType, int transferTimeoutMs)
    : QObject(parent)
    , m_url(url)
    , m_body(body)
    , m_contentType(contentType)
    , m_transferTimeoutMs(qMax(0, transferTimeoutMs))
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

    QNetworkRequest request(m_url);
    request.setAttribute(
        QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setTransferTimeout(m_transferTimeoutMs);
    QNetworkReply *reply = nullptr;
    if (m_body.isEmpty()) {
        reply = m_manager->get(request);
    } else {
        if (!m_contentType.isEmpty())
            request.setHeader(QNetworkRequest::ContentTypeHeader, m_contentType);
        reply = m_manager->post(request, m_body);
    }
    connect(reply, &QNetworkReply::redirected, this, [this, reply](const QUrl &target) {
        if (redirectAllowed(target)) {
            emit reply->redirectAllowed();
            return;
        }
        std::printf("redirect to %s refused\n", qPrintable(target.toDisplayString()));
        std::fflush(stdout);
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

void Downloader::replyFunc(QNetworkReply *reply)
{
    reply->deleteLater();
    const QNetworkReply::NetworkError error = reply->error();
    // An aborted reply is closed and has nothing left to read.
    const QByteArray data = reply->isOpen() ? reply->readAll() : QByteArray();
    m_httpStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    std::printf("error: %d\n", int(error));
    std::printf("size: %d\n", data.size());
    std::fflush(stdout);

    if (data.isEmpty() && error == QNetworkReply::NoError) {
        std::printf("data empty\n");
        std::fflush(stdout);
        ++m_attempts;
        if (m_attempts <= MaxRepetitions) {
            QTimer::singleShot(RetryDelayMs, this, &Downloader::sendRequest);
            return;
        }
        // Giving up silently would leave the caller waiting forever.
        m_error = QNetworkReply::UnknownContentError;
        m_errorString
            = tr("The server at %1 sent an empty answer %2 times.").arg(m_url.host()).arg(m_attempts);
    } else if (m_redirectRefused) {
        m_error = QNetworkReply::InsecureRedirectError; // m_errorString was set when refusing
    } else if (error == QNetworkReply::OperationCanceledError) {
        // Nothing here aborts a reply except the refused redirect above, so a
        // cancelled reply is the transfer time-out.
        m_error = QNetworkReply::TimeoutError;
        m_errorString = tr("The server at %1 did not answer within %2 seconds.")
                            .arg(m_url.host())
                            .arg(m_transferTimeoutMs / 1000.0);
    } else {
        m_error = error;
        m_errorString = error == QNetworkReply::NoError ? QString() : reply->errorString();
    }

    m_body.clear();
    m_url.clear();
    // Emitted from the event loop rather than from inside the manager's own
    // signal: a receiver that deletes this downloader also deletes the
    // manager and its reply, which Qt still uses after this slot returns.
    QMetaObject::invokeMethod(
        this, [this, data] { emit downloaded(data); }, Qt::QueuedConnection);
}
