#pragma once

#include <QByteArray>
#include <QSettings>

// Reads the settings file's text (layout: SettingsIniWriter) into keys and
// values, giving what QSettings::IniFormat's reader gives for the same file,
// hand-edited ones included: comments, quotes, escapes, continued lines, a
// UTF-8 byte order mark, sections that appear twice.
//
// Pure function of its argument; any thread.
class SettingsIniReader {
public:
    // Every key of `text`. Reads as much as it can, like IniFormat: a line it
    // cannot read is skipped and `wellFormed`, when given, becomes false.
    static QSettings::SettingsMap read(const QByteArray &text, bool *wellFormed = nullptr);
};
