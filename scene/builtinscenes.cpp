/*
 * Maps the command-line keys of the built-in environment scenes to their titles, files and scales,
 * and picks the file to load for one. A same-named file in the program's scenes folder wins over
 * the compiled-in resource. resourcePath registers the resource before naming it, so every path
 * that leads to a resource goes through that registration.
 */
#include "scene/builtinscenes.h"

#include <QFileInfo>
#include <QStringList>

// Resources of a static library are only linked in when something refers to
// their initialiser; it must be called from the global namespace.
static void initBuiltinSceneResources()
{
    Q_INIT_RESOURCE(builtinscenes);
}

const std::vector<BuiltinScenes::Entry> &BuiltinScenes::entries()
{
    // Built on first call and kept for the program's life, so the entry pointers byKey returns
    // stay valid.
    static const std::vector<Entry> rows {
        { "cinema", "Cinema", "cinema.fbx", 0.01f },
        { "curvedtv", "Curved Flatscreen", "curvedtv.fbx", 0.01f },
        { "oldtv", "Old TV", "oldtv.fbx", 0.005f },
        { "landscape", "Dark Landscape", "landscape.fbx", 0.01f },
    };
    return rows;
}

const BuiltinScenes::Entry *BuiltinScenes::byKey(const QString &key)
{
    for (const Entry &entry : entries()) {
        if (key == QLatin1String(entry.key))
            return &entry;
    }
    return nullptr;
}

QString BuiltinScenes::keys()
{
    QStringList names;
    for (const Entry &entry : entries())
        names << QLatin1String(entry.key);
    return names.join(QStringLiteral(", "));
}

QString BuiltinScenes::resolve(const QString &programFolder, const QString &fileName)
{
    const QString beside = programFolder + QStringLiteral("/scenes/") + fileName;
    // Only a regular file counts; a folder or a missing file of that name falls back to the
    // resource.
    return QFileInfo(beside).isFile() ? beside : resourcePath(fileName);
}

QString BuiltinScenes::resourcePath(const QString &fileName)
{
    initBuiltinSceneResources();
    return QStringLiteral(":/rsc/scenes/") + fileName;
}
