#include "params/descriptiondocument.h"

#include "base/logging.h"
#include "params/description.h"
#include "params/descriptionfields.h"

#include <QDomDocument>
#include <QDomNodeList>
#include <QJsonValue>

namespace {

using Fields = DescriptionFields;

QJsonValue jsonValue(const Fields::Field &field, double value)
{
    switch (field.kind) {
    case Fields::Kind::Float: return value; // the float widened, not rounded
    case Fields::Kind::Int: return int(value);
    case Fields::Kind::Bool: return value != 0.0;
    }
    return QJsonValue();
}

// Converts a member of the field's JSON type; false for any other type (and
// for a fractional number in an int field).
bool fromJsonValue(const Fields::Field &field, const QJsonValue &member, double current, double &value)
{
    switch (field.kind) {
    case Fields::Kind::Float:
        if (!member.isDouble())
            return false;
        value = member.toDouble();
        return true;
    case Fields::Kind::Int: value = member.toInt(int(current)); return true;
    case Fields::Kind::Bool:
        if (!member.isBool())
            return false;
        value = member.toBool() ? 1.0 : 0.0;
        return true;
    }
    return false;
}

// Converts an element's text in the C locale (QString's conversions ignore
// the user's locale); false when it does not convert.
bool fromXmlText(const Fields::Field &field, const QString &text, double &value)
{
    bool ok = false;
    switch (field.kind) {
    case Fields::Kind::Float: value = double(text.toFloat(&ok)); break;
    case Fields::Kind::Int: value = text.toInt(&ok); break;
    case Fields::Kind::Bool: value = text.toInt(&ok) != 0 ? 1.0 : 0.0; break;
    }
    return ok;
}

} // namespace

QJsonObject DescriptionDocument::toJson(const Description &d)
{
    QJsonObject o;
    for (const Fields::Field &field : Fields::all()) {
        if (field.isIn(Fields::Json))
            o.insert(field.name(), jsonValue(field, field.get(d, field)));
    }
    return o;
}

void DescriptionDocument::readJson(Description &d, const QJsonObject &object)
{
    for (const Fields::Field &field : Fields::all()) {
        if (!field.isIn(Fields::Json))
            continue;
        const auto member = object.constFind(field.name());
        double value = 0.0;
        if (member != object.constEnd() && fromJsonValue(field, *member, field.get(d, field), value))
            field.set(d, field, value);
    }
}

bool DescriptionDocument::readXml(Description &d, const QByteArray &data)
{
    QDomDocument doc;
    const QDomElement params = firstParamsElement(data, doc);
    if (params.isNull())
        return false;
    for (QDomElement e = params.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        const Fields::Field *field = Fields::find(e.tagName(), Fields::Xml);
        double value = 0.0;
        if (field && fromXmlText(*field, e.text(), value))
            field->set(d, *field, value);
    }
    return true;
}

QDomElement DescriptionDocument::firstParamsElement(const QByteArray &data, QDomDocument &doc)
{
    if (!doc.setContent(data)) {
        qCWarning(lcParams, "invalid xml");
        return QDomElement();
    }
    const QDomNodeList found = doc.elementsByTagName(QStringLiteral("params"));
    if (found.isEmpty()) {
        qCWarning(lcParams, "no params");
        return QDomElement();
    }
    return found.at(0).toElement();
}
