/*
 * Implements the shared part of every media input. A release-ordered running flag is polled by
 * worker loops. One mutex guards the detected and overriding layout hints. Layout detection is
 * logged once and announced to the GUI thread through a queued call. The virtual defaults describe
 * an input with no media. Saving a parameter set picks a file path from the media URL, and message
 * pictures are drawn into a QImage and emitted on the calling thread.
 */
#include "videoinput/videoinput.h"

#include "base/logging.h"
#include "params/parameterfile.h"

#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QStandardPaths>
#include <cstdio>

VideoInput::VideoInput(QObject *parent)
    : QObject(parent)
    , m_description(this, QString())
{
}

VideoInput::~VideoInput()
{
    // The release store pairs with the acquire load in isRunning(), so a worker still polling sees
    // the flag cleared.
    m_running.store(false, std::memory_order_release);
}

void VideoInput::setLayoutOverride(const LayoutDetection::Hint &hint)
{
    std::lock_guard<std::mutex> lock(m_layoutMutex);
    m_layoutOverride = hint;
}

LayoutDetection::Hint VideoInput::layoutOverride() const
{
    std::lock_guard<std::mutex> lock(m_layoutMutex);
    return m_layoutOverride;
}

LayoutDetection::Hint VideoInput::detectedLayout() const
{
    std::lock_guard<std::mutex> lock(m_layoutMutex);
    return m_detectedLayout;
}

void VideoInput::presetLayout(const LayoutDetection::Hint &hint)
{
    std::lock_guard<std::mutex> lock(m_layoutMutex);
    m_detectedLayout = hint;
}

void VideoInput::detectLayout(const QString &name, const LayoutDetection::Hint &metadata,
    const LayoutDetection::Hint &fileName, const LayoutDetection::Hint &size)
{
    // The decision is ranked before the lock is taken, so the mutex only covers comparing and
    // storing the hints.
    const LayoutDetection::Decision d = LayoutDetection::decide(metadata, fileName, size);
    bool first = false;
    bool changed = false;
    LayoutDetection::Hint chosen;
    {
        std::lock_guard<std::mutex> lock(m_layoutMutex);
        changed = d.hint != m_detectedLayout;
        first = !m_layoutDetected;
        m_layoutDetected = true;
        m_detectedLayout = d.hint;
        chosen = m_layoutOverride;
        // Neither the first detection nor a change: nothing is logged or announced, so a worker
        // repeating the same result costs only the lock.
        if (!first && !changed)
            return;
    }
    // Only the first non-empty decision is logged and printed; later changes are announced below
    // but not logged.
    if (first && !d.hint.isEmpty()) {
        QString line
            = QStringLiteral("layout of %1: %2 (%3)").arg(name, LayoutDetection::describe(d.hint), d.reason);
        if (!chosen.isEmpty())
            line += QStringLiteral("; chosen for this run: %1").arg(LayoutDetection::describe(chosen));
        qCInfo(lcVideoInput).noquote() << line;
        // Printed for whoever runs the program, like the other facts of a
        // view opened from the command line.
        std::printf("%s\n", line.toLocal8Bit().constData());
        std::fflush(stdout);
    }
    // Read the set again on the GUI thread, where sets are read; dropped when
    // the input goes first.
    QMetaObject::invokeMethod(
        this,
        [this, changed] {
            // Only a set without a parent is reloaded here; a parent set is reloaded by its owner
            // (a slideshow) when it receives layoutDetected.
            if (changed && !m_description.parentDescription()) {
                m_description.loadFromSettings();
                emit descChanged(this);
            }
            emit layoutDetected(this, changed);
        },
        Qt::QueuedConnection);
}

void VideoInput::applyDetectedLayout(Description &out) const
{
    LayoutDetection::apply(detectedLayout(), out);
}

void VideoInput::applyLayoutOverride(Description &out) const
{
    LayoutDetection::apply(layoutOverride(), out);
}

void VideoInput::stop()
{
    m_running.store(false, std::memory_order_release);
}

bool VideoInput::isRgbaOrder() const
{
    return false;
}

bool VideoInput::usesPixelBuffer() const
{
    return true;
}

Description *VideoInput::description()
{
    return &m_description;
}

