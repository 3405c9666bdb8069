/*
 * Connects the subtitle layer to a video's decoder. The player source is a lambda that asks the
 * VideoInputVideo for its current player, and the settings group is the video's group followed by
 * "_sub". stop() clears the running flag and wakes the worker. The destructor joins the worker
 * before members such as the video pointer are released.
 */
#include "videoinput/video/videoinputsubtitle.h"

#include "videoinput/video/videoinputvideo.h"
#include "videoinput/video/videoplayer.h"

namespace {

QString subtitleGroup(const QString &videoGroup)
{
    return QStringLiteral("%1_sub").arg(videoGroup);
}

VideoInputSubtitle::PlayerSource sourceOf(const QSharedPointer<VideoInput> &video)
{
    VideoInputVideo *v = qobject_cast<VideoInputVideo *>(video.data());
    // Any other kind of input gives an empty source, on which the worker returns at once.
    if (!v)
        return {};
    // The subtitle input holds the shared pointer for its whole life, so the
    // raw pointer stays valid for every call.
    return [v] { return v->player(); };
}

QString groupOf(const QSharedPointer<VideoInput> &video)
{
    // A null video gives an empty group, so the set is stored under "_sub" alone.
    return video ? video->description()->settingsGroup() : QString();
}

} // namespace

VideoInputSubtitle::VideoInputSubtitle(const QSharedPointer<VideoInput> &video, QObject *parent)
    : VideoInput(parent)
    , m_video(video)
    , m_source(sourceOf(video))
    , m_thread(this)
{
    setDescriptionGroup(subtitleGroup(groupOf(video)));
}

VideoInputSubtitle::VideoInputSubtitle(PlayerSource source, const QString &videoGroup, QObject *parent)
    : VideoInput(parent)
    , m_source(std::move(source))
    , m_thread(this)
{
    setDescriptionGroup(subtitleGroup(videoGroup));
}

VideoInputSubtitle::~VideoInputSubtitle()
{
    // Stop first so that the paused worker wakes and sees the cleared flag; otherwise join() could
    // wait forever.
    stop();
    m_thread.join();
}

void VideoInputSubtitle::stop()
{
    VideoInput::stop();
    m_thread.wakeUp();
}

void VideoInputSubtitle::start()
{
    m_thread.start(QThread::InheritPriority);
}
