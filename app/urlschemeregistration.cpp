/*
 * Registers the program as the handler of tsrid links by writing a desktop entry and editing
 * mimeapps.list as plain text. write() writes the entry, then passes the list through
 * withDefault() and writes it back when it changed. isRegistered() reads both files back and
 * compares them with execValue() and defaultFor(). The helpers treat the list as lines: a
 * bracketed header starts a section, and a key is the text before the first '='.
 */
#include "app/urlschemeregistration.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

// The line must already be trimmed. sectionName() strips only the brackets, so blanks inside them
// become part of the name.
bool isSectionHeader(const QByteArray &trimmed)
{
    return trimmed.startsWith('[') && trimmed.endsWith(']');
}

QByteArray sectionName(const QByteArray &trimmed)
{
    return trimmed.mid(1, trimmed.size() - 2);
}

// The key of a "key=value" line, without surrounding blanks; empty for other lines.
QByteArray keyOf(const QByteArray &line)
{
    const QByteArray trimmed = line.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith('#'))
        return QByteArray();
    // eq > 0 rejects a line that starts with '=', since it has no key.
    const int eq = trimmed.indexOf('=');
    return eq > 0 ? trimmed.left(eq).trimmed() : QByteArray();
}

QByteArray valueOf(const QByteArray &line)
{
    const int eq = line.indexOf('=');
    return eq >= 0 ? line.mid(eq + 1).trimmed() : QByteArray();
}

bool writeWhole(const QString &path, const QByteArray &content, QString *error)
{
    // QSaveFile replaces the target only on commit(), so a failed write leaves the old file in
    // place.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit()) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

} // namespace

UrlSchemeRegistration::UrlSchemeRegistration(
    const QString &executablePath, const QString &applicationsFolder, const QString &mimeAppsList)
    : m_executable(executablePath)
    , m_applicationsFolder(applicationsFolder)
    , m_mimeAppsList(mimeAppsList)
{
}

UrlSchemeRegistration UrlSchemeRegistration::forCurrentUser(const QString &executablePath)
{
    return UrlSchemeRegistration(executablePath,
        QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation),
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
            + QStringLiteral("/mimeapps.list"));
}

QString UrlSchemeRegistration::desktopFilePath() const
{
    return m_applicationsFolder + QLatin1Char('/') + QLatin1String(kDesktopFileName);
}

QString UrlSchemeRegistration::execValue(const QString &executablePath)
{
    // Inside a quoted argument ", `, $ and \ are escaped with a backslash;
    // then every backslash is doubled once more because the whole value is a
    // desktop-entry string; a literal % is written %%.
    QString quoted;
    // For example, /opt/a$b becomes "/opt/a\\$b" %u: the backslash added before $ is doubled by
    // the replace below.
    for (const QChar c : executablePath) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    // '%' is doubled first. Backslashes are doubled before newline, tab and carriage return become
    // escapes, so the backslashes those escapes add are not doubled again.
    quoted.replace(QLatin1Char('%'), QLatin1String("%%"));
    quoted.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    quoted.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    quoted.replace(QLatin1Char('\t'), QLatin1String("\\t"));
    quoted.replace(QLatin1Char('\r'), QLatin1String("\\r"));
    return QLatin1Char('"') + quoted + QLatin1String("\" %u");
}

QByteArray UrlSchemeRegistration::desktopEntry(const QString &executablePath)
{
    QByteArray text;
    text += "[Desktop Entry]\n";
    text += "Type=Application\n";
    text += "Name=Tesserine\n";
    text += "Comment=Live and recorded pictures in a head-mounted display\n";
    text += "Exec=" + execValue(executablePath).toUtf8() + '\n';
    text += "Terminal=false\n";
    text += "Categories=AudioVideo;Video;\n";
    text += "MimeType=" + QByteArray(kMimeType) + ";\n";
    return text;
}

