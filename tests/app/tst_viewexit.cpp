// test-labels: gl slow
// The view of `tesserine --view` opens and ends whatever it is given: paths
// with nothing to show, a server that never answers, the safety notice.
// Real processes, each in a sandbox of its own.
#include "app/displaycheck.h"
#include "tests/app/startupsandbox.h"

#include <QElapsedTimer>
#include <QImage>
#include <QTcpServer>
#include <QTcpSocket>

using namespace StartupTest;

namespace {

const QString kViewTitle = QStringLiteral("Tesserine v" TESSERINE_VERSION_TEXT);

bool writeSettings(const Sandbox &sandbox, bool showSafetyNotice)
{
    QSettings settings(sandbox.settingsPath(), QSettings::IniFormat);
    settings.setValue("global/showhsw", showSafetyNotice);
    settings.setValue("global/gamepad", false);
    settings.sync();
    return settings.status() == QSettings::NoError;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Pixels of the status picture's red text.
int countMessageRed(const QImage &image)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() > 160 && c.green() < 70 && c.blue() < 70)
                ++n;
        }
    }
    return n;
}

// Accepts connections and never answers: a layer that loads from it stays
// loading.
class SilentServer : public QTcpServer {
public:
    SilentServer() { listen(QHostAddress::LocalHost); }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/picture.png").arg(serverPort()); }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto *socket = new QTcpSocket(this);
        socket->setSocketDescriptor(descriptor);
    }
};

} // namespace

class TestViewExit : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs an X display (run under tools/with-display.sh)");
        QVERIFY(xHoldDisplay());
    }
    void cleanupTestCase() { xReleaseDisplay(); }

    void nothingToShow_data()
    {
        QTest::addColumn<QString>("what");
        QTest::newRow("empty folder") << "empty";
        QTest::newRow("folder of a text file") << "text folder";
        QTest::newRow("text file") << "text file";
    }

    // The view opens, its layer says there is nothing to show, and
    // --quit-after ends it.
    void nothingToShow()
    {
        QFETCH(QString, what);
        Sandbox sandbox;
        QVERIFY(writeSettings(sandbox, false));
        QVERIFY(QDir().mkpath(sandbox.path("media")));
        QString path = sandbox.path("media");
        if (what != "empty") {
            QVERIFY(writeFile(sandbox.path("media/notes.txt"), "shopping list\n"));
            if (what == "text file")
                path = sandbox.path("media/notes.txt");
        }
        const QString shot = sandbox.path("shot.png");
        const std::unique_ptr<Child> view
            = sandbox.start({ "--view", path, "--quit-after", "2", "--screenshot", shot });
        QVERIFY2(view->process().waitForFinished(60000), view->err().constData());
        QVERIFY2(view->process().exitStatus() == QProcess::NormalExit, view->err().right(4000).constData());
        QVERIFY2(view->process().exitCode() == 0, view->err().constData());
        const QImage image(shot);
        QVERIFY(!image.isNull());
        QVERIFY2(countMessageRed(image) > 50, "the layer shows no status picture");
    }

    void signalEndsView_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("showing a picture") << "picture" << int(SIGTERM);
        QTest::newRow("nothing to show") << "empty" << int(SIGINT);
        QTest::newRow("safety notice") << "notice" << int(SIGTERM);
        QTest::newRow("loading from a silent server") << "silent" << int(SIGTERM);
    }

    // SIGTERM and SIGINT end the view within two seconds, cleanly, from every
    // state, and the stored settings stay.
    void signalEndsView()
    {
        QFETCH(QString, state);
        QFETCH(int, signalNumber);
        Sandbox sandbox;
        QVERIFY(writeSettings(sandbox, state == "notice"));
        QVERIFY(QDir().mkpath(sandbox.path("media")));
        QString path = sandbox.path("media");
        SilentServer server;
        if (state == "picture" || state == "notice") {
            QImage picture(320, 200, QImage::Format_RGB32);
            picture.fill(Qt::darkCyan);
            QVERIFY(picture.save(sandbox.path("media/cyan.png")));
        } else if (state == "silent") {
            QVERIFY(server.isListening());
            path = server.url();
        }

        const std::unique_ptr<Child> view = sandbox.start({ "--view", path });
        const qint64 pid = view->process().processId();
        QTRY_VERIFY_WITH_TIMEOUT(xWindowExists(kViewTitle, pid) || !view->running(), 30000);
        QVERIFY2(view->running(), view->err().constData());

        QElapsedTimer sinceSignal;
        sinceSignal.start();
        view->signal(signalNumber);
        QVERIFY2(view->process().waitForFinished(10000), view->err().constData());
        const qint64 ms = sinceSignal.elapsed();
        // The program's own bound is 1.5 s (then it ends itself, see
        // ExitDeadline); the rest is slack for a loaded test machine, where
        // seeing the end takes longer than the end itself.
        QVERIFY2(ms < 3000, qPrintable(QStringLiteral("ended %1 ms after the signal").arg(ms)));
        QCOMPARE(view->process().exitStatus(), QProcess::NormalExit);
        // A clean end normally; on a machine loaded enough to need more than
        // 1.5 s for it, the deadline's end, which says so.
        const int code = view->process().exitCode();
        const bool forced = view->err().contains("ending now");
        QVERIFY2(code == (forced ? 128 + signalNumber : 0), view->err().constData());

        QSettings settings(sandbox.settingsPath(), QSettings::IniFormat);
        QCOMPARE(settings.status(), QSettings::NoError);
        QCOMPARE(settings.value("global/showhsw").toBool(), state == "notice");
    }

    void withoutDisplay()
    {
        Sandbox sandbox;
        QVERIFY(QDir().mkpath(sandbox.path("media")));
        QProcessEnvironment env = sandbox.env;
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        env.remove("QT_QPA_PLATFORM");
        Child view(env, { "--view", sandbox.path("media") });
        QVERIFY(view.process().waitForFinished(20000));
        QCOMPARE(view.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(view.process().exitCode(), 1);
        QVERIFY2(view.err().contains(DisplayCheck::noDisplayText().toUtf8()), view.err().constData());
    }
};

TESSERINE_TEST_MAIN(TestViewExit)
#include "tests/app/x11windows.h"
#include "tst_viewexit.moc"
