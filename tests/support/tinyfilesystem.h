#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <QtTest>

// Real small file systems for tests of full disks and read-only folders: a
// child process runs in a private mount namespace ("unshare -rm", which works
// for root and, where user namespaces are allowed, for anyone) in which a
// folder is a fresh tmpfs of a few kilobytes. The mount disappears with the
// child; files the child writes outside it stay for the test to check.
//
// The child is usually the test program itself, run again with "--child"
// (TESSERINE_TEST_MAIN_CORE_WITH_CHILD): it fills the file system and does
// what the test wants to see fail.
namespace TinyFileSystem {

struct Result {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Whether this machine lets a child mount a tmpfs in a namespace of its own;
// when not, `whyNot` says why (for QSKIP).
bool available(QString *whyNot);

// Runs `command` with `mountPoint` (an existing folder) mounted as a tmpfs
// of `kilobytes` KiB, read-only when `readOnly`. False when the child could
// not be started or did not end within `timeoutMs`.
bool run(const QString &mountPoint, int kilobytes, bool readOnly, const QStringList &command, Result &result,
    int timeoutMs = 60000);

// This test program run again as a child: "--child", `mode`, then `args`.
QStringList childCommand(const QString &mode, const QStringList &args);

// Fills the file system holding `folder` until a write fails for want of
// space, then frees `leaveBytes` again. False when the file cannot be made.
bool fill(const QString &folder, qint64 leaveBytes);

} // namespace TinyFileSystem

// Like TESSERINE_TEST_MAIN_CORE; when run with "--child MODE ARGS..." the
// program instead returns childMain(mode, args) (a QCoreApplication exists;
// the environment is not isolated: the child points its files where its
// arguments say).
#define TESSERINE_TEST_MAIN_CORE_WITH_CHILD(TestObject, childMain)                                           \
    int main(int argc, char **argv)                                                                          \
    {                                                                                                        \
        if (argc > 2 && qstrcmp(argv[1], "--child") == 0) {                                                  \
            QCoreApplication app(argc, argv);                                                                \
            const QStringList all = app.arguments();                                                         \
            return childMain(all.at(2), all.mid(3));                                                         \
        }                                                                                                    \
        TestSupport::isolateEnvironment();                                                                   \
        QCoreApplication app(argc, argv);                                                                    \
        TestObject tc;                                                                                       \
        QTEST_SET_MAIN_SOURCE_PATH                                                                           \
        return QTest::qExec(&tc, argc, argv);                                                                \
    }
