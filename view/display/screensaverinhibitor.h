#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <optional>

// Keeps the display awake while the view runs: asks the desktop's screen
// saver service (org.freedesktop.ScreenSaver on the session bus) not to blank
// the screen, and withdraws the request when destroyed.
//
// Lifecycle: created by the view on the GUI thread; inhibit() sends the
// request without waiting (the answer, a cookie, arrives through the event
// loop); the destructor withdraws it without waiting, also when the answer
// comes only after the inhibitor is gone. Without a session bus or without
// the service nothing happens and nothing is shown: the view works the same,
// only the screen may blank.
class ScreenSaverInhibitor : public QObject {
    Q_OBJECT
public:
    static constexpr const char *kService = "org.freedesktop.ScreenSaver";
    static constexpr const char *kPath = "/org/freedesktop/ScreenSaver";
    static constexpr const char *kInterface = "org.freedesktop.ScreenSaver";

    // Uses the session bus when one is configured for this login (its
    // address in the environment, or the standard socket in the runtime
    // folder); never starts a bus.
    explicit ScreenSaverInhibitor(QObject *parent = nullptr);
    // Uses `bus` (tests give a private bus).
    explicit ScreenSaverInhibitor(const QDBusConnection &bus, QObject *parent = nullptr);
    ~ScreenSaverInhibitor() override;

    // Sends the request once; `application` and `reason` are shown by the
    // desktop in its list of inhibitors.
    void inhibit(const QString &application, const QString &reason);

    // The service's cookie once it answered; 0 before, without a service, or
    // after a refusal.
    uint cookie() const { return m_cookie; }
    bool isActive() const { return m_cookie != 0; }
    // The request was sent and its answer (a cookie, a refusal or an error
    // such as "no such service") has not arrived yet.
    bool awaitingAnswer() const { return m_awaitingAnswer; }

private:
    static bool sessionBusConfigured();
    static void unInhibit(QDBusConnection bus, uint cookie);

    // Empty without a bus: even an unconnected QDBusConnection starts Qt's
    // bus thread.
    std::optional<QDBusConnection> m_bus;
    bool m_requested = false;
    bool m_awaitingAnswer = false;
    uint m_cookie = 0;
};
