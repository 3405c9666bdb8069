#pragma once

// Runs the built program to its end and keeps what it printed: for tests of
// its command line.

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace ProgramRun {

struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs the built program with a runtime folder of its own, so that no other
// instance (a developer's, another test's) is taken for the running one.
// `fileSizeBlocks` > 0 limits the size of the files it writes to that many
// blocks of the shell's "ulimit -f" (512 or 1024 bytes): writing past it
// fails as on a full disk.
inline Run runProgram(const QStringList &args, const QString &runtimeDir, int fileSizeBlocks = 0)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
    process.setProcessEnvironment(env);
    if (fileSizeBlocks > 0) {
        // An ignored SIGXFSZ stays ignored across exec: the write fails
        // instead of the signal ending the program.
        process.start(QStringLiteral("/bin/sh"),
            QStringList { "-c",
                QStringLiteral("trap '' XFSZ; ulimit -f %1; exec \"$0\" \"$@\"").arg(fileSizeBlocks),
                QStringLiteral(TESSERINE_BINARY) }
                + args);
    } else {
        process.start(QStringLiteral(TESSERINE_BINARY), args);
    }
    Run run;
    if (!process.waitForFinished(90000)) {
        process.kill();
        process.waitForFinished(5000);
        run.err = QStringLiteral("did not finish");
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

} // namespace ProgramRun
