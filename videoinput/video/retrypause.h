#pragma once

// The pauses between attempts to open a medium that failed: the first pause,
// then each one twice the one before, up to the longest (1, 2, 4 ... 30 s by
// default). A medium that is missing for a moment comes back quickly, one
// that stays broken costs an attempt every half minute at most.
//
// A plain value: used by the one thread that owns it.
class RetryPause {
public:
    static constexpr int kFirstMs = 1000;
    static constexpr int kLongestMs = 30000;

    explicit RetryPause(int firstMs = kFirstMs, int longestMs = kLongestMs);

    // The pause before the next attempt, in milliseconds; the one after it
    // will be twice as long, but never longer than the longest.
    int next();
    // Starts over with the first pause (after an attempt that worked).
    void reset() { m_nextMs = m_firstMs; }

private:
    int m_firstMs;
    int m_longestMs;
    int m_nextMs;
};
