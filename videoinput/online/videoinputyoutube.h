#pragma once

#include "videoinput/online/youtubepageparser.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVector>

class QNetworkAccessManager;
class QNetworkReply;

// Resolves one YouTube watch page into the direct URLs of a video stream and
// an audio stream, for the video input to decode. Produces no pictures.
//
// Lifecycle: created on the GUI thread by the video input, as its child; the
// constructor sends the request at once. An empty answer is asked for again
// after 200 ms, up to five answers in all. ytUrlsFound is then emitted exactly
// once: with what the page names after the first non-empty answer, or with
// two null URLs and "None" after the fifth empty one, so the caller never
// waits forever. It is emitted from the event loop, never from inside the
// constructor; deleting the resolver cancels whatever is in flight and emits
// nothing.
//
// Threads: GUI thread only.
class VideoInputYoutube : public QObject {
    Q_OBJECT
public:
    static constexpr int MaxAnswers = 5;
    static constexpr int RetryDelayMs = 200;
    static constexpr int DefaultTransferTimeoutMs = 30000;

    // transferTimeoutMs: a request during which no byte moves for this long
    // is abandoned and counts as an empty answer.
    VideoInputYoutube(QObject *parent, const QUrl &pageUrl, int transferTimeoutMs = DefaultTransferTimeoutMs);

    // Empty answers received so far.
    int attempts() const { return m_attempts; }
    // The stream list of the last page read (empty before).
    const QVector<YoutubeStream> &streams() const { return m_streams; }

signals:
    // urlVideo: the chosen video stream (VP9 preferred, else H.264) or null;
    // urlAudio: the first audio stream or null; videoFormat: "VP9", "H.264"
    // or "None". Both null means there is nothing to play.
    void ytUrlsFound(QString urlVideo, QString urlAudio, QString videoFormat);

private slots:
    void replyFunc(QNetworkReply *reply);

private:
    void sendRequest();
    void finish(const QString &urlVideo, const QString &urlAudio, const QString &videoFormat);

    // GUI thread
    QNetworkAccessManager *m_manager = nullptr; // child; replaced for every request
    QUrl m_url;
    qint32 m_attempts = 0;
    QVector<YoutubeStream> m_streams;
    const int m_transferTimeoutMs;
};
