#pragma once

#include <QObject>
#include <QString>
#include <atomic>

// Tells that the settings could not be written, once per run of failures:
// the first failed write logs a warning of lcBase on standard error and
// emits writeFailed; later failures stay quiet until a write succeeds again.
// The stored file is never replaced by a failed write (SettingsIniWriter,
// AppSettings), so the message only says that recent changes are not stored.
//
// Threads: report() and clear() may be called from any thread, also while a
// settings object holds its file's lock (the settings format's write
// function calls them). writeFailed is therefore never emitted from inside
// them: it is queued to the thread of the application object and emitted
// from its event loop, where a receiver may use the settings freely. Without
// an application object (a write during the final flush after main returned)
// only the warning is written.
class SettingsWriteFailure : public QObject {
    Q_OBJECT
public:
    // The process-wide object, living on the application's thread.
    static SettingsWriteFailure &instance();

    // A write failed; `reason` is the system's word for it ("No space left on
    // device"), or empty when unknown.
    void report(const QString &reason);
    // A write succeeded: the next failure is reported again.
    void clear();
    // Whether the last write failed.
    bool isFailing() const { return m_failing.load(); }

    // The warning's text for `reason`, e.g. "could not write the settings (no
    // space left on device); the stored settings are kept".
    static QString message(const QString &reason);

signals:
    // The first failure of a run; `message` is message(reason).
    void writeFailed(const QString &message);

private:
    SettingsWriteFailure() = default;

    std::atomic<bool> m_failing { false };
};
