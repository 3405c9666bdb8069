#include "base/appsettings.h"

#include "base/logging.h"
#include "base/settingsinireader.h"
#include "base/settingsiniwriter.h"
#include "base/settingswritefailure.h"

#include <QEvent>
#include <QFileDevice>
#include <QFileInfo>
#include <QLockFile>
#include <QSet>
#include <QStorageInfo>
#include <cerrno>
#include <mutex>

namespace {

// Less free space than this counts as a full disk when a write was refused
// without a reason: a few times the size of the settings file.
constexpr qint64 kNearlyFullBytes = 64 * 1024;

// A lock file older than this with no readable owner is abandoned.
constexpr int kAbandonedLockMs = 1000;

std::mutex g_riftNameMutex;
QString g_riftDisplayName; // guarded by g_riftNameMutex

// Both run inside QSettings while it holds the file's lock: they touch no
// settings object.

bool readStore(QIODevice &device, QSettings::SettingsMap &map)
{
    bool wellFormed = true;
    map = SettingsIniReader::read(device.readAll(), &wellFormed);
    if (!wellFormed)
        qCWarning(lcBase, "the settings file has lines that cannot be read; they are skipped");
    // Always true: QSettings drops every key of a file whose reader fails, and
    // the next write would then store only the new ones.
    return true;
}

// `device` is QSettings' QSaveFile: returning false leaves the stored file
// untouched and the temporary one is removed. The buffered bytes are flushed
// here, where a failure is still seen (QSaveFile::commit() would rename a
// file whose last bytes were lost).
bool writeStore(QIODevice &device, const QSettings::SettingsMap &map)
{
    const QByteArray text = SettingsIniWriter::write(map);
    auto *file = qobject_cast<QFileDevice *>(&device);
    errno = 0;
    const bool written = device.write(text) == text.size() && (!file || file->flush());
    if (!written) {
        // The system's reason: the device says only "Unknown error" when the
        // flush failed.
        const int error = errno;
        SettingsWriteFailure::instance().report(error != 0 ? qt_error_string(error) : device.errorString());
        return false;
    }
    SettingsWriteFailure::instance().clear();
    return true;
}

// A process killed while it created the store's lock file leaves it empty:
// its owner cannot be checked, and QLockFile would make the next write wait
// for its 30 s stale time. Making such a file takes microseconds, so one a
// second old is abandoned. Looked at once per file and process.
void removeAbandonedLock(const QString &storeFile)
{
    static std::mutex mutex;
    static QSet<QString> checked; // guarded by mutex
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (checked.contains(storeFile))
            return;
        checked.insert(storeFile);
    }
    const QString lockPath = storeFile + QStringLiteral(".lock");
    if (!QFileInfo::exists(lockPath))
        return;
    QLockFile lock(lockPath);
    lock.setStaleLockTime(kAbandonedLockMs);
    if (lock.tryLock(0))
        lock.unlock();
}

} // namespace

AppSettings::AppSettings(QObject *parent)
    : QSettings(storeFormat(), QSettings::UserScope, kOrganisation, kApplication, parent)
{
    removeAbandonedLock(fileName());
}

QSettings::Format AppSettings::storeFormat()
{
    // Same extension as the native format: the same file as ever.
    static const QSettings::Format format
        = QSettings::registerFormat(QStringLiteral("conf"), readStore, writeStore, Qt::CaseSensitive);
    return format;
}

void AppSettings::sync()
{
    QSettings::sync();
    reportRefusedWrite();
}

bool AppSettings::event(QEvent *event)
{
    const bool update = event->type() == QEvent::UpdateRequest;
    const bool handled = QSettings::event(event);
    if (update)
        reportRefusedWrite();
    return handled;
}

void AppSettings::reportRefusedWrite()
{
    // QSettings keeps its first error for good: one report per object.
    if (status() != QSettings::AccessError || m_refusalReported)
        return;
    m_refusalReported = true;
    // Refused before writing: the lock file could not be made (a full disk
    // does that too) or the folder or file is not writable.
    const QFileInfo file(fileName());
    const QStorageInfo volume(file.absolutePath());
    const bool full = volume.isValid() && volume.bytesAvailable() < kNearlyFullBytes;
    SettingsWriteFailure::instance().report(full ? QStringLiteral("no space left on device")
                                                 : QStringLiteral("no access to %1").arg(file.filePath()));
}

QString AppSettings::riftDisplayName()
{
    std::lock_guard<std::mutex> lock(g_riftNameMutex);
    return g_riftDisplayName;
}

void AppSettings::setRiftDisplayName(const QString &name)
{
    std::lock_guard<std::mutex> lock(g_riftNameMutex);
    g_riftDisplayName = name;
}

AppSettings &appSettings()
{
    // Destroyed after main returns, which writes out anything not yet flushed.
    static AppSettings settings;
    return settings;
}
