#pragma once

#include <QSettings>
#include <QString>

// The program's settings store: native format, user scope, organisation
// "Ambrel", application "Tesserine" (on Linux ~/.config/Ambrel/Tesserine.conf).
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

    // Name of the display that belongs to the headset, as the display
    // placement found it; empty when unknown. Not stored. Safe to call from any
    // thread (guarded by a mutex of its own).
    static QString riftDisplayName();
    static void setRiftDisplayName(const QString &name);
};

// The process-wide settings object (GUI thread only).
AppSettings &appSettings();
