// test-labels: gl slow
// Start-up and hand-off between real processes of the program: each test
// starts the built executable in a sandbox of its own (HOME, runtime, data and
// config folders) and talks to it the way a user's desktop would.
#include "app/handoffmessage.h"
#include "app/runtimefolder.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <csignal>
#include <memory>
#include <sys/types.h>
#include <unistd.h>

namespace {

// X11 helpers, defined at the end of the file (Xlib's macros clash with Qt's names).
bool xWindowExists(const QString &title);
bool xCloseWindow(const QString &title);
// Keeps one connection to the X server open: Xvfb resets itself whenever its
// last client leaves, and a program that starts during the reset cannot
// connect.
bool xHoldDisplay();
void xReleaseDisplay();

const QString kWarningTitle = QStringLiteral("Tesserine - Error");
const QByteArray kWarningText = "Could not register custom URL-scheme for Tesserine.";

// One run of the program, with everything it printed so far.
class Child {
public:
    // `wrapper` runs the program through another one (setpriv); empty: directly.
    Child(const QProcessEnvironment &env, const QStringList &args, const QStringList &wrapper = {})
    {
        m_process.setProcessEnvironment(env);
        if (wrapper.isEmpty())
            m_process.start(QStringLiteral(TESSERINE_BINARY), args);
        else
            m_process.start(wrapper.first(), wrapper.mid(1) + QStringList{QStringLiteral(TESSERINE_BINARY)} + args);
    }
    ~Child()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    QProcess &process() { return m_process; }
    bool running() const { return m_process.state() != QProcess::NotRunning; }
    QByteArray out()
    {
        m_out += m_process.readAllStandardOutput();
        return m_out;
    }
    QByteArray err()
    {
        m_err += m_process.readAllStandardError();
        return m_err;
    }
    void signal(int number) { ::kill(static_cast<pid_t>(m_process.processId()), number); }

private:
    QProcess m_process;
    QByteArray m_out;
    QByteArray m_err;
};

// A user of their own: HOME and the XDG folders inside one temporary folder.
class Sandbox {
public:
    Sandbox()
    {
        const QString root = m_dir.path();
        home = root + "/home";
        runtime = root + "/run";
        config = home + "/.config";
        data = home + "/.local/share";
        for (const QString &path : {home, runtime, config, data})
            QDir().mkpath(path);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home);
        env.insert("XDG_RUNTIME_DIR", runtime);
        env.insert("XDG_CONFIG_HOME", config);
        env.insert("XDG_DATA_HOME", data);
        env.insert("XDG_CACHE_HOME", home + "/.cache");
        env.insert("LC_ALL", "C.UTF-8");
    }

    QString path(const QString &relative) const { return m_dir.filePath(relative); }
    QString socketPath() const { return RuntimeFolder::socketPath(runtime); }
    QString settingsPath() const { return config + "/Ambrel/Tesserine.conf"; }
    void setDataHome(const QString &path)
    {
        data = path;
        env.insert("XDG_DATA_HOME", path);
    }

    std::unique_ptr<Child> start(const QStringList &args = {}) const
    {
        return std::make_unique<Child>(env, args, m_wrapper);
    }

    // From now on the program runs as the user `uid`, who is given the
    // sandbox. Needs root and setpriv; false otherwise.
    bool runAs(uint uid)
    {
        if (::geteuid() != 0 || QStandardPaths::findExecutable("setpriv").isEmpty())
            return false;
        QDirIterator it(m_dir.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                        QDirIterator::Subdirectories);
        QStringList paths{m_dir.path()};
        while (it.hasNext())
            paths << it.next();
        for (const QString &path : paths) {
            if (::chown(QFile::encodeName(path).constData(), uid, uid) != 0)
                return false;
        }
        const QString id = QString::number(uid);
        m_wrapper = QStringList{"setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups"};
        return true;
    }

    // Runs a launch that is expected to end by itself (a second instance,
    // --version); false when it does not end within the time limit.
    bool runToEnd(const QStringList &args, int *exitCode, QByteArray *out = nullptr, QByteArray *err = nullptr) const
    {
        Child child(env, args, m_wrapper);
        if (!child.process().waitForFinished(20000))
            return false;
        *exitCode = child.process().exitStatus() == QProcess::NormalExit ? child.process().exitCode() : -1;
        if (out)
            *out = child.out();
        if (err)
            *err = child.err();
        return true;
    }

