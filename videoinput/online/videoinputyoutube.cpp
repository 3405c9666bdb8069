#include "videoinput/online/videoinputyoutube.h"

#include "base/logging.h"
#include "online/downloader.h"
#include "online/logexcerpt.h"
#include "videoinput/online/ytdlpresolver.h"

namespace {

// Where a stream lives, for the log: its query carries signatures.
QString hostOf(const QString &url)
{
    return url.isNull() ? QStringLiteral("(none)") : QUrl(url).host();
}

} // namespace

VideoInputYoutube::VideoInputYoutube(
    QObject *parent, const QUrl &pageUrl, int transferTimeoutMs, int retryDelayMs)
    : QObject(parent)
    , m_pageUrl(pageUrl)
    , m_host(pageUrl.host())
    , m_transferTimeoutMs(transferTimeoutMs)
    , m_retryDelayMs(retryDelayMs)
{
    // The sites change their pages more often than the page reader can
    // follow: yt-dlp, when it is installed, is asked first.
    const YtDlpResolver::Options options = YtDlpResolver::Options::fromSettings();
    const QString program = YtDlpResolver::findProgram(options.program);
    if (program.isEmpty()) {
        downloadPage();
        return;
    }
    m_ytDlp = new YtDlpResolver(this, program, pageUrl, options.maxHeight, options.timeoutMs);
    connect(m_ytDlp, &YtDlpResolver::resolved, this, &VideoInputYoutube::ytUrlsFound);
    connect(m_ytDlp, &YtDlpResolver::failed, this, [this] { downloadPage(); });
}

void VideoInputYoutube::downloadPage()
{
    if (m_download)
        return;
    qCDebug(lcVideoInput).noquote() << "resolving a watch page on" << m_host;
    // The page decides which streams get opened, so a redirect may not leave
    // https; the resolver has nothing to show but "no streams" for any
    // failure, so it tries again after each one.
    m_download = new Downloader(this, m_pageUrl, QByteArray(), QByteArray(), m_transferTimeoutMs,
        RetryPolicy(RetryPolicy::AnyEmptyOutcome, MaxAnswers, m_retryDelayMs),
        Downloader::Redirects::NoDowngrade);
    connect(m_download, &Downloader::downloaded, this, &VideoInputYoutube::pageDownloaded);
}

int VideoInputYoutube::attempts() const
{
    return m_download ? m_download->attempts() : 0;
}

void VideoInputYoutube::pageDownloaded(const QByteArray &data)
{
    // Downloader emits from the event loop, so ytUrlsFound never comes from
    // inside the constructor, and its receiver may delete this resolver.
    if (data.isEmpty()) {
        // Without an answer the caller would show "Loading..." forever.
        qCWarning(lcVideoInput).noquote().nospace() << "no watch page from " << m_host << " after "
                                                    << attempts() << " requests: " << m_download->error();
        emit ytUrlsFound(QString(), QString(), QStringLiteral("None"));
        return;
    }

    qCDebug(lcVideoInput).noquote().nospace() << "watch page from " << m_host << ": " << data.size()
                                              << " bytes, HTTP status " << m_download->httpStatus();
    const YoutubePage page = YoutubePageParser::readPage(data);
    if (!page.configFound) {
        qCWarning(lcVideoInput).noquote()
            << "the watch page names no player configuration; it begins:" << logExcerpt(data);
    } else if (!page.hasArgs) {
        qCWarning(lcVideoInput).noquote() << "the player configuration has no arguments; it begins:"
                                          << logExcerpt(page.configText.toUtf8());
    }
    m_streams = YoutubePageParser::parseStreamList(page.streamList);
    const YoutubeChoice choice = YoutubePageParser::choose(m_streams);
    if (choice.refusedUrls > 0) {
        qCWarning(lcVideoInput) << "streams refused (not http or https):" << choice.refusedUrls;
    }
    qCDebug(lcVideoInput).noquote().nospace()
        << m_streams.size() << " streams; video " << choice.videoFormat << " on " << hostOf(choice.videoUrl)
        << ", audio on " << hostOf(choice.audioUrl);
    emit ytUrlsFound(choice.videoUrl, choice.audioUrl, choice.videoFormat);
}
