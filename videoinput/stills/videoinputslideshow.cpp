/*
 * Turns the files of the file browser's last column into slides, each with its own Description
 * stored under a settings subgroup made from its path, and shows one at a time. Browser signals
 * drive rebuildSlides and showSlide through direct connections. showSlide replaces the child input
 * (a video input or a still-picture test image input), sets it up and forwards its frames, planes
 * and message pictures as the slideshow's own. m_currentIndex and the announce flags are atomics
 * read from the child's frame path, and m_videoMutex guards m_currentVideo for currentPlayer on
 * other threads. A description is saved to settings when its slide is left, except during the
 * first start.
 */
#include "videoinput/stills/videoinputslideshow.h"

#include "base/appsettings.h"
#include "base/logging.h"
#include "control/filebrowser.h"
#include "params/mediaclassification.h"
#include "params/parameterfile.h"
#include "videoinput/online/youtubelink.h"
#include "videoinput/stills/pictureloader.h"
#include "videoinput/video/videoinputvideo.h"
#include "videoinput/videoinputfactory.h"

#include <QDir>
#include <QFont>
#include <QFontMetrics>
#include <QMetaMethod>
#include <algorithm>

namespace {

// Slides are pictures, videos and parameter sets; folders and other entries never become slides.
bool isSlideType(int type)
{
    return type == FileBrowser::Image || type == FileBrowser::Video || type == FileBrowser::ParameterSet;
}

// An empty QFileInfo when the path names no regular file, so start() skips the opened-file
// preference.
QFileInfo openedFileOf(const QString &path)
{
    const QFileInfo info(path);
    return !path.isEmpty() && info.isFile() ? info : QFileInfo();
}

// The order of the browser's listing: by name, ignoring case.
bool comesBefore(const QFileInfo &a, const QFileInfo &b)
{
    return a.fileName().compare(b.fileName(), Qt::CaseInsensitive) < 0;
}

// A name that fits one line of the status picture (its text is 42 pixels
// high, bold, in a 640 pixel wide picture).
QString fittingName(const QString &name)
{
    // Elides in the middle to 600 pixels, leaving a margin inside the 640 pixel picture.
    QFont font(QStringLiteral("Helvetica"));
    font.setWeight(QFont::Bold);
    font.setPixelSize(42);
    return QFontMetrics(font).elidedText(name, Qt::ElideMiddle, 600);
}

} // namespace

VideoInputSlideshow::VideoInputSlideshow(const QString &path, QObject *parent)
    : VideoInput(parent)
    , m_openedFile(openedFileOf(path))
    , m_browser(new FileBrowser(path))
{
    // Direct connections make browser changes rebuild or switch slides synchronously, inside the
    // browser's own signal.
    connect(m_browser.get(), &FileBrowser::dirChanged, this, &VideoInputSlideshow::rebuildSlides,
        Qt::DirectConnection);
    connect(
        m_browser.get(), &FileBrowser::indexChanged, this,
        [this](int index, bool directMediaSelection) {
            showSlide(std::max(0, slideForEntry(index)), directMediaSelection);
        },
        Qt::DirectConnection);
    // Builds slides now so that description() and slideFile() work before start().
    rebuildSlides();
}

VideoInputSlideshow::~VideoInputSlideshow()
{
    qCDebug(lcVideoInput, "~VideoInputSlideshow");
    // The input goes first because its description has a slide's description as parent; the
    // browser goes last because rebuildSlides and showSlide still use it.
    releaseCurrentInput();
    m_slides.clear();
    m_browser.reset();
}

QFileInfo VideoInputSlideshow::slideFile(int index) const
{
    return isValidSlide(index) ? m_slides[size_t(index)]->file : QFileInfo();
}

Description *VideoInputSlideshow::slideDescription(int index) const
{
    return isValidSlide(index) ? m_slides[size_t(index)]->description.get() : nullptr;
}

QString VideoInputSlideshow::slideSubGroup(const QString &absolutePath)
{
    QString cleaned = absolutePath;
    // Replaces each character that is a path separator or forbidden in file names; for example,
    // "C:/a/b.jpg" becomes "C__a_b.jpg".
    for (const QChar c : QStringLiteral("\\/:*?\"<>|"))
        cleaned.replace(c, QLatin1Char('_'));
    return cleaned;
}

