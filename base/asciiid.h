#pragma once

#include <QString>

// Identifiers that may become part of a file name or a database key: only
// ASCII letters and digits, so that no path separator, dot or other sign can
// change what they name.
class AsciiId {
public:
    // True for 1 to maxLength ASCII letters and digits.
    static bool isLettersAndDigits(const QString &text, int maxLength);
};
