// test-labels:
// The display is kept awake through the desktop's screen saver service, here
// a stand-in service on a private message bus.
#include "tests/support/testsupport.h"
#include "view/display/screensaverinhibitor.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <memory>

namespace {

// The desktop's side: grants inhibitions with increasing cookies.
class FakeScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    // Each granted request is recorded with its application and reason, so the test can check that
    // the second inhibit call never reached the service.
    QList<QStringList> inhibited;
    QList<uint> released;

public slots:
    uint Inhibit(const QString &application, const QString &reason)
    {
        inhibited << QStringList { application, reason };
        // Cookies start at 42 for the first request and rise by one per request, so a released
        // cookie of 42 shows that the first grant was withdrawn.
        return 41 + uint(inhibited.size());
    }
    void UnInhibit(uint cookie) { released << cookie; }
};

// Raised by countWarnings for every message above info level. init resets it for each test
// function, and each test ends by expecting zero.
int g_warnings = 0;
QtMessageHandler g_previousHandler = nullptr;

void countWarnings(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        ++g_warnings;
    // Every message is still passed on to the handler that was installed before, so test output
    // stays visible.
    g_previousHandler(type, context, text);
}

} // namespace

class TestScreenSaverInhibitor : public QObject {
    Q_OBJECT

    QProcess m_daemon;
    QString m_address;
    int m_connections = 0;

    // connectToBus returns an existing connection when a name is reused. Each call therefore
    // appends a fresh counter value, e.g. "service1" and then "client2", to get a separate
    // connection for each role.
    QDBusConnection connect(const QString &purpose)
    {
        return QDBusConnection::connectToBus(m_address, purpose + QString::number(++m_connections));
    }

private slots:
    void initTestCase()
    {
        // --print-address makes the daemon print its bus address on one line, which is read below,
        // so no test touches the user's own session bus.
        m_daemon.start("dbus-daemon", { "--session", "--nofork", "--print-address" });
        QVERIFY2(m_daemon.waitForStarted(), "dbus-daemon is needed for this test");
        QTRY_VERIFY(m_daemon.canReadLine());
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        QVERIFY(!m_address.isEmpty());
        // The handler is installed only once the bus is up. cleanupTestCase restores the previous
        // handler before it stops the daemon.
        g_previousHandler = qInstallMessageHandler(countWarnings);
    }

    void cleanupTestCase()
    {
        qInstallMessageHandler(g_previousHandler);
        m_daemon.terminate();
        m_daemon.waitForFinished();
    }

    void init() { g_warnings = 0; }

    // The request is granted, and withdrawn with its cookie when the view
    // goes, also when the answer arrives only after that.
    void inhibitsAndWithdraws_data()
    {
        QTest::addColumn<bool>("goneBeforeTheAnswer");
        QTest::newRow("answered first") << false;
        QTest::newRow("gone first") << true;
    }

    void inhibitsAndWithdraws()
    {
        QFETCH(bool, goneBeforeTheAnswer);
        QDBusConnection service = connect("service");
        FakeScreenSaver fake;
        // The object and the service name are registered under the constants the inhibitor itself
        // uses, so its calls land on the fake.
        QVERIFY(service.registerObject(ScreenSaverInhibitor::kPath, &fake, QDBusConnection::ExportAllSlots));
        QVERIFY(service.registerService(ScreenSaverInhibitor::kService));

        auto inhibitor = std::make_unique<ScreenSaverInhibitor>(connect("client"));
        inhibitor->inhibit("Tesserine", "Showing pictures in the headset");
        inhibitor->inhibit("Tesserine", "twice"); // one request per view
        if (goneBeforeTheAnswer) {
            // The inhibitor is destroyed while its Inhibit call may still be pending. The check
            // below still expects cookie 42 to be released.
            inhibitor.reset();
        } else {
            QTRY_COMPARE(inhibitor->cookie(), 42u);
            QVERIFY(inhibitor->isActive());
            QVERIFY(!inhibitor->awaitingAnswer());
            QVERIFY(fake.released.isEmpty());
            inhibitor.reset();
        }
        // In both rows exactly one cookie is released, and only once.
        QTRY_COMPARE(fake.released, QList<uint> { 42u });
        QCOMPARE(fake.inhibited, (QList<QStringList> { { "Tesserine", "Showing pictures in the headset" } }));
        QCOMPARE(g_warnings, 0);

        // Removing the service and closing the connection leave later test functions on the same
        // daemon with no screen saver service.
        service.unregisterService(ScreenSaverInhibitor::kService);
        service.unregisterObject(ScreenSaverInhibitor::kPath);
        QDBusConnection::disconnectFromBus(service.name());
    }

    // Without the service, or without any bus, nothing happens and nothing
    // is reported.
    void quietWithoutTheService()
    {
        auto inhibitor = std::make_unique<ScreenSaverInhibitor>(connect("lonely"));
        inhibitor->inhibit("Tesserine", "nobody listens");
        // The request goes to a bus where nobody owns the service name, so the inhibitor waits for
        // the bus's reply.
        QVERIFY(inhibitor->awaitingAnswer());
        // The bus answers that nobody offers the service.
        QTRY_VERIFY(!inhibitor->awaitingAnswer());
        QVERIFY(!inhibitor->isActive());
        inhibitor.reset();

        // A connection name that was never connected gives a disconnected connection, so inhibit
        // has nothing to send and no answer is awaited.
        ScreenSaverInhibitor noBus { QDBusConnection(QStringLiteral("never-connected")) };
        noBus.inhibit("Tesserine", "no bus");
        QVERIFY(!noBus.awaitingAnswer());
        QVERIFY(!noBus.isActive());
        QCOMPARE(g_warnings, 0);
    }
};

TESSERINE_TEST_MAIN_CORE(TestScreenSaverInhibitor)
#include "tst_screensaverinhibitor.moc"
