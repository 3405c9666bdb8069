#include "app/instanceguard.h"

#include <QByteArray>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

InstanceGuard::InstanceGuard(const QString &lockPath)
{
    if (lockPath.isEmpty()) {
        m_error = QStringLiteral("no private runtime folder for the instance lock");
        return;
    }
    const QByteArray native = QFile::encodeName(lockPath);
    // O_CLOEXEC: a program started from here must not inherit (and so keep
    // alive) the lock after this process has gone.
    const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        m_error = QStringLiteral("cannot open %1: %2")
                      .arg(lockPath, QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const int err = errno;
        ::close(fd);
        if (err == EWOULDBLOCK) {
            m_role = Role::Second;
        } else {
            m_error = QStringLiteral("cannot lock %1: %2")
                          .arg(lockPath, QString::fromLocal8Bit(std::strerror(err)));
        }
        return;
    }
    m_fd = fd;
    // The process id is only a hint for people looking at the file; the lock
    // itself is what counts.
    const QByteArray pid = QByteArray::number(static_cast<qlonglong>(::getpid())) + '\n';
    if (::ftruncate(m_fd, 0) == 0)
        (void)!::pwrite(m_fd, pid.constData(), static_cast<size_t>(pid.size()), 0);
}

InstanceGuard::~InstanceGuard()
{
    if (m_fd >= 0)
        ::close(m_fd);
}
