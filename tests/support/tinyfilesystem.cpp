/*
 * Runs a command in a child that sees one folder replaced by a tiny tmpfs, and helps such children
 * fill that file system. run() passes the mount options and mount point to a shell wrapper under
 * unshare, which mounts and then execs the command. available() probes this once by running `true`
 * the same way. fill() is meant for the child, inside the mount.
 */
#include "tests/support/tinyfilesystem.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace TinyFileSystem {

namespace {

// Exit code of the wrapper when the mount itself was refused.
constexpr int kMountRefused = 97;

// Mounts, then runs the command in the same namespace.
const char kWrapper[] = "mount -t tmpfs -o \"$1\" tmpfs \"$2\" || exit 97; shift 2; exec \"$@\"";

} // namespace

bool available(QString *whyNot)
{
    // The probe runs at most once per process; later calls only copy the cached reason.
    static int state = -1; // -1 unknown, 0 no, 1 yes
    static QString reason;
    if (state < 0) {
        state = 0;
        QTemporaryDir dir;
        if (QStandardPaths::findExecutable("unshare").isEmpty()) {
            reason = "no unshare tool";
        } else {
            Result r;
            // The temporary folder serves as a throwaway mount point for a 16 KiB tmpfs.
            if (!run(dir.path(), 16, false, { "true" }, r, 20000))
                reason = "unshare did not run";
            else if (r.exitCode != 0)
                reason = "cannot mount a tmpfs in a private namespace here: " + QString::fromLocal8Bit(r.err);
            else
                state = 1;
        }
    }
    if (whyNot)
        *whyNot = reason;
    return state == 1;
}

bool run(const QString &mountPoint, int kilobytes, bool readOnly, const QStringList &command, Result &result,
    int timeoutMs)
{
    // For example readOnly with 16 KiB gives "ro,size=16k".
    const QString options = QStringLiteral("%1size=%2k").arg(readOnly ? "ro," : "").arg(kilobytes);
    QStringList args { "-rm", "sh", "-c", kWrapper, "sh", options, mountPoint };
    args += command;
    QProcess p;
    p.start("unshare", args);
    if (!p.waitForStarted(10000))
        return false;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(5000);
        return false;
    }
    result.out = p.readAllStandardOutput();
    result.err = p.readAllStandardError();
    // A crashed child reports -1 rather than a leftover exit code.
    result.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    if (result.exitCode == kMountRefused)
        result.err.prepend("mount refused: ");
    return true;
}

QStringList childCommand(const QString &mode, const QStringList &args)
{
    QStringList command { QCoreApplication::applicationFilePath(), "--child", mode };
    command += args;
    return command;
}

bool fill(const QString &folder, qint64 leaveBytes)
{
    QFile filler(QDir(folder).filePath("filler"));
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    const QByteArray block(4096, 'x');
    // Unbuffered, so every write reaches the file system and the first short write shows that the
    // space ran out.
    while (filler.write(block) == block.size()) { }
    // A partial last block leaves the file at whatever did fit.
    const qint64 size = filler.size();
    // For example, 12288 bytes written with 4096 to leave are cut back to 8192; a leave larger
    // than the file empties it.
    return filler.resize(qMax<qint64>(0, size - leaveBytes));
}

} // namespace TinyFileSystem