    // True when something accepts connections on the hand-off socket. The
    // probe closes without sending, which the receiver ignores.
    bool listening() const
    {
        QLocalSocket probe;
        probe.connectToServer(socketPath());
        const bool ok = probe.waitForConnected(200);
        probe.abort();
        return ok;
    }

    QString home, runtime, config, data;
    QProcessEnvironment env;

private:
    QTemporaryDir m_dir;
    QStringList m_wrapper;
};

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Starts a first instance and waits until it accepts hand-offs (it serves
// them once its start-up is complete).
#define START_FIRST(name, sandbox)                                                                 \
    const std::unique_ptr<Child> name = (sandbox).start();                                         \
    QTRY_VERIFY_WITH_TIMEOUT((sandbox).listening() || !name->running(), 20000);                    \
    QVERIFY2(name->running(), name->err().constData())

// Runs a second launch with `args`, which must end by itself with 0.
#define HAND_OFF(sandbox, args)                                                                    \
    do {                                                                                           \
        int code_ = -2;                                                                            \
        QVERIFY((sandbox).runToEnd(args, &code_));                                                 \
        QCOMPARE(code_, 0);                                                                        \
    } while (false)

} // namespace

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
    void urlSchemeRegistered();
    void refusedRegistration_data();
    void refusedRegistration();
};

void TestStartup::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        QSKIP("needs an X display (run under tools/with-display.sh)");
    QVERIFY(QFileInfo::exists(QStringLiteral(TESSERINE_BINARY)));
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
    QTest::newRow("version") << QStringList{"--version"} << 0 << QByteArray("Tesserine v3.13\n") << QByteArray();
    QTest::newRow("help") << QStringList{"--help"} << 0 << QByteArray("-v, --version") << QByteArray();
    QTest::newRow("unknown option") << QStringList{"--frobnicate", "a.mp4"} << 1 << QByteArray() << QByteArray("frobnicate");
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
    if (out.endsWith('\n') || out.isEmpty())
        QCOMPARE(printed, out);
    else
        QVERIFY2(printed.contains(out), printed.constData());
    QVERIFY2(errors.contains(errMentions), errors.constData());
    // Nothing was started: no lock, no socket, no registration.
    QCOMPARE(QDir(sandbox.runtime).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{});
    QVERIFY(!QFileInfo::exists(sandbox.config + "/mimeapps.list"));
}

void TestStartup::handOff_data()
{
    QTest::addColumn<QString>("argument");
    QTest::newRow("path with blanks") << "/home/user/My Videos/clip one.mp4";
    QTest::newRow("link") << "tsrid:/abc123";
    QTest::newRow("url") << "http://cam.local:8080/video.mjpg?user=a&pass=\"b c\"";
    QTest::newRow("unicode") << QString::fromUtf8("/home/jörg/Bilder/日本 3D.mpo");
    QTest::newRow("looks like a message") << R"({"tsropenurl": "/etc/passwd"})";
}

void TestStartup::handOff()
{
    QFETCH(QString, argument);
    Sandbox sandbox;
    START_FIRST(first, sandbox);
    HAND_OFF(sandbox, QStringList{argument});
    const QByteArray expected = argument.toUtf8() + '\n';
    QTRY_COMPARE_WITH_TIMEOUT(first->out(), expected, 10000);
    QVERIFY(first->running());
}

void TestStartup::secondWithoutArgumentSendsNothing()
{
    Sandbox sandbox;
    START_FIRST(first, sandbox);
    HAND_OFF(sandbox, QStringList{});
    HAND_OFF(sandbox, QStringList{});
    // Anything the argument-less launches had sent would come before this.
    HAND_OFF(sandbox, QStringList{"marker.jpg"});
    QTRY_COMPARE_WITH_TIMEOUT(first->out(), QByteArray("marker.jpg\n"), 10000);
}

