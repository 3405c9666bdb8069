/*
 * Builds the one-object JSON message for an open request and judges received bytes against it, so
 * the server can tell a message still arriving from a finished one that asks for nothing.
 */
#include "app/handoffmessage.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>

QByteArray HandoffMessage::encode(const QString &text)
{
    QJsonObject object;
    object.insert(QLatin1String(kMember), text);
    return QJsonDocument(object).toJson();
}

HandoffMessage::Decoded HandoffMessage::decode(const QByteArray &bytes)
{
    Decoded result;
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        return result;
    // From here the document is complete, so each early return below yields Ignored rather than
    // Incomplete.
    result.status = Status::Ignored;
    if (!document.isObject())
        return result;
    const QJsonValue value = document.object().value(QLatin1String(kMember));
    if (!value.isString())
        return result;
    result.status = Status::Open;
    result.text = value.toString();
    return result;
}
