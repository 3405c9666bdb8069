#include "base/settingsinireader.h"

#include "base/settingsiniwriter.h"

#include <QMap>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QStringList>

// Every rule below is one of IniFormat's; the tests compare both readers on
// hand-written files and on what the writer makes of many keys and values.

namespace {

bool isHexDigit(uint c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return c - 'A' + 10;
}

// The characters that end a run of plain text in a line.
bool isLineSpecial(char c)
{
    return c == '\n' || c == '\r' || c == '"' || c == ';' || c == '=' || c == '\\';
}

bool isLineSpace(char c)
{
    return c == '\t' || c == '\n' || c == '\r' || c == ' ';
}

struct Line {
    int start = 0;
    int length = 0;
    int equals = -1; // position of the first "=" outside quotes, or -1
};

// The next logical line from `pos` on: leading white space and comment lines
// skipped; quotes may span line ends, "\" escapes the next character (a line
// end included), ";" outside quotes ends the line. False at the end.
bool nextLine(const QByteArray &data, int &pos, Line &line)
{
    const int size = data.size();
    bool inQuotes = false;
    line.equals = -1;
    line.start = pos;
    while (line.start < size && isLineSpace(data.at(line.start)))
        ++line.start;

    int i = line.start;
    while (i < size) {
        const char c = data.at(i);
        if (!isLineSpecial(c)) {
            ++i;
            continue;
        }
        const bool atStart = i == line.start;
        ++i;
        if (c == '=') {
            if (!inQuotes && line.equals == -1)
                line.equals = i - 1;
        } else if (c == '\n' || c == '\r') {
            if (atStart) {
                ++line.start;
            } else if (!inQuotes) {
                --i;
                break;
            }
        } else if (c == '\\') {
            if (i < size) {
                const char escaped = data.at(i++);
                if (i < size) {
                    const char next = data.at(i);
                    if ((escaped == '\n' && next == '\r') || (escaped == '\r' && next == '\n'))
                        ++i;
                }
            }
        } else if (c == '"') {
            inQuotes = !inQuotes;
        } else { // ';'
            if (atStart) {
                while (i < size && data.at(i) != '\n' && data.at(i) != '\r')
                    ++i;
                while (i < size && isLineSpace(data.at(i)))
                    ++i;
                line.start = i;
            } else if (!inQuotes) {
                --i;
                break;
            }
        }
    }
    pos = i;
    line.length = i - line.start;
    return line.length > 0;
}

// A key as written by appendKey back to text; bytes that are no escape are
// taken as Latin-1.
QString readKey(const QByteArray &data, int from, int to)
{
    QString key;
    int i = from;
    while (i < to) {
        const uchar c = uchar(data.at(i));
        if (c == '\\') {
            key += QLatin1Char('/');
            ++i;
            continue;
        }
        if (c != '%' || i == to - 1) {
            key += QLatin1Char(char(c));
            ++i;
            continue;
        }
        int first = i + 1;
        int digits = 2;
        if (data.at(first) == 'U') {
            ++first;
            digits = 4;
        }
        bool ok = false;
        const int code = first + digits > to ? 0 : data.mid(first, digits).toInt(&ok, 16);
        if (!ok) {
            key += QLatin1Char('%');
            ++i;
            continue;
        }
        key += QChar(ushort(code));
        i = first + digits;
    }
    return key;
}

void chopTrailingBlanks(QString &s, int limit)
{
    int n = s.size();
    while (n > limit && (s.at(n - 1) == QLatin1Char(' ') || s.at(n - 1) == QLatin1Char('\t')))
        --n;
    s.truncate(n);
}

char escapedCharacter(char c, bool &known)
{
    known = true;
    switch (c) {
    case 'a': return '\a';
    case 'b': return '\b';
    case 'f': return '\f';
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    case 'v': return '\v';
    case '"':
    case '?':
    case '\'':
    case '\\': return c;
    default: known = false; return 0;
    }
}

// A value's text between `from` and `to`: escapes resolved, quotes removed,
// unquoted blanks at the ends dropped. Returns true, with the items in
// `list`, when the value has commas outside quotes (a list); else the text is
// in `text`. Plain bytes are UTF-8 when `utf8`, else Latin-1.
bool readValue(const QByteArray &data, int from, int to, bool utf8, QString &text, QStringList &list)
{
    bool isList = false;
    bool inQuotes = false;
    bool quoted = false; // the current item had quotes: its blanks stay
    int i = from;
    bool skipBlanks = true;
    int chopLimit = 0;

    // A numeric escape runs over as many digits of its base as follow.
    auto readNumber = [&](uint value, int base) {
        while (i < to) {
            const char c = data.at(i);
            const bool digit = base == 16 ? isHexDigit(uchar(c)) : (c >= '0' && c <= '7');
            if (!digit)
                break;
            value = value * uint(base) + uint(hexValue(c));
            ++i;
        }
        text += QChar(ushort(value & 0xffff));
    };

    while (true) {
        if (skipBlanks) {
            while (i < to && (data.at(i) == ' ' || data.at(i) == '\t'))
                ++i;
            skipBlanks = false;
            chopLimit = text.size();
        }
        if (i >= to) {
            if (!quoted)
                chopTrailingBlanks(text, chopLimit);
            break;
        }
        const char c = data.at(i);
        if (c == '\\') {
            ++i;
            if (i >= to)
                break; // a lone "\" at the end: nothing more, blanks kept
            const char e = data.at(i++);
            bool known = false;
            const char plain = escapedCharacter(e, known);
            if (known) {
                text += QLatin1Char(plain);
            } else if (e == 'x') {
                if (i >= to)
                    break;
                if (isHexDigit(uchar(data.at(i))))
                    readNumber(0, 16);
            } else if (e >= '0' && e <= '7') {
                readNumber(uint(e - '0'), 8);
            } else if (e == '\n' || e == '\r') {
                // A continued line: the line end (one of \n \r \r\n \n\r) is dropped.
                if (i < to && (data.at(i) == '\n' || data.at(i) == '\r') && data.at(i) != e)
                    ++i;
            }
            chopLimit = text.size();
            continue;
        }
        if (c == '"') {
            ++i;
            quoted = true;
            inQuotes = !inQuotes;
            if (!inQuotes)
                skipBlanks = true;
            continue;
        }
        if (c == ',' && !inQuotes) {
            if (!quoted)
                chopTrailingBlanks(text, chopLimit);
            if (!isList) {
                isList = true;
                list.clear();
            }
            list.append(text);
            text.clear();
            quoted = false;
            ++i;
            skipBlanks = true;
            continue;
        }
        int j = i + 1;
        while (j < to && data.at(j) != '\\' && data.at(j) != '"' && data.at(j) != ',')
            ++j;
        text += utf8 ? QString::fromUtf8(data.constData() + i, j - i)
                     : QString::fromLatin1(data.constData() + i, j - i);
        i = j;
    }
    if (isList)
        list.append(text);
    return isList;
}

// The words between "(" at `open` and the closing ")" of `s`.
QStringList arguments(const QString &s, int open)
{
    QStringList words;
    QString word;
    for (int i = open + 1; i < s.size(); ++i) {
        const QChar c = s.at(i);
        if (c == QLatin1Char(')')) {
            words.append(word);
        } else if (c == QLatin1Char(' ')) {
            words.append(word);
            word.clear();
        } else {
            word.append(c);
        }
    }
    return words;
}

QVariant streamedValue(const QString &s, int offset, QDataStream::Version version)
{
    QByteArray bytes = s.mid(offset).toLatin1();
    QDataStream stream(&bytes, QIODevice::ReadOnly);
    stream.setVersion(version);
    QVariant v;
    stream >> v;
    return v;
}

// The value a text stands for: the "@" forms of valueText, else the text.
QVariant textValue(const QString &s)
{
    if (!s.startsWith(QLatin1Char('@')))
        return s;
    if (s.endsWith(QLatin1Char(')'))) {
        if (s.startsWith(QLatin1String("@ByteArray(")))
            return s.mid(11, s.size() - 12).toLatin1();
        if (s.startsWith(QLatin1String("@String(")))
            return s.mid(8, s.size() - 9);
        if (s.startsWith(QLatin1String("@Variant(")))
            return streamedValue(s, 9, SettingsIniWriter::kVariantStreamVersion);
        if (s.startsWith(QLatin1String("@DateTime(")))
            return streamedValue(s, 10, SettingsIniWriter::kDateTimeStreamVersion);
        if (s.startsWith(QLatin1String("@Rect("))) {
            const QStringList a = arguments(s, 5);
            if (a.size() == 4)
                return QRect(a[0].toInt(), a[1].toInt(), a[2].toInt(), a[3].toInt());
        } else if (s.startsWith(QLatin1String("@Size("))) {
            const QStringList a = arguments(s, 5);
            if (a.size() == 2)
                return QSize(a[0].toInt(), a[1].toInt());
        } else if (s.startsWith(QLatin1String("@Point("))) {
            const QStringList a = arguments(s, 6);
            if (a.size() == 2)
                return QPoint(a[0].toInt(), a[1].toInt());
        } else if (s == QLatin1String("@Invalid()")) {
            return QVariant();
        }
    }
    if (s.startsWith(QLatin1String("@@")))
        return s.mid(1);
    return s;
}

// A list: plain strings (a leading "@@" loses one "@") unless an item has one
// of the "@" forms, then a list of values.
QVariant listValue(const QStringList &items)
{
    QStringList plain = items;
    for (QString &item : plain) {
        if (!item.startsWith(QLatin1Char('@')))
            continue;
        if (item.size() >= 2 && item.at(1) == QLatin1Char('@')) {
            item.remove(0, 1);
            continue;
        }
        QVariantList values;
        values.reserve(items.size());
        for (const QString &original : items)
            values.append(textValue(original));
        return values;
    }
    return plain;
}

// The keys of one section's lines, "prefix" being "" or "section/".
bool readSection(const QString &prefix, const QByteArray &data, bool utf8, QSettings::SettingsMap &map)
{
    bool ok = true;
    int pos = 0;
    Line line;
    while (nextLine(data, pos, line)) {
        if (line.equals == -1) {
            if (data.at(line.start) != ';')
                ok = false;
            continue;
        }
        int keyEnd = line.equals;
        while (keyEnd > line.start && (data.at(keyEnd - 1) == ' ' || data.at(keyEnd - 1) == '\t'))
            --keyEnd;
        const QString key = prefix + readKey(data, line.start, keyEnd);
        QString text;
        QStringList list;
        const bool isList = readValue(data, line.equals + 1, line.start + line.length, utf8, text, list);
        map.insert(key, isList ? listValue(list) : textValue(text));
    }
    return ok;
}

} // namespace

