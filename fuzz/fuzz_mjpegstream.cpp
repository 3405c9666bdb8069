// Feeds arbitrary bytes to the reading of a network camera's multipart
// answer, cut into pieces whose sizes the first byte chooses, and checks what
// the worker relies on: every picture lies inside the bytes held and within
// the size limit, the bytes held stay bounded, and a failure stays a failure.
// AddressSanitizer reports any read outside the buffer.
#include "videoinput/network/mjpegstreamparser.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const size_t step = 1 + data[0] % 97;
    const auto *bytes = reinterpret_cast<const char *>(data + 1);
    const size_t total = size - 1;
    size_t fed = 0;
    MjpegStreamParser parser;
    for (;;) {
        const MjpegStreamParser::Event e = parser.next();
        if (e == MjpegStreamParser::Event::Picture) {
            if (parser.pictureSize() < 1 || parser.pictureSize() > MjpegStreamParser::MaxPictureBytes)
                std::abort();
            const char *p = parser.pictureData();
            volatile char sum = 0;
            for (qsizetype i = 0; i < parser.pictureSize(); ++i)
                sum = char(sum + p[i]);
            (void)sum;
        } else if (e == MjpegStreamParser::Event::Failed) {
            if (parser.error().isEmpty() || parser.next() != MjpegStreamParser::Event::Failed)
                std::abort();
            return 0;
        } else if (e == MjpegStreamParser::Event::NeedData) {
            if (fed >= total)
                break;
            const size_t n = std::min(step, total - fed);
            parser.append(bytes + fed, qsizetype(n));
            fed += n;
        }
        if (parser.bufferedBytes()
            > MjpegStreamParser::MaxPictureBytes + MjpegStreamParser::MaxLineBytes + 97)
            std::abort();
    }
    if (parser.stalledError().isEmpty())
        std::abort();
    return 0;
}