void VideoInputSlideshow::clearSlideDescriptions()
{
    AppSettings &s = appSettings();
    // Drops every slide's stored description at once, and syncs so the removal reaches storage.
    s.remove(QString::fromLatin1(kSlideGroup));
    s.sync();
}

// Only inputs created afterwards use these selections; the current video keeps its own.
void VideoInputSlideshow::setVideoStreams(int audioSelection, int subtitleSelection)
{
    m_audioSelection = audioSelection;
    m_subtitleSelection = subtitleSelection;
}

std::shared_ptr<VideoPlayer> VideoInputSlideshow::currentPlayer() const
{
    std::lock_guard<std::mutex> lock(m_videoMutex);
    return m_currentVideo ? m_currentVideo->player() : nullptr;
}

void VideoInputSlideshow::slideLayoutDetected(VideoInput *input, bool defaultsChanged)
{
    const int shown = m_currentIndex.load();
    // Reloads only for the shown slide's own input, and not when a parameter file supplied the
    // description, since loading from settings would replace those values.
    if (!defaultsChanged || input != m_currentInput.data() || !isValidSlide(shown) || m_slideFromFile)
        return;
    m_slides[size_t(shown)]->description->loadFromSettings();
    emit descChanged(this);
}

void VideoInputSlideshow::releaseCurrentInput()
{
    if (!m_currentInput)
        return;
    {
        // Cleared under the lock before stopping, so currentPlayer on another thread never hands
        // out the player of an input being torn down.
        std::lock_guard<std::mutex> lock(m_videoMutex);
        m_currentVideo = nullptr;
    }
    // Dropping the last reference runs the input's destructor, which joins
    // its worker: no forwarded picture can follow.
    m_currentInput->stop();
    m_currentInput.reset();
}

void VideoInputSlideshow::rebuildSlides()
{
    if (m_browser->columnCount() == 0)
        return;

    // The shown slide's input points into its slide's set, and an index into
    // the old list means nothing in the new one: keep the set, then let go.
    const int shown = m_currentIndex.load();
    // Saving is skipped during the first start, so settings are not written before the user has
    // changed slides.
    if (!m_firstStart && isValidSlide(shown))
        m_slides[size_t(shown)]->description->saveToSettings(true);
    releaseCurrentInput();
    m_currentIndex.store(-1);

    m_slides.clear();
    QVector<QFileInfo> files;
    // Slides follow the browser's listing order, keeping only slide types.
    for (const FileBrowserEntry &entry : m_browser->lastColumn()) {
        if (isSlideType(entry.type))
            files.append(entry.file);
    }
    // The browser lists only what can be read. Leaving the rest out would make
    // a slide that cannot be read show the next one in its place, without a
    // word; as slides of their own they say what is wrong with them.
    const QString folder = lastColumnFolder();
    if (!folder.isEmpty()) {
        const QFileInfoList all = QDir(folder).entryInfoList(QDir::Files | QDir::NoDotAndDotDot);
        for (const QFileInfo &info : all) {
            if (info.isReadable() || !isSlideType(FileBrowser::classify(info)))
                continue;
            // Inserts before the first file whose name comes after it, which keeps the name order
            // when the list is already sorted; for example, an unreadable b.png goes between a.jpg
            // and c.jpg.
            const auto at = std::find_if(
                files.begin(), files.end(), [&](const QFileInfo &f) { return comesBefore(info, f); });
            files.insert(at, info);
        }
    }
    for (const QFileInfo &file : qAsConst(files)) {
        auto slide = std::make_unique<Slide>();
        slide->file = file;
        slide->description = std::make_unique<Description>(this, slideSubGroup(file.absoluteFilePath()));
        slide->description->setSettingsGroup(QString::fromLatin1(kSlideGroup));
        // Every slide's updates are also passed on to the slideshow's own description.
        connect(slide->description.get(), &Description::updateSig, &m_description, &Description::update);
        m_slides.push_back(std::move(slide));
    }
    m_announcedIndex.store(slideCount() - 1);
}