QSettings::SettingsMap SettingsIniReader::read(const QByteArray &text, bool *wellFormed)
{
    bool ok = true;
    int pos = 0;
    bool utf8 = false;
    if (text.startsWith("\xef\xbb\xbf")) {
        utf8 = true;
        pos = 3;
    }

    // Each section's lines, gathered first: a section that appears twice is
    // read as one, in the order of the names.
    QMap<QString, QByteArray> sections;
    QString current;
    // From the file's first byte, a byte order mark included, as IniFormat
    // reads it.
    int currentStart = 0;
    auto closeSection = [&](int end) {
        QByteArray &lines = sections[current];
        if (!lines.isEmpty())
            lines += '\n';
        lines += text.mid(currentStart, end - currentStart);
    };

    Line line;
    while (nextLine(text, pos, line)) {
        if (text.at(line.start) != '[')
            continue;
        closeSection(line.start);
        const int close = text.indexOf(']', line.start);
        QByteArray name;
        if (close == -1 || close >= line.start + line.length) {
            ok = false;
            name = text.mid(line.start + 1, line.length - 1);
        } else {
            name = text.mid(line.start + 1, close - line.start - 1);
        }
        name = name.trimmed();
        if (qstricmp(name.constData(), "general") == 0) {
            current.clear();
        } else {
            current = qstricmp(name.constData(), "%general") == 0 ? QString::fromLatin1(name.constData() + 1)
                                                                  : readKey(name, 0, name.size());
            current += QLatin1Char('/');
        }
        currentStart = pos;
    }
    closeSection(text.size());

    QSettings::SettingsMap map;
    for (auto s = sections.cbegin(); s != sections.cend(); ++s) {
        if (!readSection(s.key(), s.value(), utf8, map))
            ok = false;
    }
    if (wellFormed)
        *wellFormed = ok;
    return map;
}
