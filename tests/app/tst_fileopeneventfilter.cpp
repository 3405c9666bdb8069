// test-labels:
#include "app/fileopeneventfilter.h"
#include "tests/support/testsupport.h"

#include <QFileOpenEvent>
#include <QLoggingCategory>
#include <QTemporaryFile>
#include <QTimerEvent>
#include <cstdio>
#include <memory>
#include <unistd.h>

// This enum is declared outside the anonymous namespace and registered with Qt so that it can
// serve as a data column.
enum class Kind { FileOpenPath, FileOpenUrl, Timer, User, StateChange };
Q_DECLARE_METATYPE(Kind)

namespace {

// Collects what the process writes to standard output while it lives.
class StdoutCapture {
public:
    // Flushing first sends any earlier buffered output to the real stdout. dup keeps a copy of the
    // original descriptor, and dup2 then points descriptor 1 at the temporary file.
    StdoutCapture()
    {
        m_file.open();
        std::fflush(stdout);
        m_saved = ::dup(STDOUT_FILENO);
        ::dup2(m_file.handle(), STDOUT_FILENO);
    }
    // restore() can be called more than once, because m_saved is set to -1 after the first call.
    // This lets take() and the destructor both call it.
    ~StdoutCapture() { restore(); }
    QByteArray take()
    {
        // Restoring first flushes stdio's buffer into the file before it is read. The file is then
        // rewound, because writes through descriptor 1 left its position at the end.
        restore();
        m_file.seek(0);
        return m_file.readAll();
    }

private:
    void restore()
    {
        if (m_saved < 0)
            return;
        std::fflush(stdout);
        ::dup2(m_saved, STDOUT_FILENO);
        ::close(m_saved);
        m_saved = -1;
    }
    QTemporaryFile m_file;
    int m_saved = -1;
};

// Builds one event for each kind. The return after the switch is reached only by a value outside
// the enum.
std::unique_ptr<QEvent> makeEvent(Kind kind)
{
    switch (kind) {
    case Kind::FileOpenPath: return std::make_unique<QFileOpenEvent>(QStringLiteral("/media/a b.mp4"));
    case Kind::FileOpenUrl: return std::make_unique<QFileOpenEvent>(QUrl(QStringLiteral("tsrid://abc123/")));
    case Kind::Timer: return std::make_unique<QTimerEvent>(1);
    case Kind::User: return std::make_unique<QEvent>(QEvent::User);
    case Kind::StateChange: return std::make_unique<QEvent>(QEvent::ApplicationStateChange);
    }
    return nullptr;
}

} // namespace

class TestFileOpenEventFilter : public QObject {
    Q_OBJECT
private slots:
    // The program's log would go to standard output too, beside the lines
    // under test.
    void initTestCase() { QLoggingCategory::setFilterRules(QStringLiteral("tesserine.*=false")); }
    void filter_data();
    void filter();
};

void TestFileOpenEventFilter::filter_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<bool>("consumed");
    QTest::addColumn<QByteArray>("printed");
    // File-open events, whether from a path or a URL, are consumed and their text is printed with
    // a newline. All other kinds pass through and print nothing.
    QTest::newRow("file") << Kind::FileOpenPath << true << QByteArray("/media/a b.mp4\n");
    QTest::newRow("link") << Kind::FileOpenUrl << true << QByteArray("tsrid://abc123/\n");
    QTest::newRow("timer") << Kind::Timer << false << QByteArray();
    QTest::newRow("user") << Kind::User << false << QByteArray();
    QTest::newRow("state change") << Kind::StateChange << false << QByteArray();
}

void TestFileOpenEventFilter::filter()
{
    QFETCH(Kind, kind);
    QFETCH(bool, consumed);
    QFETCH(QByteArray, printed);

    FileOpenEventFilter filter;
    QObject target;
    const std::unique_ptr<QEvent> event = makeEvent(kind);
    // The capture starts after the event is built, so only output from the eventFilter call is
    // collected.
    StdoutCapture capture;
    const bool result = filter.eventFilter(&target, event.get());
    QCOMPARE(capture.take(), printed);
    QCOMPARE(result, consumed);

    // Installed on the application, it sees events sent to any object.
    if (kind == Kind::FileOpenPath) {
        // Only the path case also goes through the application-wide filter. The filter is removed
        // again before it goes out of scope at the end of the function.
        QCoreApplication::instance()->installEventFilter(&filter);
        StdoutCapture again;
        QCoreApplication::sendEvent(&target, event.get());
        QCOMPARE(again.take(), printed);
        QCoreApplication::instance()->removeEventFilter(&filter);
    }
}

TESSERINE_TEST_MAIN_CORE(TestFileOpenEventFilter)
#include "tst_fileopeneventfilter.moc"
