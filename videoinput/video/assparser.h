#pragma once

#include "videoinput/video/subtitleentry.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QString>

// Turns one ASS event line into a SubtitleEntry.
//
// The line is read as UTF-8: either "Dialogue: Layer,Start,End,Style,...,Text"
// or the decoders' form without times,
// "ReadOrder,Layer,Style,Name,MarginL,MarginR,MarginV,Effect,Text". The first
// two H:MM:SS.CC times among the fields before the text are the start and the
// end; without them the caller's times from the packet, `fallbackStart` and
// `fallbackEnd`, hold. The text is the whole Text field, commas included,
// with override blocks ("{\i1}") removed, "\N" and "\n" as line breaks and
// "\h" as a hard space. A line with too few fields has an empty text.
//
// Reentrant; one parser may be used by one thread at a time.
class AssParser {
public:
    AssParser();

    // Fills `out` and returns true when the line gives an entry that is ever
    // shown (end after start); returns false and leaves `out` alone
    // otherwise.
    bool parse(const QByteArray &line, double fallbackStart, double fallbackEnd, SubtitleEntry *out) const;

    // Index of the Text field in an event line; -1 when the line has fewer
    // fields than an event.
    static int textFieldStart(const QString &line);
    // What a viewer reads of a Text field.
    static QString plainText(const QString &field);

    // Seconds of "H:MM:SS.CC"; 0 for anything that does not split into
    // exactly four numbers at ":" and ".".
    double parseTime(const QString &time) const;

private:
    QRegularExpression m_timePattern;
    QRegularExpression m_timeSeparators;
};
