/*
 * Drives one video file or stream. The constructor presets a layout from the file name. start()
 * either starts the worker directly or first resolves a YouTube page into stream URLs. The layout
 * is settled from stream side data, the codec's frame packing, the name and the picture size.
 * Playback state passes to the worker through its atomics, and duration and position come from the
 * worker's current player, or 0 without one.
 */
#include "videoinput/video/videoinputvideo.h"

#include "base/logging.h"
#include "params/descriptionsettings.h"
#include "params/mediaclassification.h"
#include "videoinput/online/videoinputyoutube.h"
#include "videoinput/online/youtubelink.h"
#include "videoinput/video/streamlayout.h"
#include "videoinput/video/videoplayer.h"

#include <QFileInfo>

VideoInputVideo::VideoInputVideo(
    const QString &path, int audioSelection, int subtitleSelection, QObject *parent)
    : VideoInput(parent)
    , m_path(path)
    , m_audioSelection(audioSelection)
    , m_subtitleSelection(subtitleSelection)
    , m_streamUrl(path)
    , m_thread(this, subtitleSelection > 0)
{
    // For a remote URL only its path is matched, so the host and query are not taken for a file
    // name.
    presetLayout(
        LayoutDetection::fromFileName(MediaClassification::isRemoteUrl(path) ? QUrl(path).path() : path));
}

VideoInputVideo::~VideoInputVideo()
{
    stop();
    m_thread.join();
}

bool VideoInputVideo::isYoutubeLink(const QString &text)
{
    return !youtubePageUrl(text).isEmpty();
}

void VideoInputVideo::start()
{
    // The flag makes the connection happen once, however often start() runs; at the video's end a
    // seek to 0 restarts it, on the emitting thread.
    if (m_looping && !m_loopConnected) {
        m_loopConnected = true;
        connect(
            this, &VideoInputVideo::videoEnded, this, [this] { m_thread.seekRequest.store(0.0); },
            Qt::DirectConnection);
    }

    const QString pageUrl = youtubePageUrl(m_streamUrl);
    if (!pageUrl.isEmpty()) {
        // The resolver answers through ytUrlsFound(), which starts the worker.
        m_thread.isRemote.store(true);
        showMessage(QStringLiteral("Loading..."), false);
        auto *resolver = new VideoInputYoutube(this, QUrl(pageUrl));
        connect(resolver, &VideoInputYoutube::ytUrlsFound, this, &VideoInputVideo::ytUrlsFound,
            Qt::DirectConnection);
    } else {
        // isRemote is stored before the worker starts, so the worker sees it from its first step.
        m_thread.isRemote.store(MediaClassification::isRemoteUrl(m_streamUrl));
        m_thread.start(QThread::InheritPriority);
    }

    // Autostart sets playing even while the worker still waits for the resolver's answer.
    if (m_autostart)
        m_thread.playing.store(true);
}

void VideoInputVideo::stop()
{
    VideoInput::stop();
    m_thread.wakeUp();
}

void VideoInputVideo::ytUrlsFound(
    const QString &urlVideo, const QString &urlAudio, const QString &videoFormat)
{
    // Both URLs null means the resolver failed: the error is shown and no worker starts.
    if (urlVideo.isNull() && urlAudio.isNull()) {
        showMessage(QStringLiteral("Error"), true);
        return;
    }
    // A further answer while the worker runs is ignored, so the URLs it uses do not change under
    // it.
    if (m_thread.isRunning())
        return;
    m_streamUrl = urlVideo;
    m_audioUrl = urlAudio;
    m_thread.start(QThread::InheritPriority);
    showMessage(QStringLiteral("Loading %1...").arg(videoFormat), false);
}

bool VideoInputVideo::isRgbaOrder() const
{
    return true;
}

void VideoInputVideo::reloadPicture()
{
    // A refresh is requested only while paused.
    if (!m_thread.playing.load())
        m_thread.refreshRequested.store(true);
}

