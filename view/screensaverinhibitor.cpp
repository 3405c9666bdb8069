/*
 * Asks the service named by kService to inhibit once, and undoes this on destruction. inhibit()
 * sends an asynchronous Inhibit call and stores the cookie from its reply. The destructor sends
 * UnInhibit with that cookie if one arrived. Without a connected bus, both do nothing.
 */
#include "view/screensaverinhibitor.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDir>
#include <QFileInfo>

ScreenSaverInhibitor::ScreenSaverInhibitor(QObject *parent)
    : QObject(parent)
    , m_bus(QStringLiteral("tesserine-none"))
{
    // Asking Qt for the session bus without one configured may try to start
    // one through X11; a missing bus just means nothing to inhibit.
    if (sessionBusConfigured()) {
        m_bus = QDBusConnection::sessionBus();
        m_hasBus = m_bus.isConnected();
    }
}

ScreenSaverInhibitor::ScreenSaverInhibitor(const QDBusConnection &bus, QObject *parent)
    : QObject(parent)
    , m_bus(bus)
    , m_hasBus(bus.isConnected())
{
}

ScreenSaverInhibitor::~ScreenSaverInhibitor()
{
    // Set first so that the reply handler ignores any cookie arriving from here on.
    m_released = true;
    if (!m_hasBus || m_cookie == 0)
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(kService), QLatin1String(kPath),
        QLatin1String(kInterface), QStringLiteral("UnInhibit"));
    call << m_cookie;
    // Fire and forget: the view is closing and the answer carries nothing.
    m_bus.send(call);
}

bool ScreenSaverInhibitor::sessionBusConfigured()
{
    // An explicit bus address is enough; otherwise the "bus" socket under the runtime directory
    // must exist.
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(QDir(runtime).filePath(QStringLiteral("bus")));
}

void ScreenSaverInhibitor::inhibit(const QString &application, const QString &reason)
{
    if (!m_hasBus || m_requested)
        return;
    // Set before the reply arrives: a second inhibit(), whether the first is in flight or failed,
    // sends nothing.
    m_requested = true;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QLatin1String(kService), QLatin1String(kPath), QLatin1String(kInterface), QStringLiteral("Inhibit"));
    call << application << reason;
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        const QDBusPendingReply<uint> reply = *w;
        // deleteLater, because the watcher is still emitting finished when this runs.
        w->deleteLater();
        if (reply.isError() || m_released)
            return;
        m_cookie = reply.value();
    });
}
