/*
 * Returns the run's override, kept in a function-local static, or else the global setting, and
 * joins a host and a path into one URL.
 */
#include "online/serviceaddress.h"

#include "base/appsettings.h"
#include "base/settingskeys.h"

namespace {
QString &overrideHost()
{
    static QString host;
    return host;
}
} // namespace

QString ServiceAddress::host()
{
    if (!overrideHost().isEmpty())
        return overrideHost();
    return SettingsKeys::readGlobal(appSettings(), Setting::ServiceHost).toString();
}

void ServiceAddress::setOverride(const QString &host)
{
    overrideHost() = host;
}

QUrl ServiceAddress::endpoint(const QString &host, const QString &path)
{
    QString base = host.trimmed();
    // Without this, "h/" plus "/x" would give "h//x".
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return QUrl(base + path);
}