void TestStartup::silentClientDoesNotBlock()
{
    Sandbox sandbox;
    START_FIRST(first, sandbox);
    QLocalSocket silent;
    silent.connectToServer(sandbox.socketPath());
    QVERIFY(silent.waitForConnected(5000));

    HAND_OFF(sandbox, QStringList{"after.mp4"});
    QTRY_COMPARE_WITH_TIMEOUT(first->out(), QByteArray("after.mp4\n"), 10000);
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
    QTest::newRow("not json") << QByteArray("tsropenurl=/etc/passwd") << QByteArray();
    QTest::newRow("member missing") << QByteArray(R"({"url": "/etc/passwd"})") << QByteArray();
    QTest::newRow("member not text") << QByteArray(R"({"tsropenurl": ["/etc/passwd"]})") << QByteArray();
    QTest::newRow("array") << QByteArray(R"(["tsropenurl", "/etc/passwd"])") << QByteArray();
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
        raw.disconnectFromServer();
    }
    HAND_OFF(sandbox, QStringList{"after.mp4"});
    QTRY_VERIFY_WITH_TIMEOUT(first->out().endsWith("after.mp4\n"), 10000);
    QCOMPARE(first->out(), printed + "after.mp4\n");
    QVERIFY(first->running());
}

void TestStartup::simultaneousLaunches()
{
    for (int round = 0; round < 4; ++round) {
        Sandbox sandbox;
        // Whichever launch loses hands its argument to the winner while the
        // winner is still starting.
        std::unique_ptr<Child> a = sandbox.start({"from-a"});
        std::unique_ptr<Child> b = sandbox.start({"from-b"});
        QTRY_VERIFY_WITH_TIMEOUT(!a->running() || !b->running(), 20000);
        const bool aEnded = !a->running();
        Child *ended = aEnded ? a.get() : b.get();
        Child *kept = aEnded ? b.get() : a.get();
        QCOMPARE(ended->process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(ended->process().exitCode(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(sandbox.listening() || !kept->running(), 20000);
        QVERIFY2(kept->running(), qPrintable(QStringLiteral("round %1: both ended").arg(round)));

        const QByteArray handed = aEnded ? "from-a\n" : "from-b\n";
        QTRY_COMPARE_WITH_TIMEOUT(kept->out(), handed, 10000);
        const QString marker = QStringLiteral("round-%1").arg(round);
        HAND_OFF(sandbox, QStringList{marker});
        QTRY_COMPARE_WITH_TIMEOUT(kept->out(), handed + marker.toUtf8() + '\n', 10000);
        QCOMPARE(ended->out(), QByteArray());
    }
}

void TestStartup::signalsEndCleanly_data()
{
    QTest::addColumn<int>("signalNumber");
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
        crashed->signal(SIGKILL);
        QVERIFY(crashed->process().waitForFinished(10000));
    }
    QVERIFY(QFileInfo::exists(sandbox.socketPath()));
    QVERIFY(!sandbox.listening());

    START_FIRST(next, sandbox);
    HAND_OFF(sandbox, QStringList{"tsrid:/back"});
    QTRY_COMPARE_WITH_TIMEOUT(next->out(), QByteArray("tsrid:/back\n"), 10000);
}

void TestStartup::otherUsersAreNotHeard()
{
    Sandbox sandbox;
    const uint nobody = 65534;
    if (!sandbox.runAs(nobody))
        QSKIP("needs root and setpriv to run the program as another user");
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
        QTRY_COMPARE_WITH_TIMEOUT(intruder.state(), QLocalSocket::UnconnectedState, 10000);
    }
    HAND_OFF(sandbox, QStringList{"own.mp4"});
    QTRY_VERIFY_WITH_TIMEOUT(first->out().endsWith("own.mp4\n"), 10000);
    QCOMPARE(first->out(), QByteArray("own.mp4\n"));
}

void TestStartup::urlSchemeRegistered()
{
    Sandbox sandbox;
    const QByteArray before = "# kept\n[Default Applications]\ntext/html=firefox.desktop\n"
                              "x-scheme-handler/tsrid=old.desktop\n\n[Added Associations]\nimage/png=eog.desktop;\n";
    QFile list(sandbox.config + "/mimeapps.list");
    QVERIFY(list.open(QIODevice::WriteOnly));
    list.write(before);
    list.close();

    START_FIRST(first, sandbox);
    // Once a hand-off is served, the start-up is complete.
    HAND_OFF(sandbox, QStringList{"ready"});
    QTRY_COMPARE_WITH_TIMEOUT(first->out(), QByteArray("ready\n"), 10000);
    QCOMPARE(readFile(sandbox.config + "/mimeapps.list"),
             QByteArray("# kept\n[Default Applications]\ntext/html=firefox.desktop\n"
                        "x-scheme-handler/tsrid=tesserine.desktop\n\n[Added Associations]\nimage/png=eog.desktop;\n"));
    const QList<QByteArray> entry = readFile(sandbox.data + "/applications/tesserine.desktop").split('\n');
    const QString exe = QFileInfo(QStringLiteral(TESSERINE_BINARY)).canonicalFilePath();
    QVERIFY2(entry.contains("Exec=\"" + exe.toUtf8() + "\" %u"), entry.join('\n').constData());
    QVERIFY(entry.contains("MimeType=x-scheme-handler/tsrid;"));
    QVERIFY(!first->err().contains(kWarningText));
    QVERIFY(!xWindowExists(kWarningTitle));
}

void TestStartup::refusedRegistration_data()
{
    QTest::addColumn<QVariant>("noTsrUrlScheme"); // invalid: not stored
    QTest::addColumn<bool>("warned");
    QTest::newRow("never answered") << QVariant() << true;
    QTest::newRow("stored false") << QVariant(false) << true;
    QTest::newRow("ignored before") << QVariant(true) << false;
}

void TestStartup::refusedRegistration()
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
        HAND_OFF(sandbox, QStringList{"during-question.mp4"});
        QTest::qWait(500);
        QCOMPARE(first->out(), QByteArray());
        // Closing the box counts as Ok: the start goes on.
        QVERIFY(xCloseWindow(kWarningTitle));
        expected = "during-question.mp4\n";
        QTRY_COMPARE_WITH_TIMEOUT(first->out(), expected, 10000);
    }
    QTRY_VERIFY_WITH_TIMEOUT(sandbox.listening() || !first->running(), 20000);
    QVERIFY2(first->running(), first->err().constData());
    QCOMPARE(first->err().contains(kWarningText), warned);
    QVERIFY(!xWindowExists(kWarningTitle));
    HAND_OFF(sandbox, QStringList{"tsrid:/abc123"});
    expected += "tsrid:/abc123\n";
    QTRY_COMPARE_WITH_TIMEOUT(first->out(), expected, 10000);

    // The registration was attempted all the same: the writable half of it is there.
    QCOMPARE(readFile(sandbox.config + "/mimeapps.list"),
             QByteArray("[Default Applications]\nx-scheme-handler/tsrid=tesserine.desktop\n"));
    // Closing the box is not "Ignore": the choice stays as it was.
    first->signal(SIGTERM);
    QVERIFY(first->process().waitForFinished(10000));
    QSettings settings(sandbox.settingsPath(), QSettings::IniFormat);
    QCOMPARE(settings.value("notsrurlscheme"), noTsrUrlScheme);
}

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

