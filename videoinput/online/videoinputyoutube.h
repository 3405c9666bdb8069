#pragma once

#include "online/retrypolicy.h"
#include "videoinput/online/youtubepageparser.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVector>

class Downloader;
class YtDlpResolver;

// Resolves one YouTube watch page into the direct URLs of a video stream and
// an audio stream, for the video input to decode. Produces no pictures.
//
// When the yt-dlp program is installed (YtDlpResolver: settings "youtube/ytdlp"
// and its neighbours) it is asked first; what it names is the answer. When it
// is missing, switched off, fails or takes too long, the page is read here.
//
// Lifecycle: created on the GUI thread by the video input, as its child; the
// constructor starts yt-dlp or sends the page request at once, through a
// Downloader child whose
// retry policy counts every outcome without a byte as worth another try:
// an empty answer, a time-out, a refused connection, an error status without
// a body, a redirect from https to http (which is never followed). Such an
// outcome is asked for again after `retryDelayMs` (200 ms by default), up to
// five requests in all. ytUrlsFound is then emitted exactly once: with what
// the page names after the first answer with bytes (whatever its status), or
// with two null URLs and "None" after the fifth outcome without one, so the
// caller never waits forever. It is emitted from the event loop, never from
// inside the constructor; deleting the resolver cancels whatever is in flight
// and emits nothing.
//
// Threads: GUI thread only.
class VideoInputYoutube : public QObject {
    Q_OBJECT
public:
    static constexpr int MaxAnswers = 5;
    static constexpr int RetryDelayMs = RetryPolicy::DefaultDelayMs;
    static constexpr int DefaultTransferTimeoutMs = 30000;

    // transferTimeoutMs: a request during which no byte moves for this long
    // is abandoned and counts as an empty answer. retryDelayMs: the pause
    // before each repetition (tests use a short one).
    VideoInputYoutube(QObject *parent, const QUrl &pageUrl, int transferTimeoutMs = DefaultTransferTimeoutMs,
        int retryDelayMs = RetryDelayMs);

    // Page requests without a byte received so far (0 while yt-dlp is asked).
    int attempts() const;
    // The stream list of the last page read (empty before).
    const QVector<YoutubeStream> &streams() const { return m_streams; }

signals:
    // urlVideo: the chosen video stream (VP9 preferred, else H.264) or null;
    // urlAudio: the first audio stream or null; videoFormat: "VP9", "H.264"
    // or "None". Both null means there is nothing to play.
    void ytUrlsFound(QString urlVideo, QString urlAudio, QString videoFormat);

private:
    void downloadPage();
    void pageDownloaded(const QByteArray &data);

    // GUI thread
    YtDlpResolver *m_ytDlp = nullptr; // child; null when yt-dlp is not used
    Downloader *m_download = nullptr; // child, once the page is read; kept for attempts()
    QUrl m_pageUrl;
    QString m_host; // of the page, for the log
    int m_transferTimeoutMs = 0;
    int m_retryDelayMs = 0;
    QVector<YoutubeStream> m_streams;
};
