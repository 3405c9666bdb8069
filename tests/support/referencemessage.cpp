/*
 * Draws the reference message picture by letting a throw-away VideoInput subclass call the base
 * showMessage() and copying the picture that call emits.
 */
#include "tests/support/referencemessage.h"

#include "videoinput/videoinput.h"

namespace {

// An input that only draws messages, through the base class's routine.
class MessageProbe : public VideoInput {
public:
    void start() override { }
    QImage render(const QString &text, bool isError, int index)
    {
        layerIndex = index;
        QImage result;
        // DirectConnection runs the lambda inside showMessage() on this thread, so result is
        // filled before disconnect.
        auto c = connect(
            this, &VideoInput::videoInputMsgImgAvailable, this,
            [&](VideoInput *, int w, int h, const quint32 *pixels, bool *) {
                // copy() gives the image its own pixels, since an image made from a pointer only
                // wraps the emitted buffer.
                result = QImage(reinterpret_cast<const uchar *>(pixels), w, h, 4 * w, QImage::Format_ARGB32)
                             .copy();
            },
            Qt::DirectConnection);
        showMessage(text, isError);
        disconnect(c);
        return result;
    }
};

} // namespace

QImage referenceMessage(const QString &text, bool isError, int layerIndex)
{
    MessageProbe probe;
    return probe.render(text, isError, layerIndex);
}
