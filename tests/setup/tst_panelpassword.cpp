// The network camera's password never reaches the settings file: it lives in
// the desktop's password store, or, where there is none, in memory for the
// run. The program runs itself twice: once with no session bus at all
// ("nostore") and once on a private session bus with a GNOME keyring started
// for it ("keyring"), so that neither run touches the developer's own store.
#include "base/appsettings.h"
#include "setup/secretstore.h"
#include "setup/setupinputwidget.h"
#include "tests/setup/panelkit.h"
#include "tests/support/logcapture.h"
#include "tests/support/testsupport.h"
#include "videoinput/videoinput.h"

#include <QEventLoop>
#include <QLabel>
#include <QProcess>
#include <QTimer>
#include <qt5keychain/keychain.h>

using namespace PanelKit;

namespace {

const char *kModeVariable = "TESSERINE_PASSWORD_TEST_MODE";

bool withStore()
{
    return qgetenv(kModeVariable) == "keyring";
}

// What the store itself holds for a layer's group, asked directly.
struct StoreAnswer {
    QKeychain::Error error = QKeychain::OtherError;
    QString text;
};

StoreAnswer askStore(const QString &group)
{
    StoreAnswer answer;
    QKeychain::ReadPasswordJob job { QLatin1String(SecretStore::kService) };
    job.setAutoDelete(false);
    job.setKey(SecretStore::keyFor(group));
    QEventLoop loop;
    bool done = false;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, [&] {
        done = true;
        loop.quit();
    });
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    job.start();
    if (!done)
        loop.exec();
    if (done) {
        answer.error = job.error();
        answer.text = job.textData();
    }
    return answer;
}

QString passwordOf(QWidget *panel)
{
    return controlValue(panel, "password").toString();
}

// Runs this program again in `mode`; "keyring" gets a session bus of its own
// with an unlocked keyring in a temporary folder.
int runMode(const QString &mode, const QStringList &arguments)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kModeVariable, mode);
    QString program = QCoreApplication::applicationFilePath();
    QStringList args = arguments;
    if (mode == "nostore") {
        env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tesserine-test-bus");
    } else {
        const QString script = QStringLiteral(
            "d=$(mktemp -d) || exit 1; export HOME=\"$d\" XDG_DATA_HOME=\"$d\"; "
            "printf %s tesserine-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null "
            "|| { echo 'gnome-keyring-daemon did not start' >&2; rm -rf \"$d\"; exit 1; }; "
            "\"$0\" \"$@\"; rc=$?; rm -rf \"$d\"; exit $rc");
        args = QStringList { "--", "sh", "-c", script, program } + arguments;
        program = QStringLiteral("dbus-run-session");
    }
    child.setProcessEnvironment(env);
    child.start(program, args);
    if (!child.waitForStarted(10000)) {
        qCritical("%s cannot be started: %s", qPrintable(program), qPrintable(child.errorString()));
        return 1;
    }
    child.waitForFinished(-1);
    return child.exitStatus() == QProcess::NormalExit ? child.exitCode() : 1;
}

} // namespace

