#include "videoinput/video/videoinputvideothread.h"

#include "videoinput/video/videoinputvideo.h"
#include "videoinput/video/videoplayer.h"

#include <QDateTime>

namespace {
const int kSliceMs = 10;
const int kRetryMs = 1000;
} // namespace

VideoInputVideoThread::VideoInputVideoThread(VideoInputVideo *input, bool subtitlesEnabled)
    : subtitlesEnabled(subtitlesEnabled)
    , m_input(input)
{
    setObjectName(QStringLiteral("VideoInputVideoThread"));
}

std::shared_ptr<VideoPlayer> VideoInputVideoThread::player() const
{
    std::lock_guard<std::mutex> lock(m_playerMutex);
    return m_player;
}

void VideoInputVideoThread::setPlayer(std::shared_ptr<VideoPlayer> player)
{
    std::lock_guard<std::mutex> lock(m_playerMutex);
    m_player = std::move(player);
}

void VideoInputVideoThread::pause(int ms) const
{
    for (int slept = 0; slept < ms && m_input->isRunning(); slept += kSliceMs)
        msleep(kSliceMs);
}

void VideoInputVideoThread::work()
{
    const QString streamUrl = m_input->streamUrl();
    const QString audioUrl = m_input->audioUrl();
    const int audioSelection = m_input->audioSelection();
    const bool separateAudio = !audioUrl.isEmpty();

    auto player = std::make_shared<VideoPlayer>(
        streamUrl, separateAudio ? 0 : audioSelection, m_input->subtitleSelection());
    std::unique_ptr<VideoPlayer> audioPlayer;
    if (separateAudio && audioSelection > 0)
        audioPlayer = std::make_unique<VideoPlayer>(audioUrl, audioSelection, 0);
    setPlayer(player);

    videoStreamCount.store(player->videoStreamCount());
    Description *desc = m_input->description();
    if (player->isOpen())
        desc->update(player->width(), player->totalHeight(), player->aspect());

    double clockOffset = -1.0;
    const quint32 *pending = nullptr;
    double lastVideoTime = 0.0;
    bool firstPass = true;
    bool interleaved = false;
    bool endSignalled = false;
    bool wasPlaying = false;
    int w = player->width();
    int h = player->totalHeight();

    while (m_input->isRunning()) {
        // A medium that cannot be opened, or of which nothing decodes, says
        // why every second.
        if (!player->isOpen() || (!pending && !player->errorString().isEmpty())) {
            const QString error = player->errorString();
            m_input->showMessage(error.isEmpty() ? QStringLiteral("Unknown video error") : error, true);
            pause(kRetryMs);
            continue;
        }

        const bool isPlaying = playing.load();
        if (isPlaying != wasPlaying) {
            wasPlaying = isPlaying;
            player->setAudioPlaying(isPlaying);
            if (audioPlayer)
                audioPlayer->setAudioPlaying(isPlaying);
            if (isPlaying)
                clockOffset = -1.0;
        }

        if (!pending) {
            bool seeked = false;
            const double target = seekRequest.exchange(-1.0);
            if (target >= 0.0) {
                player->seek(target);
                if (audioPlayer)
                    audioPlayer->seek(target);
                clockOffset = -1.0;
                seeked = true;
            }
            const bool refresh = refreshRequested.load();
            if (isPlaying || seeked || firstPass || refresh) {
                firstPass = false;
                pending = player->decodeNextFrame(refresh && !isPlaying);
                if (audioPlayer)
                    audioPlayer->readPackets();
                refreshRequested.store(false);
                lastVideoTime = player->videoTime();
            }
        }

        const double now = QDateTime::currentMSecsSinceEpoch() * 0.001;
        if (clockOffset < 0.0 && player->videoTime() >= 0.0)
            clockOffset = now - player->videoTime();

        if (pending) {
            if (now - clockOffset >= lastVideoTime || !isPlaying) {
                const bool nowInterleaved = desc->isInterleaved();
                if (nowInterleaved != interleaved) {
                    interleaved = nowInterleaved;
                    if (interleaved) {
                        w = 2 * player->width();
                        h = player->totalHeight() / 2;
                        desc->update(w, h, player->aspect() * 4.0f);
                    } else {
                        w = player->width();
                        h = player->totalHeight();
                        desc->update(w, h, player->aspect());
                    }
                }
                emit m_input->videoInputFrameAvailable(m_input, w, h, pending);
                player->syncAudio(-1.0);
                if (audioPlayer)
                    audioPlayer->syncAudio(player->videoTime());
                pending = nullptr;
            }
            endSignalled = false;
        } else if (isPlaying && !endSignalled) {
            endSignalled = true;
            emit m_input->videoEnded(m_input);
        }
        msleep(1);
    }

    setPlayer(nullptr);
    player.reset();
    audioPlayer.reset();
}
