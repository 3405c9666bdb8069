// test-labels:
#include "app/urlschemeregistration.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// A fixed executable path, used only as text: the desktop entry and the isRegistered checks are
// expected to name this path.
const QString kExe = QStringLiteral("/opt/tesserine/bin/tesserine");

// Creates any missing parent folders first and ignores whether that worked, so a path below a
// regular file fails at open. It returns false when open fails or fewer bytes are written than
// given.
bool writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// Returns "<missing>" rather than an empty array, so a file that does not exist never compares
// equal to expected empty content.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

class TestUrlSchemeRegistration : public QObject {
    Q_OBJECT
private slots:
    void execValue_data();
    void execValue();
    void withDefault_data();
    void withDefault();
    void defaultFor_data();
    void defaultFor();
    void writeThenReadBack();
    void writeKeepsOtherLines();
    void refusedWrite_data();
    void refusedWrite();
    void readBack_data();
    void readBack();
};

void TestUrlSchemeRegistration::execValue_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("exec");
    QTest::newRow("plain") << "/usr/bin/tesserine"
                           << R"("/usr/bin/tesserine" %u)";
    QTest::newRow("blank") << "/opt/my apps/tesserine"
                           << R"("/opt/my apps/tesserine" %u)";
    QTest::newRow("quote") << R"(/opt/a"b/tesserine)"
                           << R"("/opt/a\\"b/tesserine" %u)";
    QTest::newRow("dollar and backtick") << "/opt/$x`y`/t"
                                         << R"("/opt/\\$x\\`y\\`/t" %u)";
    QTest::newRow("backslash") << R"(/opt/a\b/t)"
                               << R"("/opt/a\\\\b/t" %u)";
    QTest::newRow("percent") << "/opt/100%/t"
                             << R"("/opt/100%%/t" %u)";
    QTest::newRow("non-ascii") << QString::fromUtf8("/home/jörg/t")
                               << QString::fromUtf8(R"("/home/jörg/t" %u)");
}

// The desktop entry must carry the same value on a line of its own, as Exec=<value>.
void TestUrlSchemeRegistration::execValue()
{
    QFETCH(QString, path);
    QFETCH(QString, exec);
    QCOMPARE(UrlSchemeRegistration::execValue(path), exec);
    QVERIFY(UrlSchemeRegistration::desktopEntry(path).contains("\nExec=" + exec.toUtf8() + "\n"));
}

// Editing rules for mimeapps.list: the key goes into [Default Applications]. An exact key there is
// replaced in place, even with blanks around it, and later repeats of it are dropped. The same key
// in another section, a longer key and a commented line are all left alone.
void TestUrlSchemeRegistration::withDefault_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    const QByteArray entry = "x-scheme-handler/tsrid=tesserine.desktop";

    // Empty input gives just the section header and the entry.
    QTest::newRow("no file") << QByteArray() << "[Default Applications]\n" + entry + "\n";
    // When the section is missing, it is appended at the end after a blank line.
    QTest::newRow("other sections only")
        << QByteArray("[Added Associations]\ntext/plain=gedit.desktop;\n")
        << "[Added Associations]\ntext/plain=gedit.desktop;\n\n[Default Applications]\n" + entry + "\n";
    // The new line goes after the section's last line, before the blank line that separates it
    // from the next section.
    QTest::newRow("added to section before blank line")
        << QByteArray("[Default Applications]\ntext/html=firefox.desktop\n\n[Added "
                      "Associations]\nimage/png=eog.desktop;\n")
        << "[Default Applications]\ntext/html=firefox.desktop\n" + entry
            + "\n\n[Added Associations]\nimage/png=eog.desktop;\n";
    QTest::newRow("replaced in place") << QByteArray(
        "# mine\n[Default Applications]\nx-scheme-handler/tsrid=other.desktop\ntext/html=firefox.desktop\n")
                                       << "# mine\n[Default Applications]\n" + entry
            + "\ntext/html=firefox.desktop\n";
    QTest::newRow("blanks around key")
        << QByteArray("[Default Applications]\n  x-scheme-handler/tsrid = other.desktop;\n")
        << "[Default Applications]\n" + entry + "\n";
    QTest::newRow("repeated key dropped")
        << QByteArray("[Default Applications]\nx-scheme-handler/tsrid=a.desktop\nimage/png=eog.desktop\n"
                      "x-scheme-handler/tsrid=b.desktop\n")
        << "[Default Applications]\n" + entry + "\nimage/png=eog.desktop\n";
    QTest::newRow("same key elsewhere kept")
        << QByteArray("[Added Associations]\nx-scheme-handler/tsrid=other.desktop;\n[Default Applications]\n")
        << "[Added Associations]\nx-scheme-handler/tsrid=other.desktop;\n[Default Applications]\n" + entry
            + "\n";
    QTest::newRow("longer key kept") << QByteArray(
        "[Default Applications]\nx-scheme-handler/tsridx=foo.desktop\n")
                                     << "[Default Applications]\nx-scheme-handler/tsridx=foo.desktop\n"
            + entry + "\n";
    QTest::newRow("commented key kept")
        << QByteArray("[Default Applications]\n#x-scheme-handler/tsrid=foo.desktop\n")
        << "[Default Applications]\n#x-scheme-handler/tsrid=foo.desktop\n" + entry + "\n";
    // A missing final line end is added before the entry is appended, so the last existing line
    // stays intact.
    QTest::newRow("no final line end")
        << QByteArray("[Default Applications]\ntext/html=firefox.desktop")
        << "[Default Applications]\ntext/html=firefox.desktop\n" + entry + "\n";
    // Writing twice gives the same text.
    QTest::newRow("already there") << "[Default Applications]\n" + entry + "\n"
                                   << "[Default Applications]\n" + entry + "\n";
}

