/*
 * Finds and opens the camera plugin with dlopen. searchPaths() yields the candidate files,
 * loadFrom() tries one file and checks its entry table, and load() runs loadFrom() over the
 * candidates once per process under std::call_once. It keeps the first table that passes, or a
 * combined reason when none does. A library is closed again when its table is rejected and stays
 * open once taken, because the returned table points into it.
 */
#include "videoinput/camera/cameralibrary.h"

#include "base/logging.h"
#include "videoinput/camera/plugin/cameraplugin.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <dlfcn.h>
#include <mutex>

QString CameraLibrary::fileName()
{
    return QStringLiteral("libtesserine_camera.so");
}

QStringList CameraLibrary::searchPaths()
{
    QStringList paths;
    // Without a QCoreApplication the program's folder is unknown, so only the build location is
    // tried.
    if (QCoreApplication::instance())
        paths << QCoreApplication::applicationDirPath() + QLatin1Char('/') + fileName();
#ifdef TESSERINE_CAMERA_PLUGIN_BUILT
    const QString built = QStringLiteral(TESSERINE_CAMERA_PLUGIN_BUILT);
    // When the build put the plugin next to the program, the same path is not tried twice.
    if (!paths.contains(built))
        paths << built;
#endif
    return paths;
}

const CameraPluginApi *CameraLibrary::loadFrom(const QString &path, QString *why)
{
    QString reason;
    const CameraPluginApi *api = nullptr;
    // An absolute path only: the loader would look a bare name up in the
    // system's library path, where another file of that name may lie.
    if (!QFileInfo(path).isAbsolute() || !QFileInfo::exists(path)) {
        reason = QStringLiteral("%1 is not there").arg(path);
    } else if (void *handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL)) {
        auto entry = reinterpret_cast<CameraPluginEntry>(dlsym(handle, CameraPluginEntryName));
        // A library without the entry symbol, or whose entry returns null, is not a camera plugin.
        const CameraPluginApi *table = entry ? entry() : nullptr;
        if (!table) {
            reason = QStringLiteral("%1 is no camera plugin").arg(path);
        } else if (table->version != CameraPluginVersion || !table->openCamera || !table->openStream
            || !table->read || !table->close) {
            reason = QStringLiteral("%1 is a camera plugin of another version (%2, this program takes %3)")
                         .arg(path)
                         .arg(table->version)
                         .arg(CameraPluginVersion);
        } else {
            api = table;
        }
        if (!api)
            dlclose(handle);
    } else {
        // dlerror() may return null, so a stock reason stands in its place.
        const char *error = dlerror();
        reason = QStringLiteral("%1 does not load (%2)")
                     .arg(path, error ? QString::fromLocal8Bit(error) : QStringLiteral("no reason given"));
    }
    if (why)
        *why = reason;
    return api;
}

const CameraPluginApi *CameraLibrary::load(QString *why)
{
    static std::once_flag once;
    static const CameraPluginApi *api = nullptr;
    static QString reason;
    // Concurrent first callers wait here until the single attempt has finished.
    std::call_once(once, [] {
        QStringList reasons;
        for (const QString &path : searchPaths()) {
            QString r;
            // api is overwritten on each attempt and stays null if every path fails.
            api = loadFrom(path, &r);
            if (api) {
                qCInfo(lcVideoInput).noquote() << "camera support loaded from" << path;
                return;
            }
            reasons << r;
        }
        reason = QStringLiteral("camera support is not available: %1")
                     .arg(reasons.isEmpty() ? fileName() + QStringLiteral(" not found")
                                            : reasons.join(QStringLiteral("; ")));
        qCWarning(lcVideoInput).noquote() << reason;
    });
    // Every caller gets the same result; on success the reason is empty.
    if (why)
        *why = reason;
    return api;
}
