#include "videoinput/video/assparser.h"

AssParser::AssParser()
    : m_timePattern(QStringLiteral("\\d+:\\d+:\\d+\\.\\d+"))
    , m_timeSeparators(QStringLiteral("[:.]"))
{
}

bool AssParser::parse(
    const QByteArray &line, double fallbackStart, double fallbackEnd, SubtitleEntry *out) const
{
    QString text = QString::fromUtf8(line);

    double start = fallbackStart;
    double end = fallbackEnd;
    QRegularExpressionMatch first = m_timePattern.match(text);
    if (first.hasMatch()) {
        const QRegularExpressionMatch second = m_timePattern.match(text, first.capturedEnd());
        // A line with only one time names no interval of its own.
        if (second.hasMatch()) {
            start = parseTime(first.captured());
            end = parseTime(second.captured());
        }
    }

    text.replace(QLatin1String("\\N"), QLatin1String("\n"));
    if (!(end > start))
        return false;
    out->text = textOf(text);
    out->start = start;
    out->end = end;
    return true;
}

QString AssParser::textOf(const QString &line)
{
    const int brace = line.lastIndexOf(QLatin1Char('}'));
    if (brace >= 0)
        return line.mid(brace + 1);

    // The fields before the text are separated by bare commas; a comma
    // followed by a space or a line break belongs to the text itself.
    for (int i = line.size() - 1; i >= 0; --i) {
        if (line[i] != QLatin1Char(','))
            continue;
        if (i + 1 < line.size() && (line[i + 1] == QLatin1Char(' ') || line[i + 1] == QLatin1Char('\n')))
            continue;
        return line.mid(i + 1);
    }
    return QString();
}

double AssParser::parseTime(const QString &time) const
{
    const QStringList parts = time.split(m_timeSeparators);
    if (parts.size() != 4)
        return 0.0;
    return parts[0].toDouble() * 3600.0 + parts[1].toDouble() * 60.0 + parts[2].toDouble()
        + parts[3].toDouble() * 0.01;
}
