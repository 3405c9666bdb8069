// test-labels: gl
// Registration of the "tsrid:" links as real processes of the program do it,
// and the question they ask when it fails.
#include "tests/app/startupsandbox.h"

using namespace StartupTest;

namespace {

const QString kWarningTitle = QStringLiteral("Tesserine - Error");
const QByteArray kWarningText = "Could not register custom URL-scheme for Tesserine.";

} // namespace

class TestUrlSchemeStartup : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void registered();
    void refused_data();
    void refused();
};

void TestUrlSchemeStartup::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        QSKIP("needs an X display (run under tools/with-display.sh)");
    QVERIFY(QFileInfo::exists(QStringLiteral(TESSERINE_BINARY)));
    QVERIFY(xHoldDisplay());
}

void TestUrlSchemeStartup::cleanupTestCase()
{
    xReleaseDisplay();
}

void TestUrlSchemeStartup::registered()
{
    Sandbox sandbox;
    const QByteArray before
        = "# kept\n[Default Applications]\ntext/html=firefox.desktop\n"
          "x-scheme-handler/tsrid=old.desktop\n\n[Added Associations]\nimage/png=eog.desktop;\n";
    QFile list(sandbox.config + "/mimeapps.list");
    QVERIFY(list.open(QIODevice::WriteOnly));
    list.write(before);
    list.close();

    START_FIRST(first, sandbox);
    // Once a hand-off is served, the start-up is complete.
    HAND_OFF(sandbox, QStringList { "ready" });
    QTRY_COMPARE_WITH_TIMEOUT(first->requests(), QByteArray("ready\n"), 10000);
    QCOMPARE(readFile(sandbox.config + "/mimeapps.list"),
        QByteArray(
            "# kept\n[Default Applications]\ntext/html=firefox.desktop\n"
            "x-scheme-handler/tsrid=tesserine.desktop\n\n[Added Associations]\nimage/png=eog.desktop;\n"));
    const QList<QByteArray> entry = readFile(sandbox.data + "/applications/tesserine.desktop").split('\n');
    const QString exe = QFileInfo(QStringLiteral(TESSERINE_BINARY)).canonicalFilePath();
    QVERIFY2(entry.contains("Exec=\"" + exe.toUtf8() + "\" %u"), entry.join('\n').constData());
    QVERIFY(entry.contains("MimeType=x-scheme-handler/tsrid;"));
    QVERIFY(!first->err().contains(kWarningText));
    QVERIFY(!xWindowExists(kWarningTitle));
}

void TestUrlSchemeStartup::refused_data()
{
    QTest::addColumn<QVariant>("noTsrUrlScheme"); // invalid: not stored
    QTest::addColumn<bool>("warned");
    QTest::newRow("never answered") << QVariant() << true;
    QTest::newRow("stored false") << QVariant(false) << true;
    QTest::newRow("ignored before") << QVariant(true) << false;
}

void TestUrlSchemeStartup::refused()
{
    QFETCH(QVariant, noTsrUrlScheme);
    QFETCH(bool, warned);
    Sandbox sandbox;
    // The tests run as root, who may write anywhere; below a regular file no
    // one can create the applications folder.
    QFile plain(sandbox.path("plain-file"));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    sandbox.setDataHome(sandbox.path("plain-file/data"));
    if (noTsrUrlScheme.isValid()) {
        QSettings settings(sandbox.settingsPath(), QSettings::IniFormat);
        settings.setValue("notsrurlscheme", noTsrUrlScheme);
    }

    const std::unique_ptr<Child> first = sandbox.start();
    QByteArray expected;
    if (warned) {
        QTRY_VERIFY_WITH_TIMEOUT(xWindowExists(kWarningTitle) || !first->running(), 20000);
        QVERIFY2(first->running(), first->err().constData());
        QVERIFY2(first->err().contains(kWarningText), first->err().constData());
        // A launch while the question waits is kept, not served and not lost.
        // Negative check, kept short: a request served now would be printed
        // at once, and nothing in the first instance tells when it read it.
        HAND_OFF(sandbox, QStringList { "during-question.mp4" });
        QTest::qWait(500);
        QCOMPARE(first->requests(), QByteArray());
        // Closing the box counts as Ok: the start goes on.
        QVERIFY(xCloseWindow(kWarningTitle));
        expected = "during-question.mp4\n";
        QTRY_COMPARE_WITH_TIMEOUT(first->requests(), expected, 10000);
    }
    QTRY_VERIFY_WITH_TIMEOUT(sandbox.listening() || !first->running(), 20000);
    QVERIFY2(first->running(), first->err().constData());
    QCOMPARE(first->err().contains(kWarningText), warned);
    QVERIFY(!xWindowExists(kWarningTitle));
    HAND_OFF(sandbox, QStringList { "tsrid:/abc123" });
    expected += "tsrid:/abc123\n";
    QTRY_COMPARE_WITH_TIMEOUT(first->requests(), expected, 10000);

    // The registration was attempted all the same: the writable half of it is there.
    QCOMPARE(readFile(sandbox.config + "/mimeapps.list"),
        QByteArray("[Default Applications]\nx-scheme-handler/tsrid=tesserine.desktop\n"));
    // Closing the box is not "Ignore": the choice stays as it was.
    first->signal(SIGTERM);
    QVERIFY(first->process().waitForFinished(10000));
    QSettings settings(sandbox.settingsPath(), QSettings::IniFormat);
    QCOMPARE(settings.value("notsrurlscheme"), noTsrUrlScheme);
}

TESSERINE_TEST_MAIN_CORE(TestUrlSchemeStartup)
// clang-format off
#include "tst_urlschemestartup.moc"
// Last: Xlib's macros must not reach the code above.
#include "tests/app/x11windows.h"
// clang-format on
