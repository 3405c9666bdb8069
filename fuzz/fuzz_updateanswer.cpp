// Feeds arbitrary bytes to the update service's answer parser and checks
// what it promises: a page to open is offered only as an http or https URL
// with a host, and only from an answer that was a JSON object.
#include "online/updatecheck.h"

#include <QByteArray>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size));
    const UpdateCheck::Answer answer = UpdateCheck::parse(bytes);
    if (!answer.updateUrl.isEmpty()) {
        const QString scheme = answer.updateUrl.scheme();
        if (!answer.valid || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
            || answer.updateUrl.host().isEmpty())
            std::abort();
    }
    if (!answer.valid && (answer.newer || !answer.newest.isEmpty()))
        std::abort();
    return 0;
}
