#include "online/logexcerpt.h"

#include <QtGlobal>

QString logExcerpt(const QByteArray &bytes, int maxChars)
{
    const int limit = qMax(0, maxChars);
    // Decoding only the start keeps a large page from being copied whole; a
    // character cut in half at the end shows as a replacement character.
    const QString text = QString::fromUtf8(bytes.left(limit * 4)).simplified();
    QString out;
    out.reserve(qMin(limit, text.size()));
    for (const QChar c : text) {
        if (out.size() >= limit)
            break;
        out += c.isPrint() || c == QLatin1Char(' ') ? c : QLatin1Char('?');
    }
    if (out.size() < text.size() || bytes.size() > limit * 4)
        out += QLatin1String("...");
    return out;
}