class TestPanelPassword : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        appSettings().clear();
        appSettings().sync();
    }

    // Where no store answers, the panel says so next to the field.
    void noteWithoutStore()
    {
        QCOMPARE(SecretStore::isAvailable(), withStore());
        SetupInputWidget panel(nullptr, 0);
        QVERIFY(selectType(&panel, VideoInput::NetworkMjpeg));
        auto *note = control<QLabel>(&panel, "passwordNote");
        QVERIFY(note);
        QCOMPARE(note->isHidden(), withStore());
        QVERIFY(note->text().contains("not stored"));
    }

    // Saved: not in the file, in the store when there is one, and back in
    // the next panel on the same entry; never in the log.
    void passwordStaysOutOfFile_data()
    {
        QTest::addColumn<QString>("oldPassword"); // a "pass" key of an older version, or empty
        QTest::addColumn<QString>("password"); // typed into the panel, or empty to keep the shown one

        QTest::newRow("typed") << ""
                               << "Pw-9f3k!zq";
        QTest::newRow("older file's key") << "old-Secret-77"
                                          << "";
        QTest::newRow("older file's key, then changed") << "old-Secret-78"
                                                        << "new-Secret-79";
    }

    void passwordStaysOutOfFile()
    {
        QFETCH(QString, oldPassword);
        QFETCH(QString, password);
        const QString group = QStringLiteral("sessions/1/layers/2");
        if (!oldPassword.isEmpty()) {
            LayerEntry entry(1, 2, LayerEntry::Write);
            appSettings().setValue("input", int(VideoInput::NetworkMjpeg));
            appSettings().setValue("pass", oldPassword);
        }
        QVERIFY(settingsFileBytes().contains(oldPassword.toUtf8()));
        const QString expected = password.isEmpty() ? oldPassword : password;

        LogCapture log;
        QScopedPointer<SetupInputWidget> panel;
        {
            LayerEntry entry(1, 2, LayerEntry::Read);
            panel.reset(new SetupInputWidget(nullptr, 1));
        }
        QCOMPARE(passwordOf(panel.data()), oldPassword);
        QVERIFY(selectType(panel.data(), VideoInput::NetworkMjpeg));
        if (!password.isEmpty())
            QVERIFY(setControl(panel.data(), "password", password));
        {
            LayerEntry entry(1, 2, LayerEntry::Write);
            QCOMPARE(appSettings().group(), group);
            panel->saveLayer();
        }
        const QByteArray bytes = settingsFileBytes();
        QVERIFY(!bytes.isEmpty());
        QVERIFY(!bytes.contains(expected.toUtf8()));
        if (!oldPassword.isEmpty())
            QVERIFY(!bytes.contains(oldPassword.toUtf8()));
        QVERIFY(!appSettings().contains(group + "/pass"));

        const StoreAnswer stored = askStore(group);
        if (withStore()) {
            QCOMPARE(stored.error, QKeychain::NoError);
            QCOMPARE(stored.text, expected);
        } else {
            QVERIFY(stored.error != QKeychain::NoError);
        }

        LayerEntry entry(1, 2, LayerEntry::Read);
        SetupInputWidget back(nullptr, 1);
        QCOMPARE(passwordOf(&back), expected);
        for (const QString &line : log.lines())
            QVERIFY2(!line.contains(expected) && (oldPassword.isEmpty() || !line.contains(oldPassword)),
                qPrintable(line));
    }

    // Clearing the field removes the password, from the store too.
    void clearedPasswordIsRemoved()
    {
        const QString group = QStringLiteral("sessions/2/layers/1");
        for (const QString &typed : { QStringLiteral("short-lived-1"), QString() }) {
            LayerEntry entry(2, 1, LayerEntry::Write);
            SetupInputWidget panel(nullptr, 0);
            QVERIFY(selectType(&panel, VideoInput::NetworkMjpeg));
            QVERIFY(setControl(&panel, "password", typed));
            panel.saveLayer();
        }
        if (withStore())
            QCOMPARE(askStore(group).error, QKeychain::EntryNotFound);
        LayerEntry entry(2, 1, LayerEntry::Read);
        SetupInputWidget back(nullptr, 0);
        QCOMPARE(passwordOf(&back), QString());
    }
};

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty(kModeVariable)) {
        QCoreApplication app(argc, argv);
        const QStringList arguments = app.arguments().mid(1);
        int failures = 0;
        for (const QString &mode : { QStringLiteral("nostore"), QStringLiteral("keyring") }) {
            if (runMode(mode, arguments) != 0) {
                qCritical("the password tests failed in the mode \"%s\"", qPrintable(mode));
                ++failures;
            }
        }
        return failures;
    }
    TestSupport::isolateEnvironment();
    QApplication app(argc, argv);
    TestPanelPassword tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_panelpassword.moc"
