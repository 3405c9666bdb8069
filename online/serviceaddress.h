#pragma once

#include <QString>
#include <QUrl>

// Where the program's web service lives: scheme, host and optional port, e.g.
// "https://services.tesserine.net" or "http://192.168.1.20:8080" for a
// service on the local network. The setting "servicehost" (group "global")
// names it; --service URL on the command line overrides it for one run.
// GUI thread only.
class ServiceAddress {
public:
    // The override of this run, or the setting.
    static QString host();
    // Sets (or, with an empty text, clears) the override of this run.
    static void setOverride(const QString &host);
    // `path` ("/misc/tsrid.php") on the service host.
    static QUrl endpoint(const QString &host, const QString &path);
};
