/*
 * Runs the service binary as a child process and learns its address from standard output. start()
 * asks for port 0 and polls output until the "listening on host:port" line appears, keeping what
 * it read for the warning on failure; log() accumulates standard error across calls; admin() runs
 * separate one-shot commands on the same database.
 */
#include "tests/support/serviceprocess.h"

#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QtTest>

ServiceProcess::~ServiceProcess()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // terminate() sends SIGTERM; a process still running after 10 s is killed.
    m_process.terminate();
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

bool ServiceProcess::start(const QString &dbLocation, const QStringList &extraArgs)
{
    m_process.setProgram(QStringLiteral(TESSERINE_SERVICE_BINARY));
    m_process.setArguments(QStringList { QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                               QStringLiteral("--db"), dbLocation }
        + extraArgs);
    m_process.start();
    if (!m_process.waitForStarted(10000))
        return false;
    static const QRegularExpression line(QStringLiteral("listening on (\\S+):(\\d+)"));
    QByteArray out;
    QDeadlineTimer deadline(20000);
    // Output accumulates across reads, so a line split over two reads still matches; the loop ends
    // on a match, after 20 s, or when the process exits.
    while (!deadline.hasExpired() && m_process.state() == QProcess::Running) {
        m_process.waitForReadyRead(200);
        out += m_process.readAllStandardOutput();
        const QRegularExpressionMatch m = line.match(QString::fromUtf8(out));
        if (m.hasMatch()) {
            m_host = QStringLiteral("http://%1:%2").arg(m.captured(1), m.captured(2));
            return true;
        }
    }
    qWarning().noquote() << "service did not start:" << out << log();
    return false;
}

QByteArray ServiceProcess::log()
{
    // Reading drains the process's buffer, so each read is appended to keep the whole log.
    m_stderr += m_process.readAllStandardError();
    return m_stderr;
}

bool ServiceProcess::admin(const QString &dbLocation, const QStringList &args, QByteArray *output)
{
    QProcess p;
    p.start(
        QStringLiteral(TESSERINE_SERVICE_BINARY), QStringList { QStringLiteral("--db"), dbLocation } + args);
    // On a timeout false comes back with *output unchanged.
    if (!p.waitForFinished(30000))
        return false;
    *output = p.readAllStandardOutput().trimmed();
    const bool ok = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (!ok)
        qWarning().noquote() << "service admin command failed:" << p.readAllStandardError();
    return ok;
}
