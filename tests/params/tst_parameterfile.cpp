/*
 * Tests how a Description is written and read as JSON and XML, and how readParameterFile detects a
 * file's form, finds its media path and applies the set. snapshot flattens a set into a map,
 * expect overlays a row's changes on an earlier snapshot, and compareMaps checks them key by key.
 * MessageCapture records logged lines so rows can compare the exact warning text. storeText reads
 * the settings file to show what a load stored. init clears the application settings before every
 * slot so stored values never carry over between tests.
 */
#include "base/appsettings.h"
#include "params/description.h"
#include "params/parameterfile.h"
#include "tests/params/testdescriptionowner.h"
#include "tests/support/testsupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

namespace {

// An input whose stored sets fall back to the defaults of a fisheye camera.
void useFisheyeDefaults(TestDescriptionOwner &owner)
{
    // Gives the input's default set an Equid type and hequir 1.1; later checks expect a JSON apply
    // to fall back to these values.
    owner.defaults.setType(Description::Equid);
    owner.defaults.setParam("hequir", 1.1f);
}

// Collects what is logged while it lives, one "category: text" line per
// message: what the default message handler writes to standard error.
class MessageCapture {
public:
    // s_current is set before the handler is installed so collect always has a target; the earlier
    // handler is kept for restoring.
    MessageCapture()
    {
        s_current = this;
        m_previous = qInstallMessageHandler(collect);
    }
    // Captures cannot nest: a second one would take over s_current, and the first one's destructor
    // would then clear it while the second is still live.
    ~MessageCapture()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    MessageCapture(const MessageCapture &) = delete;
    MessageCapture &operator=(const MessageCapture &) = delete;

    QByteArray text() const { return m_text; }

private:
    // Every message type is collected alike. A message with no category is labelled "default", and
    // the line is appended as UTF-8 so it compares with the byte-array constants.
    static void collect(QtMsgType, const QMessageLogContext &context, const QString &message)
    {
        const QString category = QString::fromLatin1(context.category ? context.category : "default");
        s_current->m_text += (category + QStringLiteral(": ") + message + QLatin1Char('\n')).toUtf8();
    }

    static MessageCapture *s_current;
    QtMessageHandler m_previous = nullptr;
    QByteArray m_text;
};

MessageCapture *MessageCapture::s_current = nullptr;

// The parse failures as standard error shows them.
const QByteArray kInvalidXml("tesserine.params: invalid xml\n");
const QByteArray kNoParams("tesserine.params: no params\n");

// Every value of a set, parameters by key and scalar fields with a leading "@".
QVariantMap snapshot(const Description &d)
{
    QVariantMap m;
    for (auto it = d.params().cbegin(); it != d.params().cend(); ++it)
        m.insert(it.key(), double(it->value));
    m.insert("@type", d.type());
    m.insert("@delay", double(d.delay()));
    m.insert("@filter", double(d.filter()));
    m.insert("@alphatype", d.alphaType());
    m.insert("@stereo", d.stereo());
    m.insert("@stereosync", d.stereoSync());
    return m;
}

// `base` with `changes` applied, values as floats widened to double.
QVariantMap expect(QVariantMap base, const QVariantMap &changes)
{
    for (auto it = changes.cbegin(); it != changes.cend(); ++it) {
        const QVariant v = it.value();
        base.insert(it.key(), v.type() == QVariant::Double ? QVariant(double(v.toFloat())) : v);
    }
    return base;
}

// Reports each mismatched value with its key first. A key present in actual but not in expected
// fails only at the final comparison of the key lists.
void compareMaps(const QVariantMap &actual, const QVariantMap &expected)
{
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        QVERIFY2(actual.value(it.key()) == it.value(),
            qPrintable(QString("%1: %2, expected %3")
                           .arg(it.key(), actual.value(it.key()).toString(), it.value().toString())));
    QCOMPARE(actual.keys(), expected.keys());
}

// Flushes the settings to disk first so the file text includes the latest writes; an unreadable
// file gives an empty array.
QByteArray storeText()
{
    appSettings().sync();
    QFile file(appSettings().fileName());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A write that fails or is short stops the whole test run with qFatal rather than letting a row
// run on a partial file.
QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &content)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// kBinary is built from sizeof minus one so it keeps the embedded zero bytes and drops only the
// literal's terminating zero.
const char kBinaryBytes[] = "\x00\xff\xfe<\x01params\x00>{\"url\x00";
const QByteArray kBinary(kBinaryBytes, sizeof(kBinaryBytes) - 1);

} // namespace

