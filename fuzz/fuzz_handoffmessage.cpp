// Feeds arbitrary bytes to the hand-off decoder, as any local process of the
// same user may send them. A message that decodes to a text must survive the
// round trip through the sender's encoding.
#include "app/handoffmessage.h"

#include <QByteArray>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > static_cast<size_t>(HandoffMessage::kMaxBytes))
        return 0;
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<int>(size));
    const HandoffMessage::Decoded decoded = HandoffMessage::decode(bytes);
    if (decoded.status == HandoffMessage::Status::Open) {
        const HandoffMessage::Decoded again = HandoffMessage::decode(HandoffMessage::encode(decoded.text));
        if (again.status != HandoffMessage::Status::Open || again.text != decoded.text)
            std::abort();
    }
    return 0;
}
