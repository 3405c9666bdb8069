// Feeds arbitrary bytes, as a board on the serial line may send them, to the
// camera gimbal link's frame reader, in pieces whose size the first byte
// chooses and for a payload length the second byte chooses. Checks what the
// link relies on: every frame taken has the asked length and comes back
// unchanged through the encoder, the bytes kept never grow past what has
// arrived, and what is kept after a miss can only still become a frame.
#include "control/gimbalframe.h"

#include <QByteArray>
#include <algorithm>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const int step = 1 + data[0] % 31;
    const int length = data[1] % (GimbalFrame::kMaxPayload + 1);
    const char header = char(0x80 | length);
    const QByteArray stream(reinterpret_cast<const char *>(data + 2), int(size - 2));

    QByteArray pending;
    for (int fed = 0; fed < stream.size();) {
        const int n = std::min(step, int(stream.size()) - fed);
        pending += stream.mid(fed, n);
        fed += n;
        for (;;) {
            const int before = pending.size();
            const std::optional<QByteArray> payload = GimbalFrame::take(pending, length);
            if (!payload) {
                if (pending.size() > before)
                    std::abort();
                // Too little to look at, or the start of a frame still coming.
                const bool waiting = pending.size() < 2
                    || (pending.at(0) == header && pending.size() - 1 < GimbalFrame::dataBytes(length));
                if (!waiting)
                    std::abort();
                break;
            }
            if (payload->size() != length || pending.size() > before - 1 - GimbalFrame::dataBytes(length))
                std::abort();
            QByteArray again = GimbalFrame::encode(*payload) + QByteArray(1, '\0');
            const std::optional<QByteArray> back = GimbalFrame::take(again, length);
            if (!back || *back != *payload)
                std::abort();
        }
    }
    return 0;
}
