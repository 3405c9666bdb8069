#include "scene/scenetextures.h"

#include "base/logging.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <assimp/material.h>
#include <assimp/scene.h>

namespace {

// Larger embedded pictures are refused before anything is allocated.
constexpr unsigned kMaxTextureSide = 16384;

} // namespace

SceneTextures::SceneTextures(const aiScene *scene, const QString &folder, const QString &label)
    : m_scene(scene)
    , m_folder(folder.isEmpty() ? QString() : QDir::cleanPath(folder))
    , m_label(label)
    , m_extractionFolder(QDir::temp().filePath(QStringLiteral("tsr_temp")))
{
}

SceneTextures::~SceneTextures()
{
    for (const QString &file : qAsConst(m_extracted)) {
        if (!QFile::remove(file))
            qCWarning(lcScene).noquote() << "could not remove the extracted texture" << file;
    }
    if (!m_extracted.isEmpty())
        QDir::temp().rmdir(QStringLiteral("tsr_temp")); // fails harmlessly while others use it
}

QImage SceneTextures::emissive(const aiMaterial *material)
{
    aiString reference;
    if (!material || material->GetTextureCount(aiTextureType_EMISSIVE) == 0
        || material->GetTexture(aiTextureType_EMISSIVE, 0, &reference) != aiReturn_SUCCESS)
        return QImage();
    const QString key = QString::fromUtf8(reference.C_Str());
    if (key.isEmpty())
        return QImage();
    auto found = m_loaded.constFind(key);
    if (found != m_loaded.constEnd())
        return *found;
    const QImage picture = load(key);
    m_loaded.insert(key, picture);
    return picture;
}

QImage SceneTextures::load(const QString &reference)
{
    const std::pair<const aiTexture *, int> embedded
        = m_scene->GetEmbeddedTextureAndIndex(reference.toUtf8().constData());
    if (embedded.first && embedded.second >= 0)
        return loadEmbedded(embedded.second, reference);
    return loadFile(reference);
}

QImage SceneTextures::loadEmbedded(int index, const QString &reference)
{
    const aiTexture *texture = m_scene->mTextures[index];
    if (!texture->pcData || texture->mWidth == 0) {
        qCWarning(lcScene).noquote() << m_label << ": embedded texture" << reference << "is empty";
        return QImage();
    }
    if (texture->mHeight > 0) {
        // Raw texels, B G R A bytes: ARGB32 in memory on little-endian machines.
        if (texture->mWidth > kMaxTextureSide || texture->mHeight > kMaxTextureSide) {
            qCWarning(lcScene).noquote() << m_label << ": embedded texture" << reference << "is too large";
            return QImage();
        }
        const QImage view(reinterpret_cast<const uchar *>(texture->pcData), int(texture->mWidth),
            int(texture->mHeight), int(texture->mWidth) * 4, QImage::Format_ARGB32);
        return view.copy();
    }

    // A compressed picture file: extracted, read and removed like a file of
    // the scene's own folder.
    if (!m_extractionFolder.exists() && !QDir::temp().mkpath(QStringLiteral("tsr_temp"))) {
        qCWarning(lcScene).noquote() << m_label << ": cannot create" << m_extractionFolder.absolutePath();
        return QImage();
    }
    QString hint = QString::fromLatin1(texture->achFormatHint, int(qstrnlen(texture->achFormatHint, 9)));
    hint.remove(QRegularExpression(QStringLiteral("[^A-Za-z0-9]")));
    const QString name = QStringLiteral("%1-%2-%3.%4")
                             .arg(QCoreApplication::applicationPid())
                             .arg(quintptr(this), 0, 16)
                             .arg(index)
                             .arg(hint.isEmpty() ? QStringLiteral("bin") : hint);
    const QString file = m_extractionFolder.filePath(name);
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly)) {
        qCWarning(lcScene).noquote() << m_label << ": cannot extract texture" << reference << "to" << file;
        return QImage();
    }
    m_extracted << file;
    const bool written = out.write(reinterpret_cast<const char *>(texture->pcData), qint64(texture->mWidth))
        == qint64(texture->mWidth);
    out.close();
    QImage picture;
    if (written)
        picture.load(file);
    if (picture.isNull()) {
        qCWarning(lcScene).noquote() << m_label << ": embedded texture" << reference << "is not a picture";
        return QImage();
    }
    return picture.convertToFormat(QImage::Format_ARGB32);
}

QImage SceneTextures::loadFile(const QString &reference)
{
    if (m_folder.isEmpty()) {
        qCWarning(lcScene).noquote() << m_label << ": texture file" << reference
                                     << "not read (scene has no folder)";
        return QImage();
    }
    QString path = reference;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (QDir::isRelativePath(path) && !path.startsWith(QLatin1Char(':')))
        path = m_folder + QLatin1Char('/') + path;
    path = QDir::cleanPath(path);
    const QString canonical = QFileInfo(path).canonicalFilePath();
    const QString canonicalFolder = QFileInfo(m_folder).canonicalFilePath();
    const bool inside = path.startsWith(m_folder + QLatin1Char('/'))
        && (canonical.isEmpty() || canonicalFolder.isEmpty()
            || canonical.startsWith(canonicalFolder + QLatin1Char('/')));
    if (!inside) {
        qCWarning(lcScene).noquote() << m_label << ": texture" << reference
                                     << "lies outside the scene's folder and is not read";
        return QImage();
    }
    QImage picture(path);
    if (picture.isNull()) {
        qCWarning(lcScene).noquote() << m_label << ": texture" << reference << "cannot be read";
        return QImage();
    }
    return picture.convertToFormat(QImage::Format_ARGB32);
}
