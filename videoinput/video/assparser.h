#pragma once

#include "videoinput/video/subtitleentry.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QString>

// Turns one ASS event line into a SubtitleEntry.
//
// The line is read as UTF-8. Its first two H:MM:SS.CC times are the start and
// the end. Decoders that strip the times from the event (the usual form is
// "ReadOrder,Layer,Style,Name,MarginL,MarginR,MarginV,Effect,Text") leave
// only the caller's times from the packet, `fallbackStart` and `fallbackEnd`.
// "\N" becomes a line break. The text is what follows the last "}" (the last
// override block) or, without one, what follows the last comma that is not
// followed by a space or a line break.
//
// Reentrant; one parser may be used by one thread at a time.
class AssParser {
public:
    AssParser();

    // Fills `out` and returns true when the line gives an entry that is ever
    // shown (end after start); returns false and leaves `out` alone
    // otherwise.
    bool parse(const QByteArray &line, double fallbackStart, double fallbackEnd, SubtitleEntry *out) const;

    // The text part of an event line whose "\N" were already replaced.
    static QString textOf(const QString &line);

    // Seconds of "H:MM:SS.CC"; 0 for anything that does not split into
    // exactly four numbers at ":" and ".".
    double parseTime(const QString &time) const;

private:
    QRegularExpression m_timePattern;
    QRegularExpression m_timeSeparators;
};