class TestParameterFile : public QObject {
    Q_OBJECT
private slots:
    void init();
    void toJsonMembers();
    void jsonRoundTrip();
    void fromJson_data();
    void fromJson();
    void loadFromXml_data();
    void loadFromXml();
    void xmlNumbersIgnoreTheUserLocale();
    void xmlLoadStoresTheSet_data();
    void xmlLoadStoresTheSet();
    void readParameterFile_data();
    void readParameterFile();
    void applyJsonStartsFromTheInputDefaults();
    void interleavingFromFilesReloadsThePicture();
    void badFilesLeaveTheSetUnchanged_data();
    void badFilesLeaveTheSetUnchanged();
    void savedFileReadsBack();
};

// Clearing and syncing before each slot gives storeText and the stored-value checks an empty
// starting file.
void TestParameterFile::init()
{
    appSettings().clear();
    appSettings().sync();
}

// The filter is never written, and url appears only for a non-empty QUrl. Keys are compared after
// sorting to match the sorted keys of QJsonObject. A delay of 0.2f is written even though this
// test never sets it.
void TestParameterFile::toJsonMembers()
{
    Description d;
    d.setParam("alpha", 0.15f);
    d.setType(2);
    d.setStereo(5);
    d.setStereoSync(false);
    d.setFilter(0.3f);

    QJsonObject o = d.toJson(QUrl());
    QStringList expectedKeys = d.params().keys();
    expectedKeys << "alphatype"
                 << "delay"
                 << "stereo"
                 << "stereosync"
                 << "type";
    expectedKeys.sort();
    QCOMPARE(o.keys(), expectedKeys); // no filter, no url
    QCOMPARE(o.value("alpha").toDouble(), double(0.15f)); // widened, not rounded
    QCOMPARE(o.value("delay").toDouble(), double(0.2f));
    QCOMPARE(o.value("type").toInt(-1), 2);
    QCOMPARE(o.value("stereo").toInt(-1), 5);
    QVERIFY(o.value("stereosync").isBool());
    QCOMPARE(o.value("stereosync").toBool(), false);

    o = d.toJson(QUrl::fromLocalFile("/media/films/trip.mp4"));
    QCOMPARE(o.value("url").toString(), QString("file:///media/films/trip.mp4"));
    o = d.toJson(QUrl("http://example.com/cam?x=1"));
    QCOMPARE(o.value("url").toString(), QString("http://example.com/cam?x=1"));
}

// Each parameter gets a distinct value, stepping 0.3 up from -0.75, so two swapped keys would show
// up. The filter is not written, so the reloaded set keeps its 0.8 default.
void TestParameterFile::jsonRoundTrip()
{
    Description d;
    float v = -0.75f;
    for (const QString &key : d.params().keys()) {
        d.setParam(key, v);
        v += 0.3f;
    }
    d.setType(4);
    d.setDelay(0.55f);
    d.setAlphaType(1);
    d.setStereo(8);
    d.setStereoSync(false);
    d.setFilter(0.3f);
    const QByteArray text = QJsonDocument(d.toJson(QUrl())).toJson(QJsonDocument::Indented);

    Description e;
    e.fromJson(QJsonDocument::fromJson(text).object());
    QVariantMap expected = snapshot(d);
    expected.insert("@filter", double(0.8f)); // the filter stays out of files
    compareMaps(snapshot(e), expected);
}

