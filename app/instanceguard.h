#pragma once

#include <QString>

// Keeps one running instance per user.
//
// The first launch takes an exclusive advisory lock (flock) on a lock file in
// the user's private runtime folder and holds it until the process ends; the
// kernel drops the lock when the process dies, however it dies, so a crashed
// instance never leaves a stale lock behind. Taking the lock is a single
// atomic step: of two launches started at the same moment exactly one gets it.
class InstanceGuard {
public:
    enum class Role {
        First, // holds the lock, or no lock could be used at all
        Second, // another process of this user holds the lock
    };

    // Tries to take the lock on `lockPath` (created with mode 0600 when
    // missing). An empty path, or a lock file that cannot be opened or locked
    // for any reason other than another holder, makes this the first instance
    // without a lock (see errorText()): better two instances than none.
    explicit InstanceGuard(const QString &lockPath);
    // Releases the lock.
    ~InstanceGuard();

    InstanceGuard(const InstanceGuard &) = delete;
    InstanceGuard &operator=(const InstanceGuard &) = delete;

    Role role() const { return m_role; }
    // True when this process holds the lock.
    bool holdsLock() const { return m_fd >= 0; }
    // Why no lock is held although this is the first instance; empty otherwise.
    QString errorText() const { return m_error; }

private:
    int m_fd = -1;
    Role m_role = Role::First;
    QString m_error;
};
