#pragma once

#include <QString>

// The sending side of the hand-off, used by a second launch: delivers one
// message to the running instance and returns. It needs no application object
// and no event loop (plain blocking socket calls with time limits), so a
// second launch stays as light as a command line tool.
class HandoffClient {
public:
    static constexpr int kConnectBudgetMs = 2000;
    static constexpr int kWriteBudgetMs = 5000;

    // Connects to the socket at `socketPath`, writes the hand-off message
    // carrying `text`, waits until it is written and closes. A socket that is
    // missing or refuses is tried again until `connectBudgetMs` has passed
    // (the first instance may still be starting). Returns true when every
    // byte was handed to the connection; false on any failure. Prints nothing.
    // Any thread.
    static bool send(const QString &socketPath, const QString &text, int connectBudgetMs = kConnectBudgetMs,
        int writeBudgetMs = kWriteBudgetMs);
};
