#include "videoinput/video/videoinputvideothread.h"

#include "base/logging.h"
#include "videoinput/video/audioout.h"
#include "videoinput/video/retrypause.h"
#include "videoinput/video/videoinputvideo.h"
#include "videoinput/video/videoplayer.h"

#include <QElapsedTimer>

namespace {

// The error text of a medium that opens and has no picture to show.
const char *const kNoPicture = "no picture in this file";
// The longest single pause of a worker that only waits for its stop.
const int kIdleMs = 60000;

// One decoder and the output its sound goes to (null when it has none).
struct Source {
    std::shared_ptr<VideoPlayer> player;
    std::shared_ptr<AudioOut> out;

    bool hasSound() const { return player && out && player->hasAudio(); }

    // Opens `url`; the sound output exists only when sound was asked for.
    // `stop` ends a wait for the stream's server.
    void open(const QString &url, int audioSelection, int subtitleSelection, StreamGuard::StopRequested stop)
    {
        if (audioSelection > 0)
            out = std::make_shared<AudioOut>();
        player = std::make_shared<VideoPlayer>(
            url, audioSelection, subtitleSelection, out.get(), std::move(stop));
    }

    // Resumes (starting the device the first time) or suspends the sound.
    void setPlaying(bool playing)
    {
        if (!hasSound())
            return;
        out->setPlaying(playing);
        if (playing)
            out->start();
    }

    // The sound follows the video time on screen: `t` when it is known
    // (t >= 0), else the decoder's own.
    void sync(double t)
    {
        if (!player)
            return;
        if (t >= 0.0)
            player->setVideoTime(t);
        const double shown = player->videoTime();
        if (shown >= 0.0 && hasSound())
            out->sync(shown);
    }

    void seek(double t)
    {
        if (player)
            player->seek(t);
    }

    // The decoder goes first: it feeds the output until then. A subtitle
    // layer that still holds the decoder only reads its subtitle list.
    void release()
    {
        player.reset();
        out.reset();
    }
    ~Source() { release(); }
};

} // namespace

VideoInputVideoThread::VideoInputVideoThread(VideoInputVideo *input, bool subtitlesEnabled)
    : subtitlesEnabled(subtitlesEnabled)
    , m_input(input)
{
    setObjectName(QStringLiteral("VideoInputVideoThread"));
}

std::shared_ptr<VideoPlayer> VideoInputVideoThread::player() const
{
    std::lock_guard<std::mutex> lock(m_publishMutex);
    return m_player;
}

std::shared_ptr<AudioOut> VideoInputVideoThread::audioOut() const
{
    std::lock_guard<std::mutex> lock(m_publishMutex);
    return m_audioOut;
}

void VideoInputVideoThread::publish(std::shared_ptr<VideoPlayer> player, std::shared_ptr<AudioOut> audioOut)
{
    std::lock_guard<std::mutex> lock(m_publishMutex);
    m_player = std::move(player);
    m_audioOut = std::move(audioOut);
}

void VideoInputVideoThread::work()
{
    RetryPause pauses;
    const auto running = [this] { return m_input->isRunning(); };
    while (m_input->isRunning()) {
        bool shown = false;
        const Outcome outcome = playOnce(shown);
        // The published references are the attempt's last: the decoder
        // ends here, before its sound output, and nothing is held open
        // during the pause.
        publish(nullptr, nullptr);
        if (outcome.kind == Outcome::Stopped || !m_input->isRunning())
            break;
        // Said once per attempt; the message stays in the layer until a
        // picture replaces it.
        m_input->showMessage(outcome.reason, true);
        if (shown)
            pauses.reset(); // it played for a while: a stream that dropped
        if (outcome.kind == Outcome::Failed && !movesOn.load()) {
            const int ms = pauses.next();
            qCInfo(lcVideoInput).noquote()
                << QStringLiteral("trying again in %1 s").arg(QString::number(ms / 1000.0));
            pauseWhile(ms, running);
            continue;
        }
        // Nothing to try again: a medium without a picture stays as it is,
        // and one that failed where there is something else to show makes
        // way for it, once its reason has been on screen for a moment.
        if (movesOn.load() && pauseWhile(pauses.next(), running) && m_input->isRunning())
            emit m_input->videoEnded(m_input);
        while (pauseWhile(kIdleMs, running)) { }
        break;
    }
}

