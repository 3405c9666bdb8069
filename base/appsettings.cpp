#include "base/appsettings.h"

#include <mutex>

namespace {
std::mutex g_riftNameMutex;
QString g_riftDisplayName; // guarded by g_riftNameMutex
} // namespace

AppSettings::AppSettings(QObject *parent)
    : QSettings(QSettings::NativeFormat, QSettings::UserScope, kOrganisation, kApplication, parent)
{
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
