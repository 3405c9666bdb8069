/*
 * Each FFmpeg poll runs the stop predicate first, then compares the I/O context's byte count with
 * the last one seen. Any change restarts the stall clock, and a count unchanged for the stall time
 * interrupts. The two flags record which cause fired.
 */
#include "videoinput/video/streamguard.h"

#include <QtGlobal>

extern "C" {
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
}

StreamGuard::StreamGuard(StopRequested stop, int stallMs)
    : m_stop(std::move(stop))
    , m_stallMs(qMax(100, stallMs))
{
    m_sinceByte.start();
}

void StreamGuard::attach(AVFormatContext *format)
{
    m_format = format;
    format->interrupt_callback.callback = &StreamGuard::interrupt;
    // FFmpeg hands opaque back to the static trampoline, which uses it to reach this guard.
    format->interrupt_callback.opaque = this;
    arm();
}

void StreamGuard::arm()
{
    m_lastBytes = bytesRead();
    m_sinceByte.restart();
}

std::int64_t StreamGuard::bytesRead() const
{
    // Before the connection is made there is no I/O context yet: nothing
    // has arrived.
    return m_format && m_format->pb ? m_format->pb->bytes_read : 0;
}

int StreamGuard::interrupt(void *opaque)
{
    return static_cast<StreamGuard *>(opaque)->shouldInterrupt() ? 1 : 0;
}

bool StreamGuard::shouldInterrupt()
{
    // A stop is checked before any stall, so a cleared running flag ends the call even while bytes
    // keep arriving.
    if (m_stop && m_stop()) {
        m_stopped = true;
        return true;
    }
    const std::int64_t bytes = bytesRead();
    if (bytes != m_lastBytes) {
        m_lastBytes = bytes;
        m_sinceByte.restart();
        return false;
    }
    // A byte that arrives in time restarts the clock above, so only a full stall time of silence
    // interrupts.
    if (m_sinceByte.elapsed() >= m_stallMs) {
        m_stalled = true;
        return true;
    }
    return false;
}