QByteArray UrlSchemeRegistration::withDefault(
    const QByteArray &list, const QString &mimeType, const QString &desktopFile)
{
    const QByteArray key = mimeType.toUtf8();
    const QByteArray entry = key + '=' + desktopFile.toUtf8();
    QList<QByteArray> lines = list.split('\n');
    // split() leaves one empty piece after a final line end.
    if (list.endsWith('\n') || list.isEmpty())
        lines.removeLast();

    int firstHeader = -1; // header line of the first defaults section
    int firstLastContent = -1; // its last non-blank line (the header at least)
    bool inDefaults = false;
    bool inFirst = false;
    bool placed = false;
    // One pass tracks the current section. inDefaults holds in every defaults section; inFirst
    // holds only in the first one, whose last non-blank line is where a missing entry goes. The
    // first matching key in any defaults section becomes the entry, and later matches are removed.
    for (int i = 0; i < lines.size(); ++i) {
        const QByteArray trimmed = lines.at(i).trimmed();
        if (isSectionHeader(trimmed)) {
            inDefaults = sectionName(trimmed) == kDefaultsSection;
            if (inDefaults && firstHeader < 0) {
                firstHeader = i;
                firstLastContent = i;
            }
            inFirst = inDefaults && firstHeader == i;
            continue;
        }
        if (inFirst && !trimmed.isEmpty())
            firstLastContent = i;
        if (!inDefaults || keyOf(lines.at(i)) != key)
            continue;
        // In the removal branch, i is stepped back so that the line which moves into slot i is
        // examined too.
        if (!placed) {
            lines[i] = entry;
            placed = true;
        } else {
            // A key may appear once per section; a repeated one would leave
            // the choice to whichever reader comes along.
            lines.removeAt(i--);
        }
    }

    if (!placed) {
        if (firstHeader >= 0) {
            // Inserting after the last non-blank line keeps the section's trailing blank lines
            // after the new entry.
            lines.insert(firstLastContent + 1, entry);
        } else {
            // A blank line separates the new section from a non-blank last line.
            if (!lines.isEmpty() && !lines.last().trimmed().isEmpty())
                lines.append(QByteArray());
            lines.append('[' + QByteArray(kDefaultsSection) + ']');
            lines.append(entry);
        }
    }
    return lines.join('\n') + '\n';
}

// Only the first matching key in a defaults section counts; an empty value there returns empty
// without searching further.
QString UrlSchemeRegistration::defaultFor(const QByteArray &list, const QString &mimeType)
{
    const QByteArray key = mimeType.toUtf8();
    bool inDefaults = false;
    for (const QByteArray &line : list.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (isSectionHeader(trimmed)) {
            inDefaults = sectionName(trimmed) == kDefaultsSection;
            continue;
        }
        if (!inDefaults || keyOf(line) != key)
            continue;
        // The value "x-scheme-handler/tsrid=;a.desktop;b.desktop" yields a.desktop, because empty
        // items are skipped.
        for (const QByteArray &candidate : valueOf(line).split(';')) {
            if (!candidate.trimmed().isEmpty())
                return QString::fromUtf8(candidate.trimmed());
        }
        return QString();
    }
    return QString();
}

// A failed desktop entry does not stop the list update. Both reasons are joined with "; " in
// m_error, and the result is false if either step failed.
bool UrlSchemeRegistration::write()
{
    m_error.clear();
    QString error;
    bool ok = true;

    if (!QDir().mkpath(m_applicationsFolder)) {
        error = QStringLiteral("cannot create %1").arg(m_applicationsFolder);
        ok = false;
    } else if (!writeWhole(desktopFilePath(), desktopEntry(m_executable), &error)) {
        ok = false;
    }
    if (!error.isEmpty())
        m_error = error;

    QByteArray list;
    QFile existing(m_mimeAppsList);
    if (existing.exists()) {
        if (!existing.open(QIODevice::ReadOnly)) {
            error = QStringLiteral("cannot read %1: %2").arg(m_mimeAppsList, existing.errorString());
            m_error = m_error.isEmpty() ? error : m_error + QStringLiteral("; ") + error;
            return false;
        }
        list = existing.readAll();
    }
    const QByteArray updated = withDefault(list, QLatin1String(kMimeType), QLatin1String(kDesktopFileName));
    // An existing list that withDefault() leaves unchanged is not rewritten; ok still carries the
    // desktop entry's result.
    if (updated == list && existing.exists())
        return ok;
    if (!QDir().mkpath(QFileInfo(m_mimeAppsList).absolutePath())
        || !writeWhole(m_mimeAppsList, updated, &error)) {
        if (error.isEmpty())
            error = QStringLiteral("cannot create the folder of %1").arg(m_mimeAppsList);
        m_error = m_error.isEmpty() ? error : m_error + QStringLiteral("; ") + error;
        return false;
    }
    return ok;
}

// The entry must hold exactly the Exec line that execValue() gives for this executable (compared
// after trimming) and a MimeType list that contains the scheme's type; only then is the list
// consulted. An unreadable file means not registered.
bool UrlSchemeRegistration::isRegistered() const
{
    QFile entry(desktopFilePath());
    if (!entry.open(QIODevice::ReadOnly))
        return false;
    const QList<QByteArray> lines = entry.readAll().split('\n');
    const QByteArray exec = "Exec=" + execValue(m_executable).toUtf8();
    bool runsThis = false;
    bool handlesScheme = false;
    for (const QByteArray &line : lines) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed == exec)
            runsThis = true;
        if (keyOf(trimmed) == "MimeType" && valueOf(trimmed).split(';').contains(kMimeType))
            handlesScheme = true;
    }
    if (!runsThis || !handlesScheme)
        return false;

    QFile list(m_mimeAppsList);
    if (!list.open(QIODevice::ReadOnly))
        return false;
    return defaultFor(list.readAll(), QLatin1String(kMimeType)) == QLatin1String(kDesktopFileName);
}
