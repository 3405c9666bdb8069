/*
 * Turns a request body into a status code and a compact JSON answer, with no HTTP involved.
 * tsrid() parses the object and dispatches to share(), fetchOne() or fetchList() by which key it
 * holds, and each of these calls the SetStore and maps its Status to an HTTP code. update()
 * compares the client's version with the announced one through compareVersions().
 */
#include "service/servicerequest.h"

#include "service/idgenerator.h"
#include "service/servicelogging.h"
#include "service/setstore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

namespace {

using Answer = ServiceRequest::Answer;

Answer json(int status, const QJsonObject &object)
{
    return { status, QJsonDocument(object).toJson(QJsonDocument::Compact) };
}

Answer error(int status, const QString &text)
{
    return json(status, { { QStringLiteral("error"), text } });
}

// Share refusals carry tsridok false beside the error, unlike plain error answers.
Answer shareRefused(int status, const QString &text)
{
    return json(status, { { QStringLiteral("tsridok"), false }, { QStringLiteral("error"), text } });
}

Answer share(SetStore &store, const QString &document)
{
    // Only what the program shares is stored: a parameter document, which
    // is a JSON object.
    QJsonParseError parseError;
    const QJsonDocument parsed = QJsonDocument::fromJson(document.toUtf8(), &parseError);
    // The shared text must itself parse as a JSON object; a string, an array or broken text is
    // refused before the store sees it.
    if (parseError.error != QJsonParseError::NoError || !parsed.isObject())
        return shareRefused(400, QStringLiteral("tsrxml is no JSON object"));
    QString id;
    switch (store.share(document, &id)) {
    case SetStore::Status::Ok:
        qCDebug(lcService).noquote() << "stored" << id << document.size() << "characters";
        return json(200, { { QStringLiteral("tsridok"), true }, { QStringLiteral("tsrid"), id } });
    case SetStore::Status::TooLarge:
        return shareRefused(
            413, QStringLiteral("a set may have at most %1 bytes").arg(SetStore::kMaxSetBytes));
    case SetStore::Status::Invalid: return shareRefused(400, QStringLiteral("empty set"));
    // Failed, and any status not listed above, reaches the client as a storage failure.
    default: return shareRefused(503, QStringLiteral("storage failed"));
    }
}

Answer fetchOne(SetStore &store, const QString &id)
{
    SetStore::Entry entry;
    switch (store.fetch(id, &entry)) {
    case SetStore::Status::Ok: {
        QJsonObject object { { QStringLiteral("tsrdata"), entry.data } };
        if (!entry.list.isEmpty())
            object.insert(QStringLiteral("tsrlist"), entry.list);
        return json(200, object);
    }
    case SetStore::Status::Failed: return error(503, QStringLiteral("storage failed"));
    // NotFound, and any status other than Ok or Failed, answers 404 with empty data.
    default: return json(404, { { QStringLiteral("tsrdata"), QString() } });
    }
}

Answer fetchList(SetStore &store, const QStringList &ids)
{
    if (ids.size() > SetStore::kMaxListIds)
        return error(400, QStringLiteral("at most %1 IDs at once").arg(SetStore::kMaxListIds));
    QJsonArray array;
    // IDs are not trimmed here, unlike a single ID, so a space after a comma stays part of the
    // next ID.
    for (const QString &id : ids) {
        SetStore::Entry entry;
        const SetStore::Status status = store.fetch(id, &entry);
        // One failed lookup fails the whole list, while an unknown ID only blanks its own entry.
        if (status == SetStore::Status::Failed)
            return error(503, QStringLiteral("storage failed"));
        // A list inside a list is not followed: its data is no set.
        const bool set = status == SetStore::Status::Ok && entry.list.isEmpty();
        array.append(QJsonObject { { QStringLiteral("tsrdata"), set ? entry.data : QString() } });
    }
    return { 200, QJsonDocument(array).toJson(QJsonDocument::Compact) };
}

} // namespace

Answer ServiceRequest::tsrid(SetStore &store, const QByteArray &body)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return error(400, QStringLiteral("the request is no JSON object"));
    const QJsonObject request = document.object();
    const QJsonValue shared = request.value(QStringLiteral("tsrxml"));
    // A tsrxml string wins over tsrid when both are present; a tsrxml that is not a string is
    // ignored and tsrid is tried.
    if (shared.isString())
        return share(store, shared.toString());
    const QJsonValue id = request.value(QStringLiteral("tsrid"));
    if (!id.isString())
        return error(400, QStringLiteral("neither tsrxml nor tsrid given"));
    const QString text = id.toString();
    // Any comma makes a list request, even "A,", which splits into "A" and an empty ID.
    if (text.contains(QLatin1Char(',')))
        return fetchList(store, text.split(QLatin1Char(',')));
    return fetchOne(store, text.trimmed());
}

Answer ServiceRequest::update(const UpdateInfo &info, const QByteArray &body)
{
    // Parse errors are not inspected: a broken body gives a null document, which is no object.
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject())
        return error(400, QStringLiteral("the request is no JSON object"));
    // A missing or non-string version reads as empty, which compares as 0, so any announced
    // version with a non-zero part counts as newer.
    const QString version = document.object().value(QStringLiteral("version")).toString();
    // Example: newest "2.1" against "2.0.5" compares 1 with 0 in the second part, so newer is true
    // and the update URL is sent.
    const bool newer = !info.newest.isEmpty() && compareVersions(info.newest, version) > 0;
    return json(200,
        { { QStringLiteral("newer"), newer }, { QStringLiteral("newest"), info.newest },
            { QStringLiteral("updateurl"), newer ? info.updateUrl : QString() } });
}

int ServiceRequest::compareVersions(const QString &a, const QString &b)
{
    const QStringList pa = a.split(QLatin1Char('.'));
    const QStringList pb = b.split(QLatin1Char('.'));
    // Parts compare as numbers, not text: "1.10" is higher than "1.9" at i = 1, since 10 > 9.
    for (int i = 0; i < qMax(pa.size(), pb.size()); ++i) {
        const qlonglong x = i < pa.size() ? pa[i].toLongLong() : 0;
        const qlonglong y = i < pb.size() ? pb[i].toLongLong() : 0;
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}
