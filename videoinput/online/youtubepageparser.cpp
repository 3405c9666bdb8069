/*
 * Turns a downloaded watch page into one video and one audio stream address in three steps, which
 * resolve chains together. readPage cuts the player configuration out of the page text and takes
 * its adaptive_fmts string, parseStreamList breaks that string into YoutubeStream entries, and
 * choose picks among them. Each step accepts whatever the previous one could not find and returns
 * an empty result rather than failing.
 */
#include "videoinput/online/youtubepageparser.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

YoutubePage YoutubePageParser::readPage(const QByteArray &page)
{
    static const QRegularExpression config(QStringLiteral("(?<=ytplayer\\.config = ).+?(?=;</script>)"));

    YoutubePage out;
    // The lazy match ends at the first ";</script>" after the prefix. A configuration that is not
    // valid JSON still counts as found; fromJson then yields an empty object, so hasArgs stays
    // false.
    const QRegularExpressionMatch match = config.match(QString::fromUtf8(page));
    if (!match.hasMatch())
        return out;
    out.configFound = true;
    out.configText = match.captured(0);

    const QJsonObject object = QJsonDocument::fromJson(out.configText.toUtf8()).object();
    const QJsonValue args = object.value(QLatin1String("args"));
    if (!args.isObject())
        return out;
    out.hasArgs = true;
    const QJsonValue list = args.toObject().value(QLatin1String("adaptive_fmts"));
    if (list.isString())
        out.streamList = list.toString();
    return out;
}

QVector<YoutubeStream> YoutubePageParser::parseStreamList(const QString &list)
{
    static const QRegularExpression separators(QStringLiteral("[&,]"));
    static const QRegularExpression size(QStringLiteral("\\d+x\\d+"));

    QVector<YoutubeStream> streams;
    if (list.isEmpty())
        return streams;

    QSet<QString> received; // keys the current entry already has
    // Splitting comes before percent-decoding, so an encoded "&" or "," inside a value, such as a
    // stream URL's own query, stays in one part.
    const QStringList parts = list.split(separators);
    for (const QString &part : parts) {
        const QString decoded = QUrl::fromPercentEncoding(part.toLatin1());
        const int eq = decoded.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString key = decoded.left(eq);
        const QString value = decoded.mid(eq + 1);

        // Example: "url=A&type=video%2Fmp4,url=B&type=audio%2Fmp4" fills the first entry with
        // url=A and type=video/mp4, and the repeated "url" opens a second entry for B. Unknown
        // keys count too; a part without "=" is skipped without opening an entry.
        if (streams.isEmpty() || received.contains(key)) {
            streams.append(YoutubeStream());
            received.clear();
        }
        received.insert(key);
        YoutubeStream &s = streams.last();

        if (key == QLatin1String("url")) {
            s.url = QUrl(value);
        } else if (key == QLatin1String("type")) {
            s.type = value;
            s.isAudio = value.contains(QLatin1String("audio"), Qt::CaseInsensitive);
        } else if (key == QLatin1String("size")) {
            // "1280x720" gives 1280 and 720. A value without that pattern yields a single piece,
            // so both stay 0.
            const QStringList wh = size.match(value).captured(0).split(QLatin1Char('x'));
            if (wh.size() == 2) {
                s.width = wh[0].toInt();
                s.height = wh[1].toInt();
            }
        } else if (key == QLatin1String("bitrate")) {
            s.bitrate = value.toInt();
        }
    }
    return streams;
}

bool YoutubePageParser::isAcceptedStreamUrl(const QUrl &url)
{
    const QString scheme = url.scheme();
    return url.isValid() && !url.host().isEmpty()
        && (scheme == QLatin1String("https") || scheme == QLatin1String("http"));
}

YoutubeChoice YoutubePageParser::choose(const QVector<YoutubeStream> &streams)
{
    YoutubeChoice out;
    for (const YoutubeStream &s : streams) {
        if (!isAcceptedStreamUrl(s.url)) {
            ++out.refusedUrls;
            continue;
        }
        const QString url = s.url.toString(QUrl::FullyEncoded);
        // Audio is checked first, so an audio entry never becomes the video stream even when its
        // type also contains "avc" or "vp9".
        if (s.isAudio) {
            if (out.audioUrl.isNull())
                out.audioUrl = url;
            continue;
        }
        if (out.mp4Url.isNull() && s.type.contains(QLatin1String("avc"), Qt::CaseInsensitive))
            out.mp4Url = url;
        if (out.vp9Url.isNull() && s.type.contains(QLatin1String("vp9"), Qt::CaseInsensitive))
            out.vp9Url = url;
    }

    if (!out.vp9Url.isNull()) {
        out.videoUrl = out.vp9Url;
        out.videoFormat = QStringLiteral("VP9");
    } else if (!out.mp4Url.isNull()) {
        out.videoUrl = out.mp4Url;
        out.videoFormat = QStringLiteral("H.264");
    } else {
        out.videoFormat = QStringLiteral("None");
    }
    return out;
}

YoutubeChoice YoutubePageParser::resolve(const QByteArray &page)
{
    return choose(parseStreamList(readPage(page).streamList));
}