// Round trip: whatever the input, the edited text must read back as tesserine.desktop for the key.
void TestUrlSchemeRegistration::withDefault()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    const QByteArray result
        = UrlSchemeRegistration::withDefault(before, "x-scheme-handler/tsrid", "tesserine.desktop");
    QCOMPARE(result, after);
    QCOMPARE(UrlSchemeRegistration::defaultFor(result, "x-scheme-handler/tsrid"),
        QStringLiteral("tesserine.desktop"));
}

// defaultFor looks only in [Default Applications] and takes the first name of a
// semicolon-separated list. An empty value, another section, another key or empty text all give an
// empty string.
void TestUrlSchemeRegistration::defaultFor_data()
{
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<QString>("expected");
    QTest::newRow("first of several")
        << QByteArray("[Default Applications]\nx-scheme-handler/tsrid=a.desktop;b.desktop;\n") << "a.desktop";
    QTest::newRow("only in added") << QByteArray("[Added Associations]\nx-scheme-handler/tsrid=a.desktop;\n")
                                   << "";
    QTest::newRow("empty value") << QByteArray("[Default Applications]\nx-scheme-handler/tsrid=\n") << "";
    QTest::newRow("other type") << QByteArray("[Default Applications]\ntext/html=a.desktop\n") << "";
    QTest::newRow("nothing") << QByteArray() << "";
}

void TestUrlSchemeRegistration::defaultFor()
{
    QFETCH(QByteArray, list);
    QFETCH(QString, expected);
    QCOMPARE(UrlSchemeRegistration::defaultFor(list, "x-scheme-handler/tsrid"), expected);
}

// Neither the applications folder nor the list exists yet, so write must create both. Entry lines
// are checked by membership, so only the header's position is fixed.
void TestUrlSchemeRegistration::writeThenReadBack()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    UrlSchemeRegistration registration(
        kExe, dir.filePath("data/applications"), dir.filePath("config/mimeapps.list"));
    QVERIFY(!registration.isRegistered());
    QVERIFY2(registration.write(), qPrintable(registration.errorText()));
    QVERIFY(registration.isRegistered());

    const QByteArray entry = readFile(dir.filePath("data/applications/tesserine.desktop"));
    QVERIFY2(entry.startsWith("[Desktop Entry]\n"), entry.constData());
    for (const QByteArray &line : { QByteArray("Type=Application"), QByteArray("Name=Tesserine"),
             QByteArray("Exec=\"/opt/tesserine/bin/tesserine\" %u"),
             QByteArray("MimeType=x-scheme-handler/tsrid;") })
        QVERIFY2(entry.split('\n').contains(line), line.constData());
    QCOMPARE(readFile(dir.filePath("config/mimeapps.list")),
        QByteArray("[Default Applications]\nx-scheme-handler/tsrid=tesserine.desktop\n"));

    // The same registration for a moved executable is no longer this one.
    UrlSchemeRegistration moved(
        "/elsewhere/tesserine", dir.filePath("data/applications"), dir.filePath("config/mimeapps.list"));
    // isRegistered depends on the executable path. A registration for another path reads as not
    // registered until it writes, and once it writes, the first one no longer reads as registered.
    QVERIFY(!moved.isRegistered());
    QVERIFY(moved.write());
    QVERIFY(moved.isRegistered());
    QVERIFY(!registration.isRegistered());
}

// Existing CRLF lines are kept byte for byte. The added line ends with a plain "\n" and goes
// before the blank line that ends the section.
void TestUrlSchemeRegistration::writeKeepsOtherLines()
{
    QTemporaryDir dir;
    const QString list = dir.filePath("mimeapps.list");
    const QByteArray before = "[Default Applications]\r\ntext/html=firefox.desktop\r\n\n"
                              "[Added Associations]\nimage/png=eog.desktop;gimp.desktop;\n";
    QVERIFY(writeFile(list, before));
    UrlSchemeRegistration registration(kExe, dir.filePath("applications"), list);
    QVERIFY(registration.write());
    QCOMPARE(readFile(list),
        QByteArray("[Default Applications]\r\ntext/html=firefox.desktop\r\n"
                   "x-scheme-handler/tsrid=tesserine.desktop\n\n"
                   "[Added Associations]\nimage/png=eog.desktop;gimp.desktop;\n"));
    QVERIFY(registration.isRegistered());
}

