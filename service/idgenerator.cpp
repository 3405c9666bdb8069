#include "service/idgenerator.h"

#include "base/asciiid.h"

#include <QRandomGenerator>

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr int kAlphabetSize = 62;
// The largest multiple of 62 that fits a byte: bytes at or above it are
// drawn again, so that every character is equally likely.
constexpr int kUnbiasedLimit = 248;
} // namespace

QString IdGenerator::newId(int length)
{
    QString id;
    id.reserve(length);
    while (id.size() < length) {
        quint32 word = QRandomGenerator::system()->generate();
        for (int i = 0; i < 4 && id.size() < length; ++i, word >>= 8) {
            const int byte = int(word & 0xff);
            if (byte < kUnbiasedLimit)
                id.append(QLatin1Char(kAlphabet[byte % kAlphabetSize]));
        }
    }
    return id;
}

bool IdGenerator::isValid(const QString &id)
{
    return AsciiId::isLettersAndDigits(id, kMaxLength);
}
