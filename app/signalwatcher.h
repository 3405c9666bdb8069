#pragma once

#include <QObject>
#include <memory>

class ExitDeadline;

class QSocketNotifier;

// Turns SIGINT and SIGTERM into a Qt signal on the GUI thread, so the program
// can end its event loop and leave main normally (exit code 0, settings
// written) instead of being killed mid-way.
//
// Lifecycle: one instance per process, created on the GUI thread after the
// application object; the handlers stay installed while it lives and the
// default actions come back when it is destroyed. The signal handler only
// writes the signal number into a pipe (async-signal-safe); the notifier on
// the pipe's other end emits signalled() from the event loop. The handler
// also arms an ExitDeadline, so that a program stuck on the way out still
// ends within two seconds.
class SignalWatcher : public QObject {
    Q_OBJECT
public:
    explicit SignalWatcher(QObject *parent = nullptr);
    ~SignalWatcher() override;

    // False when the pipe or the handlers could not be set up; the signals
    // then keep their default action.
    bool isActive() const { return m_notifier != nullptr; }
    // True once SIGINT or SIGTERM has been delivered through signalled().
    bool received() const { return m_received; }

signals:
    // SIGINT or SIGTERM arrived; `signalNumber` says which.
    void signalled(int signalNumber);

private:
    void drain();

    QSocketNotifier *m_notifier = nullptr;
    std::unique_ptr<ExitDeadline> m_deadline;
    bool m_received = false;
};
