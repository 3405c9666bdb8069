#include "view/display/screensaverinhibitor.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDir>
#include <QFileInfo>
#include <QPointer>

ScreenSaverInhibitor::ScreenSaverInhibitor(QObject *parent)
    : QObject(parent)
{
    // Asking Qt for the session bus without one configured may try to start
    // one through X11; a missing bus just means nothing to inhibit.
    if (sessionBusConfigured()) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (bus.isConnected())
            m_bus = bus;
    }
}

ScreenSaverInhibitor::ScreenSaverInhibitor(const QDBusConnection &bus, QObject *parent)
    : QObject(parent)
{
    if (bus.isConnected())
        m_bus = bus;
}

ScreenSaverInhibitor::~ScreenSaverInhibitor()
{
    if (m_bus && m_cookie != 0)
        unInhibit(*m_bus, m_cookie);
}

bool ScreenSaverInhibitor::sessionBusConfigured()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(QDir(runtime).filePath(QStringLiteral("bus")));
}

void ScreenSaverInhibitor::unInhibit(QDBusConnection bus, uint cookie)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(kService), QLatin1String(kPath),
        QLatin1String(kInterface), QStringLiteral("UnInhibit"));
    call << cookie;
    // Fire and forget: the answer carries nothing.
    bus.send(call);
}

void ScreenSaverInhibitor::inhibit(const QString &application, const QString &reason)
{
    if (!m_bus || m_requested)
        return;
    m_requested = true;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QLatin1String(kService), QLatin1String(kPath), QLatin1String(kInterface), QStringLiteral("Inhibit"));
    call << application << reason;
    // The watcher outlives the inhibitor if the answer is late, so that a
    // request granted after the view closed is still withdrawn.
    auto *watcher = new QDBusPendingCallWatcher(m_bus->asyncCall(call));
    m_awaitingAnswer = true;
    const QPointer<ScreenSaverInhibitor> self(this);
    const QDBusConnection bus = *m_bus;
    connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [self, bus, watcher] {
        const QDBusPendingReply<uint> reply = *watcher;
        watcher->deleteLater();
        if (self)
            self->m_awaitingAnswer = false;
        if (reply.isError())
            return;
        if (self)
            self->m_cookie = reply.value();
        else
            unInhibit(bus, reply.value());
    });
}
