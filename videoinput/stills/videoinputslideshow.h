#pragma once

#include "videoinput/videoinput.h"

#include <QFileInfo>
#include <QSharedPointer>
#include <QString>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class FileBrowser;
class VideoPlayer;
class VideoInputVideo;

// Shows the media files of one folder one at a time: still pictures, videos
// and parameter files that name a medium. Each slide keeps its own parameter
// set, stored under "slidedescs/<cleaned absolute path>". The slideshow
// produces nothing itself: it creates an input for the current slide and
// forwards that input's pictures and messages as its own, announcing the new
// set with descChanged before the first picture of a slide.
//
// Lifecycle: created on the GUI thread with a folder or file path; builds its
// FileBrowser (which the view also shows) and the slide list. start() shows
// the chosen slide; every slide change releases the previous slide input
// (whose destructor joins its worker) before the next one starts, so at most
// one worker forwards at any time. The destructor releases the slide input,
// then the slides, then the browser.
//
// A slide that cannot be shown says so in a status picture and stays the
// current slide: a picture file that cannot be read ("cannot read", then the
// name and the reason: "permission denied", "not a picture", "damaged
// picture", "too large"), or an opened file that is no medium at all. Files
// the browser leaves out because they cannot be read are slides all the same,
// so that stepping through a folder never skips one silently.
// A video slide that cannot be played, or that has no picture, says why and
// then counts as done: the slideshow moves on. The only slide of a slideshow
// stays and tries again after growing pauses (see VideoInputVideo).
//
// Threads: everything runs on the GUI thread except the two forwarding slots,
// which run on the current slide input's worker thread.
class VideoInputSlideshow : public VideoInput {
    Q_OBJECT
public:
    static constexpr const char *kSlideGroup = "slidedescs";

    explicit VideoInputSlideshow(const QString &path, QObject *parent = nullptr);
    ~VideoInputSlideshow() override;

    // The browser the slides come from; lives as long as the slideshow.
    FileBrowser *browser() const { return m_browser.get(); }

    // --- GUI thread
    int slideCount() const { return int(m_slides.size()); }
    // Index of the slide shown, -1 before the first and after a rebuild.
    int currentIndex() const { return m_currentIndex.load(); }
    // File of slide `index`; an empty QFileInfo for an invalid index.
    QFileInfo slideFile(int index) const;
    // Parameter set of slide `index`; null for an invalid index.
    Description *slideDescription(int index) const;

    // Shows slide `index`, creating its input; `autostart` is passed to video
    // inputs. Without slides shows the message "no slides". A slide whose
    // file cannot be read, or whose picture's header already shows that it
    // cannot be decoded, gets no input: the message names the file and why.
    void showSlide(int index, bool autostart);
    // The streams video slides play (VideoInputVideo's selections): by
    // default the automatic sound and no subtitles. Before start().
    void setVideoStreams(int audioSelection, int subtitleSelection);
    int audioSelection() const { return m_audioSelection; }
    int subtitleSelection() const { return m_subtitleSelection; }
    // The decoder of the video slide shown, for a subtitle layer; null while
    // the slide is no video or its decoder is not open. Any thread.
    std::shared_ptr<VideoPlayer> currentPlayer() const;

    // Builds the slide list from the browser's last column (images, videos,
    // parameter files, in that column's order), with the media files of that
    // folder the browser leaves out because they cannot be read put in their
    // place by name. Keeps the list when the browser has no columns. Releases
    // the shown slide's input first, saving its set, so no worker refers to a
    // released slide.
    void rebuildSlides();
    // Slide showing entry `entry` of the browser's last column; -1 when that
    // entry is no slide.
    int slideForEntry(int entry) const;

