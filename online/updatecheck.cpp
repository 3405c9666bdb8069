/*
 * start() posts the version and system text to the update endpoint once, and the handler emits
 * either `failed`, with the transfer error or "no object found", or `answered` with the parsed
 * fields. requestBody, requestUrl and parse are static and need no instance.
 */
#include "online/updatecheck.h"

#include "base/logging.h"
#include "online/downloader.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSysInfo>

UpdateCheck::UpdateCheck(const QString &host, QObject *parent)
    : QObject(parent)
    , m_host(host)
{
}

QByteArray UpdateCheck::requestBody()
{
    QJsonObject request;
    request.insert(QStringLiteral("version"), QStringLiteral(TESSERINE_VERSION_TEXT));
    request.insert(QStringLiteral("info"), QStringLiteral("Linux ") + QSysInfo::prettyProductName());
    return QJsonDocument(request).toJson(QJsonDocument::Indented);
}

QUrl UpdateCheck::requestUrl(const QString &host)
{
    QUrl url(host.trimmed());
    url.setPath(QStringLiteral("/misc/tsrupdate.php"));
    return url;
}

UpdateCheck::Answer UpdateCheck::parse(const QByteArray &data)
{
    Answer answer;
    const QJsonDocument document = QJsonDocument::fromJson(data);
    if (!document.isObject())
        return answer;
    const QJsonObject object = document.object();
    answer.valid = true;
    answer.newer = object.value(QStringLiteral("newer")).toBool();
    // Cut to 64 characters, so a long string from the service cannot flood the log line in
    // start().
    answer.newest = object.value(QStringLiteral("newest")).toString().left(64);
    // StrictMode leaves a malformed URL invalid rather than repairing it, so it fails the check
    // below and updateUrl stays empty.
    const QUrl url(object.value(QStringLiteral("updateurl")).toString(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        && !url.host().isEmpty())
        answer.updateUrl = url;
    return answer;
}

void UpdateCheck::start()
{
    // A second start() while a downloader exists does nothing, so only one request goes out.
    if (m_downloader)
        return;
    const QUrl url = requestUrl(m_host);
    if (!url.isValid() || url.host().isEmpty()) {
        qCWarning(lcOnline, "update check: no service host");
        emit failed(QStringLiteral("no service host"));
        return;
    }
    m_downloader
        = new Downloader(this, url, requestBody(), "application/json", Downloader::DefaultTransferTimeoutMs,
            RetryPolicy(), Downloader::Redirects::NoDowngrade, Downloader::MaxServiceAnswerBytes);
    connect(m_downloader, &Downloader::downloaded, this, [this](const QByteArray &data) {
        const Answer answer = parse(data);
        // A transfer error takes precedence over the parse: even a readable object is reported as
        // failed when the download had an error.
        if (m_downloader->error() != QNetworkReply::NoError || !answer.valid) {
            const QString reason = m_downloader->error() != QNetworkReply::NoError
                ? m_downloader->errorString()
                : QStringLiteral("no object found");
            qCInfo(lcOnline).noquote() << "update check:" << reason;
            emit failed(reason);
            return;
        }
        qCInfo(lcOnline).noquote() << "update check:" << int(answer.newer) << answer.newest
                                   << answer.updateUrl.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery);
        emit answered(answer);
    });
}
