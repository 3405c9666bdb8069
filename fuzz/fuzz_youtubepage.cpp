// Feeds arbitrary bytes to the watch-page reader, to the stream-list parser
// (both as the list inside a page and as a bare list) and to the link test,
// and checks what the resolver would hand to the decoder: only http(s)
// addresses, a format that matches the chosen video, and watch pages only on
// the configured host.
#include "videoinput/online/youtubelink.h"
#include "videoinput/online/youtubepageparser.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <cstdlib>

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

void checkChoice(const YoutubeChoice &c, const QVector<YoutubeStream> &streams)
{
    check(c.refusedUrls >= 0 && c.refusedUrls <= streams.size());
    if (!c.videoUrl.isNull())
        check(YoutubePageParser::isAcceptedStreamUrl(QUrl(c.videoUrl)));
    if (!c.audioUrl.isNull())
        check(YoutubePageParser::isAcceptedStreamUrl(QUrl(c.audioUrl)));
    if (c.videoFormat == QLatin1String("VP9"))
        check(!c.vp9Url.isNull() && c.videoUrl == c.vp9Url);
    else if (c.videoFormat == QLatin1String("H.264"))
        check(c.vp9Url.isNull() && !c.mp4Url.isNull() && c.videoUrl == c.mp4Url);
    else
        check(c.videoFormat == QLatin1String("None") && c.videoUrl.isNull());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));

    const YoutubePage page = YoutubePageParser::readPage(bytes);
    check(page.configFound || (!page.hasArgs && page.streamList.isEmpty()));
    QVector<YoutubeStream> streams = YoutubePageParser::parseStreamList(page.streamList);
    checkChoice(YoutubePageParser::choose(streams), streams);

    const QString text = QString::fromUtf8(bytes);
    streams = YoutubePageParser::parseStreamList(text);
    checkChoice(YoutubePageParser::choose(streams), streams);

    // The built-in addresses: the settings store is not the fuzzer's input.
    const YoutubeHosts hosts;
    const QString pageUrl = youtubePageUrl(text.section(QLatin1Char('\n'), 0, 0), hosts);
    if (!pageUrl.isEmpty()) {
        const QUrl url(pageUrl);
        check(url.scheme() == hosts.scheme && url.host() == hosts.webHost);
    }
    return 0;
}
