/*
 * Holds the scene list: five built-in entries set in the constructor, followed by user FBX paths
 * loaded from and saved to a settings array. Built-in entries are never removed or saved. Paths
 * are kept unique, so load goes through add and skips repeats. userEntry derives a user entry's
 * title and scale from its file name.
 */
#include "setup/scenelist.h"

#include "base/settingskeys.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>

namespace {

// Its length is used to cut the tag off, because the match starts after "[scale=".
const char *const kTag = "[scale=";

} // namespace

SceneList::SceneList(const QString &programFolder)
{
    const QString scenes = programFolder + QStringLiteral("/scenes/");
    m_entries = {
        { QString(), QStringLiteral("Black (default)"), 1.0f, true },
        { scenes + QStringLiteral("cinema.fbx"), QStringLiteral("Cinema"), 0.01f, true },
        { scenes + QStringLiteral("curvedtv.fbx"), QStringLiteral("Curved Flatscreen"), 0.01f, true },
        { scenes + QStringLiteral("oldtv.fbx"), QStringLiteral("Old TV"), 0.005f, true },
        { scenes + QStringLiteral("landscape.fbx"), QStringLiteral("Dark Landscape"), 0.01f, true },
    };
}

SceneEntry SceneList::userEntry(const QString &path)
{
    SceneEntry entry;
    entry.path = path;
    QString name = QFileInfo(path).fileName();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0)
        name.truncate(dot);
    // The lookarounds make the capture the bare number. For example, "room [scale=0.02]" captures
    // "0.02" at 12; 12 − 7 = 5, so the name becomes "room" and the scale 0.02. Anything after the
    // tag is dropped.
    static const QRegularExpression tag(QStringLiteral("(?<=\\[scale=)[0-9.]+(?=\\])"));
    const QRegularExpressionMatch match = tag.match(name);
    if (match.hasMatch()) {
        bool ok = false;
        const double scale = match.captured().toDouble(&ok);
        // An unparsable number (such as "1.2.3") or one out of range keeps the scale at 1.0,
        // though the tag is still cut from the title.
        if (ok && scale >= 0.000001 && scale <= 1000000.0)
            entry.scale = float(scale);
        name = name.left(match.capturedStart() - int(qstrlen(kTag))).trimmed();
    }
    entry.title = QStringLiteral("%1 - (%2)").arg(name, path);
    return entry;
}

void SceneList::load(QSettings &settings)
{
    const int count = settings.beginReadArray(QLatin1String(SettingsKeys::kScenes));
    QStringList paths;
    for (int i = 0; i < count; ++i) {
        settings.setArrayIndex(i);
        paths << SettingsKeys::read(settings, Setting::ScenePath).toString();
    }
    settings.endArray();
    for (const QString &path : paths)
        add(path);
}

void SceneList::save(QSettings &settings) const
{
    // Removing the array first means a shorter list leaves no stale higher indexes.
    settings.remove(QLatin1String(SettingsKeys::kScenes));
    settings.beginWriteArray(QLatin1String(SettingsKeys::kScenes));
    int index = 0;
    for (const SceneEntry &entry : m_entries) {
        if (entry.builtIn)
            continue;
        settings.setArrayIndex(index++);
        settings.setValue(QLatin1String(SettingsKeys::name(Setting::ScenePath)), entry.path);
    }
    settings.endArray();
    settings.sync();
}

bool SceneList::add(const QString &path)
{
    // The check also covers built-in paths.
    for (const SceneEntry &entry : m_entries)
        if (entry.path == path)
            return false;
    m_entries.append(userEntry(path));
    return true;
}

bool SceneList::remove(int position)
{
    if (position < 0 || position >= m_entries.size() || m_entries[position].builtIn)
        return false;
    // Later entries move down one position.
    m_entries.remove(position);
    return true;
}
