// test-labels: gl
// The program starts again with huge pages for its large buffers where the
// kernel gives them on request, once, and runs as before: the same process,
// the same arguments, the picture shown.
#include "app/hugepagestart.h"
#include "tests/app/startupsandbox.h"

#include <QFile>
#include <QSettings>
#include <QtTest>

using namespace StartupTest;

namespace {

// The environment a process started with, as the kernel keeps it.
QStringList environmentOf(qint64 pid)
{
    // Reads /proc/<pid>/environ, which lists the variables NUL-separated; if the file cannot be
    // opened, the result is an empty list, so the caller's contains() check fails and
    // QTRY_VERIFY_WITH_TIMEOUT polls again until its limit.
    QFile file(QStringLiteral("/proc/%1/environ").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList vars;
    // The data ends with a NUL, so split() leaves an empty piece at the end; skipping empty pieces
    // keeps it out of the list.
    for (const QByteArray &var : file.readAll().split('\0'))
        if (!var.isEmpty())
            vars << QString::fromLocal8Bit(var);
    return vars;
}

} // namespace

class TestHugePageStart : public QObject {
    Q_OBJECT
private slots:
    void tunables_data()
    {
        // The value "-" is turned into nullptr in tunables(), so the "unset" and "empty" rows pass
        // different inputs to tunablesFor.
        QTest::addColumn<QByteArray>("current"); // "-": unset
        QTest::addColumn<QString>("kernel");
        QTest::addColumn<QString>("expected");
        const QString madvise = "always [madvise] never";
        QTest::newRow("unset, madvise") << QByteArray("-") << madvise << "glibc.malloc.hugetlb=1";
        QTest::newRow("empty, madvise") << QByteArray("") << madvise << "glibc.malloc.hugetlb=1";
        // Other tunables are kept and the new one is appended after a colon:
        // "glibc.malloc.check=3" becomes "glibc.malloc.check=3:glibc.malloc.hugetlb=1".
        QTest::newRow("others kept") << QByteArray("glibc.malloc.check=3") << madvise
                                     << "glibc.malloc.check=3:glibc.malloc.hugetlb=1";
        // An empty expected string means nothing is to be set: the user chose a hugetlb value, it
        // is already on, or the kernel mode is not madvise.
        QTest::newRow("turned off by the user") << QByteArray("glibc.malloc.hugetlb=0") << madvise << "";
        QTest::newRow("already on") << QByteArray("glibc.malloc.check=3:glibc.malloc.hugetlb=1") << madvise
                                    << "";
        // The kernel string marks its active mode in brackets; only "[madvise]" gives a value,
        // which matches the skip check in programStartsAgainOnce.
        QTest::newRow("kernel: always") << QByteArray("-") << "[always] madvise never"
                                        << "";
        QTest::newRow("kernel: never") << QByteArray("-") << "always madvise [never]"
                                       << "";
        // An empty kernel string, where the setting is not present, also gives no value.
        QTest::newRow("no such setting") << QByteArray("-") << ""
                                         << "";
    }
    void tunables()
    {
        QFETCH(QByteArray, current);
        QFETCH(QString, kernel);
        QFETCH(QString, expected);
        const std::string got = HugePageStart::tunablesFor(
            current == "-" ? nullptr : current.constData(), kernel.toStdString());
        QCOMPARE(QString::fromStdString(got), expected);
    }

    // The built program: the process the caller started runs on with the
    // setting in its environment, once, and shows the picture it was asked
    // to as if nothing had happened.
    void programStartsAgainOnce()
    {
        if (HugePageStart::sanitizerAllocator())
            QSKIP("the sanitizers' allocator replaces the C library's: the program does not start again");
        // This is the same bracket test as in the tunables rows: without "[madvise]", tunablesFor
        // gives "" and no restart is expected.
        if (HugePageStart::kernelSetting().find("[madvise]") == std::string::npos)
            QSKIP("this kernel gives huge pages always or never: the program does not start again");
        Sandbox sandbox;
        {
            QSettings settings(sandbox.settingsPath(), QSettings::IniFormat);
            settings.setValue("global/showhsw", false);
            settings.setValue("global/gamepad", false);
            settings.sync();
            QCOMPARE(settings.status(), QSettings::NoError);
        }
        const QString picture = sandbox.path("picture.png");
        QVERIFY(TestSupport::twoColourImage(64, 48, Qt::red, Qt::blue).save(picture));
        // With GLIBC_TUNABLES removed, the child matches the "unset, madvise" row, so the setting
        // should be added.
        sandbox.env.remove(QStringLiteral("GLIBC_TUNABLES"));

        const std::unique_ptr<Child> view
            = sandbox.start({ "--view", picture, "--quit-after", "3", "--stats" });
        QVERIFY(view->process().waitForStarted(10000));
        const qint64 pid = view->process().processId();
        // Polls the pid that QProcess reported: seeing the setting in that pid's environment shows
        // that the restart kept the process the caller is waiting on.
        QTRY_VERIFY_WITH_TIMEOUT(
            environmentOf(pid).contains(QStringLiteral("GLIBC_TUNABLES=glibc.malloc.hugetlb=1")), 10000);
        QVERIFY(view->process().waitForFinished(60000));
        QCOMPARE(view->process().exitStatus(), QProcess::NormalExit);
        QVERIFY2(view->process().exitCode() == 0, view->err().constData());
        const QString out = QString::fromLocal8Bit(view->out());
        QVERIFY2(out.contains("first picture: layer 1"), qPrintable(out));
        // A count of exactly 1 shows that the statistics were printed once, not once per start.
        QCOMPARE(out.count("stats total: "), 1);
    }
};

TESSERINE_TEST_MAIN(TestHugePageStart)
#include "tests/app/x11windows.h"
#include "tst_hugepagestart.moc"
