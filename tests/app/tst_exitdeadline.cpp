// The deadline behind SIGINT and SIGTERM, in child processes: a program that
// is stuck after the signal still ends, one that ends by itself keeps its
// own exit code.
#include "app/exitdeadline.h"
#include "app/signalwatcher.h"
#include "tests/support/testsupport.h"

#include <QElapsedTimer>
#include <QtTest>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

enum class Child { StuckAfterArm, EndsAfterArm, NeverArmed, StuckAfterSignal };

[[noreturn]] void runChild(Child what)
{
    switch (what) {
    case Child::StuckAfterArm: {
        ExitDeadline deadline;
        ExitDeadline::arm(SIGTERM);
        for (;;)
            ::pause();
    }
    case Child::EndsAfterArm: {
        {
            ExitDeadline deadline;
            ExitDeadline::arm(SIGINT);
        }
        std::exit(0);
    }
    case Child::NeverArmed: {
        {
            ExitDeadline deadline;
        }
        std::exit(5);
    }
    case Child::StuckAfterSignal: {
        // The watcher's handler arms the deadline; nobody runs the event loop
        // that would have ended the program.
        SignalWatcher watcher;
        ::kill(::getpid(), SIGTERM);
        for (;;)
            ::pause();
    }
    }
    std::_Exit(99);
}

} // namespace

Q_DECLARE_METATYPE(Child)

class TestExitDeadline : public QObject {
    Q_OBJECT
private slots:
    void endsTheProcess_data()
    {
        QTest::addColumn<Child>("child");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<bool>("waitsForDeadline");
        QTest::newRow("stuck after the signal") << Child::StuckAfterArm << 128 + SIGTERM << true;
        QTest::newRow("ends by itself") << Child::EndsAfterArm << 0 << false;
        QTest::newRow("no signal") << Child::NeverArmed << 5 << false;
        QTest::newRow("signal through the watcher") << Child::StuckAfterSignal << 128 + SIGTERM << true;
    }

    void endsTheProcess()
    {
        QFETCH(Child, child);
        QFETCH(int, exitCode);
        QFETCH(bool, waitsForDeadline);
        QElapsedTimer clock;
        clock.start();
        const pid_t pid = ::fork();
        QVERIFY(pid >= 0);
        if (pid == 0)
            runChild(child);

        int status = 0;
        pid_t done = 0;
        // Generous: this bounds a hang, it measures nothing.
        while ((done = ::waitpid(pid, &status, WNOHANG)) == 0 && clock.elapsed() < 20000)
            QTest::qWait(20);
        if (done == 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            QFAIL("the child did not end");
        }
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), exitCode);
        // The program is given its time before it is ended.
        if (waitsForDeadline)
            QVERIFY(clock.elapsed() >= ExitDeadline::kDeadlineMs - 100);
    }
};

TESSERINE_TEST_MAIN_CORE(TestExitDeadline)
#include "tst_exitdeadline.moc"
