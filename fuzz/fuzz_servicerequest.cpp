// Feeds arbitrary request bodies to the sharing service, as anyone on the
// network may send them, with a real store (SQLite in memory). Every answer
// must be JSON with one of the statuses the service documents, and a
// request must never store more than one set.
#include "service/servicerequest.h"
#include "service/setstore.h"

#include <QByteArray>
#include <QJsonDocument>
#include <cstdint>
#include <cstdlib>

namespace {

SetStore &store()
{
    // Kept to the end of the process: a static store would close its
    // connections after Qt SQL's own statics are gone.
    static SetStore *s = new SetStore(QStringLiteral(":memory:"));
    static const bool opened = s->open();
    if (!opened)
        std::abort();
    return *s;
}

bool knownStatus(int status)
{
    return status == 200 || status == 400 || status == 404 || status == 413;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body
        = QByteArray::fromRawData(reinterpret_cast<const char *>(data), static_cast<int>(size));
    const qint64 before = store().count();
    const ServiceRequest::Answer answer = ServiceRequest::tsrid(store(), body);
    const qint64 after = store().count();
    if (!knownStatus(answer.status) || QJsonDocument::fromJson(answer.body).isNull() || after < before
        || after > before + 1)
        std::abort();
    const ServiceRequest::Answer update
        = ServiceRequest::update(ServiceRequest::UpdateInfo { "3.14", "https://x/" }, body);
    if (!knownStatus(update.status) || QJsonDocument::fromJson(update.body).isNull())
        std::abort();
    return 0;
}
