/*
 * Probes for the vendor's driver library only to build a reason text, and returns null in both
 * cases. A library that is found is closed again at once; a missing one gives dlerror()'s text.
 */
#include "videoinput/capturecard/capturecardlibrary.h"

#include "base/logging.h"
#include "videoinput/capturecard/capturecarddriver.h"

#include <atomic>
#include <dlfcn.h>

QString CaptureCardLibrary::libraryName()
{
    return QStringLiteral("libDeckLinkAPI.so");
}

std::unique_ptr<CaptureCardDriver> CaptureCardLibrary::load(QString *why)
{
    QString reason;
    const QByteArray name = libraryName().toLocal8Bit();
    if (void *handle = dlopen(name.constData(), RTLD_NOW | RTLD_LOCAL)) {
        dlclose(handle);
        reason = QStringLiteral("the capture card library %1 is installed, but this build cannot drive it")
                     .arg(libraryName());
    } else {
        const char *error = dlerror();
        reason = QStringLiteral("the capture card driver is not installed (%1)")
                     .arg(error ? QString::fromLocal8Bit(error) : libraryName());
    }
    // The atomic exchange lets only the first call in the process log, whatever thread makes it,
    // while every call still fills why.
    static std::atomic<bool> logged { false };
    if (!logged.exchange(true))
        qCWarning(lcVideoInput).noquote() << reason;
    if (why)
        *why = reason;
    return nullptr;
}
