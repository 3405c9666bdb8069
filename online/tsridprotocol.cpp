/*
 * Builds the JSON request bodies of the TSR-ID service and reads its answers. Every answer goes
 * through QJsonDocument::fromJson, so malformed text gives an empty object or a non-array and thus
 * empty results. dataOf gives fetch and list answers the same fallback from "tsrdata" to "tsrxml".
 */
#include "online/tsridprotocol.h"

#include "base/asciiid.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace {

QString dataOf(const QJsonObject &object)
{
    const QString data = object.value(QStringLiteral("tsrdata")).toString();
    // An empty "tsrdata" counts as missing, so an answer with "tsrdata" empty still yields its
    // "tsrxml" document.
    return data.isEmpty() ? object.value(QStringLiteral("tsrxml")).toString() : data;
}

} // namespace

QString TsridProtocol::extractTsrid(const QString &text)
{
    // A text without a letter or digit right after some "/" has no match, and captured() then
    // gives an empty string.
    static const QRegularExpression id(QStringLiteral("(?<=/)[a-zA-Z0-9]+"));
    return id.match(text).captured();
}

bool TsridProtocol::isSafeId(const QString &id)
{
    return AsciiId::isLettersAndDigits(id, kMaxIdLength);
}

QByteArray TsridProtocol::shareRequest(const QByteArray &document)
{
    const QJsonObject request { { QStringLiteral("tsrxml"), QString::fromUtf8(document) } };
    return QJsonDocument(request).toJson(QJsonDocument::Indented);
}

QByteArray TsridProtocol::fetchRequest(const QString &ids)
{
    const QJsonObject request { { QStringLiteral("tsrid"), ids } };
    return QJsonDocument(request).toJson(QJsonDocument::Indented);
}

QString TsridProtocol::parseShare(const QByteArray &answer)
{
    const QJsonObject object = QJsonDocument::fromJson(answer).object();
    // toBool(false) makes a missing or non-boolean "tsridok", such as the string "true", count as
    // failure.
    if (object.value(QStringLiteral("tsridok")).toBool(false) != true)
        return QString();
    // Shown and put on the clipboard: an ID of another form (a page of
    // text, control characters) is no ID.
    const QString id = object.value(QStringLiteral("tsrid")).toString();
    return isSafeId(id) ? id : QString();
}

TsridProtocol::Fetched TsridProtocol::parseFetch(const QByteArray &answer)
{
    const QJsonObject object = QJsonDocument::fromJson(answer).object();
    return { dataOf(object), object.value(QStringLiteral("tsrlist")).toString() };
}

bool TsridProtocol::parseList(const QByteArray &answer, int expected, QStringList *data)
{
    const QJsonDocument document = QJsonDocument::fromJson(answer);
    if (!document.isArray())
        return false;
    const QJsonArray array = document.array();
    // Checked before `data` is touched, so on false the caller's list keeps its contents.
    if (array.size() != expected)
        return false;
    data->clear();
    for (const QJsonValue &element : array)
        data->append(dataOf(element.toObject()));
    return true;
}
