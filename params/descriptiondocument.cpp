/*
 * Converts a parameter set to JSON, and reads it back from JSON or XML, by walking the
 * DescriptionFields rows that the form carries. Each row's get and set move its value as a double.
 * The helpers convert by the row's kind. XML reading first collects the child elements of the
 * first "params" element with readParams, then looks up each child's name with
 * DescriptionFields::find.
 */
#include "params/descriptiondocument.h"

#include "base/logging.h"
#include "params/description.h"
#include "params/descriptionfields.h"

#include <QJsonValue>
#include <QXmlStreamReader>

namespace {

using Fields = DescriptionFields;

QJsonValue jsonValue(const Fields::Field &field, double value)
{
    switch (field.kind) {
    case Fields::Kind::Float: return value; // the float widened, not rounded
    // Int fields read back from get as whole numbers, so the truncation is exact.
    case Fields::Kind::Int: return int(value);
    case Fields::Kind::Bool: return value != 0.0;
    }
    // Reached only for a kind outside the three cases; the member is then written as JSON null.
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
    // Only integer text converts: "1" or "5" gives true, but "true" fails, and the field keeps its
    // value.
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
        // A missing member, or one that fails conversion, leaves the field as it was.
        if (member != object.constEnd() && fromJsonValue(field, *member, field.get(d, field), value))
            field.set(d, field, value);
    }
}

bool DescriptionDocument::readXml(Description &d, const QByteArray &data)
{
    QVector<XmlChild> children;
    if (!readParams(data, children))
        return false;
    for (const XmlChild &child : children) {
        // The lookup is limited to Xml rows, so a "filter" element names no field and is skipped.
        const Fields::Field *field = Fields::find(child.name, Fields::Xml);
        double value = 0.0;
        if (field && fromXmlText(*field, child.text, value))
            field->set(d, *field, value);
    }
    return true;
}

bool DescriptionDocument::readParams(const QByteArray &data, QVector<XmlChild> &children)
{
    children.clear();
    QXmlStreamReader xml(data);
    // With namespaces off, qualifiedName keeps any prefix, so "p:params" does not match "params".
    xml.setNamespaceProcessing(false);
    const QLatin1String paramsName("params");
    int depth = 0;
    int paramsDepth = 0; // depth of the first "params" element; 0: none yet
    bool inParams = false;
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement:
            // raiseError makes atEnd() true, which ends the loop and leads to the "invalid xml"
            // branch.
            if (++depth > kMaxXmlDepth) {
                xml.raiseError(QStringLiteral("nested too deep"));
            } else if (paramsDepth == 0 && xml.qualifiedName() == paramsName) {
                paramsDepth = depth;
                inParams = true;
            } else if (inParams && depth == paramsDepth + 1) {
                children.append({ xml.qualifiedName().toString(), QString() });
            }
            break;
        case QXmlStreamReader::EndElement:
            if (inParams && depth == paramsDepth)
                inParams = false;
            --depth;
            break;
        case QXmlStreamReader::Characters:
            // Text directly inside "params" belongs to no child; white space
            // alone between tags is layout, not text.
            if (xml.isWhitespace() && !xml.isCDATA())
                break;
            // depth is the enclosing element's depth, so text sitting directly in "params",
            // including after a child closes, is dropped.
            if (inParams && depth > paramsDepth && !children.isEmpty())
                children.last().text += xml.text();
            break;
        default: break;
        }
    }
    if (xml.hasError()) {
        qCWarning(lcParams, "invalid xml");
        qCDebug(lcParams, "xml error at line %lld: %s", static_cast<long long>(xml.lineNumber()),
            qPrintable(xml.errorString()));
        // On error, the children read so far are discarded so the caller never applies half a
        // document.
        children.clear();
        return false;
    }
    if (paramsDepth == 0) {
        qCWarning(lcParams, "no params");
        return false;
    }
    return true;
}