VideoInputVideoThread::Outcome VideoInputVideoThread::playOnce(bool &shown)
{
    const QString audioUrl = m_input->audioUrl();
    const int audioSelection = m_input->audioSelection();
    const bool separateAudio = !audioUrl.isEmpty();

    // Opening and reading a stream may wait for its server: a stop ends the
    // wait within about 100 ms.
    const auto stopRequested = [this] { return !m_input->isRunning(); };
    Source video;
    video.open(m_input->streamUrl(), separateAudio ? 0 : audioSelection, m_input->subtitleSelection(),
        stopRequested);
    Source audio; // a separate audio URL's sound
    if (separateAudio && audioSelection > 0)
        audio.open(audioUrl, audioSelection, 0, stopRequested);
    publish(video.player, separateAudio ? audio.out : video.out);
    VideoPlayer *player = video.player.get();
    player->setKeepsPlanarPictures(m_input->takesPlanarPictures());

    videoStreamCount.store(player->videoStreamCount());
    // The layer's set was loaded before the streams were counted: the
    // input looks at it again on its own (GUI) thread. A call still queued
    // when the input is destroyed is dropped with it.
    if (player->videoStreamCount() == 2) {
        VideoInputVideo *input = m_input;
        QMetaObject::invokeMethod(
            input, [input] { input->applyStreamDefaults(); }, Qt::QueuedConnection);
    }
    if (!player->isOpen()) {
        const QString error = player->errorString();
        return { Outcome::Failed, error.isEmpty() ? QStringLiteral("Unknown video error") : error };
    }
    // Sound without a picture would leave the layer black without a word.
    if (player->videoStreamCount() == 0) {
        qCWarning(lcVideoInput, "%s: no video stream", kNoPicture);
        return { Outcome::NothingToShow, QString::fromLatin1(kNoPicture) };
    }
    Description *desc = m_input->description();
    // In a slideshow the input's set is the child of the slide's: the
    // slide's set holds the layout the picture is shown in.
    Description *layout = desc->rootDescription();
    desc->update(player->width(), player->totalHeight(), player->aspect());

    // The wall clock of the pictures: steady, so that a change of the
    // system time neither stalls nor rushes them.
    // clockOffset maps it to video time once a picture's time is known.
    QElapsedTimer clock;
    clock.start();
    bool clockKnown = false;
    double clockOffset = 0.0;
    bool pending = false; // a decoded picture waits for its time
    double lastVideoTime = 0.0;
    bool firstPass = true;
    bool interleaved = false;
    bool endSignalled = false;
    bool wasPlaying = false;
    bool layoutDetected = false; // once the first picture tells all there is
    int w = player->width();
    int h = player->totalHeight();

    // Pictures that are late when they leave the decoder are not converted:
    // the one after them is due already. The clock reads this attempt's
    // locals, so it goes before they do (the player may live on in a
    // subtitle layer).
    player->setLateClock([&] {
        const bool timed = clockKnown && wasPlaying && dropsLate.load();
        return timed ? double(clock.nsecsElapsed()) * 1e-9 - clockOffset : -1.0;
    });
    struct LateClockReset {
        VideoPlayer *player;
        ~LateClockReset()
        {
            player->setLateClock({});
            if (player->lateDropCount() > 0)
                qCInfo(lcVideoInput, "%d late pictures dropped before conversion", player->lateDropCount());
        }
    } lateClockReset { player };

    while (m_input->isRunning()) {
        // Nothing decodes, there is no picture at all, or the stream broke
        // off: the caller says why and decides what follows.
        if (!pending && !player->errorString().isEmpty()) {
            const QString error = player->errorString();
            return { error == QLatin1String(kNoPicture) ? Outcome::NothingToShow : Outcome::Failed, error };
        }

        const bool isPlaying = playing.load();
        if (isPlaying != wasPlaying) {
            wasPlaying = isPlaying;
            video.setPlaying(isPlaying);
            audio.setPlaying(isPlaying);
            if (isPlaying)
                clockKnown = false;
        }

        if (!pending) {
            bool seeked = false;
            const double target = seekRequest.exchange(-1.0);
            if (target >= 0.0) {
                video.seek(target);
                audio.seek(target);
                clockKnown = false;
                seeked = true;
            }
            const bool refresh = refreshRequested.load();
            if (isPlaying || seeked || firstPass || refresh) {
                firstPass = false;
                pending = player->decodeNextPicture(refresh && !isPlaying);
                if (audio.player)
                    audio.player->readPackets();
                refreshRequested.store(false);
                lastVideoTime = player->videoTime();
                if (pending && !layoutDetected) {
                    layoutDetected = true;
                    m_input->detectLayout(*player);
                }
            }
        }

        const double now = double(clock.nsecsElapsed()) * 1e-9;
        if (!clockKnown && player->videoTime() >= 0.0) {
            clockKnown = true;
            clockOffset = now - player->videoTime();
        }

        if (pending) {
            // A picture without a known time is due at once.
            const bool due = !clockKnown || now - clockOffset >= lastVideoTime;
            if (due || !isPlaying) {
                const bool nowInterleaved = layout->isInterleaved();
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
                // YUV goes to a receiver that takes it as decoded, unless
                // interleaved rows must be read as pairs.
                PlanarPicture planar;
                if (!interleaved && m_input->takesPlanarPictures() && player->planarPicture(&planar))
                    emit m_input->videoInputPlanesAvailable(m_input, &planar);
                else
                    emit m_input->videoInputFrameAvailable(m_input, w, h, player->rgbaPicture());
                shown = true;
                video.sync(-1.0);
                audio.sync(player->videoTime());
                pending = false;
            }
            endSignalled = false;
        } else if (isPlaying && !endSignalled && player->errorString().isEmpty()) {
            // A failure is no end: the layer says why (above) rather than
            // letting a slideshow or a loop move on without a word.
            endSignalled = true;
            emit m_input->videoEnded(m_input);
        }
        msleep(1);
    }
    return { Outcome::Stopped, QString() };
}
