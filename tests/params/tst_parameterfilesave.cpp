// Saving a parameter file never leaves a half-written file and never claims
// success for a file that is not there whole. Full and read-only file systems
// are real ones: a tmpfs of a few kilobytes in a child's private mount
// namespace (skipped where the machine does not allow it).
#include "params/description.h"
#include "params/parameterfile.h"
#include "tests/params/testdescriptionowner.h"
#include "tests/support/testsupport.h"
#include "tests/support/tinyfilesystem.h"

#include <QDir>
#include <QTemporaryDir>
#include <cstdio>

namespace {

// A document larger than the room a filled file system leaves, and smaller
// than what a file buffers before it writes (16 KB): the size at which a
// full disk went unnoticed until the file was closed.
QByteArray largeDocument()
{
    QByteArray text = "{\n    \"url\": \"file:///media/trip.mp4\",\n";
    for (int i = 0; text.size() < 12 * 1024; ++i)
        text
            += QStringLiteral("    \"note%1\": \"%2\",\n").arg(i).arg(QString(40, QLatin1Char('x'))).toUtf8();
    text += "    \"yaw\": 0.5\n}\n";
    return text;
}

const QByteArray kEarlier("{\n    \"url\": \"file:///media/trip.mp4\",\n    \"yaw\": 0.25\n}\n");

QByteArray fileText(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void say(const QByteArray &line)
{
    std::fputs((line + '\n').constData(), stdout);
    std::fflush(stdout);
}

// "save MOUNT FREE OUT": on the tiny file system at MOUNT saves a small
// file, fills the file system up to FREE bytes (FREE < 0: mounted read-only,
// nothing saved first), saves a large document over it, and says whether
// that save succeeded and what the folder holds; copies the file to OUT.
int saveChild(const QString &mode, const QStringList &args)
{
    if (mode != "save")
        return 1;
    const QString mount = args.value(0);
    const qint64 free = args.value(1).toLongLong();
    const QString path = QDir(mount).filePath("trip.tsr");
    if (free >= 0) {
        if (!ParameterFile::write(path, kEarlier))
            return 2;
        if (!TinyFileSystem::fill(mount, free))
            return 3;
    }
    say("saved " + QByteArray::number(ParameterFile::write(path, largeDocument())));
    QStringList names = QDir(mount).entryList(QDir::Files | QDir::Hidden);
    names.removeAll("filler");
    say("files " + names.join(' ').toUtf8());
    if (QFile::exists(path) && !QFile::copy(path, args.value(2) + "/trip.tsr"))
        return 4;
    return 0;
}

} // namespace

class TestParameterFileSave : public QObject {
    Q_OBJECT
private slots:
    void savedFileReadsBack();
    void unwritablePlaces_data();
    void unwritablePlaces();
    void tinyFileSystem_data();
    void tinyFileSystem();
};

void TestParameterFileSave::savedFileReadsBack()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("trip.tsr");
    TestDescriptionOwner source;
    source.description()->setParam("yaw", 0.75f);
    const QUrl media = QUrl::fromLocalFile(dir.filePath("trip.mp4"));
    const QByteArray text = ParameterFile::documentFor(*source.description(), media);
    QVERIFY(ParameterFile::write(path, text));
    QCOMPARE(fileText(path), text);
    // A second save replaces the first whole, and leaves nothing beside it.
    QVERIFY(ParameterFile::write(path, kEarlier));
    QCOMPARE(fileText(path), kEarlier);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList { "trip.tsr" });

    const ParameterFile file = readParameterFile(path);
    QCOMPARE(int(file.form()), int(ParameterFile::Form::Json));
    QCOMPARE(file.mediaPath(), QString("/media/trip.mp4"));
}

void TestParameterFileSave::unwritablePlaces_data()
{
    QTest::addColumn<QString>("place");
    QTest::newRow("missing folder") << "missing";
    QTest::newRow("folder is a file") << "file";
    QTest::newRow("name is a folder") << "folder";
}

void TestParameterFileSave::unwritablePlaces()
{
    QFETCH(QString, place);
    QTemporaryDir dir;
    QString path;
    if (place == "missing") {
        path = dir.filePath("gone/trip.tsr");
    } else if (place == "file") {
        QFile plain(dir.filePath("plain"));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        path = dir.filePath("plain/trip.tsr");
    } else {
        QVERIFY(QDir(dir.path()).mkdir("trip.tsr"));
        path = dir.filePath("trip.tsr");
    }
    QTest::ignoreMessage(
        QtWarningMsg, QRegularExpression("^cannot write file: " + QRegularExpression::escape(path)));
    QVERIFY(!ParameterFile::write(path, kEarlier));
    QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    left.removeAll("plain");
    QCOMPARE(left, QStringList());
}

void TestParameterFileSave::tinyFileSystem_data()
{
    QTest::addColumn<int>("freeBytes"); // -1: read-only
    QTest::addColumn<QByteArray>("reason");
    QTest::newRow("read-only") << -1 << QByteArray("Read-only file system");
    QTest::newRow("full") << 0 << QByteArray("No space left on device");
    QTest::newRow("nearly full") << 8192 << QByteArray("No space left on device");
}

void TestParameterFileSave::tinyFileSystem()
{
    QString whyNot;
    if (!TinyFileSystem::available(&whyNot))
        QSKIP(qPrintable(whyNot));
    QFETCH(int, freeBytes);
    QFETCH(QByteArray, reason);
    QTemporaryDir mount;
    QTemporaryDir out;
    TinyFileSystem::Result r;
    QVERIFY(TinyFileSystem::run(mount.path(), 128, freeBytes < 0,
        TinyFileSystem::childCommand("save", { mount.path(), QString::number(freeBytes), out.path() }), r));
    QVERIFY2(r.exitCode == 0, r.err.constData());

    // Refused, said so, and the earlier file is there as it was, alone.
    QVERIFY2(r.out.startsWith("saved 0\n"), r.out.constData());
    QVERIFY2(
        r.err.contains("tesserine.params: cannot write file: ") && r.err.contains(reason), r.err.constData());
    if (freeBytes < 0) {
        QVERIFY2(r.out.endsWith("files \n"), r.out.constData());
    } else {
        QVERIFY2(r.out.endsWith("files trip.tsr\n"), r.out.constData());
        QCOMPARE(fileText(out.filePath("trip.tsr")), kEarlier);
    }
}

TESSERINE_TEST_MAIN_CORE_WITH_CHILD(TestParameterFileSave, saveChild)
#include "tst_parameterfilesave.moc"
