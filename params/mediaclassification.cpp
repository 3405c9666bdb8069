/*
 * Classifies a path or URL by its text alone. Picture and video files are recognised by looking up
 * the extension in one of two fixed lower-case sets, each built once on its first call. Remote
 * URLs are recognised by their scheme. Parameter files and the two stereo picture formats are
 * recognised by their suffix.
 */
#include "params/mediaclassification.h"

#include "params/description.h"

#include <QSet>
#include <QStringList>

namespace MediaClassification {

namespace {

const QSet<QString> &stillImageExtensions()
{
    // Entries are lower case to match extension(); "jps" and "mpo" are here so that stereo
    // pictures count as images.
    static const QSet<QString> set {
        "bmp",
        "jpeg",
        "jpg",
        "jpe",
        "jps",
        "jif",
        "jfif",
        "jfi",
        "gif",
        "tif",
        "tiff",
        "png",
        "mpo",
        "jp2",
        "j2k",
        "jpf",
        "jpx",
        "jpm",
        "mj2",
    };
    return set;
}

const QSet<QString> &videoExtensions()
{
    // Audio-only containers such as "mka", "m4a", "oga" and "spx" are listed too, so they also
    // count as video files.
    static const QSet<QString> set {
        "avi",
        "mov",
        "qt",
        "mkv",
        "mk3d",
        "mka",
        "mks",
        "mpg",
        "mpe",
        "mpeg",
        "ts",
        "ps",
        "mpv",
        "m1v",
        "m2v",
        "m2t",
        "vob",
        "mp4",
        "m4a",
        "m4p",
        "m4b",
        "m4r",
        "m4v",
        "ogg",
        "ogv",
        "oga",
        "ogx",
        "ogm",
        "spx",
        "mxf",
        "wmv",
        "wm1",
        "asf",
        "swf",
        "flv",
        "fla",
        "rm",
        "rmvb",
        "3gp",
        "webm",
    };
    return set;
}

} // namespace

QString extension(const QString &pathOrUrl)
{
    const int dot = pathOrUrl.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return QString();
    // For example, "Clip.MP4" gives "mp4" and "a.tar.gz" gives "gz".
    return pathOrUrl.mid(dot + 1).toLower();
}

bool isRemoteUrl(const QString &pathOrUrl)
{
    const int sep = pathOrUrl.indexOf(QLatin1String("://"));
    if (sep < 0)
        return false;
    static const QStringList schemes { "http", "https", "rtmp", "rtsp", "ftp" };
    return schemes.contains(pathOrUrl.left(sep).toLower());
}

bool isParameterFile(const QString &pathOrUrl)
{
    return pathOrUrl.toLower().endsWith(QLatin1String(".tsr"));
}

bool isStillImageFile(const QString &pathOrUrl)
{
    const QString ext = extension(pathOrUrl);
    return !ext.isEmpty() && stillImageExtensions().contains(ext);
}

bool isVideoFile(const QString &pathOrUrl)
{
    const QString ext = extension(pathOrUrl);
    return !ext.isEmpty() && videoExtensions().contains(ext);
}

int stereoLayoutFromFileName(const QString &pathOrUrl)
{
    // Lower-casing first lets ".JPS" and ".Mpo" match.
    const QString lower = pathOrUrl.toLower();
    // JPS pictures carry the right eye's view on the left (for cross-eyed
    // viewing); MPO files hold the left eye's picture first.
    if (lower.endsWith(QLatin1String(".jps")))
        return Description::StereoRL;
    if (lower.endsWith(QLatin1String(".mpo")))
        return Description::StereoLR;
    // StereoOff means the name implies no layout; LayoutDetection::fromFileName takes it as no
    // answer.
    return Description::StereoOff;
}

} // namespace MediaClassification
