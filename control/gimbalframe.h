#pragma once

#include <QByteArray>
#include <optional>

// The frames of the serial line between the program and the camera gimbal's
// board, in both directions: one header byte, 0x80 OR the payload's length in
// bytes (0 to 127), then the payload as one bit stream, least significant bit
// of byte 0 first, seven bits to a data byte (bits 0 to 6; bit 7 is 0), the
// last data byte padded with zero bits. Only header bytes have bit 7 set, so a
// receiver finds the next frame start after garbage or a cut-off frame.
//
// Pure functions; any thread.
class GimbalFrame {
public:
    static constexpr int kMaxPayload = 127;

    // Data bytes that carry a payload of `payloadBytes` bytes: ceil(8n / 7).
    static int dataBytes(int payloadBytes);

    // The whole frame (header and data bytes) of `payload`. A payload longer
    // than kMaxPayload has no frame: the result is empty.
    static QByteArray encode(const QByteArray &payload);

    // Takes the first whole frame with a payload of `payloadBytes` bytes from
    // the front of `pending` (the bytes received so far, oldest first) and
    // returns its payload; never waits for more bytes.
    //
    // Bytes in front of that frame's header are dropped: data bytes, headers
    // of other lengths, and a frame cut short by the next header (a header
    // inside the data bytes: the sender started over). A frame that has not
    // fully arrived stays in `pending`, header included, for the next call.
    // With fewer than two bytes to look at nothing is read. Returns nothing
    // when no whole frame is there yet; `pending` then holds only what may
    // still become one.
    static std::optional<QByteArray> take(QByteArray &pending, int payloadBytes);
};
