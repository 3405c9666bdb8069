/*
 * Runs a disposable PostgreSQL cluster for tests through the installed initdb and pg_ctl. The
 * constructor fixes the temporary folder, the newest tool folder and the data path; start() checks
 * them, initialises and starts the server, and only then marks it running, so the destructor stops
 * only a server start() brought up. run() is the one way tools are launched: under root it goes
 * through runuser as the unprivileged user, and on failure it keeps the tail of the tool's output
 * in m_why.
 */
#include "tests/support/postgrescluster.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <algorithm>
#include <unistd.h>

namespace {
constexpr const char *kUnprivileged = "nobody";
}

// QTemporaryDir replaces XXXXXX with a unique suffix; the data folder is only a path until initdb
// creates it.
PostgresCluster::PostgresCluster()
    : m_dir(QDir::tempPath() + QStringLiteral("/tsrpg-XXXXXX"))
    , m_bin(binDir())
    , m_data(m_dir.path() + QStringLiteral("/data"))
{
}

PostgresCluster::~PostgresCluster()
{
    // Immediate mode skips a clean shutdown; m_dir's destructor then removes the folder, since
    // members are destroyed after this body.
    if (m_running)
        run(QStringLiteral("pg_ctl"),
            { QStringLiteral("-D"), m_data, QStringLiteral("-m"), QStringLiteral("immediate"),
                QStringLiteral("-w"), QStringLiteral("stop") },
            30000);
}

QString PostgresCluster::binDir()
{
    QDir versions(QStringLiteral("/usr/lib/postgresql"));
    QStringList names = versions.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    QCollator numeric;
    numeric.setNumericMode(true);
    // Numeric collation puts "16" before "9", which descending string order would reverse, so the
    // newest version comes first.
    std::sort(names.begin(), names.end(),
        [&](const QString &a, const QString &b) { return numeric.compare(a, b) > 0; });
    // The first version whose bin folder holds both initdb and pg_ctl wins; an empty result makes
    // start() fail.
    for (const QString &v : qAsConst(names)) {
        const QString bin = versions.filePath(v + QStringLiteral("/bin"));
        if (QFile::exists(bin + QStringLiteral("/initdb")) && QFile::exists(bin + QStringLiteral("/pg_ctl")))
            return bin;
    }
    return QString();
}

bool PostgresCluster::run(const QString &tool, const QStringList &args, int timeoutMs)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    const QString program = m_bin + QLatin1Char('/') + tool;
    // runuser -u nobody -- program passes the tool's arguments on unchanged.
    if (geteuid() == 0)
        p.start(QStringLiteral("runuser"),
            QStringList { QStringLiteral("-u"), QLatin1String(kUnprivileged), QStringLiteral("--"), program }
                + args);
    else
        p.start(program, args);
    // A timeout, a crash and a non-zero exit all fail; only the last 2000 bytes of merged output
    // go into m_why.
    if (!p.waitForFinished(timeoutMs) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        m_why = QStringLiteral("%1 failed: %2").arg(tool, QString::fromLocal8Bit(p.readAll().right(2000)));
        // After a timeout the tool still runs, so it is killed before the QProcess goes.
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished(5000);
        }
        return false;
    }
    return true;
}

bool PostgresCluster::start()
{
    if (m_bin.isEmpty()) {
        m_why = QStringLiteral("PostgreSQL is not installed (no /usr/lib/postgresql/*/bin/initdb)");
        return false;
    }
    if (!m_dir.isValid()) {
        m_why = QStringLiteral("no temporary folder");
        return false;
    }
    if (geteuid() == 0) {
        // The unprivileged server owns its folder.
        QProcess::execute(QStringLiteral("chown"), { QLatin1String(kUnprivileged), m_dir.path() });
    }
    if (!run(QStringLiteral("initdb"),
            { QStringLiteral("-D"), m_data, QStringLiteral("-U"), QStringLiteral("tsr"),
                QStringLiteral("--auth=trust"), QStringLiteral("-E"), QStringLiteral("UTF8"),
                QStringLiteral("--no-sync") },
            120000))
        return false;
    // No TCP port: the socket lives in the folder, so parallel tests never
    // meet.
    const QString options = QStringLiteral("-k %1 -h '' -F").arg(m_dir.path());
    // -k puts the socket in the folder, -h '' turns TCP listening off and -F turns fsync off; -w
    // with -t 60 waits up to 60 s for the server, inside run()'s 90 s bound.
    if (!run(QStringLiteral("pg_ctl"),
            { QStringLiteral("-D"), m_data, QStringLiteral("-o"), options, QStringLiteral("-l"),
                m_dir.path() + QStringLiteral("/server.log"), QStringLiteral("-w"), QStringLiteral("-t"),
                QStringLiteral("60"), QStringLiteral("start") },
            90000))
        return false;
    // Set only after a successful start, so a failed start leaves nothing for the destructor to
    // stop.
    m_running = true;
    return true;
}

QString PostgresCluster::location() const
{
    // The empty host with host=<folder> makes libpq connect through the socket in that folder, as
    // user tsr to the postgres database.
    return QStringLiteral("postgresql://tsr@/postgres?host=%1").arg(m_dir.path());
}
