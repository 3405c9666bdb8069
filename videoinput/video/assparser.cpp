#include "videoinput/video/assparser.h"

AssParser::AssParser()
    : m_timePattern(QStringLiteral("\\d+:\\d+:\\d+\\.\\d+"))
    , m_timeSeparators(QStringLiteral("[:.]"))
{
}

bool AssParser::parse(
    const QByteArray &line, double fallbackStart, double fallbackEnd, SubtitleEntry *out) const
{
    const QString text = QString::fromUtf8(line);
    const int textStart = textFieldStart(text);

    // Times come only from the fields before the text: a line that quotes a
    // time must not move its own interval.
    const QString fields = textStart < 0 ? text : text.left(textStart);
    double start = fallbackStart;
    double end = fallbackEnd;
    QRegularExpressionMatch first = m_timePattern.match(fields);
    if (first.hasMatch()) {
        const QRegularExpressionMatch second = m_timePattern.match(fields, first.capturedEnd());
        // A line with only one time names no interval of its own.
        if (second.hasMatch()) {
            start = parseTime(first.captured());
            end = parseTime(second.captured());
        }
    }

    if (!(end > start))
        return false;
    out->text = textStart < 0 ? QString() : plainText(text.mid(textStart));
    out->start = start;
    out->end = end;
    return true;
}

int AssParser::textFieldStart(const QString &line)
{
    // The Text field is the last one, so the fields before it are counted
    // and every comma after them belongs to the text ("3,000 people").
    // "Dialogue: Layer,Start,End,Style,Name,MarginL,MarginR,MarginV,Effect,"
    // has nine fields before the text; the decoder's form without times,
    // "ReadOrder,Layer,Style,Name,MarginL,MarginR,MarginV,Effect,", eight.
    static const QLatin1String kDialogue("Dialogue:");
    int from = 0;
    int leadingFields = 8;
    if (line.startsWith(kDialogue)) {
        from = kDialogue.size();
        leadingFields = 9;
    }
    for (int field = 0; field < leadingFields; ++field) {
        const int comma = line.indexOf(QLatin1Char(','), from);
        if (comma < 0)
            return -1;
        from = comma + 1;
    }
    return from;
}

QString AssParser::plainText(const QString &field)
{
    // Override blocks ("{\i1}") style the text and are not shown; an
    // unclosed brace hides the rest, as renderers do.
    QString text;
    text.reserve(field.size());
    for (int i = 0; i < field.size(); ++i) {
        const QChar c = field[i];
        if (c == QLatin1Char('{')) {
            const int close = field.indexOf(QLatin1Char('}'), i + 1);
            if (close < 0)
                break;
            i = close;
            continue;
        }
        if (c == QLatin1Char('\\') && i + 1 < field.size()) {
            const QChar next = field[i + 1];
            if (next == QLatin1Char('N') || next == QLatin1Char('n')) {
                text += QLatin1Char('\n');
                ++i;
                continue;
            }
            if (next == QLatin1Char('h')) {
                text += QChar(0x00a0); // hard space
                ++i;
                continue;
            }
        }
        text += c;
    }
    return text;
}

double AssParser::parseTime(const QString &time) const
{
    const QStringList parts = time.split(m_timeSeparators);
    if (parts.size() != 4)
        return 0.0;
    return parts[0].toDouble() * 3600.0 + parts[1].toDouble() * 60.0 + parts[2].toDouble()
        + parts[3].toDouble() * 0.01;
}
