#pragma once

#include <QString>

// New IDs for stored sets: letters and digits drawn from the operating
// system's secure random source (QRandomGenerator::system(), which reads
// getrandom() on Linux), so an ID says nothing about its neighbours and
// cannot be guessed from one seen before. Any thread.
class IdGenerator {
public:
    static constexpr int kLength = 10; // 62^10, about 8.4e17 IDs
    static constexpr int kMaxLength = 32; // the longest ID the store accepts

    static QString newId(int length = kLength);
    // True for 1 to kMaxLength ASCII letters and digits: the only IDs the
    // service looks up or stores.
    static bool isValid(const QString &id);
};
