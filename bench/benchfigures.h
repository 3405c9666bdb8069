#pragma once
// What every benchmark prints and reads: its figures as "metric NAME VALUE
// UNIT" lines on standard output, and the memory figures of a process from
// /proc.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <cstdio>

namespace BenchFigures {

inline void metric(const char *name, double value, const char *unit)
{
    std::printf("metric %s %.3f %s\n", name, value, unit);
    std::fflush(stdout);
}

inline void metric(const QByteArray &name, double value, const char *unit)
{
    metric(name.constData(), value, unit);
}

// A field of /proc/PID/status in kB ("VmRSS", "VmHWM"); -1 when absent.
// Without a pid, this process's.
inline long statusKb(qint64 pid, const char *field)
{
    QFile status(pid > 0 ? QStringLiteral("/proc/%1/status").arg(pid) : QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

inline long statusKb(const char *field)
{
    return statusKb(0, field);
}

} // namespace BenchFigures