int VideoInputSlideshow::slideForFile(const QFileInfo &file) const
{
    for (int i = 0; i < slideCount(); ++i) {
        // Compares QFileInfo objects; -1 when no slide matches.
        if (m_slides[size_t(i)]->file == file)
            return i;
    }
    return -1;
}

QString VideoInputSlideshow::lastColumnFolder() const
{
    // Each column lists the folder chosen in the column before it; the first
    // lists the root.
    const QVector<FileBrowserColumn> columns = m_browser->columns();
    if (columns.isEmpty())
        return QString();
    if (columns.size() == 1)
        return QDir::rootPath();
    const FileBrowserColumn &parent = columns[columns.size() - 2];
    // An out-of-range choice gives an empty folder, so no unreadable files are added.
    if (parent.chosen < 0 || parent.chosen >= parent.entries.size())
        return QString();
    return parent.entries[parent.chosen].file.absoluteFilePath();
}

QString VideoInputSlideshow::problemOf(const QString &media)
{
    // Remote URLs are not checked here; their input reports its own failures.
    if (MediaClassification::isRemoteUrl(media))
        return QString();
    const QFileInfo info(media);
    // A missing file passes this test; for still pictures PictureLoader::check then reports "file
    // not found".
    if (info.exists() && !info.isReadable())
        return QStringLiteral("permission denied");
    // Pictures are checked as far as their headers go; the rest is left to
    // the slide's input.
    if (MediaClassification::isStillImageFile(media))
        return PictureLoader::check(media);
    return QString();
}

void VideoInputSlideshow::showProblem(const QString &what, const QString &path, const QString &why)
{
    // Three lines: what failed, the elided file name, and why.
    showMessage(QStringLiteral("%1\n%2\n%3").arg(what, fittingName(QFileInfo(path).fileName()), why), true);
}

int VideoInputSlideshow::slideForEntry(int entry) const
{
    // Entries that are out of range or not slides, such as folders, give -1; the indexChanged
    // handler then shows slide 0.
    const QVector<FileBrowserEntry> entries = m_browser->lastColumn();
    if (entry < 0 || entry >= entries.size() || !isSlideType(entries[entry].type))
        return -1;
    return slideForFile(entries[entry].file);
}

void VideoInputSlideshow::start()
{
    // Rebuilds on every start, so a restarted slideshow sees the folder as it is now.
    rebuildSlides();
    int k = slideForEntry(m_browser->chosenIndex(m_browser->columnCount() - 1));
    // The browser chooses only files it lists; the file the slideshow was
    // opened for comes first even when it cannot be read, or is no medium.
    const bool openedFirst = m_firstStart && !m_openedFile.filePath().isEmpty();
    if (openedFirst)
        k = slideForFile(m_openedFile);
    qCDebug(lcVideoInput, "slide %d", k);
    // Only the opened file, on the first start, can leave the slideshow with no input; any other
    // missing choice falls back to slide 0.
    if (openedFirst && k < 0 && !isSlideType(FileBrowser::classify(m_openedFile))) {
        releaseCurrentInput();
        m_currentIndex.store(-1);
        showProblem(
            QStringLiteral("cannot show"), m_openedFile.filePath(), QStringLiteral("not a picture or video"));
    } else {
        showSlide(k < 0 ? 0 : k, true);
    }
    if (m_firstStart) {
        m_firstStart = false;
        // Clearing the flag here turns on description saving for all later slide changes.
        m_browser->requestRender();
    }
}

void VideoInputSlideshow::stop()
{
    VideoInput::stop();
    // The child is stopped but kept; the next start() rebuilds the slides and replaces it.
    if (m_currentInput)
        m_currentInput->stop();
}

