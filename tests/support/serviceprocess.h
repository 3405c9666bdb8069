#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QUrl>

// The real sharing service (tesserine-service) as a child process on
// 127.0.0.1 and a free port, for tests and benchmarks.
//
// start() runs it with "--listen 127.0.0.1:0 --db <location>" and the extra
// arguments and waits (bounded) for its "listening on" line; the destructor
// ends it with SIGTERM and waits for it. GUI thread only.
class ServiceProcess {
public:
    ServiceProcess() = default;
    ~ServiceProcess();
    ServiceProcess(const ServiceProcess &) = delete;
    ServiceProcess &operator=(const ServiceProcess &) = delete;

    bool start(const QString &dbLocation, const QStringList &extraArgs = {});
    // "http://127.0.0.1:PORT", the value of the program's service setting.
    QString host() const { return m_host; }
    QUrl url(const QString &path) const { return QUrl(m_host + path); }
    // What the service wrote to standard error so far.
    QByteArray log();
    qint64 pid() const { return m_process.processId(); }

    // Runs the service's admin command on the same database: the arguments
    // after "--db <location>"; its standard output, trimmed, and whether it
    // exited with 0.
    static bool admin(const QString &dbLocation, const QStringList &args, QByteArray *output);

private:
    QProcess m_process;
    QString m_host;
    QByteArray m_stderr;
};
