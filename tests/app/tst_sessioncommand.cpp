// test-labels: gl slow
// --session NAME: a stored session runs in the view without the setup
// window, as "Start" would run it; a name that is not stored is an error
// that lists the names there are.
#include "tests/app/startupsandbox.h"

#include <QImage>

using namespace StartupTest;

namespace {

// One stored session "Trip" whose only layer shows `picture`, and a second
// one; the safety notice and the update question are switched off.
bool writeSessions(const Sandbox &sandbox, const QString &picture)
{
    QSettings settings(sandbox.settingsPath(), QSettings::IniFormat);
    settings.setValue("global/showhsw", false);
    settings.setValue("global/checkupdates", 2);
    settings.setValue("global/fullscreen", false);
    settings.setValue("global/gamepad", false);
    settings.beginWriteArray("sessions");
    settings.setArrayIndex(0);
    settings.setValue("title", "Evening");
    settings.setArrayIndex(1);
    settings.setValue("title", "Trip");
    settings.beginWriteArray("layers");
    settings.setArrayIndex(0);
    settings.setValue("input", 2); // a photo
    settings.setValue("testimagepath", picture);
    settings.setValue("enabled", true);
    settings.endArray();
    settings.endArray();
    settings.sync();
    return settings.status() == QSettings::NoError;
}

} // namespace

class TestSessionCommand : public QObject {
    Q_OBJECT

private slots:
    void runsTheStoredSession()
    {
        Sandbox sandbox;
        const QString picture = sandbox.path("red.png");
        QImage red(64, 48, QImage::Format_RGB32);
        red.fill(QColor(230, 20, 20));
        QVERIFY(red.save(picture));
        QVERIFY(writeSessions(sandbox, picture));
        const QString shot = sandbox.path("shot.png");
        int code = -2;
        QByteArray out, err;
        QVERIFY(sandbox.runToEnd(
            { "--session", "Trip", "--quit-after", "3", "--screenshot", shot }, &code, &out, &err));
        QVERIFY2(code == 0, err.constData());
        const QImage image(shot);
        QVERIFY(!image.isNull());
        QVERIFY2(TestSupport::countNear(image, QColor(230, 20, 20), 40) > image.width() * image.height() / 20,
            "the session's picture is not shown");
        // Run as "Start" runs it: the session is the last one started.
        const QSettings stored(sandbox.settingsPath(), QSettings::IniFormat);
        QCOMPARE(stored.value("global/lastsession").toInt(), 1);
        QCOMPARE(stored.value("sessions/size").toInt(), 2);
    }

    void unknownName()
    {
        Sandbox sandbox;
        QVERIFY(writeSessions(sandbox, sandbox.path("none.png")));
        int code = -2;
        QByteArray err;
        QVERIFY(sandbox.runToEnd({ "--session", "Holiday" }, &code, nullptr, &err));
        QCOMPARE(code, 2);
        QVERIFY2(err.contains("Holiday") && err.contains("Evening, Trip"), err.constData());
    }
};

TESSERINE_TEST_MAIN(TestSessionCommand)
#include "tests/app/x11windows.h"
#include "tst_sessioncommand.moc"
