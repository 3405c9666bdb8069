#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QVector>

class Description;

// The document forms of a parameter set, walking the field table
// (DescriptionFields):
//   JSON  one object with a member per field, floats widened to doubles; the
//         form of parameter files, of the clipboard text and of the body of a
//         TSR-ID request;
//   XML   read only: the child elements of the first "params" element, text
//         converted in the C locale.
// Members and elements that name no field are ignored; absent ones, and ones
// whose value does not convert, leave their field unchanged.
//
// These are the bare walks; Description decides what follows (eye
// rectangles, picture reload, storing). Pure functions of their arguments;
// they run on the thread that owns the set (the GUI thread).
class DescriptionDocument {
public:
    // The JSON member and XML child element that name the media a set
    // belongs to. Not a field of the set: written by Description::toJson and
    // read by the parameter-file reader only.
    static constexpr const char *kMediaKey = "url";

    // Every JSON field of `d` (no kMediaKey: the caller adds the media).
    static QJsonObject toJson(const Description &d);
    // Applies the members of `object` it knows, of the right JSON type:
    // numbers for floats, integral numbers for ints, booleans for bools.
    static void readJson(Description &d, const QJsonObject &object);
    // Applies the first "params" element of an XML document. False, `d`
    // unchanged, when the data is no XML or has no "params" element; the
    // reason is logged as "invalid xml" / "no params".
    static bool readXml(Description &d, const QByteArray &data);

    // A child element of a "params" element: its name as written (a prefix
    // stays part of it) and all the text inside it, nested elements' too.
    struct XmlChild {
        QString name;
        QString text;
    };
    // Elements nest at most this deep. The reader does not recurse, so a
    // deeper document could not overflow the stack; the bound keeps its tag
    // stack small. A parameter file needs three levels.
    static constexpr int kMaxXmlDepth = 256;
    // The child elements of the first "params" element of `data`, in document
    // order. False, with "invalid xml" or "no params" logged, when the data is
    // not well-formed XML (or nests deeper than kMaxXmlDepth) or has no
    // "params" element. Names are compared as written (no namespaces). Entity
    // references resolve only to what the document itself declares (at most
    // a few kilobytes, else "invalid xml"); nothing outside the data is
    // read. Shared with the parameter-file reader so that both say the same.
    static bool readParams(const QByteArray &data, QVector<XmlChild> &children);
};
