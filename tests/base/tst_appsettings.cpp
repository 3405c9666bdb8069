// test-labels: slow
// The store keeps what it holds whatever happens to a write: a full disk,
// a process killed in the middle. Full disks are real ones: a tmpfs of a few
// kilobytes mounted in a child's private namespace (skipped where the machine
// does not allow it).
#include "base/appsettings.h"
#include "base/settingswritefailure.h"
#include "tests/support/testsupport.h"
#include "tests/support/tinyfilesystem.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <cstdio>

namespace {

using Map = QSettings::SettingsMap;

// A store as a user's grows it: options, six sessions of two layers with
// their parameter sets; about 9 KB of text, less than the 16 KB Qt buffers
// before it writes (the size at which a full disk went unnoticed).
Map earlierKeys()
{
    Map m { { "notsrurlscheme", false }, { "global/fullscreen", true }, { "global/predelay", 0.35 },
        { "global/lastsession", 3 }, { "global/multisample", 4 }, { "sessions/size", 6 } };
    for (int s = 1; s <= 6; ++s) {
        const QString session = QStringLiteral("sessions/%1/").arg(s);
        m.insert(session + "title", QStringLiteral("Session %1").arg(s));
        m.insert(session + "layers/size", 2);
        for (int l = 1; l <= 2; ++l) {
            const QString layer = session + QStringLiteral("layers/%1/").arg(l);
            m.insert(layer + "input", 3);
            m.insert(layer + "url", "http://");
            for (int p = 0; p < 24; ++p)
                m.insert(
                    layer + QStringLiteral("desc/p%1").arg(p, 2, 10, QLatin1Char('0')), 0.25 * (s + l + p));
        }
    }
    return m;
}

void pointSettingsAt(const QString &folder)
{
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder);
}

QString storePath(const QString &folder)
{
    return folder + "/" + AppSettings::kOrganisation + "/" + AppSettings::kApplication + ".conf";
}

// The file as Qt's own INI reader sees it, read from a copy so that no
// settings object of this process has it cached.
Map readIni(const QString &path, bool *wellFormed = nullptr)
{
    QTemporaryDir dir;
    const QString copy = dir.filePath("copy.ini");
    Map map;
    if (!QFile::copy(path, copy))
        return map;
    QSettings s(copy, QSettings::IniFormat);
    for (const QString &key : s.allKeys())
        map.insert(key, s.value(key));
    if (wellFormed)
        *wellFormed = s.status() == QSettings::NoError;
    return map;
}

// Every earlier key with its value, as text (a file holds no types).
void verifyHoldsEarlierKeys(const Map &stored)
{
    const Map earlier = earlierKeys();
    for (auto it = earlier.cbegin(); it != earlier.cend(); ++it)
        QVERIFY2(stored.value(it.key()).toString() == it.value().toString(),
            qPrintable(QStringLiteral("%1: \"%2\", expected \"%3\"")
                           .arg(it.key(), stored.value(it.key()).toString(), it.value().toString())));
}

void say(const QByteArray &line)
{
    std::fputs((line + '\n').constData(), stdout);
    std::fflush(stdout);
}

// --- the child's parts

// "fill MOUNT LEAVE OUT": stores the earlier keys on the tiny file system,
// fills it up to LEAVE bytes, writes twenty changes (each flushed), copies the
// file to OUT/full.conf, frees the space, flushes once more and copies the
// file to OUT/freed.conf.
int fillChild(const QStringList &args)
{
    const QString mount = args.value(0);
    const QString out = args.value(2);
    pointSettingsAt(mount + "/config");
    int failures = 0;
    QObject::connect(
        &SettingsWriteFailure::instance(), &SettingsWriteFailure::writeFailed, [&failures] { ++failures; });

    AppSettings s;
    const Map earlier = earlierKeys();
    for (auto it = earlier.cbegin(); it != earlier.cend(); ++it)
        s.setValue(it.key(), it.value());
    s.sync();
    if (s.status() != QSettings::NoError)
        return 2;
    if (!TinyFileSystem::fill(mount, args.value(1).toLongLong()))
        return 3;

    for (int i = 0; i < 20; ++i) {
        s.setValue(QStringLiteral("slidedescs/pic%1/alpha").arg(i), 0.5);
        s.sync();
        QCoreApplication::processEvents();
    }
    say("failing " + QByteArray::number(SettingsWriteFailure::instance().isFailing()));
    if (!QFile::copy(s.fileName(), out + "/full.conf"))
        return 4;

    QFile::remove(mount + "/filler");
    s.sync();
    QCoreApplication::processEvents();
    say("failing " + QByteArray::number(SettingsWriteFailure::instance().isFailing()));
    say("signals " + QByteArray::number(failures));
    return QFile::copy(s.fileName(), out + "/freed.conf") ? 0 : 5;
}

