#pragma once

#include <QString>

// Passwords of the layers (the network camera's) kept out of the settings
// file: in the desktop's password store (the Secret Service on Linux, through
// QtKeychain) under the service "Tesserine" and a key made from the settings
// file and the layer's group.
//
// Where no store answers (no Secret Service on the session bus, a locked or
// refusing store, or no answer within the timeout), passwords are kept in
// this process's memory only and are gone when the program ends; the first
// such failure is remembered for the rest of the run, so a hung store costs
// at most one timeout.
//
// GUI thread only. Every call may block: it runs the store's job in a local
// event loop (user input excluded) for at most timeoutMs(). Passwords are
// never logged.
class SecretStore {
public:
    static constexpr const char *kService = "Tesserine";

    // The key of the password of the layer whose settings group is `group`
    // (e.g. "sessions/2/layers/1") in the program's settings file.
    static QString keyFor(const QString &group);

    // The stored password, or an empty text when none is stored.
    static QString read(const QString &key);
    // Stores `secret` (an empty one removes the key).
    static void write(const QString &key, const QString &secret);
    static void remove(const QString &key);

    // Whether a password store answers; asks it once when nobody has yet.
    static bool isAvailable();

    static int timeoutMs() { return 5000; }
};
