#include "videoinput/online/videoinputyoutube.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <cstdio>

VideoInputYoutube::VideoInputYoutube(QObject *parent, const QUrl &pageUrl, int transferTimeoutMs)
    : QObject(parent)
    , m_url(pageUrl)
    , m_transferTimeoutMs(qMax(0, transferTimeoutMs))
{
    std::printf("host: %s\n", qPrintable(m_url.host()));
    std::fflush(stdout);
    sendRequest();
}

void VideoInputYoutube::sendRequest()
{
    // A fresh manager per request, so a repetition never rides on a
    // connection the server may already have given up on.
    if (m_manager)
        m_manager->deleteLater();
    m_manager = new QNetworkAccessManager(this);
    connect(m_manager, &QNetworkAccessManager::finished, this, &VideoInputYoutube::replyFunc);

    QNetworkRequest request(m_url);
    // A redirect may not leave https: the page names what we open.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(m_transferTimeoutMs);
    m_manager->get(request);
}

void VideoInputYoutube::replyFunc(QNetworkReply *reply)
{
    reply->deleteLater();
    const QByteArray data = reply->isOpen() ? reply->readAll() : QByteArray();
    std::printf("error: %d\n", int(reply->error()));
    std::printf("size: %d\n", data.size());

    if (data.isEmpty()) {
        std::printf("data empty\n");
        std::fflush(stdout);
        ++m_attempts;
        if (m_attempts < MaxAnswers) {
            QTimer::singleShot(RetryDelayMs, this, &VideoInputYoutube::sendRequest);
            return;
        }
        // Without an answer the caller would show "Loading..." forever.
        finish(QString(), QString(), QStringLiteral("None"));
        return;
    }

    std::printf("data not empty\n");
    const YoutubePage page = YoutubePageParser::readPage(data);
    if (!page.hasArgs) {
        std::printf("%s\n", data.constData());
        std::printf("rResult: %s\n", qPrintable(page.configText));
    }
    m_streams = YoutubePageParser::parseStreamList(page.streamList);
    const YoutubeChoice choice = YoutubePageParser::choose(m_streams);
    if (choice.refusedUrls > 0)
        std::printf("streams refused (not http or https): %d\n", choice.refusedUrls);
    std::printf("videoMP4: %s\n", qPrintable(choice.mp4Url));
    std::printf("videoVP9: %s\n", qPrintable(choice.vp9Url));
    std::printf("audio: %s\n", qPrintable(choice.audioUrl));
    std::fflush(stdout);
    finish(choice.videoUrl, choice.audioUrl, choice.videoFormat);
}

void VideoInputYoutube::finish(const QString &urlVideo, const QString &urlAudio, const QString &videoFormat)
{
    // Emitted from the event loop rather than from inside the manager's own
    // signal: a receiver that deletes this resolver also deletes the manager
    // and its reply, which Qt still uses after this slot returns.
    QMetaObject::invokeMethod(
        this, [this, urlVideo, urlAudio, videoFormat] { emit ytUrlsFound(urlVideo, urlAudio, videoFormat); },
        Qt::QueuedConnection);
}