// "loop FOLDER": stores the earlier keys once, then writes and flushes
// without end, saying the number of each write once it is stored.
int loopChild(const QStringList &args)
{
    pointSettingsAt(args.value(0));
    AppSettings s;
    if (!s.contains("global/fullscreen")) {
        const Map earlier = earlierKeys();
        for (auto it = earlier.cbegin(); it != earlier.cend(); ++it)
            s.setValue(it.key(), it.value());
    }
    for (int n = s.value("loop/count", -1).toInt() + 1;; ++n) {
        s.setValue("loop/count", n);
        s.setValue(QStringLiteral("slidedescs/pic%1/alpha").arg(n % 50), n);
        s.sync();
        if (s.status() != QSettings::NoError)
            return 2;
        say(QByteArray::number(n));
    }
}

int childMain(const QString &mode, const QStringList &args)
{
    if (mode == "fill")
        return fillChild(args);
    if (mode == "loop")
        return loopChild(args);
    return 1;
}

const char kFullDiskText[]
    = "could not write the settings (no space left on device); the stored settings are kept";
// As standard error shows it.
const QByteArray kFullDiskWarning = QByteArray("tesserine.base: ") + kFullDiskText + '\n';

} // namespace

class TestAppSettings : public QObject {
    Q_OBJECT
private slots:
    void storeIsReadByQtsIniFormat();
    void olderStoresAreRead();
    void failuresAreReportedOncePerRun();
    void fullDiskKeepsTheStoredSettings_data();
    void fullDiskKeepsTheStoredSettings();
    void killedWritesLeaveTheFileWhole();
    void abandonedLockIsRemoved();
};

void TestAppSettings::storeIsReadByQtsIniFormat()
{
    AppSettings &s = appSettings();
    const Map earlier = earlierKeys();
    for (auto it = earlier.cbegin(); it != earlier.cend(); ++it)
        s.setValue(it.key(), it.value());
    s.sync();
    QCOMPARE(s.status(), QSettings::NoError);
    bool wellFormed = false;
    const Map stored = readIni(s.fileName(), &wellFormed);
    QVERIFY(wellFormed);
    QCOMPARE(stored.keys(), earlier.keys());
    verifyHoldsEarlierKeys(stored);
    s.clear();
    s.sync();
}

void TestAppSettings::olderStoresAreRead()
{
    // A store written by Qt's native format (the program's format until now)
    // reads back whole, and a change leaves every other key as it was.
    QTemporaryDir dir;
    pointSettingsAt(dir.path());
    {
        QSettings older(QSettings::NativeFormat, QSettings::UserScope, AppSettings::kOrganisation,
            AppSettings::kApplication);
        const Map earlier = earlierKeys();
        for (auto it = earlier.cbegin(); it != earlier.cend(); ++it)
            older.setValue(it.key(), it.value());
    }
    {
        AppSettings s;
        QCOMPARE(s.fileName(), storePath(dir.path()));
        QCOMPARE(s.allKeys(), earlierKeys().keys());
        QCOMPARE(s.value("sessions/2/title").toString(), QString("Session 2"));
        s.setValue("global/fullscreen", false);
    }
    const Map stored = readIni(storePath(dir.path()));
    QCOMPARE(stored.value("global/fullscreen").toString(), QString("false"));
    QCOMPARE(stored.size(), earlierKeys().size());
    pointSettingsAt(TestSupport::homeDir() + "/.config");
}

void TestAppSettings::failuresAreReportedOncePerRun()
{
    SettingsWriteFailure &failure = SettingsWriteFailure::instance();
    QSignalSpy spy(&failure, &SettingsWriteFailure::writeFailed);
    QTest::ignoreMessage(QtWarningMsg, kFullDiskText);
    failure.report("No space left on device");
    // Never from inside the write: a receiver may use the settings.
    QCOMPARE(spy.count(), 0);
    failure.report("No space left on device");
    failure.report("Input/output error");
    QVERIFY(failure.isFailing());
    QVERIFY(spy.wait(5000));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toString(), QString::fromLatin1(kFullDiskText));

    // Once a write went through, the next failure is told again.
    failure.clear();
    QVERIFY(!failure.isFailing());
    QTest::ignoreMessage(
        QtWarningMsg, "could not write the settings (input/output error); the stored settings are kept");
    failure.report("Input/output error");
    QVERIFY(spy.wait(5000));
    QCOMPARE(spy.count(), 2);
    failure.clear();
}

