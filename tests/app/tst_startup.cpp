// test-labels: gl slow
// Start-up and hand-off between real processes of the program, each test in a
// sandbox of its own.
#include "tests/app/startupsandbox.h"

using namespace StartupTest;

// Each test drives real processes of the built program through its own Sandbox; the X display is
// held from initTestCase to cleanupTestCase.
class TestStartup : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void informationOnly_data();
    void informationOnly();
    void handOff_data();
    void handOff();
    void secondWithoutArgumentSendsNothing();
    void silentClientDoesNotBlock();
    void badMessagesIgnored_data();
    void badMessagesIgnored();
    void simultaneousLaunches();
    void signalsEndCleanly_data();
    void signalsEndCleanly();
    void killedInstanceLeavesNoStaleLock();
    void otherUsersAreNotHeard();
};

void TestStartup::initTestCase()
{
    // Skipping in initTestCase skips every test in the class.
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        QSKIP("needs an X display (run under tools/with-display.sh)");
    // If the built program is missing, every test fails here instead of failing later in an
    // unclear way.
    QVERIFY(QFileInfo::exists(QStringLiteral(TESSERINE_BINARY)));
    // The display is held here and released by xReleaseDisplay in cleanupTestCase.
    QVERIFY(xHoldDisplay());
}

void TestStartup::cleanupTestCase()
{
    xReleaseDisplay();
}

void TestStartup::informationOnly_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("errMentions");
    QTest::newRow("version") << QStringList { "--version" } << 0 << QByteArray("Tesserine v3.13\n")
                             << QByteArray();
    QTest::newRow("help") << QStringList { "--help" } << 0 << QByteArray("-v, --version") << QByteArray();
    // An unknown option ends with code 1, and the error output must name the option.
    QTest::newRow("unknown option") << QStringList { "--frobnicate", "a.mp4" } << 1 << QByteArray()
                                    << QByteArray("frobnicate");
}

void TestStartup::informationOnly()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, errMentions);
    Sandbox sandbox;
    int code = -2;
    QByteArray printed, errors;
    QVERIFY(sandbox.runToEnd(args, &code, &printed, &errors));
    QCOMPARE(code, exitCode);
    // An expected output that ends in a newline, or is empty, is compared exactly; otherwise it
    // only has to appear somewhere, as with the "help" row.
    if (out.endsWith('\n') || out.isEmpty())
        QCOMPARE(printed, out);
    else
        QVERIFY2(printed.contains(out), printed.constData());
    // An empty errMentions is contained in any byte array, so rows without one pass this check
    // whatever is printed.
    QVERIFY2(errors.contains(errMentions), errors.constData());
    // Nothing was started: no lock, no socket, no registration.
    QCOMPARE(QDir(sandbox.runtime).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList {});
    QVERIFY(!QFileInfo::exists(sandbox.config + "/mimeapps.list"));
}

void TestStartup::handOff_data()
{
    QTest::addColumn<QString>("argument");
    QTest::newRow("path with blanks") << "/home/user/My Videos/clip one.mp4";
    QTest::newRow("link") << "tsrid:/abc123";
    QTest::newRow("url") << "http://cam.local:8080/video.mjpg?user=a&pass=\"b c\"";
    QTest::newRow("unicode") << QString::fromUtf8("/home/jörg/Bilder/日本 3D.mpo");
    // An argument shaped like a hand-off message must arrive unchanged as plain text, not be read
    // as a message.
    QTest::newRow("looks like a message") << R"({"tsropenurl": "/etc/passwd"})";
}

void TestStartup::handOff()
{
    QFETCH(QString, argument);
    Sandbox sandbox;
    START_FIRST(first, sandbox);
    HAND_OFF(sandbox, QStringList { argument });
    // Each request the first instance receives appears in requests() as its UTF-8 text plus a
    // newline, e.g. "tsrid:/abc123\n".
    const QByteArray expected = argument.toUtf8() + '\n';
    QTRY_COMPARE_WITH_TIMEOUT(first->requests(), expected, 10000);
    QVERIFY(first->running());
}

