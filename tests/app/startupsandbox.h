#pragma once
// Fixture of the start-up tests: runs of the built program in a sandbox of
// their own (HOME, runtime, data and config folders), as a user's desktop
// would start them. Include x11windows.h at the end of the test file.
#include "app/handoffmessage.h"
#include "app/runtimefolder.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <csignal>
#include <memory>
#include <sys/types.h>
#include <unistd.h>

namespace StartupTest {

// X11 helpers, defined in x11windows.h (Xlib's macros clash with Qt's names,
// so it comes last). True when a mapped top-level window has this title
// (and, with a pid, belongs to that process):
inline bool xWindowExists(const QString &title, qint64 pid = 0);
// Asks the window with this title to close, as a window manager's close button does:
inline bool xCloseWindow(const QString &title);
// Keeps one connection to the X server open: Xvfb resets itself whenever its
// last client leaves, and a program that starts during the reset cannot
// connect.
inline bool xHoldDisplay();
inline void xReleaseDisplay();

// One run of the program, with everything it printed so far.
class Child {
public:
    // `wrapper` runs the program through another one (setpriv); empty: directly.
    Child(const QProcessEnvironment &env, const QStringList &args, const QStringList &wrapper = {})
    {
        m_process.setProcessEnvironment(env);
        if (wrapper.isEmpty())
            m_process.start(QStringLiteral(TESSERINE_BINARY), args);
        else
            m_process.start(
                wrapper.first(), wrapper.mid(1) + QStringList { QStringLiteral(TESSERINE_BINARY) } + args);
    }
    ~Child()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    QProcess &process() { return m_process; }
    bool running() const { return m_process.state() != QProcess::NotRunning; }
    QByteArray out()
    {
        m_out += m_process.readAllStandardOutput();
        return m_out;
    }
    // What the program printed of the requests it was handed: its output
    // without the lines a view prints about the headset when it starts.
    QByteArray requests()
    {
        QByteArray kept;
        for (const QByteArray &line : out().split('\n')) {
            if (line.startsWith("No HMD detected") || line.startsWith("HMD-"))
                continue;
            kept += line + '\n';
        }
        kept.chop(1);
        return kept;
    }
    QByteArray err()
    {
        m_err += m_process.readAllStandardError();
        return m_err;
    }
    void signal(int number) { ::kill(static_cast<pid_t>(m_process.processId()), number); }

private:
    QProcess m_process;
    QByteArray m_out;
    QByteArray m_err;
};

// A user of their own: HOME and the XDG folders inside one temporary folder.
class Sandbox {
public:
    Sandbox()
    {
        const QString root = m_dir.path();
        home = root + "/home";
        runtime = root + "/run";
        config = home + "/.config";
        data = home + "/.local/share";
        for (const QString &path : { home, runtime, config, data })
            QDir().mkpath(path);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home);
        env.insert("XDG_RUNTIME_DIR", runtime);
        env.insert("XDG_CONFIG_HOME", config);
        env.insert("XDG_DATA_HOME", data);
        env.insert("XDG_CACHE_HOME", home + "/.cache");
        env.insert("LC_ALL", "C.UTF-8");
    }

    QString path(const QString &relative) const { return m_dir.filePath(relative); }
    QString socketPath() const { return RuntimeFolder::socketPath(runtime); }
    QString settingsPath() const { return config + "/Ambrel/Tesserine.conf"; }
    void setDataHome(const QString &path)
    {
        data = path;
        env.insert("XDG_DATA_HOME", path);
    }

    std::unique_ptr<Child> start(const QStringList &args = {}) const
    {
        return std::make_unique<Child>(env, args, m_wrapper);
    }

    // From now on the program runs as the user `uid`, who is given the
    // sandbox. Needs root and setpriv, and that user must be able to run the
    // program and reach the display; false otherwise.
    bool runAs(uint uid)
    {
        if (::geteuid() != 0 || QStandardPaths::findExecutable("setpriv").isEmpty())
            return false;
        QDirIterator it(m_dir.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
            QDirIterator::Subdirectories);
        QStringList paths { m_dir.path() };
        while (it.hasNext())
            paths << it.next();
        for (const QString &path : paths) {
            if (::chown(QFile::encodeName(path).constData(), uid, uid) != 0)
                return false;
        }
        const QString id = QString::number(uid);
        const QStringList wrapper { "setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups" };
        QStringList probes { QStringLiteral(TESSERINE_BINARY) + "\n--version" };
        const QString xdpyinfo = QStandardPaths::findExecutable("xdpyinfo");
        if (!xdpyinfo.isEmpty())
            probes << xdpyinfo;
        for (const QString &probe : probes) {
            QProcess p;
            p.setProcessEnvironment(env);
            p.start(wrapper.first(), wrapper.mid(1) + probe.split('\n'));
            if (!p.waitForFinished(20000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
                return false;
        }
        m_wrapper = wrapper;
        return true;
    }

    // Runs a launch that is expected to end by itself (a second instance,
    // --version); false when it does not end within the time limit.
    bool runToEnd(
        const QStringList &args, int *exitCode, QByteArray *out = nullptr, QByteArray *err = nullptr) const
    {
        Child child(env, args, m_wrapper);
        if (!child.process().waitForFinished(20000))
            return false;
        *exitCode = child.process().exitStatus() == QProcess::NormalExit ? child.process().exitCode() : -1;
        if (out)
            *out = child.out();
        if (err)
            *err = child.err();
        return true;
    }

    // True when something accepts connections on the hand-off socket. The
    // probe closes without sending, which the receiver ignores.
    bool listening() const
    {
        QLocalSocket probe;
        probe.connectToServer(socketPath());
        const bool ok = probe.waitForConnected(200);
        probe.abort();
        return ok;
    }

    QString home, runtime, config, data;
    QProcessEnvironment env;

private:
    QTemporaryDir m_dir;
    QStringList m_wrapper;
};

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Starts a first instance and waits until it accepts hand-offs (it serves
// them once its start-up is complete).
#define START_FIRST(name, sandbox)                                                                           \
    const std::unique_ptr<Child> name = (sandbox).start();                                                   \
    QTRY_VERIFY_WITH_TIMEOUT((sandbox).listening() || !name->running(), 20000);                              \
    QVERIFY2(name->running(), name->err().constData())

// Runs a second launch with `args`, which must end by itself with 0.
#define HAND_OFF(sandbox, args)                                                                              \
    do {                                                                                                     \
        int code_ = -2;                                                                                      \
        QVERIFY((sandbox).runToEnd(args, &code_));                                                           \
        QCOMPARE(code_, 0);                                                                                  \
    } while (false)

} // namespace StartupTest
