#pragma once

#include <QDir>
#include <QHash>
#include <QImage>
#include <QString>
#include <QStringList>

struct aiMaterial;
struct aiScene;

// The texture pictures of one scene while it is being read: each picture is
// loaded once, however many meshes use it.
//
// A texture file must lie in the scene's folder or below it; a path that
// leads elsewhere is refused. Pictures embedded in the scene are written
// into the folder "tsr_temp" of the system's temporary folder, loaded from
// there and removed again when this object goes (the folder too, when
// nothing else is left in it).
class SceneTextures {
public:
    // `folder`: the scene file's folder; empty refuses every texture file.
    // `label` names the scene in messages.
    SceneTextures(const aiScene *scene, const QString &folder, const QString &label);
    ~SceneTextures();
    SceneTextures(const SceneTextures &) = delete;
    SceneTextures &operator=(const SceneTextures &) = delete;

    // The picture of the material's first emissive texture as ARGB32; null
    // when it has none or it cannot be used (said in the log).
    QImage emissive(const aiMaterial *material);

private:
    QImage load(const QString &reference);
    QImage loadEmbedded(int index, const QString &reference);
    QImage loadFile(const QString &reference);

    const aiScene *m_scene;
    QString m_folder;
    QString m_label;
    QHash<QString, QImage> m_loaded;
    QDir m_extractionFolder;
    QStringList m_extracted;
};