void TestParameterFile::fromJson_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QVariantMap>("changes");

    QTest::newRow("one member") << QByteArray(R"({"pitch": 0.5})") << QVariantMap { { "pitch", 0.5 } };
    QTest::newRow("not clamped") << QByteArray(R"({"alpha": 5, "screendist": 1000})")
                                 << QVariantMap { { "alpha", 5.0 }, { "screendist", 1000.0 } };
    QTest::newRow("scalars") << QByteArray(
        R"({"type": 3, "alphatype": 1, "stereo": 6, "stereosync": false, "delay": 1.5})")
                             << QVariantMap { { "@type", 3 }, { "@alphatype", 1 }, { "@stereo", 6 },
                                    { "@stereosync", false }, { "@delay", 1.5 } };
    // A negative delay is raised to 0, while the row above shows that parameters such as alpha 5
    // are not clamped.
    QTest::newRow("negative delay") << QByteArray(R"({"delay": -0.5})") << QVariantMap { { "@delay", 0.0 } };
    QTest::newRow("filter is not read") << QByteArray(R"({"filter": 0.1})") << QVariantMap {};
    QTest::newRow("url is not read") << QByteArray(R"({"url": "file:///a.jpg"})") << QVariantMap {};
    QTest::newRow("unknown members") << QByteArray(R"({"nosuch": 1, "yaw": -0.25})")
                                     << QVariantMap { { "yaw", -0.25 } };
    // A value of the wrong JSON type is ignored as if absent: a number written as text, a number
    // where a bool belongs, null, or an array.
    QTest::newRow("wrong types count as absent")
        << QByteArray(R"({"alpha": "0.5", "type": "3", "stereosync": 1, "pitch": null, "yaw": [1]})")
        << QVariantMap {};
    // An integer field accepts 1.0 as 1 but ignores 2.5.
    QTest::newRow("fractional integer")
        << QByteArray(R"({"type": 2.5, "stereo": 1.0})") << QVariantMap { { "@stereo", 1 } };
    QTest::newRow("empty object") << QByteArray("{}") << QVariantMap {};
    // A JSON array gives an empty object from object(), so nothing changes.
    QTest::newRow("not an object") << QByteArray("[1, 2]") << QVariantMap {};
}

void TestParameterFile::fromJson()
{
    QFETCH(QByteArray, json);
    QFETCH(QVariantMap, changes);
    Description d;
    const QVariantMap before = snapshot(d);
    d.fromJson(QJsonDocument::fromJson(json).object());
    compareMaps(snapshot(d), expect(before, changes));
}

// A load on layer 0 ends with screendist at 100 even when the document names none. A screendist of
// -1 means automatic and resolves to 100 on layer 0 and to 1 on later layers.
void TestParameterFile::loadFromXml_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<int>("layerIndex");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QVariantMap>("changes");

    const QVariantMap autoFirst { { "screendist", 100.0 } };
    auto with = [](QVariantMap m, const QVariantMap &more) {
        for (auto it = more.cbegin(); it != more.cend(); ++it)
            m.insert(it.key(), it.value());
        return m;
    };

    QTest::newRow("plain") << QByteArray(
        "<params><pitch>0.5</pitch><type>3</type><stereosync>1</stereosync>"
        "<delay>0.3</delay><alphatype>1</alphatype><stereo>7</stereo></params>")
                           << 0 << true << QByteArray()
                           << with(autoFirst,
                                  { { "pitch", 0.5 }, { "@type", 3 }, { "@stereosync", true },
                                      { "@delay", 0.3 }, { "@alphatype", 1 }, { "@stereo", 7 } });
    // The root element and its namespace are ignored; the first params element is found at any
    // depth.
    QTest::newRow("declaration and prefixed root")
        << QByteArray("<?xml version=\"1.0\"?><t:set xmlns:t=\"urn:t\"><other/>"
                      "<params><alpha>0.5</alpha></params></t:set>")
        << 0 << true << QByteArray() << with(autoFirst, { { "alpha", 0.5 } });
    QTest::newRow("default namespace")
        << QByteArray("<root xmlns=\"urn:x\"><a><params><alpha>0.25</alpha></params></a></root>") << 0 << true
        << QByteArray() << with(autoFirst, { { "alpha", 0.25 } });
    QTest::newRow("second params ignored")
        << QByteArray("<r><params><alpha>0.5</alpha></params>"
                      "<params><alpha>0.1</alpha><pitch>1</pitch></params></r>")
        << 0 << true << QByteArray() << with(autoFirst, { { "alpha", 0.5 } });
    // Each unreadable value leaves its field unchanged: a decimal comma, "2.0" for an integer,
    // empty text, "yes" for stereosync. Space around a number is accepted, so yaw 0.75 is read.
    QTest::newRow("bad values keep the field")
        << QByteArray("<params><alpha>abc</alpha><pitch>1,5</pitch><type>2.0</type>"
                      "<stereo></stereo><delay>x</delay><stereosync>yes</stereosync>"
                      "<yaw> 0.75 </yaw></params>")
        << 0 << true << QByteArray() << with(autoFirst, { { "yaw", 0.75 } });
    // Only direct children of params are read; nested, url and unknown elements change nothing.
    QTest::newRow("only children count")
        << QByteArray("<params><group><alpha>0.5</alpha></group><url>x</url><nosuch>1</nosuch>"
                      "</params>")
        << 0 << true << QByteArray() << autoFirst;
    QTest::newRow("stereosync non-zero")
        << QByteArray("<params><stereosync>-2</stereosync></params>") << 0 << true << QByteArray()
        << with(autoFirst, { { "@stereosync", true } });
    QTest::newRow("automatic distance, later layer")
        << QByteArray("<params><screendist>-1</screendist></params>") << 2 << true << QByteArray()
        << QVariantMap { { "screendist", 1.0 } };
    QTest::newRow("automatic distance, first layer")
        << QByteArray("<params><screendist>-1</screendist></params>") << 0 << true << QByteArray()
        << autoFirst;
    QTest::newRow("chosen distance") << QByteArray("<params><screendist>7</screendist></params>") << 1 << true
                                     << QByteArray() << QVariantMap { { "screendist", 7.0 } };
    QTest::newRow("negative delay") << QByteArray("<params><delay>-2</delay></params>") << 0 << true
                                    << QByteArray() << with(autoFirst, { { "@delay", 0.0 } });
    // Failure rows expect one logged line, a false result and an unchanged set.
    QTest::newRow("unclosed") << QByteArray("<params><alpha>0.5</params>") << 0 << false << kInvalidXml
                              << QVariantMap {};
    QTest::newRow("empty") << QByteArray() << 0 << false << kInvalidXml << QVariantMap {};
    QTest::newRow("json") << QByteArray(R"({"alpha": 0.5})") << 0 << false << kInvalidXml << QVariantMap {};
    QTest::newRow("binary") << kBinary << 0 << false << kInvalidXml << QVariantMap {};
    QTest::newRow("no params") << QByteArray("<root><param><alpha>0.5</alpha></param></root>") << 0 << false
                               << kNoParams << QVariantMap {};
}

