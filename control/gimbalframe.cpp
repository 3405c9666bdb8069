/*
 * Packs payloads into serial frames and takes them back out of a receive buffer. encode writes a
 * header carrying the length, then spreads the payload's bits seven to a byte so that only the
 * header has bit 7 set. take searches a caller-owned buffer for the header of the expected length
 * and unpacks the bits in the same order. Both size the data part with dataBytes, so a frame from
 * encode is exactly what take consumes.
 */
#include "control/gimbalframe.h"

#include <algorithm>

namespace {

constexpr unsigned char kHeaderBit = 0x80;

} // namespace

int GimbalFrame::dataBytes(int payloadBytes)
{
    // Rounds 8n/7 up by adding 6 before the integer division: 3 payload bytes are 24 bits, and (24
    // + 6) / 7 gives 4 data bytes, the last carrying 4 padding bits.
    return (payloadBytes * 8 + 6) / 7;
}

QByteArray GimbalFrame::encode(const QByteArray &payload)
{
    if (payload.size() > kMaxPayload)
        return QByteArray();
    QByteArray frame;
    frame.reserve(1 + dataBytes(payload.size()));
    frame.append(char(kHeaderBit | payload.size()));
    unsigned out = 0; // the data byte being filled
    int filled = 0; // its bits so far
    for (const char c : payload) {
        const unsigned byte = static_cast<unsigned char>(c);
        int consumed = 0;
        while (consumed < 8) {
            // Copies as many bits as fit both the data byte's 7 and what is left of the payload
            // byte. For the first payload byte that is 7 bits, then its bit 7 alone opens the next
            // data byte, so out never reaches bit 7.
            const int run = std::min(7 - filled, 8 - consumed);
            out |= ((byte >> consumed) & ((1u << run) - 1)) << filled;
            filled += run;
            consumed += run;
            if (filled == 7) {
                frame.append(char(out));
                out = 0;
                filled = 0;
            }
        }
    }
    if (filled > 0)
        frame.append(char(out));
    return frame;
}

std::optional<QByteArray> GimbalFrame::take(QByteArray &pending, int payloadBytes)
{
    if (payloadBytes < 0 || payloadBytes > kMaxPayload)
        return std::nullopt;
    const char header = char(kHeaderBit | payloadBytes);
    const int data = dataBytes(payloadBytes);
    int start = 0; // bytes in front of it are dropped
    for (;;) {
        if (pending.size() - start < 2) {
            pending.remove(0, start);
            return std::nullopt;
        }
        // Headers of other lengths fail this test too and are dropped like data bytes.
        if (pending.at(start) != header) {
            ++start;
            continue;
        }
        if (pending.size() - start - 1 < data) {
            pending.remove(0, start);
            return std::nullopt;
        }
        // A header among the data bytes cuts this frame short: look again
        // from that header.
        int cut = 0;
        for (int i = 1; i <= data && cut == 0; ++i) {
            if (static_cast<unsigned char>(pending.at(start + i)) & kHeaderBit)
                cut = start + i;
        }
        if (cut > 0) {
            // Restarting at the cut, not past it, keeps that header as a candidate for the next
            // frame.
            start = cut;
            continue;
        }

        QByteArray payload(payloadBytes, '\0');
        int outIndex = 0;
        unsigned out = 0;
        int outBits = 0;
        // Stops once payloadBytes bytes are out, so the padding bits of the last data byte are
        // never read.
        for (int i = 1; i <= data && outIndex < payloadBytes; ++i) {
            const unsigned bits = static_cast<unsigned char>(pending.at(start + i));
            for (int b = 0; b < 7 && outIndex < payloadBytes; ++b) {
                out |= ((bits >> b) & 1u) << outBits;
                if (++outBits == 8) {
                    payload[outIndex++] = char(out);
                    out = 0;
                    outBits = 0;
                }
            }
        }
        pending.remove(0, start + 1 + data);
        return payload;
    }
}