void TestStartup::secondWithoutArgumentSendsNothing()
{
    Sandbox sandbox;
    START_FIRST(first, sandbox);
    HAND_OFF(sandbox, QStringList {});
    HAND_OFF(sandbox, QStringList {});
    // Anything the argument-less launches had sent would come before this.
    HAND_OFF(sandbox, QStringList { "marker.jpg" });
    // The exact comparison shows that the two argument-less launches sent nothing, since anything
    // they sent would come before "marker.jpg\n".
    QTRY_COMPARE_WITH_TIMEOUT(first->requests(), QByteArray("marker.jpg\n"), 10000);
}

void TestStartup::silentClientDoesNotBlock()
{
    Sandbox sandbox;
    START_FIRST(first, sandbox);
    // This client connects and never writes; the hand-off below must still be served while it
    // stays connected.
    QLocalSocket silent;
    silent.connectToServer(sandbox.socketPath());
    QVERIFY(silent.waitForConnected(5000));

    HAND_OFF(sandbox, QStringList { "after.mp4" });
    QTRY_COMPARE_WITH_TIMEOUT(first->requests(), QByteArray("after.mp4\n"), 10000);
    // Served while the silent client still waits for its time limit...
    QCOMPARE(silent.state(), QLocalSocket::ConnectedState);
    // ...which then ends it.
    QTRY_COMPARE_WITH_TIMEOUT(silent.state(), QLocalSocket::UnconnectedState, 20000);
    QVERIFY(first->running());
}

void TestStartup::badMessagesIgnored_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("printed");
    QTest::newRow("valid, for comparison") << HandoffMessage::encode("x.mp4") << QByteArray("x.mp4\n");
    // Every malformed row expects nothing to be printed; the valid row shows the raw-socket route
    // does deliver a message.
    QTest::newRow("not json") << QByteArray("tsropenurl=/etc/passwd") << QByteArray();
    QTest::newRow("member missing") << QByteArray(R"({"url": "/etc/passwd"})") << QByteArray();
    QTest::newRow("member not text") << QByteArray(R"({"tsropenurl": ["/etc/passwd"]})") << QByteArray();
    QTest::newRow("array") << QByteArray(R"(["tsropenurl", "/etc/passwd"])") << QByteArray();
    // The first 25 bytes of a valid message: a message cut short must not be acted on.
    QTest::newRow("cut short") << HandoffMessage::encode("/etc/passwd").left(25) << QByteArray();
}

void TestStartup::badMessagesIgnored()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, printed);
    Sandbox sandbox;
    START_FIRST(first, sandbox);
    {
        QLocalSocket raw;
        raw.connectToServer(sandbox.socketPath());
        QVERIFY(raw.waitForConnected(5000));
        raw.write(bytes);
        QVERIFY(raw.waitForBytesWritten(5000));
        // Disconnecting ends the raw message before the proper hand-off below is sent.
        raw.disconnectFromServer();
    }
    HAND_OFF(sandbox, QStringList { "after.mp4" });
    QTRY_VERIFY_WITH_TIMEOUT(first->requests().endsWith("after.mp4\n"), 10000);
    // The exact comparison shows the bad bytes added nothing before "after.mp4\n", and the next
    // check shows the receiver survived them.
    QCOMPARE(first->requests(), printed + "after.mp4\n");
    QVERIFY(first->running());
}