    // The settings sub-group of a slide: its absolute path with each of
    // \ / : * ? " < > | replaced by "_".
    static QString slideSubGroup(const QString &absolutePath);
    // Removes every stored per-slide set and flushes the settings.
    static void clearSlideDescriptions();

public slots:
    void start() override;
    // Also stops the current slide's input.
    void stop() override;
    bool isRgbaOrder() const override;
    // The current slide's set; the first slide's before a slide is shown (or
    // between a rebuild and the next slide); the slideshow's own set when
    // there are no slides.
    Description *description() override;
    QSharedPointer<VideoInput> currentInput() override;
    void reloadPicture() override;
    void defaultDescription(Description &out) override;
    QString saveDescription(Description *d = nullptr) override;
    bool hasMedia() override;

    // Next and previous slide, wrapping around; nothing without slides.
    // Before any slide was shown, the first and the last.
    void next();
    void prev();

    // Slide input's worker thread.
    void videoInputFrameAvailableSlot(VideoInput *vi, int w, int h, const quint32 *pixels,
        const QVariant *metaVar = nullptr, bool *success = nullptr);
    void videoInputPlanesAvailableSlot(VideoInput *vi, const PlanarPicture *picture,
        const QVariant *metaVar = nullptr, bool *success = nullptr);
    void videoInputMsgImgAvailableSlot(
        VideoInput *vi, int w, int h, const quint32 *pixels, bool *success = nullptr);

private:
    // Tells the view (descChanged) when the picture being forwarded is the
    // first of a new slide.
    void announceSlide();
    struct Slide {
        QFileInfo file;
        std::unique_ptr<Description> description;
    };

    // Stops and destroys the slide input; returns when its worker has ended.
    void releaseCurrentInput();
    // The slide input found the layout of its medium: the slide's set falls
    // back to new defaults, unless a parameter file gave its values.
    void slideLayoutDetected(VideoInput *input, bool defaultsChanged);
    // Creates the input for media path `media`; null when that kind of media
    // cannot be shown yet.
    QSharedPointer<VideoInput> createSlideInput(const QString &media, bool autostart);
    bool isValidSlide(int index) const { return index >= 0 && index < slideCount(); }
    // Slide showing `file`; -1 when none does.
    int slideForFile(const QFileInfo &file) const;
    // The folder the browser's last column lists; empty without columns.
    QString lastColumnFolder() const;
    // Why the medium of a slide cannot be shown, read from its header only;
    // empty when it can (or is no local file).
    static QString problemOf(const QString &media);
    // The red status picture: `what` ("cannot read"), the file's name and
    // `why`, each on its own line.
    void showProblem(const QString &what, const QString &path, const QString &why);

    // --- GUI thread only; m_slides is also read by description() on a slide
    // worker, and changes only while no slide worker runs
    // The file the slideshow was opened for, when it was opened for a file.
    const QFileInfo m_openedFile;
    std::unique_ptr<FileBrowser> m_browser;
    std::vector<std::unique_ptr<Slide>> m_slides;
    QSharedPointer<VideoInput> m_currentInput;
    bool m_firstStart = true;
    // The shown slide's values came from its parameter file.
    bool m_slideFromFile = false;
    int m_audioSelection = 1;
    int m_subtitleSelection = 0;

    // The shown slide's video input, for currentPlayer() on other threads:
    // cleared under the mutex before that input is destroyed. Lock order:
    // this mutex, then the video worker's own (player()).
    mutable std::mutex m_videoMutex;
    VideoInputVideo *m_currentVideo = nullptr;

    // --- atomics, GUI thread and slide worker
    // Written on the GUI thread in showSlide() while no slide worker runs (the
    // previous input has been joined, the next one is not started yet); read
    // and, for the announcement, written by the forwarding slot on the slide
    // worker. Atomic so that both sides always see whole values.
    std::atomic<int> m_currentIndex { -1 };
    std::atomic<int> m_announcedIndex { -1 };
    std::atomic<bool> m_announcePending { false };
    // Byte order of the slide picture forwarded last (any thread).
    std::atomic<bool> m_forwardedRgba { false };
};
