#include "base/settingsiniwriter.h"

#include <QMap>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QVector>

// Every rule below is one of IniFormat's; the tests compare both byte for
// byte on many keys and values, so a rule changed here shows up there.

namespace {

const char kHexDigits[] = "0123456789ABCDEF";

// Every byte as one character, NULs included (fromLatin1 of a QByteArray
// stops at the first NUL).
QString latin1(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.constData(), bytes.size());
}

bool isHexDigit(uint c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A key or section name: letters, digits and "_-." stay, "/" becomes "\",
// everything else is %XX (Latin-1) or %UXXXX.
void appendKey(QByteArray &out, const QString &key)
{
    for (const QChar qc : key) {
        const uint c = qc.unicode();
        if (c == '/') {
            out += '\\';
        } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'
            || c == '-' || c == '.') {
            out += char(c);
        } else if (c <= 0xff) {
            out += '%';
            out += kHexDigits[c >> 4];
            out += kHexDigits[c & 0xf];
        } else {
            out += "%U";
            for (int shift = 12; shift >= 0; shift -= 4)
                out += kHexDigits[(c >> shift) & 0xf];
        }
    }
}

// A value's text: C escapes for control characters, \x escapes for anything
// outside printable ASCII, quotes around text with ";,=" or with a space at
// either end.
void appendValueText(QByteArray &out, const QString &text)
{
    const int start = out.size();
    bool quote = false;
    // After a numeric escape a hex digit would read as part of it: such a
    // digit is escaped as well.
    bool guardDigit = false;
    for (const QChar qc : text) {
        const uint c = qc.unicode();
        if (c == ';' || c == ',' || c == '=')
            quote = true;
        if (guardDigit && isHexDigit(c)) {
            out += "\\x" + QByteArray::number(c, 16);
            continue;
        }
        guardDigit = false;
        switch (c) {
        case 0:
            out += "\\0";
            guardDigit = true;
            break;
        case '\a': out += "\\a"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\v': out += "\\v"; break;
        case '"':
        case '\\':
            out += '\\';
            out += char(c);
            break;
        default:
            if (c <= 0x1f || c >= 0x7f) {
                out += "\\x" + QByteArray::number(c, 16);
                guardDigit = true;
            } else {
                out += char(c);
            }
        }
    }
    if (quote || (out.size() > start && (out.at(start) == ' ' || out.at(out.size() - 1) == ' '))) {
        out.insert(start, '"');
        out += '"';
    }
}

// The text form of one value, before escaping.
QString valueText(const QVariant &v)
{
    switch (int(v.type())) {
    case QVariant::Invalid: return QStringLiteral("@Invalid()");
    case QVariant::ByteArray:
        return QStringLiteral("@ByteArray(") + latin1(v.toByteArray()) + QLatin1Char(')');
    case QVariant::String:
    case QVariant::LongLong:
    case QVariant::ULongLong:
    case QVariant::Int:
    case QVariant::UInt:
    case QVariant::Bool:
    case QVariant::Double:
    case QVariant::KeySequence: {
        QString s = v.toString();
        if (s.contains(QChar::Null))
            return QStringLiteral("@String(") + s + QLatin1Char(')');
        if (s.startsWith(QLatin1Char('@')))
            s.prepend(QLatin1Char('@'));
        return s;
    }
    case QVariant::Rect: {
        const QRect r = v.toRect();
        return QString::asprintf("@Rect(%d %d %d %d)", r.x(), r.y(), r.width(), r.height());
    }
    case QVariant::Size: {
        const QSize s = v.toSize();
        return QString::asprintf("@Size(%d %d)", s.width(), s.height());
    }
    case QVariant::Point: {
        const QPoint p = v.toPoint();
        return QString::asprintf("@Point(%d %d)", p.x(), p.y());
    }
    default: break;
    }
    const bool dateTime = v.type() == QVariant::DateTime;
    QByteArray bytes;
    {
        QDataStream stream(&bytes, QIODevice::WriteOnly);
        stream.setVersion(
            dateTime ? SettingsIniWriter::kDateTimeStreamVersion : SettingsIniWriter::kVariantStreamVersion);
        stream << v;
    }
    return QLatin1String(dateTime ? "@DateTime(" : "@Variant(") + latin1(bytes) + QLatin1Char(')');
}

void appendValue(QByteArray &out, const QVariant &v)
{
    // A one-element QVariantList is stored whole through QDataStream, as
    // IniFormat does; string lists and other lists as comma-separated items.
    const bool list
        = v.type() == QVariant::StringList || (v.type() == QVariant::List && v.toList().size() != 1);
    if (!list) {
        appendValueText(out, valueText(v));
        return;
    }
    const QVariantList items = v.toList();
    if (items.isEmpty()) {
        out += "@Invalid()";
        return;
    }
    for (int i = 0; i < items.size(); ++i) {
        if (i != 0)
            out += ", ";
        appendValueText(out, valueText(items.at(i)));
    }
}

} // namespace

QByteArray SettingsIniWriter::write(const QSettings::SettingsMap &map)
{
    // Sections in name order, each with its keys in name order: the map's
    // order within a section, since its keys share the section's prefix.
    QMap<QString, QVector<QSettings::SettingsMap::const_iterator>> sections;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        const int slash = it.key().indexOf(QLatin1Char('/'));
        sections[slash < 0 ? QString() : it.key().left(slash)].append(it);
    }

    QByteArray out;
    bool first = true;
    for (auto s = sections.cbegin(); s != sections.cend(); ++s) {
        QByteArray name;
        appendKey(name, s.key());
        if (!first)
            out += '\n';
        first = false;
        if (name.isEmpty())
            out += "[General]";
        else if (qstricmp(name.constData(), "general") == 0)
            out += "[%General]";
        else
            out += '[' + name + ']';
        out += '\n';
        for (const auto &entry : s.value()) {
            const int slash = entry.key().indexOf(QLatin1Char('/'));
            appendKey(out, slash < 0 ? entry.key() : entry.key().mid(slash + 1));
            out += '=';
            appendValue(out, entry.value());
            out += '\n';
        }
    }
    return out;
}
