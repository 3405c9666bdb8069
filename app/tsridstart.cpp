/*
 * Resolves a tsrid link to a stored path synchronously. It extracts the ID, starts a TsridFetch
 * against the service host and runs a local event loop. The loop ends on the fetch's finished
 * signal or after kTimeoutMs.
 */
#include "app/tsridstart.h"

#include "online/serviceaddress.h"
#include "online/tsridfetch.h"
#include "online/tsridprotocol.h"

#include <QEventLoop>
#include <QTimer>

QString TsridStart::resolve(const QString &link, QString *error)
{
    const QString id = TsridProtocol::extractTsrid(link);
    if (id.isEmpty()) {
        *error = QStringLiteral("no TSR-ID in \"%1\"").arg(link);
        return QString();
    }
    QEventLoop loop;
    TsridFetch fetch(id, ServiceAddress::host(), nullptr);
    QString path;
    *error = QStringLiteral("TSR-ID could not be resolved: the service gave no usable answer");
    QObject::connect(
        &fetch, &TsridFetch::finished, &loop, [&](int status, const QString &stored, const QString &message) {
            // Only status 1 counts as success; any other status passes on the service's message.
            if (status == 1)
                path = stored;
            else
                *error = message;
            loop.quit();
        });
    QTimer::singleShot(kTimeoutMs, &loop, &QEventLoop::quit);
    fetch.start();
    loop.exec();
    // error is cleared only when a path arrived, so an empty stored path returns empty with the
    // preset reason.
    if (!path.isEmpty())
        error->clear();
    return path;
}
