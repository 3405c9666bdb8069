/*
 * Sends the share request from the constructor and turns the one downloaded answer into the ID
 * emitted by `finished`; the Downloader is deleted later from inside its own signal.
 */
#include "online/tsridshare.h"

#include "online/downloader.h"
#include "online/serviceaddress.h"
#include "online/tsridprotocol.h"

TsridShare::TsridShare(
    const QByteArray &document, const QString &host, QObject *parent, int transferTimeoutMs)
    : QObject(parent)
{
    auto *downloader
        = new Downloader(this, ServiceAddress::endpoint(host, QLatin1String(TsridProtocol::kPath)),
            TsridProtocol::shareRequest(document), "application/json", transferTimeoutMs, RetryPolicy(),
            Downloader::Redirects::SameOriginOrHttps, Downloader::MaxServiceAnswerBytes);
    connect(downloader, &Downloader::downloaded, this, [this, downloader](const QByteArray &data) {
        // deleteLater rather than delete, because the downloader is still emitting this signal.
        downloader->deleteLater();
        emit finished(TsridProtocol::parseShare(data));
    });
}
