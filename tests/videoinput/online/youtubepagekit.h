#pragma once
// Watch pages as the service writes them, for the link, parser and resolver
// tests: a player configuration whose arguments carry the stream list, each
// entry "key=value" pairs joined by "&" with percent-encoded values, the
// entries joined by ",".
#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace YoutubePageKit {

using Fields = QList<QPair<QString, QString>>;

const QString kVp9Type = QStringLiteral("video/webm; codecs=\"vp9\"");
const QString kAvcType = QStringLiteral("video/mp4; codecs=\"avc1.4d401f\"");
const QString kAudioType = QStringLiteral("audio/webm; codecs=\"opus\"");

// One entry of a stream list.
inline QString entry(const Fields &fields)
{
    QStringList parts;
    for (const auto &f : fields)
        parts << f.first + '=' + QString::fromLatin1(QUrl::toPercentEncoding(f.second));
    return parts.join('&');
}

inline QString listOf(const QList<Fields> &entries)
{
    QStringList out;
    for (const Fields &e : entries)
        out << entry(e);
    return out.join(',');
}

inline QByteArray pageWithConfig(const QJsonObject &config)
{
    return "<!DOCTYPE html><html><head><title>a video</title>\n"
           "<script>var ytplayer = ytplayer || {};ytplayer.config = "
        + QJsonDocument(config).toJson(QJsonDocument::Compact)
        + ";</script>\n<script>var other = 1;</script></head><body>...</body></html>\n";
}

// A page whose player arguments hold `list` as the stream list.
inline QByteArray watchPage(const QString &list)
{
    return pageWithConfig(
        QJsonObject { { "args", QJsonObject { { "adaptive_fmts", list }, { "title", "a video" } } },
            { "assets", QJsonObject {} } });
}

} // namespace YoutubePageKit