Display *g_held = nullptr;

bool xHoldDisplay()
{
    if (!g_held)
        g_held = XOpenDisplay(nullptr);
    return g_held != nullptr;
}

void xReleaseDisplay()
{
    if (g_held)
        XCloseDisplay(g_held);
    g_held = nullptr;
}

Window findWindow(Display *display, Window parent, const QByteArray &title)
{
    char *name = nullptr;
    if (XFetchName(display, parent, &name) && name) {
        const bool match = title == name;
        XFree(name);
        if (match)
            return parent;
    }
    Window root = 0, up = 0;
    Window *children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (XQueryTree(display, parent, &root, &up, &children, &count)) {
        for (unsigned int i = 0; i < count && !found; ++i)
            found = findWindow(display, children[i], title);
        if (children)
            XFree(children);
    }
    return found;
}

// Only mapped windows count: a dialog that has been answered may linger unmapped.
Window findMapped(Display *display, const QString &title)
{
    const Window window = findWindow(display, DefaultRootWindow(display), title.toUtf8());
    XWindowAttributes attributes{};
    if (!window || !XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable)
        return 0;
    return window;
}

bool xWindowExists(const QString &title)
{
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    const bool found = findMapped(display, title) != 0;
    XCloseDisplay(display);
    return found;
}

// Asks the window to close, as a window manager's close button does.
bool xCloseWindow(const QString &title)
{
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    const Window window = findMapped(display, title);
    if (window) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, window, False, NoEventMask, &event);
        XFlush(display);
    }
    XCloseDisplay(display);
    return window != 0;
}

} // namespace

TESSERINE_TEST_MAIN_CORE(TestStartup)
#include "tst_startup.moc"