void TestAppSettings::fullDiskKeepsTheStoredSettings_data()
{
    QTest::addColumn<int>("freeBytes");
    // No room at all (the lock file cannot be made), a page (the lock file
    // fits, not the new file), two pages (part of the new file fits).
    QTest::newRow("no room") << 0;
    QTest::newRow("one page") << 4096;
    QTest::newRow("two pages") << 8192;
}

void TestAppSettings::fullDiskKeepsTheStoredSettings()
{
    QString whyNot;
    if (!TinyFileSystem::available(&whyNot))
        QSKIP(qPrintable(whyNot));
    QFETCH(int, freeBytes);
    QTemporaryDir mount;
    QTemporaryDir out;
    TinyFileSystem::Result r;
    QVERIFY(TinyFileSystem::run(mount.path(), 128, false,
        TinyFileSystem::childCommand("fill", { mount.path(), QString::number(freeBytes), out.path() }), r));
    QVERIFY2(r.exitCode == 0, r.err.constData());

    bool wellFormed = false;
    verifyHoldsEarlierKeys(readIni(out.filePath("full.conf"), &wellFormed));
    QVERIFY(wellFormed);
    QVERIFY2(r.out.startsWith("failing 1\n"), r.out.constData());
    // Said once on standard error and once through the hook, for twenty
    // failed writes.
    QCOMPARE(r.err.count(kFullDiskWarning), 1);
    QVERIFY2(r.out.endsWith("failing 0\nsignals 1\n"), r.out.constData());

    // The changes were kept in memory and stored once there was room again.
    const Map freed = readIni(out.filePath("freed.conf"));
    verifyHoldsEarlierKeys(freed);
    for (int i = 0; i < 20; ++i)
        QCOMPARE(freed.value(QStringLiteral("slidedescs/pic%1/alpha").arg(i)).toString(), QString("0.5"));
}

void TestAppSettings::killedWritesLeaveTheFileWhole()
{
    QTemporaryDir dir;
    QRandomGenerator rng(11);
    int lastCount = -1;
    for (int round = 0; round < 10; ++round) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), { "--child", "loop", dir.path() });
        QVERIFY(child.waitForStarted(10000));
        // Killed after a random number of finished writes, in the middle of
        // the writes that follow.
        const int writes = 1 + int(rng.bounded(30));
        QByteArray said;
        QElapsedTimer clock;
        clock.start();
        while (said.count('\n') < writes && clock.elapsed() < 60000 && child.state() == QProcess::Running) {
            child.waitForReadyRead(100);
            said += child.readAllStandardOutput();
        }
        QVERIFY2(said.count('\n') >= writes, child.readAllStandardError().constData());
        child.kill();
        QVERIFY(child.waitForFinished(10000));
        said += child.readAllStandardOutput();
        const QList<QByteArray> lines = said.trimmed().split('\n');

        bool wellFormed = false;
        const Map stored = readIni(storePath(dir.path()), &wellFormed);
        QVERIFY(wellFormed);
        verifyHoldsEarlierKeys(stored);
        // Every write the child finished is in the file.
        const int count = stored.value("loop/count").toInt();
        QVERIFY2(count >= lines.last().toInt(), qPrintable(QString::number(count)));
        QVERIFY(count > lastCount);
        lastCount = count;
    }
}

void TestAppSettings::abandonedLockIsRemoved()
{
    // What a process killed while it made the lock file leaves: an empty
    // file, whose owner cannot be asked. Left there, it held up the next
    // write for half a minute.
    QTemporaryDir dir;
    pointSettingsAt(dir.path());
    QVERIFY(QDir(dir.path()).mkpath(AppSettings::kOrganisation));
    const QString lockPath = storePath(dir.path()) + ".lock";
    QFile lock(lockPath);
    QVERIFY(lock.open(QIODevice::WriteOnly));
    QVERIFY(lock.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-5), QFileDevice::FileModificationTime));
    lock.close();

    AppSettings s;
    QVERIFY(!QFile::exists(lockPath));
    s.setValue("global/fullscreen", false);
    s.sync();
    QCOMPARE(s.status(), QSettings::NoError);
    QCOMPARE(readIni(storePath(dir.path())).value("global/fullscreen").toString(), QString("false"));
    pointSettingsAt(TestSupport::homeDir() + "/.config");
}

TESSERINE_TEST_MAIN_CORE_WITH_CHILD(TestAppSettings, childMain)
#include "tst_appsettings.moc"