QSharedPointer<VideoInput> VideoInputSlideshow::createSlideInput(const QString &media, bool autostart)
{
    InputArgs args;
    // A YouTube link (named by a parameter file) plays like a video file.
    if (MediaClassification::isVideoFile(media) || !youtubePageUrl(media).isEmpty()) {
        args.videoPath = media;
        args.audioStream = m_audioSelection;
        args.subtitleStream = m_subtitleSelection;
        args.looping = false;
        args.autostart = autostart;
        QSharedPointer<VideoInput> input = VideoInputFactory::create(VideoInput::Video, args);
        // A finished video moves on; looked up by name so that any video input
        // that reports its end takes part.
        if (input && input->metaObject()->indexOfSignal("videoEnded()") >= 0)
            connect(input.data(), SIGNAL(videoEnded()), this, SLOT(next()), Qt::QueuedConnection);
        // A video that cannot be shown says why and makes way for the next
        // slide; the only slide tries again itself.
        if (auto *video = qobject_cast<VideoInputVideo *>(input.data()))
            video->setMovesOnAfterFailure(slideCount() > 1);
        return input;
    }
    args.path = media;
    args.continuous = false;
    // Any non-video medium is shown once as a still picture by the test image input.
    return VideoInputFactory::create(VideoInput::TestImage, args);
}

void VideoInputSlideshow::showSlide(int index, bool autostart)
{
    // The old input is released before anything else, so no frame from it can be forwarded under
    // the new index.
    releaseCurrentInput();
    if (m_slides.empty()) {
        showMessage(QStringLiteral("no slides"), true);
        return;
    }
    // For example, index 9 with 5 slides shows slide 4.
    index = std::clamp(index, 0, slideCount() - 1);

    const int previous = m_currentIndex.load();
    // Saves the slide being left, but not when the same slide is shown again, whose settings would
    // be rewritten with its own values.
    if (!m_firstStart && index != previous && isValidSlide(previous))
        m_slides[size_t(previous)]->description->saveToSettings(true);

    m_currentIndex.store(index);
    // Makes the first frame of this slide emit descChanged even when the index is the same.
    m_announcePending.store(true);

    Slide &slide = *m_slides[size_t(index)];
    QString media = slide.file.absoluteFilePath();
    qCDebug(lcVideoInput, "%s", qPrintable(QDir::toNativeSeparators(media)));

    ParameterFile parameterFile;
    const bool isParameterSlide = MediaClassification::isParameterFile(media);
    if (isParameterSlide) {
        parameterFile = readParameterFile(media);
        // A parameter set names its medium; the set itself only supplies the description.
        media = parameterFile.mediaPath();
    }

    const QString problem = problemOf(media);
    if (!problem.isEmpty()) {
        // No input: the slide stays, saying why, until the user moves on.
        showProblem(QStringLiteral("cannot read"), media, problem);
        // The description still loads, so the failing slide has its settings while its message is
        // shown.
        if (!isParameterSlide || !parameterFile.applyTo(*slide.description))
            slide.description->loadFromSettings();
        m_browser->selectFile(slide.file);
        return;
    }

    m_currentInput = createSlideInput(media, autostart);
    if (m_currentInput) {
        // The child takes the slideshow's layer, layout override and planar setting, and the
        // current slide's description as the parent of its own.
        m_currentInput->layerIndex.store(layerIndex.load());
        m_currentInput->description()->setParentDescription(slide.description.get());
        m_currentInput->setLayoutOverride(layoutOverride());
        m_currentInput->setTakesPlanarPictures(takesPlanarPictures());
        connect(m_currentInput.data(), &VideoInput::layoutDetected, this,
            &VideoInputSlideshow::slideLayoutDetected);
        std::lock_guard<std::mutex> lock(m_videoMutex);
        m_currentVideo = qobject_cast<VideoInputVideo *>(m_currentInput.data());
    }

    // Applied after setParentDescription and before start(), so the input starts with the slide's
    // description in place.
    m_slideFromFile = isParameterSlide && parameterFile.applyTo(*slide.description);
    if (!m_slideFromFile)
        slide.description->loadFromSettings();

    if (m_currentInput) {
        // Direct connections forward pictures on the child's thread, with no copy or queueing;
        // they are made before start() so the first picture is not missed.
        connect(m_currentInput.data(), &VideoInput::videoInputFrameAvailable, this,
            &VideoInputSlideshow::videoInputFrameAvailableSlot, Qt::DirectConnection);
        connect(m_currentInput.data(), &VideoInput::videoInputPlanesAvailable, this,
            &VideoInputSlideshow::videoInputPlanesAvailableSlot, Qt::DirectConnection);
        connect(m_currentInput.data(), &VideoInput::videoInputMsgImgAvailable, this,
            &VideoInputSlideshow::videoInputMsgImgAvailableSlot, Qt::DirectConnection);
        m_currentInput->start();
    } else {
        showMessage(QStringLiteral("video not supported yet"), true);
    }

    // Keeps the browser's selection on the shown slide.
    m_browser->selectFile(slide.file);
}

