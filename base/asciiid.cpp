/*
 * Accepts a text only when it is non-empty, within maxLength and made wholly of ASCII letters and
 * digits.
 */
#include "base/asciiid.h"

bool AsciiId::isLettersAndDigits(const QString &text, int maxLength)
{
    if (text.isEmpty() || text.size() > maxLength)
        return false;
    for (const QChar c : text) {
        const ushort u = c.unicode();
        // Compares UTF-16 code units, so accented letters and other scripts' digits fail.
        if (!((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9')))
            return false;
    }
    return true;
}
