#include "view/recordingpaths.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

const QString kFolderName = QStringLiteral("video");

} // namespace

QString RecordingPaths::folder(const QString &desktop, QString *failedFolder)
{
    const QDir base(desktop);
    // A file called "video", or a folder the user cannot write to, is left
    // alone; the numbered names come after it.
    for (int n = 0;; ++n) {
        const QString name = n == 0 ? kFolderName : kFolderName + QString::number(n);
        const QFileInfo entry(base.filePath(name));
        if (!entry.exists()) {
            if (!base.mkpath(name)) {
                if (failedFolder)
                    *failedFolder = entry.absoluteFilePath();
                return QString();
            }
            return entry.absoluteFilePath();
        }
        if (entry.isDir() && entry.isWritable())
            return entry.absoluteFilePath();
    }
}

QString RecordingPaths::nextFile(const QString &folder)
{
    const QDir dir(folder);
    for (int n = 0;; ++n) {
        const QString path = dir.filePath(QStringLiteral("%1.mp4").arg(n, 4, 10, QLatin1Char('0')));
        // Also a dangling link counts as taken: it would be followed.
        if (!QFileInfo(path).exists() && !QFileInfo(path).isSymLink())
            return path;
    }
}

QString RecordingPaths::nextRecording(QString *failedFolder)
{
    const QStringList desktops = QStandardPaths::standardLocations(QStandardPaths::DesktopLocation);
    const QString desktop = desktops.isEmpty() ? QDir::homePath() : desktops.first();
    const QString dir = folder(desktop, failedFolder);
    return dir.isEmpty() ? QString() : nextFile(dir);
}
