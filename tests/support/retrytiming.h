#pragma once

#include <QtGlobal>

// Timing of the tests of requests that are repeated after a pause
// (Downloader and the online-link resolver).
namespace RetryTiming {

// The pause before a repetition in most tests: short, yet far longer than a
// repetition sent at once would take.
constexpr int TestDelayMs = 60;
// A repetition waits at least its pause (a little slack for timer rounding).
constexpr int PauseSlackMs = 20;

// How long to watch for something that must not happen after the answer: a
// second emission or a late repetition. Longer than two pauses, still short.
inline int quietMs(int retryDelayMs)
{
    return qMax(150, 2 * retryDelayMs);
}

} // namespace RetryTiming
