/*
 * Finds the per-user folder for the lock and the socket. path() tries the runtime location only
 * when XDG_RUNTIME_DIR is set, then falls back to a uid-named folder below the temporary folder.
 * Each candidate is accepted only after ensurePrivate() has checked it. lockPath() and
 * socketPath() only join names, so they expect a folder that path() returned.
 */
#include "app/runtimefolder.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Builds "<what> <path>: <system message>" from the current errno, so it must run right after the
// failing call, before anything else can change errno.
QString systemError(const char *what, const QString &path)
{
    return QStringLiteral("%1 %2: %3")
        .arg(QLatin1String(what), path, QString::fromLocal8Bit(std::strerror(errno)));
}

} // namespace

bool RuntimeFolder::ensurePrivate(const QString &folder, QString *error)
{
    QString reason;
    const QByteArray native = QFile::encodeName(folder);
    struct stat st { };
    // lstat does not follow a symbolic link, so a link is judged as itself and then fails the
    // directory test below.
    if (::lstat(native.constData(), &st) != 0) {
        if (errno != ENOENT) {
            reason = systemError("cannot inspect", folder);
        } else if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
            reason = systemError("cannot create", folder);
        } else if (::lstat(native.constData(), &st) != 0) {
            // Someone may have raced us to it; whatever is there now is judged below.
            reason = systemError("cannot inspect", folder);
        }
    }
    // st is read only when no reason was recorded, so here it always holds a successful lstat.
    if (reason.isEmpty()) {
        // The checks run in order: type, then owner, then access. For a folder with mode 0755,
        // 0755 & 077 is 055, which is nonzero, so chmod receives 0755 & 0700 = 0700.
        if (!S_ISDIR(st.st_mode))
            reason = QStringLiteral("%1 is not a directory").arg(folder);
        else if (st.st_uid != ::geteuid())
            reason = QStringLiteral("%1 belongs to another user").arg(folder);
        else if ((st.st_mode & 077) != 0 && ::chmod(native.constData(), st.st_mode & 0700) != 0)
            reason = systemError("cannot restrict access to", folder);
    }
    // The reason is stored even on success, so a caller then sees it emptied.
    if (error)
        *error = reason;
    return reason.isEmpty();
}

QString RuntimeFolder::path(QString *error)
{
    // Only ask the standard paths when the variable is set: without it Qt
    // invents a folder of its own and warns about it on every start.
    if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
        // An unusable runtime folder is not reported: its reason is dropped and the fallback is
        // tried.
        if (!runtime.isEmpty() && ensurePrivate(runtime))
            return runtime;
    }
    // The uid in the name keeps users apart below a shared temporary folder; uid 1000 gives
    // <temp>/tesserine-1000.
    const QString fallback
        = QDir::tempPath() + QStringLiteral("/tesserine-%1").arg(static_cast<qulonglong>(::geteuid()));
    QString reason;
    if (ensurePrivate(fallback, &reason))
        return fallback;
    if (error)
        *error = reason;
    return QString();
}

QString RuntimeFolder::lockPath(const QString &folder)
{
    return folder + QLatin1Char('/') + QLatin1String(kLockName);
}

QString RuntimeFolder::socketPath(const QString &folder)
{
    return folder + QLatin1Char('/') + QLatin1String(kSocketName);
}
