/*
 * Captures Qt log messages while a LogCapture exists by installing a static handler that records
 * each message as "category: text" and passes it on to the handler it replaced. The lines and that
 * previous handler are globals under one mutex, since Qt may call the handler from any thread.
 */
#include "tests/support/logcapture.h"

#include <mutex>

namespace {

std::mutex g_mutex;
// --- guarded by g_mutex
QStringList g_lines;
QtMessageHandler g_previous = nullptr;

} // namespace

LogCapture::LogCapture()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_lines.clear();
    // The list is cleared first, so each capture starts empty.
    m_previous = qInstallMessageHandler(&LogCapture::handler);
    g_previous = m_previous;
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(m_previous);
    std::lock_guard<std::mutex> lock(g_mutex);
    g_previous = nullptr;
}

QStringList LogCapture::lines() const
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_lines;
}

int LogCapture::count(const QString &text) const
{
    std::lock_guard<std::mutex> lock(g_mutex);
    int n = 0;
    for (const QString &line : g_lines)
        n += line.contains(text) ? 1 : 0;
    return n;
}

void LogCapture::handler(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    QtMessageHandler previous = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_lines << QStringLiteral("%1: %2").arg(
            QLatin1String(context.category ? context.category : "default"), text);
        previous = g_previous;
    }
    if (previous)
        previous(type, context, text);
}
