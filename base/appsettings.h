#pragma once

#include <QSettings>
#include <QString>

// The program's settings store: user scope, organisation "Ambrel",
// application "Tesserine" (on Linux ~/.config/Ambrel/Tesserine.conf).
//
// The file has the layout Qt's INI format gives it (SettingsIniWriter), but is
// written through a format of the program's own that checks every byte
// reached the disk before the new file replaces the stored one: a full disk
// or a failed write leaves the stored settings as they were, keeps the
// changes in memory for the next write, and is reported once
// (SettingsWriteFailure: a warning on standard error and a signal for the
// view).
//
// appSettings() is the one process-wide object; it is created on first use,
// lives until exit and is used on the GUI thread only. Worker threads that need
// a value construct an AppSettings of their own (see SettingsKeys::readGlobal*),
// which reads the same store.
class AppSettings : public QSettings {
    Q_OBJECT
public:
    static constexpr const char *kOrganisation = "Ambrel";
    static constexpr const char *kApplication = "Tesserine";

    explicit AppSettings(QObject *parent = nullptr);

    // The store's format (registered with QSettings on first use; any thread).
    static QSettings::Format storeFormat();

    // QSettings::sync(), then a write the settings object refused before it
    // began (no access to the folder or file) is reported like a failed one.
    // Callers holding a QSettings reference get the same report at the next
    // automatic update.
    void sync();

    // Name of the display that belongs to the headset, as the display
    // placement found it; empty when unknown. Not stored. Safe to call from any
    // thread (guarded by a mutex of its own).
    static QString riftDisplayName();
    static void setRiftDisplayName(const QString &name);

protected:
    bool event(QEvent *event) override;

private:
    void reportRefusedWrite();

    bool m_refusalReported = false;
};

// The process-wide settings object (GUI thread only).
AppSettings &appSettings();
