#pragma once
// A user of its own for a benchmark that starts the program: HOME, the XDG
// folders and a private runtime folder under one root, and settings in which
// nothing waits for a key press or a game controller.
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QSettings>
#include <QString>

namespace BenchSandbox {

// Makes the folders and settings under `root`; the environment to start the
// program with.
inline QProcessEnvironment make(const QString &root)
{
    const QString home = root + QStringLiteral("/home");
    const QString runtime = root + QStringLiteral("/run");
    QDir().mkpath(home + QStringLiteral("/.config/Ambrel"));
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    {
        QSettings settings(home + QStringLiteral("/.config/Ambrel/Tesserine.conf"), QSettings::IniFormat);
        settings.setValue(QStringLiteral("global/showhsw"), false);
        settings.setValue(QStringLiteral("global/gamepad"), false);
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    return env;
}

// The runtime folder of a sandbox made at `root`.
inline QString runtimeFolder(const QString &root)
{
    return root + QStringLiteral("/run");
}

} // namespace BenchSandbox
