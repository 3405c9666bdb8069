// test-labels:
#include "app/instanceguard.h"
#include "app/runtimefolder.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

// Each value is one state that ensurePrivate's switch prepares before RuntimeFolder::ensurePrivate
// is called.
enum class Prepared { Missing, OpenToAll, Symlink, RegularFile, OtherOwner, ParentMissing, Private };
Q_DECLARE_METATYPE(Prepared)

namespace {

// lstat reports a symbolic link's own mode, not its target's. Only the permission bits are kept
// (mask 07777). A missing path gives 0, which never equals the 0700 or 0600 the checks expect.
mode_t modeOf(const QString &path)
{
    struct stat st { };
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Sets an environment variable for the lifetime of the object.
class ScopedEnv {
public:
    // The old state is read before the change so the destructor can restore it exactly: a variable
    // that was unset ends unset, not set to empty. A null value unsets the variable; an empty but
    // non-null value sets it to empty.
    ScopedEnv(const char *name, const QByteArray &value)
        : m_name(name)
        , m_had(qEnvironmentVariableIsSet(name))
        , m_old(qgetenv(name))
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~ScopedEnv()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name passed in must outlive the object; every caller here
    // passes a string literal.
    const char *m_name;
    bool m_had;
    QByteArray m_old;
};

} // namespace

class TestInstance : public QObject {
    Q_OBJECT
private slots:
    void ensurePrivate_data();
    void ensurePrivate();
    void folderChoice();
    void oneHolderAtATime();
    void unusableLockMeansFirst_data();
    void unusableLockMeansFirst();
};

void TestInstance::ensurePrivate_data()
{
    QTest::addColumn<Prepared>("prepared");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("missing is created") << Prepared::Missing << true;
    // Every accepted case ends with the folder at mode 0700, including this one, which starts at
    // 0777.
    QTest::newRow("own but open is closed") << Prepared::OpenToAll << true;
    QTest::newRow("already private") << Prepared::Private << true;
    QTest::newRow("symbolic link") << Prepared::Symlink << false;
    QTest::newRow("regular file") << Prepared::RegularFile << false;
    QTest::newRow("another user's") << Prepared::OtherOwner << false;
    QTest::newRow("parent missing") << Prepared::ParentMissing << false;
}

void TestInstance::ensurePrivate()
{
    QFETCH(Prepared, prepared);
    QFETCH(bool, accepted);
    QTemporaryDir dir;
    QString folder = dir.filePath("run");
    const QByteArray native = QFile::encodeName(folder);
    switch (prepared) {
    case Prepared::Missing: break;
    case Prepared::OpenToAll:
    case Prepared::Private:
        QVERIFY(QDir().mkdir(folder));
        QCOMPARE(::chmod(native.constData(), prepared == Prepared::Private ? 0700 : 0777), 0);
        break;
    case Prepared::Symlink:
        // The link's target is itself private, so a refusal can come only from the folder being a
        // link.
        QVERIFY(QDir().mkdir(dir.filePath("target")));
        QCOMPARE(::chmod(QFile::encodeName(dir.filePath("target")).constData(), 0700), 0);
        QVERIFY(QFile::link(dir.filePath("target"), folder));
        break;
    case Prepared::RegularFile: {
        QFile file(folder);
        QVERIFY(file.open(QIODevice::WriteOnly));
        break;
    }
    case Prepared::OtherOwner:
        QVERIFY(QDir().mkdir(folder));
        QCOMPARE(::chmod(native.constData(), 0700), 0);
        // Giving the folder to uid euid+1 needs root; other users skip the row. Passing a gid of
        // -1 leaves the group unchanged.
        if (::chown(native.constData(), ::geteuid() + 1, static_cast<gid_t>(-1)) != 0)
            QSKIP("cannot give a folder to another user here (not root)");
        break;
    // Only the path changes here, to a folder two levels below a parent that does not exist.
    case Prepared::ParentMissing: folder = dir.filePath("no/such/run"); break;
    }
    QString error;
    QCOMPARE(RuntimeFolder::ensurePrivate(folder, &error), accepted);
    if (accepted) {
        QVERIFY(error.isEmpty());
        QCOMPARE(modeOf(folder), static_cast<mode_t>(0700));
    } else {
        // On refusal, the error text must name the folder that was refused.
        QVERIFY2(error.contains(folder), qPrintable(error));
    }
    // Even though it is refused, another user's folder keeps mode 0700.
    if (prepared == Prepared::OtherOwner)
        QCOMPARE(modeOf(folder), static_cast<mode_t>(0700));
}

void TestInstance::folderChoice()
{
    QTemporaryDir dir;
    const QString runtime = dir.filePath("runtime");
    QVERIFY(QDir().mkdir(runtime));
    QCOMPARE(::chmod(QFile::encodeName(runtime).constData(), 0700), 0);
    const QString tmp = dir.filePath("tmp");
    QVERIFY(QDir().mkdir(tmp));
    // Pointing TMPDIR into the temporary folder puts the fallback "tesserine-<euid>" there, where
    // the test can inspect it and remove it.
    ScopedEnv tmpdir("TMPDIR", QFile::encodeName(tmp));
    const QString fallback = tmp + QStringLiteral("/tesserine-%1").arg(::geteuid());

    {
        ScopedEnv xdg("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
        QCOMPARE(RuntimeFolder::path(), runtime);
    }
    {
        // A null QByteArray makes ScopedEnv unset XDG_RUNTIME_DIR, which sends path() to the
        // fallback.
        ScopedEnv xdg("XDG_RUNTIME_DIR", QByteArray());
        QCOMPARE(RuntimeFolder::path(), fallback);
        QCOMPARE(modeOf(fallback), static_cast<mode_t>(0700));
    }
    {
        // A runtime "folder" that is a file is not used; a private folder
        // below the temporary folder takes its place.
        QFile file(dir.filePath("file"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        ScopedEnv xdg("XDG_RUNTIME_DIR", QFile::encodeName(file.fileName()));
        // ignoreMessage also makes the warning required: the test fails if path() does not emit
        // it.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("not a directory"));
        const QString chosen = RuntimeFolder::path();
        QVERIFY2(chosen.startsWith(tmp + "/"), qPrintable(chosen));
        QCOMPARE(modeOf(chosen), static_cast<mode_t>(0700));
    }
    {
        // Someone else's folder where the fallback should be: nothing is used.
        ScopedEnv xdg("XDG_RUNTIME_DIR", QByteArray());
        // Replaces the fallback that the earlier block created with a link to another folder;
        // path() must then return an empty string and name the fallback in its error.
        QVERIFY(QDir(fallback).removeRecursively());
        QVERIFY(QFile::link(runtime, fallback));
        QString error;
        QCOMPARE(RuntimeFolder::path(&error), QString());
        QVERIFY2(error.contains(fallback), qPrintable(error));
    }
    // The folder here does not exist; the check compares only the returned strings.
    QCOMPARE(RuntimeFolder::lockPath("/run/user/7"), QStringLiteral("/run/user/7/tesserine.lock"));
    QCOMPARE(
        RuntimeFolder::socketPath("/run/user/7"), QStringLiteral("/run/user/7/tesserine-handoff.socket"));
}

void TestInstance::oneHolderAtATime()
{
    QTemporaryDir dir;
    const QString lock = dir.filePath("tesserine.lock");
    // The first guard is held by a unique_ptr so that reset() can destroy it partway through and
    // release the lock.
    auto first = std::make_unique<InstanceGuard>(lock);
    QCOMPARE(first->role(), InstanceGuard::Role::First);
    QVERIFY(first->holdsLock());
    QCOMPARE(modeOf(lock), static_cast<mode_t>(0600));
    {
        // Each guard opens the file anew, so a second one in the same process
        // meets the lock just as another process would.
        InstanceGuard second(lock);
        QCOMPARE(second.role(), InstanceGuard::Role::Second);
        QVERIFY(!second.holdsLock());
        // Losing the lock to another holder is not an error: errorText stays empty.
        QVERIFY(second.errorText().isEmpty());
    }
    first.reset();
    // Once the first guard is destroyed, a new guard becomes First, so the lock was released when
    // it was destroyed.
    InstanceGuard next(lock);
    QCOMPARE(next.role(), InstanceGuard::Role::First);
    QVERIFY(next.holdsLock());
}

void TestInstance::unusableLockMeansFirst_data()
{
    QTest::addColumn<QString>("relativePath");
    QTest::addColumn<QString>("errorMentions");
    // An empty relativePath passes a null QString; the error must then mention "runtime folder".
    QTest::newRow("no folder") << ""
                               << "runtime folder";
    QTest::newRow("folder missing") << "missing/tesserine.lock"
                                    << "missing/tesserine.lock";
    QTest::newRow("lock is a symbolic link") << "link.lock"
                                             << "link.lock";
}

void TestInstance::unusableLockMeansFirst()
{
    QFETCH(QString, relativePath);
    QFETCH(QString, errorMentions);
    QTemporaryDir dir;
    // link.lock, a link to "elsewhere" that does not exist, is made for every row; the last check
    // confirms no guard followed it and created the target.
    QVERIFY(QFile::link(dir.filePath("elsewhere"), dir.filePath("link.lock")));
    const InstanceGuard guard(relativePath.isEmpty() ? QString() : dir.filePath(relativePath));
    // An unusable lock still yields Role::First, but without holding the lock, and errorText says
    // why.
    QCOMPARE(guard.role(), InstanceGuard::Role::First);
    QVERIFY(!guard.holdsLock());
    QVERIFY2(guard.errorText().contains(errorMentions), qPrintable(guard.errorText()));
    QVERIFY(!QFileInfo::exists(dir.filePath("elsewhere")));
}

TESSERINE_TEST_MAIN_CORE(TestInstance)
#include "tst_instance.moc"
