#pragma once

#include <QString>
#include <vector>

class Description;

// The stored fields of a parameter set as one table: one row per field with
// its key, its kind, the forms that carry it, its default and how to read and
// write it. Everything that handles a whole set walks these rows instead of
// naming fields one by one:
//   - the settings store (DescriptionSettings): every field;
//   - the JSON document (DescriptionDocument), which is also the clipboard
//     text and the body of a TSR-ID request: every field but `filter`, a
//     matter of the viewing machine rather than of the media;
//   - the XML document (DescriptionDocument, read only): as JSON;
//   - construction (the defaults) and copies (Description).
// The 24 interactive parameters are rows too; theirs carry the limits, rate,
// change mode, display and keys that make up a Parameter.
//
// The rows are constant and may be read from any thread; the functions that
// take a Description run on the thread that owns the set (the GUI thread).
class DescriptionFields {
public:
    // How a field's value is carried by the forms.
    enum class Kind {
        Float, // settings, JSON: a double (the float widened); XML: text to float
        Int, // settings, JSON: an integer; XML: text to integer
        Bool, // settings, JSON: a boolean; XML: text to integer, non-zero is true
    };
    // The forms that carry a field (bits of Field::forms).
    enum Form {
        Settings = 1,
        Json = 2,
        Xml = 4,
    };

    // The interactive attributes of a parameter row (see Parameter); a
    // scalar field has none (label null).
    struct Control {
        const char *label;
        int groups; // Description::Group bits
        float min;
        float max;
        float rate;
        int changeMode; // Parameter::ChangeMode
        int displayType; // Parameter::Display
        int keyDecrease; // Qt key codes; Qt::Key_unknown for none
        int keyIncrease;
    };

    // One field. Values travel as doubles: a float widens to a double and
    // back without change, and every int and bool fits.
    struct Field {
        const char *key; // settings key, JSON member and XML element name
        Kind kind;
        int forms; // bits of Form
        double defaultValue;
        double (*get)(const Description &d, const Field &field);
        // Stores a value as loading does: the field's own limits apply
        // (delay never negative, filter within [0, 1]), nothing else happens
        // (no picture reload, no eye rectangles); the caller finishes.
        void (*set)(Description &d, const Field &field, double value);
        Control control;

        QString name() const { return QString::fromLatin1(key); }
        bool isParameter() const { return control.label != nullptr; }
        bool isIn(Form form) const { return (forms & form) != 0; }
    };

    // Every row: the parameters, then the scalar fields.
    static const std::vector<Field> &all();
    // The row named `key` among those `form` carries; null when there is none.
    static const Field *find(const QString &key, Form form);

    // Gives `d` the table's parameters and every field its default value.
    static void setDefaults(Description &d);
    // Copies every field's value from `from` to `to`.
    static void copyValues(const Description &from, Description &to);
};
