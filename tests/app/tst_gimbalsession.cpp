// test-labels: gl slow
// A stored session whose first layer is on the camera gimbal, run as a user
// runs it (tesserine --session): the program finds the gimbal's board on the
// serial port the settings name (one end of a socat pseudo-terminal pair),
// steers it while the view runs and reads its battery, and ends normally.
#include "tests/app/startupsandbox.h"
#include "tests/control/gimbalboard.h"

#include <QImage>

using namespace StartupTest;

class TestGimbalSession : public QObject {
    Q_OBJECT

private slots:
    void steersTheGimbal()
    {
        Sandbox sandbox;
        PtyPair pty;
        GimbalBoard board;
        QVERIFY(pty.start());
        QVERIFY(board.open(pty.boardEnd()));

        const QString picture = sandbox.path("grey.png");
        QImage grey(64, 48, QImage::Format_RGB32);
        grey.fill(QColor(128, 128, 128));
        QVERIFY(grey.save(picture));
        {
            QSettings settings(sandbox.settingsPath(), QSettings::IniFormat);
            settings.setValue("global/showhsw", false);
            settings.setValue("global/checkupdates", 2);
            settings.setValue("global/fullscreen", false);
            settings.setValue("global/gamepad", false);
            settings.setValue("global/gimbalport", pty.programEnd());
            settings.beginWriteArray("sessions");
            settings.setArrayIndex(0);
            settings.setValue("title", "Copter");
            settings.beginWriteArray("layers");
            settings.setArrayIndex(0);
            settings.setValue("input", 2); // a photo
            settings.setValue("cammode", 2); // its third set-up: "H3-3D (Arduino)"
            settings.setValue("testimagepath", picture);
            settings.setValue("enabled", true);
            settings.endArray();
            settings.endArray();
            settings.sync();
            QCOMPARE(settings.status(), QSettings::NoError);
        }

        Child child(sandbox.env, { "--session", "Copter", "--quit-after", "4" });
        // Commands while the view runs, and the board's answers taken.
        QTRY_VERIFY_WITH_TIMEOUT(board.commands.size() >= 20 || !child.running(), 20000);
        QVERIFY2(board.commands.size() >= 20, child.err().constData());
        QTRY_VERIFY_WITH_TIMEOUT(!child.running(), 20000);
        QCOMPARE(child.process().exitStatus(), QProcess::NormalExit);
        QVERIFY2(child.process().exitCode() == 0, child.err().constData());
        QVERIFY2(board.faults.isEmpty(), qPrintable(board.faults.join(", ")));
        // The head is level and the layer's pitch 0: the gimbal is told to
        // hold level (command -500).
        QCOMPARE(board.commands.last(), -500);
        QVERIFY(board.answers >= 20);
        const QByteArray err = child.err();
        QVERIFY2(err.contains("Camera gimbal port open"), err.constData());
        QVERIFY2(!err.contains("Serial"), err.constData());
    }
};

TESSERINE_TEST_MAIN(TestGimbalSession)
#include "tests/app/x11windows.h"
#include "tst_gimbalsession.moc"
