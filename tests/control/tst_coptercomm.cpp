// test-labels: threads slow
// The camera gimbal link on a serial line: a pseudo-terminal pair made by
// socat, the program's link on one end and a small board on the other that
// checks every command frame and answers with telemetry. The tilt arrives as
// commands, the battery voltage follows the answers through noise and split
// frames, and a board that falls silent, stops reading or goes away (socat
// killed) neither hangs nor crashes the link, which takes up the line again
// when the board comes back.
#include "control/coptercomm.h"
#include "control/coptercommthread.h"
#include "tests/control/gimbalboard.h"
#include "tests/support/logcapture.h"

#include <QElapsedTimer>
#include <QtTest>
#include <cmath>
#include <csignal>
#include <memory>

namespace {

// Waits (running the board's events) until `done`, at most `ms`.
template <typename F> bool waitFor(F done, int ms = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms)
            return false;
        QTest::qWait(5);
    }
    return true;
}

} // namespace

class TestCopterComm : public QObject {
    Q_OBJECT

    struct Rig {
        PtyPair pty;
        GimbalBoard board;
        std::unique_ptr<CopterComm> link;

        bool start()
        {
            if (!pty.start() || !board.open(pty.boardEnd()))
                return false;
            link = std::make_unique<CopterComm>(pty.programEnd());
            return link->portName() == pty.programEnd();
        }
    };

private slots:
    void sendsTheTiltAndReadsTheVoltage_data()
    {
        QTest::addColumn<QByteArray>("noise");
        QTest::addColumn<bool>("split");
        QTest::newRow("clean answers") << QByteArray() << false;
        QTest::newRow("garbage in front of each answer") << QByteArray::fromHex("0001027f55") << false;
        QTest::newRow("a frame of another length in front")
            << GimbalReference::frame(QByteArray(16, char(0x41))) << false;
        QTest::newRow("answers cut in two writes") << QByteArray() << true;
    }
    void sendsTheTiltAndReadsTheVoltage()
    {
        QFETCH(QByteArray, noise);
        QFETCH(bool, split);
        Rig rig;
        rig.board.noise = noise;
        rig.board.split = split;
        QVERIFY(rig.start());

        // At construction the tilt is 0: level, command -500.
        QVERIFY(waitFor([&] { return !rig.board.commands.isEmpty(); }));
        QCOMPARE(rig.board.commands.first(), -500);
        for (const std::pair<float, int> &step : { std::pair { -1.5707964f, 1000 },
                 std::pair { 0.5235988f, -1000 }, std::pair { float(-M_PI / 6), 0 } }) {
            rig.link->setTilt(step.first);
            QVERIFY2(waitFor([&] { return rig.board.commands.last() == step.second; }),
                qPrintable(QString::number(step.second)));
        }

        // Three readings of 840 are 12.38 V; the smoothed voltage climbs
        // toward it and never past it.
        QVERIFY(waitFor([&] { return rig.link->voltage() > 12.3f; }));
        QVERIFY2(rig.link->voltage() <= 12.38f + 1e-4f, qPrintable(QString::number(rig.link->voltage())));
        QVERIFY(rig.board.answers > 0);
        QVERIFY2(rig.board.faults.isEmpty(), qPrintable(rig.board.faults.join(", ")));
    }