// stereosync is turned off before the snapshot so that a row setting it to true shows up as a
// change.
void TestParameterFile::loadFromXml()
{
    QFETCH(QByteArray, xml);
    QFETCH(int, layerIndex);
    QFETCH(bool, ok);
    QFETCH(QByteArray, message);
    QFETCH(QVariantMap, changes);
    Description d;
    d.setLayerIndex(layerIndex);
    d.setStereoSync(false);
    const QVariantMap before = snapshot(d);
    MessageCapture err;
    const bool result = d.loadFromXml(xml);
    QCOMPARE(err.text(), message);
    QCOMPARE(result, ok);
    compareMaps(snapshot(d), expect(before, changes));
}

// The German locale uses a decimal comma, yet the XML is still parsed with a dot: 1.5 is read and
// "0,5" is rejected. The locale is restored before the checks so that a failing QVERIFY, which
// returns at once, cannot leave it changed.
void TestParameterFile::xmlNumbersIgnoreTheUserLocale()
{
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    Description d;
    const bool ok = d.loadFromXml("<params><pitch>1.5</pitch><yaw>0,5</yaw></params>");
    QLocale::setDefault(previous);
    QVERIFY(ok);
    QCOMPARE(d.param("pitch"), 1.5f);
    QCOMPARE(d.param("yaw"), 0.0f);
}

// With group "tempsession/desc", the settings file writes keys as desc\name under the tempsession
// section. The stored screendist is the resolved value, never -1.
void TestParameterFile::xmlLoadStoresTheSet_data()
{
    QTest::addColumn<int>("layerIndex");
    QTest::addColumn<QByteArray>("stored");

    QTest::newRow("first layer") << 0 << QByteArray("desc\\screendist=100\n");
    QTest::newRow("second layer") << 1 << QByteArray("desc\\screendist=1\n");
}

