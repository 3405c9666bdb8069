// Feeds arbitrary bytes to the subtitle event parser as one event line, with
// packet times taken from the first bytes. Checks what must hold for any line:
// an accepted entry ends after it starts; its text comes from the Text field
// alone (no longer than it, empty without one) and holds no "{", since
// override blocks are removed; and what the Text field says never moves the
// entry's times.
#include "videoinput/video/assparser.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const AssParser parser;

    double start = 0.0;
    double end = 0.0;
    if (size >= 2) {
        start = data[0] * 0.5;
        end = data[1] * 0.5;
        data += 2;
        size -= 2;
    }
    const QByteArray line(reinterpret_cast<const char *>(data), int(size));

    SubtitleEntry entry;
    if (!parser.parse(line, start, end, &entry))
        return 0;
    if (!(entry.end > entry.start))
        std::abort();
    if (entry.text.contains(QLatin1Char('{')))
        std::abort();
    const QString whole = QString::fromUtf8(line);
    const int textStart = AssParser::textFieldStart(whole);
    if (textStart < 0) {
        if (!entry.text.isEmpty())
            std::abort();
        return 0;
    }
    if (entry.text.size() > whole.size() - textStart)
        std::abort();
    // More text, with times and commas in it, leaves the times alone.
    SubtitleEntry longer;
    if (!parser.parse(line + ",0:00:01.00,9:59:59.99 more", start, end, &longer)
        || longer.start != entry.start || longer.end != entry.end)
        std::abort();
    return 0;
}