void TestStartup::simultaneousLaunches()
{
    // Which launch wins depends on timing, so several rounds are run, each in a fresh sandbox.
    for (int round = 0; round < 4; ++round) {
        Sandbox sandbox;
        // Whichever launch loses hands its argument to the winner while the
        // winner is still starting.
        std::unique_ptr<Child> a = sandbox.start({ "from-a" });
        std::unique_ptr<Child> b = sandbox.start({ "from-b" });
        // Waits until one launch has ended; that one lost the race and must have exited normally
        // with code 0.
        QTRY_VERIFY_WITH_TIMEOUT(!a->running() || !b->running(), 20000);
        const bool aEnded = !a->running();
        Child *ended = aEnded ? a.get() : b.get();
        Child *kept = aEnded ? b.get() : a.get();
        QCOMPARE(ended->process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(ended->process().exitCode(), 0);
        // Waits until either the winner is listening or it has ended too; in the second case the
        // next check fails and names the round.
        QTRY_VERIFY_WITH_TIMEOUT(sandbox.listening() || !kept->running(), 20000);
        QVERIFY2(kept->running(), qPrintable(QStringLiteral("round %1: both ended").arg(round)));

        const QByteArray handed = aEnded ? "from-a\n" : "from-b\n";
        QTRY_COMPARE_WITH_TIMEOUT(kept->requests(), handed, 10000);
        const QString marker = QStringLiteral("round-%1").arg(round);
        HAND_OFF(sandbox, QStringList { marker });
        QTRY_COMPARE_WITH_TIMEOUT(kept->requests(), handed + marker.toUtf8() + '\n', 10000);
        // The launch that handed off its argument prints nothing on standard output.
        QCOMPARE(ended->out(), QByteArray());
    }
}

void TestStartup::signalsEndCleanly_data()
{
    QTest::addColumn<int>("signalNumber");
    // Both signals must end the program normally with code 0 and remove its socket.
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
}

void TestStartup::signalsEndCleanly()
{
    QFETCH(int, signalNumber);
    Sandbox sandbox;
    START_FIRST(first, sandbox);
    first->signal(signalNumber);
    QVERIFY(first->process().waitForFinished(10000));
    QCOMPARE(first->process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(first->process().exitCode(), 0);
    QVERIFY(!QFileInfo::exists(sandbox.socketPath()));

    // The lock went with it: the next launch is a first instance again.
    START_FIRST(next, sandbox);
}

void TestStartup::killedInstanceLeavesNoStaleLock()
{
    Sandbox sandbox;
    {
        START_FIRST(crashed, sandbox);
        // SIGKILL leaves the program no chance to clean up, so the socket file is still there
        // afterwards.
        crashed->signal(SIGKILL);
        QVERIFY(crashed->process().waitForFinished(10000));
    }
    QVERIFY(QFileInfo::exists(sandbox.socketPath()));
    // A child the killed instance was just starting (the desktop's password
    // store library looks for a session bus that way) holds copies of its
    // sockets until it has closed them: give it that moment.
    QTRY_VERIFY_WITH_TIMEOUT(!sandbox.listening(), 10000);

    // Despite the leftover socket file, the next launch must become first and receive hand-offs.
    START_FIRST(next, sandbox);
    HAND_OFF(sandbox, QStringList { "tsrid:/back" });
    QTRY_COMPARE_WITH_TIMEOUT(next->requests(), QByteArray("tsrid:/back\n"), 10000);
}

void TestStartup::otherUsersAreNotHeard()
{
    Sandbox sandbox;
    const uint nobody = 65534;
    // runAs returns false when the program cannot be run as that user here. After it succeeds, the
    // first instance runs as uid 65534 while this test connects as root.
    if (!sandbox.runAs(nobody))
        QSKIP("needs root, setpriv and a program and display that another user can reach");
    START_FIRST(first, sandbox);
    // This test runs as root, whom file modes do not stop; the receiver
    // itself must turn a process of another user away.
    {
        QLocalSocket intruder;
        intruder.connectToServer(sandbox.socketPath());
        QVERIFY(intruder.waitForConnected(5000));
        intruder.write(HandoffMessage::encode("/etc/shadow"));
        // The receiver may have cut the connection before the bytes went out.
        intruder.waitForBytesWritten(5000);
        // The receiver must drop the other user's connection.
        QTRY_COMPARE_WITH_TIMEOUT(intruder.state(), QLocalSocket::UnconnectedState, 10000);
    }
    HAND_OFF(sandbox, QStringList { "own.mp4" });
    QTRY_VERIFY_WITH_TIMEOUT(first->requests().endsWith("own.mp4\n"), 10000);
    // The exact comparison shows "/etc/shadow" never reached the requests.
    QCOMPARE(first->requests(), QByteArray("own.mp4\n"));
}

TESSERINE_TEST_MAIN_CORE(TestStartup)
// clang-format off
#include "tst_startup.moc"
// Last: Xlib's macros must not reach the code above.
#include "tests/app/x11windows.h"
// clang-format on
