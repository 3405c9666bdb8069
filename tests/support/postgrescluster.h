#pragma once

#include <QString>
#include <QTemporaryDir>

// A throw-away PostgreSQL server in a temporary folder, reachable only over
// a Unix socket in that folder, with trust authentication for the user
// "tsr". PostgreSQL refuses to run as root, so under root initdb and the
// server run as the unprivileged user "nobody" (through runuser).
//
// start() runs initdb and "pg_ctl start -w" (both bounded); the destructor
// stops the server ("pg_ctl stop -m immediate") and the folder goes. GUI
// thread only.
class PostgresCluster {
public:
    PostgresCluster();
    ~PostgresCluster();
    PostgresCluster(const PostgresCluster &) = delete;
    PostgresCluster &operator=(const PostgresCluster &) = delete;

    // The folder of initdb and pg_ctl of the newest installed server, or
    // empty when PostgreSQL is not installed.
    static QString binDir();

    // False with why() set when the server could not be made or started.
    bool start();
    QString why() const { return m_why; }
    // "postgresql://tsr@/postgres?host=<socket folder>", for --db.
    QString location() const;

private:
    bool run(const QString &tool, const QStringList &args, int timeoutMs);

    QTemporaryDir m_dir;
    QString m_bin;
    QString m_data;
    bool m_running = false;
    QString m_why;
};