void TestParameterFile::xmlLoadStoresTheSet()
{
    QFETCH(int, layerIndex);
    QFETCH(QByteArray, stored);
    TestDescriptionOwner input;
    useFisheyeDefaults(input);
    Description *d = input.description();
    d->setSettingsGroup("tempsession/desc");
    d->setLayerIndex(layerIndex);
    QVERIFY(d->loadFromXml("<params><screendist>-1</screendist><alpha>0.5</alpha></params>"));
    const QByteArray text = storeText();
    QVERIFY2(text.contains(stored), text.constData());
    QVERIFY(text.contains("desc\\alpha=0.5\n"));
}

// An empty media column means mediaPath falls back to the parameter file's own path. Every JSON
// row, the accepted ones included, expects the invalid-xml line.
void TestParameterFile::readParameterFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("form");
    QTest::addColumn<QString>("media"); // empty: the parameter file itself
    QTest::addColumn<QByteArray>("message");

    const int none = int(ParameterFile::Form::None);
    const int json = int(ParameterFile::Form::Json);
    const int xml = int(ParameterFile::Form::Xml);
    const QByteArray invalid = kInvalidXml;

    QTest::newRow("json local") << QByteArray(R"({"url": "file:///media/films/trip.mp4", "pitch": 0.5})")
                                << json << "/media/films/trip.mp4" << invalid;
    QTest::newRow("json remote") << QByteArray(R"({"url": "http://example.com/v.mp4"})") << json
                                 << "http://example.com/v.mp4" << invalid;
    QTest::newRow("json array of one") << QByteArray(R"([{"url": "file:///media/a.jpg", "pitch": 0.5}])")
                                       << json << "/media/a.jpg" << invalid;
    // Only a JSON array of exactly one object is taken; two objects give Form::None.
    QTest::newRow("json array of two")
        << QByteArray(R"([{"url": "file:///media/a.jpg"}, {"url": "file:///media/b.jpg"}])") << none << ""
        << invalid;
    QTest::newRow("json without url") << QByteArray(R"({"pitch": 0.5})") << none << "" << invalid;
    QTest::newRow("json empty url") << QByteArray(R"({"url": "", "pitch": 0.5})") << none << "" << invalid;
    QTest::newRow("json url not text") << QByteArray(R"({"url": 5})") << none << "" << invalid;
    // A URL whose port is out of range, or that contains control characters, counts as invalid,
    // and the file is rejected.
    QTest::newRow("json invalid url")
        << QByteArray(R"({"url": "http://example.com:99999/v.mp4"})") << none << "" << invalid;
    QTest::newRow("json url with control characters")
        << QByteArray(R"({"url": "http://example\n\u0000.com/v.mp4"})") << none << "" << invalid;
    QTest::newRow("json file url without path")
        << QByteArray(R"({"url": "file://"})") << none << "" << invalid;
    QTest::newRow("json malformed") << QByteArray(R"({"url": "file:///a.jpg",)") << none << "" << invalid;
    QTest::newRow("xml local") << QByteArray(
        "<tsr><params><alpha>0.5</alpha><url>file:///media/b.mpo</url></params></tsr>")
                               << xml << "/media/b.mpo" << QByteArray();
    QTest::newRow("xml remote") << QByteArray("<params><url>rtsp://cam.local/live</url></params>") << xml
                                << "rtsp://cam.local/live" << QByteArray();
    // XML without a usable url is still Form::Xml, and its media path falls back to the file
    // itself.
    QTest::newRow("xml without url") << QByteArray("<params><alpha>0.5</alpha></params>") << xml << ""
                                     << QByteArray();
    QTest::newRow("xml empty url") << QByteArray("<params><url> </url></params>") << xml << ""
                                   << QByteArray();
    QTest::newRow("xml invalid url") << QByteArray("<params><url>http://h:99999/</url></params>") << xml << ""
                                     << QByteArray();
    QTest::newRow("xml url of the second params ignored")
        << QByteArray("<r><params/><params><url>file:///media/c.jpg</url></params></r>") << xml << ""
        << QByteArray();
    // Only a direct url child of the first params element counts, and the first such child wins.
    QTest::newRow("xml first url child")
        << QByteArray("<params><x><url>file:///no.jpg</url></x><url>file:///media/d.jpg</url>"
                      "<url>file:///media/e.jpg</url></params>")
        << xml << "/media/d.jpg" << QByteArray();
    // XML with no params element gives Form::None and logs the no-params line instead.
    QTest::newRow("xml without params")
        << QByteArray("<root><url>file:///media/a.jpg</url></root>") << none << "" << kNoParams;
    QTest::newRow("empty") << QByteArray() << none << "" << invalid;
    QTest::newRow("binary") << kBinary << none << "" << invalid;
}

// xmlData is kept only for Form::Xml and jsonObject only for Form::Json; the other form leaves
// each empty.
void TestParameterFile::readParameterFile()
{
    QFETCH(QByteArray, content);
    QFETCH(int, form);
    QFETCH(QString, media);
    QFETCH(QByteArray, message);
    QTemporaryDir dir;
    const QString path = writeFile(dir, "set.tsr", content);

    MessageCapture err;
    const ParameterFile file = ::readParameterFile(path);
    QCOMPARE(err.text(), message);
    QCOMPARE(int(file.form()), form);
    QCOMPARE(file.mediaPath(), media.isEmpty() ? path : media);
    if (file.form() == ParameterFile::Form::Json)
        QCOMPARE(file.jsonObject().value("url").toString().isEmpty(), false);
    else
        QVERIFY(file.jsonObject().isEmpty());
    QCOMPARE(file.xmlData(), file.form() == ParameterFile::Form::Xml ? content : QByteArray());
}

// alpha 0.3 and type 0 are stored before the apply. Applying the JSON sets pitch and stereo from
// the file and resets every other field to the input's defaults rather than keeping those stored
// values.
void TestParameterFile::applyJsonStartsFromTheInputDefaults()
{
    QTemporaryDir dir;
    const QString path
        = writeFile(dir, "a.tsr", R"([{"url": "file:///media/a.mpo", "pitch": 0.5, "stereo": 1}])");
    TestDescriptionOwner input;
    useFisheyeDefaults(input);
    Description *d = input.description();
    d->setSettingsGroup("slidedescs");
    d->setParam("alpha", 0.3f);
    d->setType(0);
    d->saveToSettings(true);

    const ParameterFile file = ::readParameterFile(path);
    QVERIFY(file.applyTo(*d));
    QCOMPARE(d->param("pitch"), 0.5f);
    QCOMPARE(d->stereo(), 1);
    QCOMPARE(d->param("alpha"), 1.0f); // the stored value was reset
    QCOMPARE(d->type(), 1); // the input's default
    QCOMPARE(d->param("hequir"), 1.1f);
    QCOMPARE(d->leftEyeRect(), QRect(QPoint(0, 0), QPoint(319, 479)));
    // The applied set is stored, as for XML: the view reloads every layer's
    // set from the settings after starting the inputs and must keep it.
    QCOMPARE(appSettings().value("slidedescs/alpha").toFloat(), 1.0f);
    // The set is clobbered and then reloaded, to prove that the applied values rather than the
    // clobbered ones were stored.
    d->setParam("pitch", 0.0f);
    d->setStereo(0);
    d->loadFromSettings();
    QCOMPARE(d->param("pitch"), 0.5f);
    QCOMPARE(d->stereo(), 1);
}

// input.reloads counts picture reloads. Changing stereo from unset to 10 reloads once, 10 to 11
// does not, and the XML change to 5 does. The eye rectangles on the 640x480 picture show each
// layout took effect. A failed XML load changes neither the count nor the stereo value.
void TestParameterFile::interleavingFromFilesReloadsThePicture()
{
    TestDescriptionOwner input;
    useFisheyeDefaults(input);
    Description *d = input.description();
    d->update(640, 480);
    d->fromJson(QJsonDocument::fromJson(R"({"stereo": 10})").object());
    QCOMPARE(input.reloads, 1);
    QCOMPARE(d->rightEyeRect(), QRect(QPoint(320, 0), QPoint(639, 479)));
    d->fromJson(QJsonDocument::fromJson(R"({"stereo": 11})").object());
    QCOMPARE(input.reloads, 1);
    QCOMPARE(d->leftEyeRect(), QRect(QPoint(320, 0), QPoint(639, 479)));
    QVERIFY(d->loadFromXml("<params><stereo>5</stereo></params>"));
    QCOMPARE(input.reloads, 2);
    QCOMPARE(d->leftEyeRect(), QRect(QPoint(0, 0), QPoint(639, 239)));
    QVERIFY(!d->loadFromXml("<params><stereo>10</stereo>"));
    QCOMPARE(input.reloads, 2);
    QCOMPARE(d->stereo(), 5);
}

// A missing file also logs the invalid-xml line. The huge and folder messages end with the path,
// so only their prefixes are given.
void TestParameterFile::badFilesLeaveTheSetUnchanged_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("message");

    QTest::newRow("malformed json") << "malformed" << kInvalidXml;
    QTest::newRow("empty") << "empty" << kInvalidXml;
    QTest::newRow("binary") << "binary" << kInvalidXml;
    QTest::newRow("missing") << "missing" << kInvalidXml;
    QTest::newRow("huge") << "huge" << QByteArray("tesserine.params: parameter file too large: ");
    QTest::newRow("folder") << "folder" << QByteArray("tesserine.params: not a parameter file: ");
}

void TestParameterFile::badFilesLeaveTheSetUnchanged()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, message);
    QTemporaryDir dir;
    QString path = dir.filePath("set.tsr");
    if (kind == "malformed")
        writeFile(dir, "set.tsr", R"({"url": "file:///a.jpg", "alpha": 0.)");
    else if (kind == "empty")
        writeFile(dir, "set.tsr", QByteArray());
    else if (kind == "binary")
        writeFile(dir, "set.tsr", kBinary);
    else if (kind == "folder")
        QVERIFY(QDir(dir.path()).mkdir("set.tsr"));
    else if (kind == "huge") {
        // A valid document, padded with white space just past the limit.
        QByteArray doc(R"({"url": "file:///media/a.jpg", "alpha": 0.5})");
        // Pads to exactly kMaxBytes + 1 bytes. The document is valid JSON followed by white space,
        // so only its size can reject it.
        doc.append(QByteArray(int(ParameterFile::kMaxBytes) + 1 - doc.size(), ' '));
        writeFile(dir, "set.tsr", doc);
    }

    TestDescriptionOwner input;
    useFisheyeDefaults(input);
    Description *d = input.description();
    d->setSettingsGroup("slidedescs");
    d->setParam("alpha", 0.3f);
    // Both the set and the settings file text are recorded first, so the test can show that
    // neither changes.
    const QVariantMap before = snapshot(*d);
    const QByteArray storeBefore = storeText();

    MessageCapture err;
    const ParameterFile file = ::readParameterFile(path);
    const QByteArray text = err.text();
    QVERIFY2(text.startsWith(message), text.constData());
    QCOMPARE(int(file.form()), int(ParameterFile::Form::None));
    QCOMPARE(file.mediaPath(), path);
    // A Form::None file's applyTo returns false and leaves the set as it was.
    QCOMPARE(file.applyTo(*d), false);
    compareMaps(snapshot(*d), before);
    QCOMPARE(storeText(), storeBefore);
}

void TestParameterFile::savedFileReadsBack()
{
    // The file as an input saves it for its medium: the set's JSON document
    // with the media URL, indented.
    QTemporaryDir dir;
    // The media name has an inner dot, and the test expects mediaPath to return it whole.
    const QString video = dir.filePath("trip.b.mp4");
    TestDescriptionOwner source;
    source.description()->setParam("yaw", 0.75f);
    source.description()->setStereo(2);
    const QJsonObject json = source.description()->toJson(QUrl::fromLocalFile(video));
    const QString saved = writeFile(dir, "trip.b.tsr", QJsonDocument(json).toJson(QJsonDocument::Indented));
    QFile raw(saved);
    QVERIFY(raw.open(QIODevice::ReadOnly));
    // The URL is written into the saved file as plain text.
    QVERIFY(raw.readAll().contains(QUrl::fromLocalFile(video).toString().toUtf8()));

    const ParameterFile file = ::readParameterFile(saved);
    QCOMPARE(int(file.form()), int(ParameterFile::Form::Json));
    QCOMPARE(file.mediaPath(), video);

    TestDescriptionOwner target;
    useFisheyeDefaults(target);
    target.description()->setSettingsGroup("tempsession/desc");
    // A fresh input with fisheye defaults reads back the saved yaw and stereo.
    QVERIFY(file.applyTo(*target.description()));
    QCOMPARE(target.description()->param("yaw"), 0.75f);
    QCOMPARE(target.description()->stereo(), 2);
}

TESSERINE_TEST_MAIN_CORE(TestParameterFile)
#include "tst_parameterfile.moc"
