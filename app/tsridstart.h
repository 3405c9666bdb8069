#pragma once

#include <QString>

// "--view tsrid:/ID": fetches the set before the view starts, so that the
// view shows the stored parameter file (or a list's folder, as a slideshow)
// like any other path. Runs its own event loop until the exchange ends or
// kTimeoutMs pass; no message boxes (the command line reports on standard
// error). GUI thread, after the application object exists.
class TsridStart {
public:
    static constexpr int kTimeoutMs = 180000;

    // The stored path, or empty with `error` set.
    static QString resolve(const QString &link, QString *error);
};
