/*
 * Checks that each stored field of a parameter set keeps its value through the settings store, the
 * JSON and XML documents, and copy construction and assignment. valueOf and setValueOf read and
 * write any key as a double, sending the six scalar keys to their own accessors and every other
 * key to the parameter map. snapshot gathers every key into one map, so compareSnapshots can
 * compare whole sets and name each field that differs. init empties the shared store before each
 * test, so whatever the file holds was written by that test.
 */
#include "base/appsettings.h"
#include "params/description.h"
#include "params/descriptionfields.h"
#include "tests/params/testdescriptionowner.h"
#include "tests/support/testsupport.h"

#include <QJsonObject>
#include <QtMath>

// Every stored field of a parameter set, one at a time, through every form:
// the settings store, the JSON document, the XML document and copies. The
// fields are read and written here through Description's own getters and
// setters, not through the field table, so a row that names the wrong field
// or the wrong form shows.

namespace {

// Nested group used by the settings round trip; in the store's file its levels appear joined by
// backslashes, as the expected line in everyFieldSurvivesEveryForm shows.
const QString kGroup = QStringLiteral("sessions/1/layers/2/desc");
// The fields kept outside the parameter map; a key added here needs a matching branch in both
// valueOf and setValueOf.
const QStringList kScalarKeys { "type", "delay", "filter", "alphatype", "stereo", "stereosync" };

// Every key: the parameters (in key order), then the scalar fields.
QStringList allKeys()
{
    // A default-constructed set supplies the parameter keys, so this list follows whatever
    // parameters a new Description holds.
    return Description().params().keys() + kScalarKeys;
}

double valueOf(const Description &d, const QString &key)
{
    if (key == "type")
        return d.type();
    if (key == "delay")
        return double(d.delay());
    if (key == "filter")
        return double(d.filter());
    if (key == "alphatype")
        return d.alphaType();
    if (key == "stereo")
        return d.stereo();
    if (key == "stereosync")
        return d.stereoSync() ? 1.0 : 0.0;
    // An unknown key gives NaN, which never compares equal, so a misnamed key fails
    // compareSnapshots instead of passing as zero.
    const Parameter *p = d.parameter(key);
    return p ? double(p->value) : qQNaN();
}

// The double is truncated to int for type, alphatype and stereo, and any nonzero value turns
// stereosync on.
void setValueOf(Description &d, const QString &key, double v)
{
    if (key == "type")
        d.setType(int(v));
    else if (key == "delay")
        d.setDelay(float(v));
    else if (key == "filter")
        d.setFilter(float(v));
    else if (key == "alphatype")
        d.setAlphaType(int(v));
    else if (key == "stereo")
        d.setStereo(int(v));
    else if (key == "stereosync")
        d.setStereoSync(v != 0.0);
    else
        d.setParam(key, float(v));
}

QMap<QString, double> snapshot(const Description &d)
{
    QMap<QString, double> m;
    for (const QString &key : allKeys())
        m.insert(key, valueOf(d, key));
    return m;
}

// The map is taken by value, so the caller's baseline stays as it was while one key is replaced or
// added.
QMap<QString, double> with(QMap<QString, double> m, const QString &key, double v)
{
    m.insert(key, v);
    return m;
}

// Names every field that differs, then compares the whole maps.
void compareSnapshots(const QMap<QString, double> &actual, const QMap<QString, double> &expected)
{
    // QVERIFY2 returns only from this helper, so callers check QTest::currentTestFailed
    // afterwards; a key missing from actual reads as 0 here, and the final key comparison catches
    // it.
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        QVERIFY2(actual.value(it.key()) == it.value(),
            qPrintable(
                QString("%1: %2, expected %3").arg(it.key()).arg(actual.value(it.key())).arg(it.value())));
    QCOMPARE(actual.keys(), expected.keys());
}

// Reads the file itself, so checks see what was written out; an unreadable file gives an empty
// array.
QByteArray storeText()
{
    QFile file(appSettings().fileName());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestDescriptionForms : public QObject {
    Q_OBJECT
private slots:
    void init();
    void tableListsEveryFieldOnce();
    void fieldRows_data();
    void fieldRows();
    void everyFieldSurvivesEveryForm_data();
    void everyFieldSurvivesEveryForm();
};

void TestDescriptionForms::init()
{
    // Cleared and synced so that the file starts empty for each test.
    appSettings().clear();
    appSettings().sync();
}

void TestDescriptionForms::tableListsEveryFieldOnce()
{
    QStringList keys;
    for (const DescriptionFields::Field &field : DescriptionFields::all())
        keys << field.name();
    // The six scalar keys plus every parameter; adding a field to either side changes this count.
    QCOMPARE(keys.size(), 30);
    // Both lists are sorted because the table's order need not match allKeys; a name listed twice
    // in the table still shows after sorting.
    keys.sort();
    QStringList expected = allKeys();
    expected.sort();
    QCOMPARE(keys, expected);
}

void TestDescriptionForms::fieldRows_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("forms");

    using F = DescriptionFields;
    const int all = F::Settings | F::Json | F::Xml;
    for (const QString &key : Description().params().keys())
        QTest::newRow(qPrintable(key)) << key << int(F::Kind::Float) << all;
    QTest::newRow("type") << "type" << int(F::Kind::Int) << all;
    QTest::newRow("delay") << "delay" << int(F::Kind::Float) << all;
    // filter is the one field kept only in the settings store, so the JSON and XML lookups must
    // find nothing for it.
    QTest::newRow("filter") << "filter" << int(F::Kind::Float) << int(F::Settings);
    QTest::newRow("alphatype") << "alphatype" << int(F::Kind::Int) << all;
    QTest::newRow("stereo") << "stereo" << int(F::Kind::Int) << all;
    QTest::newRow("stereosync") << "stereosync" << int(F::Kind::Bool) << all;
}

void TestDescriptionForms::fieldRows()
{
    QFETCH(QString, key);
    QFETCH(int, kind);
    QFETCH(int, forms);
    using F = DescriptionFields;
    for (const F::Form form : { F::Settings, F::Json, F::Xml }) {
        const F::Field *field = F::find(key, form);
        QCOMPARE(field != nullptr, (forms & form) != 0);
        if (!field)
            continue;
        QCOMPARE(field->name(), key);
        QCOMPARE(int(field->kind), kind);
        QCOMPARE(field->forms, forms);
        // The table's default is what a new set holds.
        QCOMPARE(field->defaultValue, valueOf(Description(), key));
        QCOMPARE(field->isParameter(), Description().params().contains(key));
    }
    // Lookup is case-sensitive: the upper-cased key finds no field.
    QVERIFY(!F::find(key.toUpper(), F::Settings));
}

void TestDescriptionForms::everyFieldSurvivesEveryForm_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<double>("value"); // differs from the default
    QTest::addColumn<QString>("text"); // in the settings store and in XML
    QTest::addColumn<bool>("inFiles"); // carried by JSON and XML

