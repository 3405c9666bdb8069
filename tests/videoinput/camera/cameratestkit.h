#pragma once
// Fixtures of the camera input tests: a real MJPEG peer (the ffmpeg tool
// serving one colour over HTTP, as a network camera would) and reading the
// message pictures the input showed.
#include "tests/support/framereceiver.h"
#include "tests/support/mjpegpeer.h"
#include "tests/support/referencemessage.h"
#include "tests/support/testsupport.h"

namespace CameraTestKit {

const QSize kStreamSize = MjpegPeer::kSize;
using MjpegPeer::end;
using MjpegPeer::serveColour;

inline QString streamUrl(quint16 port)
{
    return MjpegPeer::url(port);
}

// Pictures from index `from` on that are of the stream's size and show
// `colour`, opaque, in the middle and in the last pixel.
inline int framesOf(const FrameReceiver &rx, int from, QColor colour)
{
    int n = 0;
    for (int i = from; i < rx.frameCount(); ++i) {
        const ReceivedFrame f = rx.frame(i);
        const QRgb middle = f.copy.pixel(f.w / 2, f.h / 2);
        const QRgb last = f.copy.pixel(f.w - 1, f.h - 1);
        if (QSize(f.w, f.h) == kStreamSize && qAlpha(middle) == 255 && qAlpha(last) == 255
            && TestSupport::colourNear(QColor(middle), colour, 12)
            && TestSupport::colourNear(QColor(last), colour, 12))
            ++n;
    }
    return n;
}

// How many message pictures from index `from` on show `text` in red.
inline int errorsShown(const FrameReceiver &rx, const QString &text, int from = 0)
{
    const QImage reference = referenceMessage(text, true, 0);
    int n = 0;
    for (int i = from; i < rx.messageCount(); ++i)
        if (rx.message(i).copy == reference)
            ++n;
    return n;
}

} // namespace CameraTestKit