// Three ways write must fail: the applications folder or the list would need a folder below a
// regular file, or a directory occupies the entry's path while the list already names the program.
enum class Refusal { ApplicationsBelowFile, ListBelowFile, StaleEntryBelowUnwritable };
// Lets QTest data columns hold the enum.
Q_DECLARE_METATYPE(Refusal)

void TestUrlSchemeRegistration::refusedWrite_data()
{
    QTest::addColumn<Refusal>("refusal");
    QTest::addColumn<QString>("errorMentions");
    QTest::newRow("applications folder cannot exist") << Refusal::ApplicationsBelowFile << "applications";
    QTest::newRow("mimeapps.list folder cannot exist") << Refusal::ListBelowFile << "mimeapps.list";
    QTest::newRow("old entry of another executable stays")
        << Refusal::StaleEntryBelowUnwritable << "tesserine.desktop";
}

void TestUrlSchemeRegistration::refusedWrite()
{
    QFETCH(Refusal, refusal);
    QFETCH(QString, errorMentions);
    QTemporaryDir dir;
    // The tests run as root, who may write anywhere; a folder below a regular
    // file cannot be created by anyone.
    QVERIFY(writeFile(dir.filePath("plain-file"), "x"));
    // Default paths for both parts; each case below overrides or prepares only one of them.
    QString applications = dir.filePath("applications");
    QString list = dir.filePath("config/mimeapps.list");
    switch (refusal) {
    case Refusal::ApplicationsBelowFile: applications = dir.filePath("plain-file/applications"); break;
    case Refusal::ListBelowFile: list = dir.filePath("plain-file/mimeapps.list"); break;
    case Refusal::StaleEntryBelowUnwritable:
        // A directory where the entry should be: the file cannot be replaced.
        QVERIFY(QDir().mkpath(applications + "/tesserine.desktop"));
        // In this case the list is already correct, so the failure comes from the entry alone and
        // errorText must name the entry file.
        QVERIFY(writeFile(list, "[Default Applications]\nx-scheme-handler/tsrid=tesserine.desktop\n"));
        break;
    }
    UrlSchemeRegistration registration(kExe, applications, list);
    // A failed write returns false, names the failing part in errorText and leaves isRegistered
    // false.
    QVERIFY(!registration.write());
    QVERIFY2(registration.errorText().contains(errorMentions), qPrintable(registration.errorText()));
    QVERIFY(!registration.isRegistered());
}

// Registered only when the entry made for kExe and a list naming tesserine.desktop are both
// present and agree. Losing either part, naming another default, dropping the scheme or pointing
// at another executable each gives false.
void TestUrlSchemeRegistration::readBack_data()
{
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<bool>("registered");
    const QByteArray good = UrlSchemeRegistration::desktopEntry(kExe);
    const QByteArray goodList = "[Default Applications]\nx-scheme-handler/tsrid=tesserine.desktop\n";
    QTest::newRow("both") << good << goodList << true;
    QTest::newRow("no entry") << QByteArray() << goodList << false;
    QTest::newRow("no list") << good << QByteArray() << false;
    QTest::newRow("other default") << good
                                   << QByteArray(
                                          "[Default Applications]\nx-scheme-handler/tsrid=other.desktop\n")
                                   << false;
    // Replaces the MimeType line so that the entry no longer lists the scheme.
    QTest::newRow("entry without scheme") << QByteArray(good).replace("MimeType=x-scheme-handler/tsrid;",
        "MimeType=video/mp4;") << goodList << false;
    QTest::newRow("entry of other executable")
        << UrlSchemeRegistration::desktopEntry("/usr/local/bin/tesserine") << goodList << false;
}

// An empty array in a row means that file is not written at all.
void TestUrlSchemeRegistration::readBack()
{
    QFETCH(QByteArray, entry);
    QFETCH(QByteArray, list);
    QFETCH(bool, registered);
    QTemporaryDir dir;
    if (!entry.isEmpty())
        QVERIFY(writeFile(dir.filePath("applications/tesserine.desktop"), entry));
    if (!list.isEmpty())
        QVERIFY(writeFile(dir.filePath("mimeapps.list"), list));
    UrlSchemeRegistration registration(kExe, dir.filePath("applications"), dir.filePath("mimeapps.list"));
    QCOMPARE(registration.isRegistered(), registered);
}

TESSERINE_TEST_MAIN_CORE(TestUrlSchemeRegistration)
#include "tst_urlschemeregistration.moc"
