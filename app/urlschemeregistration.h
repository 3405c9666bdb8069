#pragma once

#include <QByteArray>
#include <QString>

// Makes the desktop open "tsrid:" links with this program: a desktop entry
// "tesserine.desktop" in the user's applications folder whose command line
// runs the executable with the link, and the default association for
// x-scheme-handler/tsrid in the user's mimeapps.list. Both files are written
// directly (no helper programs); mimeapps.list is edited line by line, so
// every other line of it is kept as it was.
//
// GUI thread (the settings and the message box that follow a failure live
// there); the class itself only touches the two files.
class UrlSchemeRegistration {
public:
    static constexpr const char *kScheme = "tsrid";
    static constexpr const char *kMimeType = "x-scheme-handler/tsrid";
    static constexpr const char *kDesktopFileName = "tesserine.desktop";
    static constexpr const char *kDefaultsSection = "Default Applications";

    // `applicationsFolder` receives the desktop entry; `mimeAppsList` is the
    // path of the mimeapps.list to edit.
    UrlSchemeRegistration(
        const QString &executablePath, const QString &applicationsFolder, const QString &mimeAppsList);

    // The registration for the current user: $XDG_DATA_HOME/applications and
    // $XDG_CONFIG_HOME/mimeapps.list (with their usual defaults below HOME).
    static UrlSchemeRegistration forCurrentUser(const QString &executablePath);

    // Writes (or rewrites) the desktop entry and the default association.
    // Returns false when either file could not be written; errorText() says
    // which and why.
    bool write();

    // Reads both files back: true when the desktop entry runs this executable
    // for the scheme and mimeapps.list names it as the scheme's default.
    bool isRegistered() const;

    QString errorText() const { return m_error; }
    QString desktopFilePath() const;
    QString mimeAppsListPath() const { return m_mimeAppsList; }

    // The desktop entry's text for `executablePath`.
    static QByteArray desktopEntry(const QString &executablePath);

    // The value of the entry's Exec key: the executable quoted and escaped by
    // the rules of desktop entries, then the link placeholder %u.
    static QString execValue(const QString &executablePath);

    // `list` (the text of a mimeapps.list, possibly empty) with `mimeType`
    // associated by default with `desktopFile`: an existing line for the type
    // in the defaults section is replaced, repeated ones are dropped, a missing
    // one is added to the section, a missing section is appended. All other
    // lines stay as they are.
    static QByteArray withDefault(
        const QByteArray &list, const QString &mimeType, const QString &desktopFile);

    // The first desktop file that `list` names as default for `mimeType`;
    // empty when none.
    static QString defaultFor(const QByteArray &list, const QString &mimeType);

private:
    QString m_executable;
    QString m_applicationsFolder;
    QString m_mimeAppsList;
    QString m_error;
};
