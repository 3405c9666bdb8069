#pragma once

#include <QElapsedTimer>
#include <cstdint>
#include <functional>

struct AVFormatContext;

// Keeps the blocking FFmpeg calls of one media source (opening, probing,
// reading and seeking a file or stream) answerable. Its interrupt callback,
// which FFmpeg polls while it waits (about every 100 ms while a socket is
// quiet), ends the call in progress when
//   - the owner asks to stop (the stop predicate answers true: the video
//     input's running flag was cleared), or
//   - not a byte has arrived for the stall time since the call began or
//     since the last byte (a server that holds the connection open and
//     sends nothing); a slow but steady trickle is no stall.
// The call then fails (AVERROR_EXIT), and stopRequested() or stalled() tell
// why.
//
// Lifecycle: a member of VideoPlayer; attach() installs the callback on the
// format context before avformat_open_input, and arm() starts the stall clock
// afresh before each blocking call (so a pause of the player is no stall).
// Threads: the thread of the owning player only, the one inside the FFmpeg
// call; the stop predicate must be safe to call there (an atomic read).
class StreamGuard {
public:
    static constexpr int kDefaultStallMs = 10000;
    using StopRequested = std::function<bool()>;

    // stop: asked on every poll; may be empty (never stops). stallMs: the
    // longest wait for a byte, at least 100.
    explicit StreamGuard(StopRequested stop = {}, int stallMs = kDefaultStallMs);
    StreamGuard(const StreamGuard &) = delete;
    StreamGuard &operator=(const StreamGuard &) = delete;

    // Installs the callback on `format` (not yet opened; the guard must
    // outlive its use) and arms it.
    void attach(AVFormatContext *format);
    // Forgets the format context (before it is freed, or after a failed
    // opening freed it).
    void detach() { m_format = nullptr; }
    // Starts the stall clock again; call before each blocking call.
    void arm();

    // Why a call was interrupted; once set it stays, as FFmpeg's reading
    // context keeps the error too and later calls fail without asking.
    bool stopRequested() const { return m_stopped; }
    bool stalled() const { return m_stalled; }
    int stallMs() const { return m_stallMs; }

private:
    static int interrupt(void *opaque);
    bool shouldInterrupt();
    std::int64_t bytesRead() const;

    const StopRequested m_stop;
    const int m_stallMs;
    AVFormatContext *m_format = nullptr;
    QElapsedTimer m_sinceByte; // steady clock
    std::int64_t m_lastBytes = 0;
    bool m_stopped = false;
    bool m_stalled = false;
};
