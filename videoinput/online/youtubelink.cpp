#include "videoinput/online/youtubelink.h"

#include "base/appsettings.h"

#include <QRegularExpression>
#include <QUrlQuery>

namespace {

QString readHost(const QSettings &settings, const char *key, const QString &fallback)
{
    const QString value = settings.value(QLatin1String(key)).toString().trimmed();
    return value.isEmpty() ? fallback : value;
}

} // namespace

YoutubeHosts YoutubeHosts::fromSettings()
{
    // A settings object of our own: the process-wide one belongs to the GUI
    // thread, and the slideshow and the video input may ask from elsewhere.
    AppSettings settings;
    settings.beginGroup(QLatin1String(kGroup));
    YoutubeHosts hosts;
    hosts.scheme = readHost(settings, kSchemeKey, hosts.scheme);
    hosts.webHost = readHost(settings, kWebHostKey, hosts.webHost);
    hosts.domain = readHost(settings, kDomainKey, hosts.domain);
    hosts.countryDomain = readHost(settings, kCountryDomainKey, hosts.countryDomain);
    hosts.shortDomain = readHost(settings, kShortDomainKey, hosts.shortDomain);
    return hosts;
}

bool YoutubeHosts::inDomain(const QString &host, const QString &domain)
{
    if (domain.isEmpty() || host.isEmpty())
        return false;
    return host == domain || host.endsWith(QLatin1Char('.') + domain);
}

QUrl YoutubeHosts::watchPage(const QString &videoId) const
{
    QUrl url;
    url.setScheme(scheme);
    url.setAuthority(webHost);
    url.setPath(QStringLiteral("/watch"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("v"), videoId);
    url.setQuery(query);
    return url;
}

QString youtubePageUrl(const QString &text)
{
    return youtubePageUrl(text, YoutubeHosts::fromSettings());
}

QString youtubePageUrl(const QString &text, const YoutubeHosts &hosts)
{
    static const QRegularExpression videoId(QStringLiteral("^[a-zA-Z0-9_-]{11}$"));

    // Links pasted into a text field often carry a space at either end.
    const QString trimmed = text.trimmed();
    if (!trimmed.startsWith(QLatin1String("http"))) {
        if (!videoId.match(trimmed).hasMatch())
            return QString();
        return hosts.watchPage(trimmed).toString(QUrl::FullyEncoded);
    }

    QUrl url(trimmed);
    const QString host = url.host();
    if (YoutubeHosts::inDomain(host, hosts.domain) || YoutubeHosts::inDomain(host, hosts.countryDomain)) {
        // The scheme is ours as well: the page picks the streams we open, so
        // a plain-http link must not downgrade the fetch.
        url.setScheme(hosts.scheme);
        url.setAuthority(hosts.webHost);
        return url.isValid() ? url.toString(QUrl::FullyEncoded) : QString();
    }
    if (YoutubeHosts::inDomain(host, hosts.shortDomain)) {
        QString id = url.path();
        if (id.startsWith(QLatin1Char('/')))
            id.remove(0, 1);
        return hosts.watchPage(id).toString(QUrl::FullyEncoded);
    }
    return QString();
}