void VideoInputSlideshow::next()
{
    if (m_slides.empty())
        return;
    const int current = m_currentIndex.load();
    // Wraps around: with 5 slides, next from 4 gives 0, and from -1 (none shown) gives 0.
    showSlide(current < 0 ? 0 : (current + 1) % slideCount(), true);
}

void VideoInputSlideshow::prev()
{
    if (m_slides.empty())
        return;
    const int current = m_currentIndex.load();
    // With 5 slides, prev from 0 or -1 gives 4.
    showSlide(current <= 0 ? slideCount() - 1 : current - 1, true);
}

void VideoInputSlideshow::videoInputFrameAvailableSlot(
    VideoInput *slide, int w, int h, const quint32 *pixels, const QVariant *metaVar, bool *success)
{
    // The picture's byte order is the slide's, whatever the slideshow shows
    // by the time the view looks (isRgbaOrder() during the emit).
    m_forwardedRgba.store(slide->isRgbaOrder());
    // Announces before forwarding, so listeners see the new slide's description before its first
    // picture.
    announceSlide();
    emit videoInputFrameAvailable(this, w, h, pixels, metaVar, success);
}

void VideoInputSlideshow::videoInputPlanesAvailableSlot(
    VideoInput *, const PlanarPicture *picture, const QVariant *metaVar, bool *success)
{
    announceSlide();
    emit videoInputPlanesAvailable(this, picture, metaVar, success);
}

void VideoInputSlideshow::announceSlide()
{
    const int current = m_currentIndex.load();
    // Reads and clears the flag in one step, so only one caller sees a given pending announcement.
    const bool pending = m_announcePending.exchange(false);
    if (pending || m_announcedIndex.load() != current) {
        m_announcedIndex.store(current);
        emit descChanged(this);
    }
}

void VideoInputSlideshow::videoInputMsgImgAvailableSlot(
    VideoInput *, int w, int h, const quint32 *pixels, bool *success)
{
    // Message pictures are forwarded without announcing a slide change.
    emit videoInputMsgImgAvailable(this, w, h, pixels, success);
}

bool VideoInputSlideshow::isRgbaOrder() const
{
    // The byte order of the most recently forwarded frame, not the current child's.
    return m_forwardedRgba.load();
}

Description *VideoInputSlideshow::description()
{
    // Falls back to the first slide, then to the slideshow's own description when there are no
    // slides.
    const int current = m_currentIndex.load();
    if (isValidSlide(current))
        return m_slides[size_t(current)]->description.get();
    if (!m_slides.empty())
        return m_slides.front()->description.get();
    return &m_description;
}

QSharedPointer<VideoInput> VideoInputSlideshow::currentInput()
{
    return m_currentInput;
}

void VideoInputSlideshow::reloadPicture()
{
    if (m_currentInput)
        m_currentInput->reloadPicture();
}

void VideoInputSlideshow::defaultDescription(Description &out)
{
    if (m_currentInput) {
        m_currentInput->defaultDescription(out);
    } else {
        // Without a child input, the base defaults plus the slideshow's layout override.
        VideoInput::defaultDescription(out);
        applyLayoutOverride(out);
    }
}

// The argument is ignored; the current slide's description is saved through the child input.
QString VideoInputSlideshow::saveDescription(Description *)
{
    if (!m_currentInput)
        return QString();
    return m_currentInput->saveDescription(description());
}

bool VideoInputSlideshow::hasMedia()
{
    return m_currentInput ? m_currentInput->hasMedia() : false;
}
