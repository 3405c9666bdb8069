// Feeds arbitrary bytes to the subtitle event parser as one event line, with
// packet times taken from the first bytes. Checks what must hold for any line:
// an accepted entry ends after it starts, its text is a tail of the line with
// "\N" turned into line breaks, and the text holds no "}".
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
    if (entry.text.contains(QLatin1Char('}')))
        std::abort();
    QString whole = QString::fromUtf8(line);
    whole.replace(QLatin1String("\\N"), QLatin1String("\n"));
    if (!whole.endsWith(entry.text))
        std::abort();
    return 0;
}
