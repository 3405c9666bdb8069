/*
 * Routes FFmpeg's log callback into lcVideoInput: each message is filtered by FFmpeg's own level
 * and by whether debug output is on, joined per thread until a line ends, trimmed, cut to kMaxLine
 * characters and logged at the level messageTypeFor gives.
 */
#include "videoinput/video/ffmpeglog.h"

#include "base/logging.h"

extern "C" {
#include <libavutil/log.h>
}

#include <QByteArray>
#include <cstdarg>
#include <cstdio>

namespace {

constexpr int kMaxLine = 200;

void forward(void *context, int level, const char *format, va_list arguments)
{
    // The installed callback replaces the default one, so FFmpeg's level threshold is applied
    // here.
    if (level > av_log_get_level())
        return;
    const int type = FfmpegLog::messageTypeFor(level);
    if (type == QtDebugMsg && !lcVideoInput().isDebugEnabled())
        return;
    // FFmpeg writes a line in parts; each thread collects its own.
    thread_local QByteArray pending;
    thread_local int printPrefix = 1;
    char part[1024];
    av_log_format_line2(context, level, format, arguments, part, int(sizeof part), &printPrefix);
    pending += part;
    // A line that never ends is still flushed once 800 bytes have piled up.
    if (!pending.endsWith('\n') && pending.size() < 4 * kMaxLine)
        return;
    const QByteArray line = pending.trimmed().left(kMaxLine);
    pending.clear();
    if (line.isEmpty())
        return;
    switch (type) {
    case QtWarningMsg: qCWarning(lcVideoInput, "%s", line.constData()); break;
    case QtInfoMsg: qCInfo(lcVideoInput, "%s", line.constData()); break;
    default: qCDebug(lcVideoInput, "%s", line.constData()); break;
    }
}

} // namespace

int FfmpegLog::messageTypeFor(int level)
{
    if (level <= AV_LOG_ERROR)
        return QtWarningMsg;
    if (level <= AV_LOG_WARNING)
        return QtInfoMsg;
    return QtDebugMsg;
}

void FfmpegLog::install()
{
    av_log_set_callback(&forward);
}
