// Feeds arbitrary bytes to the readers of the TSR-ID service's answers, as a
// hostile or broken service may send them, and checks what the program
// relies on before it names files after what it read: a share answer yields
// no ID or a safe one, a list answer yields exactly the expected number of
// elements, and an ID taken from a link is a run of letters and digits.
#include "online/tsridprotocol.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte chooses how many elements a list answer must have.
    const int expected = data[0] % 8;
    const QByteArray bytes
        = QByteArray::fromRawData(reinterpret_cast<const char *>(data) + 1, static_cast<int>(size - 1));

    const QString id = TsridProtocol::parseShare(bytes);
    if (!id.isEmpty() && !TsridProtocol::isSafeId(id))
        std::abort();

    // Only its reading is under test here: the data is stored as it came.
    TsridProtocol::parseFetch(bytes);

    QStringList elements;
    if (TsridProtocol::parseList(bytes, expected, &elements) && elements.size() != expected)
        std::abort();

    const QString linked = TsridProtocol::extractTsrid(QString::fromUtf8(bytes));
    if (!linked.isEmpty()) {
        for (const QChar c : linked)
            if (!(c.isDigit() || (c.unicode() < 128 && c.isLetter())))
                std::abort();
    }
    return 0;
}
