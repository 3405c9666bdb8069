#pragma once

#include <QByteArray>
#include <QDataStream>
#include <QSettings>

// The text layout of the settings file, byte for byte the one Qt 5's
// QSettings::IniFormat writes on Linux: sections and keys in plain string
// order (keys are case-sensitive there and their first order is not kept), no
// text codec. SettingsIniReader reads it back, and any file IniFormat wrote.
//
// Why the program keeps its own copy: Qt 5.15 writes the file through a
// QSaveFile but does not notice when the last buffered part fails to reach
// the disk, and renames a truncated file over the stored one when the disk
// is full. AppSettings registers writer and reader as a QSettings format so
// that every write (explicit syncs, the automatic updates and the final
// flush) checks that all bytes were written before the file is replaced.
//
// Pure functions of their arguments; any thread.
class SettingsIniWriter {
public:
    // Values that are not text are stored through QDataStream in these
    // versions (date-times in the second).
    static constexpr QDataStream::Version kVariantStreamVersion = QDataStream::Qt_4_0;
    static constexpr QDataStream::Version kDateTimeStreamVersion = QDataStream::Qt_5_6;

    // The file text for `map` (keys "group/sub/key", values as QSettings
    // holds them).
    static QByteArray write(const QSettings::SettingsMap &map);
};