void VideoInputVideo::defaultDescription(Description &out)
{
    VideoInput::defaultDescription(out);
    // Order matters: detected layout first, then the two-stream rule, then the override last, so a
    // user's override beats both.
    applyDetectedLayout(out);
    // Two streams are stacked into one picture: the pair is top and bottom,
    // whatever a single stream's data says.
    if (m_thread.videoStreamCount.load() == 2)
        out.setStereo(Description::StereoTB);
    applyLayoutOverride(out);
}

void VideoInputVideo::detectLayout(const VideoPlayer &player)
{
    LayoutDetection::Hint metadata = StreamLayout::fromStream(player.firstVideoStream());
    // The codec's frame-packing message, where the container says nothing.
    if (!metadata.hasStereo() && player.pictureStereoType() >= 0)
        metadata.stereo
            = StreamLayout::stereoFromStereo3D(player.pictureStereoType(), player.pictureStereoFlags());
    const bool remote = MediaClassification::isRemoteUrl(m_path);
    const QString name = remote ? QUrl(m_path).path() : m_path;
    const LayoutDetection::Hint size = LayoutDetection::fromPictureSize(player.width(), player.totalHeight());
    // The file-name hint comes from the path alone, so a remote URL's host and query do not count.
    VideoInput::detectLayout(QFileInfo(name).fileName(), metadata, LayoutDetection::fromFileName(name), size);
}

namespace {

// Whether the settings hold a layout for `set`: read with two different
// fallbacks, a stored value gives the same answer both times.
bool storesLayout(const Description &set)
{
    // Without an owner or a settings group, nothing can have been stored.
    if (!set.owner() || set.settingsGroup().isEmpty())
        return false;
    int read[2] = { 0, 0 };
    const int fallbacks[2] = { Description::StereoOff, Description::StereoTB };
    for (int i = 0; i < 2; ++i) {
        Description fallback;
        fallback.setStereo(fallbacks[i]);
        // A separate Description reads the same group and sub-group, so `set` itself is left
        // untouched.
        Description stored(nullptr, set.subGroup());
        stored.setSettingsGroup(set.settingsGroup());
        DescriptionSettings::read(stored, fallback);
        read[i] = stored.stereo();
    }
    // Nothing stored: the two reads give StereoOff and StereoTB, which differ, so false; a stored
    // StereoLR is read twice and gives true.
    return read[0] == read[1];
}

} // namespace

void VideoInputVideo::applyStreamDefaults()
{
    Description *set = description()->rootDescription();
    Description before;
    VideoInput::defaultDescription(before);
    Description now;
    defaultDescription(now);
    // Nothing changes when the streams do not alter the default, when the set's stereo already
    // differs from the plain default, or when the settings store a layout, so an earlier choice is
    // never overwritten.
    if (now.stereo() == before.stereo() || set->stereo() != before.stereo() || storesLayout(*set))
        return;
    qCInfo(lcVideoInput).noquote()
        << QStringLiteral("two video streams: layout %1").arg(Description::stereoName(now.stereo()));
    set->setStereo(now.stereo());
}

bool VideoInputVideo::hasMedia()
{
    return true;
}

QUrl VideoInputVideo::mediaUrl()
{
    // Remote paths are URLs already, and local paths become file URLs.
    return m_thread.isRemote.load() ? QUrl(m_path) : QUrl::fromLocalFile(m_path);
}

bool VideoInputVideo::isRemote()
{
    return m_thread.isRemote.load();
}

double VideoInputVideo::duration() const
{
    const std::shared_ptr<VideoPlayer> p = m_thread.player();
    // Without a player, 0 is reported; position() below does the same.
    return p ? p->duration() : 0.0;
}

double VideoInputVideo::position() const
{
    const std::shared_ptr<VideoPlayer> p = m_thread.player();
    return p ? p->position() : 0.0;
}
