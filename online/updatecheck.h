#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

class Downloader;

// Asks the program's update service whether a newer version exists.
//
// The request is a POST of a small JSON object (this version, and the
// system it runs on) to "/misc/tsrupdate.php" on the service host; the
// answer names whether a newer version exists, its version and the page to
// get it from. Only an http or https page is ever offered: the answer comes
// from the network, and another scheme could start any program the desktop
// has registered for it.
//
// Lifecycle: created on the GUI thread with a parent; start() sends the
// request; `answered` or `failed` is emitted once. GUI thread only.
class UpdateCheck : public QObject {
    Q_OBJECT
public:
    struct Answer {
        bool valid = false; // the answer was a JSON object
        bool newer = false;
        QString newest;
        QUrl updateUrl; // empty unless http or https
    };

    // `host`: scheme, host and optional port of the service, e.g.
    // "https://services.tesserine.net".
    UpdateCheck(const QString &host, QObject *parent);

    void start();

    // The request's body: {"version": ..., "info": "Linux <distribution>"}.
    static QByteArray requestBody();
    static QUrl requestUrl(const QString &host);
    static Answer parse(const QByteArray &data);

signals:
    void answered(const UpdateCheck::Answer &answer);
    // No answer, or none that could be read; `reason` in a few words.
    void failed(const QString &reason);

private:
    QString m_host;
    Downloader *m_downloader = nullptr;
};
Q_DECLARE_METATYPE(UpdateCheck::Answer)
