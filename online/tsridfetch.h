#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class Downloader;

// Resolves one TSR-ID through the service and stores what it names in the
// folder "tsrids" on the desktop:
//   a set    as "tsrids/<ID>.tsr" (replacing an earlier file of that name);
//   a list   as the new sub-folder "tsrids/<ID>/" holding "000_<ID0>.tsr",
//            "001_<ID1>.tsr", ... (elements without data are left out).
// Every name comes from IDs that are letters and digits only
// (TsridProtocol::isSafeId): an ID or listed ID of any other form ends the
// exchange as "not resolved" before anything is written.
//
// Lifecycle: created on the GUI thread with the caller's object as parent;
// start() sends the request. `finished` is emitted at most once, never from
// inside start(): status 1 with the stored file (or the list's sub-folder),
// or status 0 with a message for the user. A list answer whose number of
// elements differs from the list ends the exchange without any signal.
// Files are written with ParameterFile::write (whole or not at all).
// GUI thread only.
class TsridFetch : public QObject {
    Q_OBJECT
public:
    static constexpr const char *kNotResolved = "TSR-ID could not be resolved.";
    static constexpr const char *kNotSaved = "Could not save tsr-file.";

    // `host`: the service (ServiceAddress); `folder`: where "tsrids" lives,
    // empty for the user's first desktop location. transferTimeoutMs as for
    // Downloader.
    TsridFetch(const QString &id, const QString &host, QObject *parent, const QString &folder = QString(),
        int transferTimeoutMs = 30000);

    void start();

    // The folder "tsrids" inside `folder` (or the desktop).
    static QString tsridsFolder(const QString &folder = QString());

signals:
    void finished(int status, const QString &path, const QString &message);

private:
    void answered(const QByteArray &data);
    void listAnswered(const QByteArray &data);
    void fail(const char *message);
    Downloader *post(const QString &ids);

    QString m_id;
    QString m_host;
    QString m_folder; // the "tsrids" folder
    int m_timeoutMs;
    QStringList m_listed;
    bool m_done = false;
};
