// Parameter files read as XML from anywhere (a slideshow folder, a download):
// no nesting crashes the reader, and nothing in a document makes it read
// other files or grow without bound.
#include "params/description.h"
#include "params/descriptiondocument.h"
#include "params/parameterfile.h"
#include "tests/support/logcapture.h"
#include "tests/support/testsupport.h"

#include <QTemporaryDir>

namespace {

const QStringList kInvalidXml { QStringLiteral("tesserine.params: invalid xml") };

// A "params" element with an alpha of 0.5 inside `levels` elements named
// `name`; without closing tags when `open`.
QByteArray nested(int levels, const QByteArray &name = "a", bool open = false)
{
    QByteArray doc;
    doc.reserve(levels * (2 * name.size() + 5) + 64);
    for (int i = 0; i < levels; ++i)
        doc += '<' + name + '>';
    doc += "<params><alpha>0.5</alpha></params>";
    if (!open) {
        for (int i = 0; i < levels; ++i)
            doc += "</" + name + '>';
    }
    return doc;
}

QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &content)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

} // namespace

class TestDescriptionDocument : public QObject {
    Q_OBJECT
private slots:
    void nesting_data();
    void nesting();
    void deeplyNestedParameterFile();
    void entities_data();
    void entities();
};

void TestDescriptionDocument::nesting_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<bool>("ok");

    // "params" is one level, its children one more.
    const int deepest = DescriptionDocument::kMaxXmlDepth - 2;
    QTest::newRow("deepest read") << nested(deepest) << true;
    QTest::newRow("one level deeper") << nested(deepest + 1) << false;
    QTest::newRow("a set inside 50000 elements") << nested(50000) << false;
    QTest::newRow("50000 elements left open") << nested(50000, "level", true) << false;
}

void TestDescriptionDocument::nesting()
{
    QFETCH(QByteArray, xml);
    QFETCH(bool, ok);
    Description d;
    LogCapture log;
    QCOMPARE(d.loadFromXml(xml), ok);
    QCOMPARE(log.lines(), ok ? QStringList() : kInvalidXml);
    QCOMPARE(d.param("alpha"), ok ? 0.5f : 1.0f);
}

void TestDescriptionDocument::deeplyNestedParameterFile()
{
    // The file that stopped the program: 350 KB, 50,000 nested elements.
    QTemporaryDir dir;
    const QString path = writeFile(dir, "deep.tsr", nested(50000, "level", true));
    QVERIFY(QFileInfo(path).size() > 340 * 1024);
    LogCapture log;
    const ParameterFile file = readParameterFile(path);
    QCOMPARE(int(file.form()), int(ParameterFile::Form::None));
    QCOMPARE(file.mediaPath(), path);
    QCOMPARE(log.lines(), kInvalidXml);
}

void TestDescriptionDocument::entities_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<float>("alpha");

    // A file beside the document that an entity names: never read. Its
    // text would set alpha to 0.25.
    static QTemporaryDir dir;
    const QString secret = writeFile(dir, "secret.txt", "0.25");
    const QString dtd = writeFile(dir, "outside.dtd", "<!ENTITY a \"0.25\">");
    const QByteArray secretUrl = QUrl::fromLocalFile(secret).toEncoded();
    const QByteArray dtdUrl = QUrl::fromLocalFile(dtd).toEncoded();

    QByteArray laughs = "<!DOCTYPE p [<!ENTITY e0 \"haha\">";
    for (int i = 1; i < 10; ++i)
        laughs += QStringLiteral("<!ENTITY e%1 \"%2\">")
                      .arg(i)
                      .arg(QString("&e%1;").arg(i - 1).repeated(10))
                      .toUtf8();
    laughs += "]><params><alpha>0.5</alpha><pitch>&e9;</pitch></params>";

    QTest::newRow("entity bomb") << laughs << false << 1.0f;
    QTest::newRow("external entity") << "<!DOCTYPE p [<!ENTITY a SYSTEM \"" + secretUrl
            + "\">]><params><alpha>&a;</alpha></params>"
                                     << true << 1.0f;
    QTest::newRow("external parameter entity")
        << "<!DOCTYPE p [<!ENTITY % d SYSTEM \"" + dtdUrl + "\"> %d;]><params><alpha>&a;</alpha></params>"
        << true << 1.0f;
    QTest::newRow("external document type")
        << "<!DOCTYPE params SYSTEM \"" + dtdUrl + "\"><params><alpha>&a;</alpha></params>" << true << 1.0f;
    // What the document declares itself, within a few kilobytes, reads as
    // it always did.
    QTest::newRow("declared in the document")
        << QByteArray("<!DOCTYPE p [<!ENTITY a \"0.5\">]><params><alpha>&a;</alpha></params>") << true
        << 0.5f;
    QTest::newRow("character references")
        << QByteArray("<params><alpha>&#48;.&#x35;</alpha></params>") << true << 0.5f;
}

void TestDescriptionDocument::entities()
{
    QFETCH(QByteArray, xml);
    QFETCH(bool, ok);
    QFETCH(float, alpha);
    Description d;
    LogCapture log;
    QCOMPARE(d.loadFromXml(xml), ok);
    QCOMPARE(log.lines(), ok ? QStringList() : kInvalidXml);
    QCOMPARE(d.param("alpha"), alpha);
    QCOMPARE(d.param("pitch"), 0.0f);
}

TESSERINE_TEST_MAIN_CORE(TestDescriptionDocument)
#include "tst_descriptiondocument.moc"
