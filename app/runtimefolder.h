#pragma once

#include <QString>

// The private per-user folder that holds the instance lock and the hand-off
// socket. Both must be reachable by every launch of the same user and by no
// other user, so the folder is accepted only when it is a real directory (not
// a symbolic link) owned by the effective user with no access for group or
// others.
//
// The folder is the user's runtime folder ($XDG_RUNTIME_DIR) as the standard
// paths report it when the variable is set (they put a private folder below
// the temporary folder in place of one that is unusable); when it is not set,
// "tesserine-<uid>" below the temporary folder, created with mode 0700 on first
// use. Every launch of the same user in the same environment resolves the same
// folder.
class RuntimeFolder {
public:
    static constexpr const char *kLockName = "tesserine.lock";
    static constexpr const char *kSocketName = "tesserine-handoff.socket";

    // Absolute path of the folder; empty when no usable folder exists (for
    // example when the fallback folder belongs to another user). `error`, if
    // given, receives the reason in that case. Any thread.
    static QString path(QString *error = nullptr);

    // Makes sure `folder` exists, is a directory owned by the effective user
    // and is closed to group and others; creates it with 0700 when missing and
    // removes group/other access from a folder the user owns. Returns false
    // (with the reason in `error`) for anything else, including a symbolic link.
    static bool ensurePrivate(const QString &folder, QString *error = nullptr);

    // The lock file and the socket inside `folder`.
    static QString lockPath(const QString &folder);
    static QString socketPath(const QString &folder);
};