    // A board that does not answer leaves the voltage as it was; the link
    // keeps sending, and takes the voltage up when the answers come.
    void silentBoard()
    {
        Rig rig;
        rig.board.answering = false;
        QVERIFY(rig.start());
        QVERIFY(waitFor([&] { return rig.board.commands.size() >= 20; }));
        QCOMPARE(rig.link->voltage(), 0.0f);

        rig.board.answering = true;
        QVERIFY(waitFor([&] { return rig.link->voltage() > 6.0f; }));
        const float before = rig.link->voltage();
        rig.board.answering = false;
        const int sent = rig.board.commands.size();
        QVERIFY(waitFor([&] { return rig.board.commands.size() >= sent + 20; }));
        // Answers already on the line may still arrive (under load a dozen
        // can wait there, one taken per cycle; twenty cycles take them all):
        // the voltage only goes on climbing toward the board's 12.38 V.
        const float held = rig.link->voltage();
        QVERIFY2(held >= before && held <= 12.38f + 1e-4f, qPrintable(QString::number(held)));
        QVERIFY(waitFor([&] { return rig.board.commands.size() >= sent + 40; }));
        QCOMPARE(rig.link->voltage(), held);
        QVERIFY2(rig.board.faults.isEmpty(), qPrintable(rig.board.faults.join(", ")));
    }

    // socat goes away: the port is lost, the link says so and waits for it
    // without hanging, keeps its voltage, and takes the line up again when
    // it comes back under the same name.
    void boardGoesAwayAndComesBack()
    {
        LogCapture log;
        Rig rig;
        QVERIFY(rig.start());
        QVERIFY(waitFor([&] { return rig.link->voltage() > 6.0f; }));
        rig.board.close();
        rig.pty.kill();
        QVERIFY(waitFor([&] { return log.count("Could not open Serial.") == 1; }));
        const float kept = rig.link->voltage();
        QVERIFY(kept > 6.0f);

        GimbalBoard back;
        QVERIFY(rig.pty.start());
        QVERIFY(back.open(rig.pty.boardEnd()));
        rig.link->setTilt(-1.5707964f);
        // The link tries again every 4 s.
        QVERIFY(waitFor([&] { return back.commands.size() >= 3; }, 15000));
        QCOMPARE(back.commands.last(), 1000);
        QVERIFY(waitFor([&] { return back.answers >= 3; }));
        QVERIFY(rig.link->voltage() >= kept);
        // One failure, reported once however often the port is tried.
        QCOMPARE(log.count("Could not open Serial."), 1);
    }

    // A board that stops reading (socat stopped) fills the line; the write
    // wait gives up, the link drops the port and opens it again, and ending
    // the link does not wait for the board.
    void boardStopsReading()
    {
        LogCapture log;
        Rig rig;
        QVERIFY(rig.start());
        QVERIFY(waitFor([&] { return !rig.board.commands.isEmpty(); }));
        QCOMPARE(::kill(pid_t(rig.pty.pid()), SIGSTOP), 0);
        const bool gaveUp = waitFor([&] { return log.count("Waiting for Serial-write error.") > 0; }, 60000);
        ::kill(pid_t(rig.pty.pid()), SIGCONT);
        QVERIFY(gaveUp);
        QVERIFY(TestSupport::destroyTimed(rig.link) < 2000);
    }

    // Ending the link is prompt whatever it is doing: exchanging, or
    // pausing before it tries a missing port again.
    void endsPromptly()
    {
        Rig rig;
        QVERIFY(rig.start());
        QVERIFY(waitFor([&] { return rig.board.commands.size() >= 5; }));
        QVERIFY(TestSupport::destroyTimed(rig.link) < 1000);

        LogCapture log;
        auto missing = std::make_unique<CopterComm>(rig.pty.programEnd() + "-missing");
        QVERIFY(waitFor([&] { return log.count("Could not open Serial.") == 1; }));
        QVERIFY(TestSupport::destroyTimed(missing) < 1000);
    }

    // "none" keeps the link closed: no worker, the voltage stays 0.
    void noPort()
    {
        CopterComm link(QString::fromLatin1(CopterComm::kNoPort));
        QVERIFY(link.portName().isEmpty());
        link.setTilt(0.3f);
        QCOMPARE(link.tilt(), 0.3f);
        QCOMPARE(link.voltage(), 0.0f);
    }
};

TESSERINE_TEST_MAIN_CORE(TestCopterComm)
#include "tst_coptercomm.moc"