void VideoInput::setDescriptionGroup(const QString &group)
{
    m_description.setSettingsGroup(group);
}

QSharedPointer<VideoInput> VideoInput::currentInput()
{
    // The deleter does nothing, so the handle never deletes this input; holders must not use it
    // once the input is destroyed.
    return QSharedPointer<VideoInput>(this, [](VideoInput *) {});
}

void VideoInput::reloadPicture() { }

void VideoInput::defaultDescription(Description &out)
{
    // An input without media falls back to an empty set with no parent and no settings group.
    out = Description(nullptr, QString());
}

bool VideoInput::hasMedia()
{
    return false;
}

QUrl VideoInput::mediaUrl()
{
    return QUrl();
}

bool VideoInput::isRemote()
{
    return false;
}

QString VideoInput::saveDescription(Description *d)
{
    const QUrl url = mediaUrl();
    if (url.isEmpty())
        return QString();

    QString path;
    if (url.isLocalFile()) {
        const QFileInfo media(url.toLocalFile());
        QString base = media.fileName();
        // Only the last extension is cut: "a.b.mkv" gives "a.b.tsr" in the media's folder, and a
        // name without a dot keeps all of it.
        const int dot = base.lastIndexOf('.');
        if (dot >= 0)
            base.truncate(dot);
        path = media.dir().filePath(QStringLiteral("%1.tsr").arg(base));
        qCDebug(lcVideoInput, "parameter file %s", qPrintable(QDir::toNativeSeparators(path)));
    } else {
        const QStringList desktops = QStandardPaths::standardLocations(QStandardPaths::DesktopLocation);
        if (desktops.isEmpty())
            return QString();
        const QDir desktop(desktops.first());
        // The first free name among info000.tsr to info999.tsr is taken (n = 7 gives
        // "info007.tsr"); when all 1000 exist, the result is a null string.
        for (int n = 0; n < 1000; ++n) {
            const QString candidate
                = desktop.filePath(QStringLiteral("info%1.tsr").arg(n, 3, 10, QLatin1Char('0')));
            if (!QFileInfo::exists(candidate)) {
                path = candidate;
                break;
            }
        }
        if (path.isEmpty())
            return QString();
    }

    // Without an explicit set, the input's own set is written.
    const Description &set = d ? *d : m_description;
    return ParameterFile::write(path, ParameterFile::documentFor(set, url)) ? path : QString();
}

void VideoInput::showMessage(const QString &text, bool isError)
{
    // 640 x 160 dark picture whose lines at x = 160, 320 and 480 and a 4-pixel frame outline the
    // message; the text is centred, red for errors and green otherwise.
    QImage img(640, 160, QImage::Format_ARGB32);
    img.fill(QColor(16, 16, 16));
    {
        QPainter p(&img);
        p.setPen(QPen(QColor(64, 64, 64), 4));
        for (int x = 160; x < 640; x += 160)
            p.drawLine(x, 0, x, 159);
        p.drawRect(QRect(QPoint(2, 2), QPoint(637, 157)));

        p.setRenderHint(QPainter::Antialiasing, true);
        p.setRenderHint(QPainter::TextAntialiasing, true);
        QFont font(QStringLiteral("Helvetica"));
        font.setWeight(QFont::Bold);
        font.setPixelSize(42);
        font.setStyleStrategy(QFont::PreferAntialias);
        p.setFont(font);
        p.setPen(isError ? QColor(255, 0, 0) : QColor(0, 255, 0));
        p.drawText(QRect(QPoint(0, 0), QPoint(639, 159)), Qt::AlignCenter, text);

        const int index = layerIndex.load();
        // Layer numbers are shown 1-based (index 0 prints "Layer 1") in the top-left corner, and a
        // negative index prints none.
        if (index >= 0) {
            font.setPixelSize(21);
            p.setFont(font);
            p.setPen(QColor(128, 128, 128));
            p.drawText(QRect(QPoint(0, 0), QPoint(105, 52)), Qt::AlignCenter,
                QStringLiteral("Layer %1").arg(index + 1));
        }
    }
    // The pixels belong to the local image, so directly connected receivers must copy them before
    // emit returns.
    emit videoInputMsgImgAvailable(
        this, img.width(), img.height(), reinterpret_cast<const quint32 *>(img.constBits()));
}
