#pragma once

#include <QByteArray>
#include <QString>

// What a log line may show of bytes that came from outside (a page, an
// answer): its start, at most `maxChars` characters, whitespace runs folded
// into one space and control characters shown as "?", followed by "..." when
// something was left out. Never a whole page, so that nothing a server sent
// floods the log or carries a secret into it. Any thread.
QString logExcerpt(const QByteArray &bytes, int maxChars = 120);