    // 0.375 is 3/8, exact in binary, so float storage and its text form give back the same double.
    for (const QString &key : Description().params().keys())
        QTest::newRow(qPrintable(key)) << key << 0.375 << "0.375" << true;
    QTest::newRow("type") << "type" << 3.0 << "3" << true;
    QTest::newRow("delay") << "delay" << 0.375 << "0.375" << true;
    QTest::newRow("filter") << "filter" << 0.375 << "0.375" << false;
    QTest::newRow("alphatype") << "alphatype" << 1.0 << "1" << true;
    QTest::newRow("stereo") << "stereo" << 3.0 << "3" << true;
    // The test requires this to differ from the default, so stereosync's default must be true.
    QTest::newRow("stereosync") << "stereosync" << 0.0 << "false" << true;
}

void TestDescriptionForms::everyFieldSurvivesEveryForm()
{
    QFETCH(QString, key);
    QFETCH(double, value);
    QFETCH(QString, text);
    QFETCH(bool, inFiles);
    const QMap<QString, double> defaults = snapshot(Description());
    // A value equal to its default would pass every round trip below even if the field were never
    // written.
    QVERIFY(defaults.value(key) != value);

    // Settings: the key and its number format in the store, then loaded back.
    TestDescriptionOwner nothingStored;
    nothingStored.description()->setSettingsGroup(kGroup);
    nothingStored.description()->loadFromSettings();
    // Loading from an empty group gives this stage's baseline, which need not match a new set's
    // values; the reader must equal it except for the one key.
    const QMap<QString, double> loadedDefaults = snapshot(*nothingStored.description());
    TestDescriptionOwner writer;
    writer.description()->setSettingsGroup(kGroup);
    setValueOf(*writer.description(), key, value);
    writer.description()->saveToSettings(true);
    // For example delay gives the line desc\delay=0.375 and stereosync gives
    // desc\stereosync=false.
    const QByteArray line = QString("desc\\%1=%2\n").arg(key, text).toUtf8();
    QVERIFY2(storeText().contains(line), storeText().constData());
    TestDescriptionOwner reader;
    reader.description()->setSettingsGroup(kGroup);
    reader.description()->loadFromSettings();
    compareSnapshots(snapshot(*reader.description()), with(loadedDefaults, key, value));
    // Each stage stops on failure, since compareSnapshots cannot end the test itself.
    if (QTest::currentTestFailed())
        return;

    // JSON: floats and ints as numbers, bools as booleans.
    Description source;
    setValueOf(source, key, value);
    compareSnapshots(snapshot(source), with(defaults, key, value));
    if (QTest::currentTestFailed())
        return;
    const QJsonObject json = source.toJson(QUrl());
    // Every key but filter is written to the JSON object.
    QCOMPARE(json.contains(key), inFiles);
    if (inFiles) {
        const QJsonValue member = json.value(key);
        QVERIFY(key == "stereosync" ? member.isBool() : member.isDouble());
        QCOMPARE(key == "stereosync" ? (member.toBool() ? 1.0 : 0.0) : member.toDouble(), value);
    }
    Description fromJson;
    fromJson.fromJson(json);
    compareSnapshots(snapshot(fromJson), inFiles ? with(defaults, key, value) : defaults);
    if (QTest::currentTestFailed())
        return;

    // XML: the element's text (a bool is an integer there).
    const QString xmlText = key == "stereosync" ? QString::number(int(value)) : text;
    Description emptyXml;
    // An XML document without fields gives the baseline for this stage; with filter it is also the
    // expected result, since XML ignores that key.
    QVERIFY(emptyXml.loadFromXml("<params/>"));
    Description fromXml;
    QVERIFY(fromXml.loadFromXml(QString("<params><%1>%2</%1></params>").arg(key, xmlText).toUtf8()));
    const QMap<QString, double> xmlDefaults = snapshot(emptyXml);
    compareSnapshots(snapshot(fromXml), inFiles ? with(xmlDefaults, key, value) : xmlDefaults);
    if (QTest::currentTestFailed())
        return;

    // Copies, constructed and assigned.
    const Description copied(source);
    Description assigned;
    assigned = source;
    // Both the copy constructor and assignment must reproduce the source, which differs from a new
    // set in one field.
    compareSnapshots(snapshot(copied), snapshot(source));
    if (QTest::currentTestFailed())
        return;
    compareSnapshots(snapshot(assigned), snapshot(source));
}

TESSERINE_TEST_MAIN_CORE(TestDescriptionForms)
#include "tst_descriptionforms.moc"
