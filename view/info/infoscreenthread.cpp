/*
 * Runs the info screen's paint loop on a worker thread. setContent() stores a copy of the view's
 * content under a mutex and bumps a version only when something differs. Each cycle copies that
 * content out and, when the version is newer than the last uploaded one, paints the message or the
 * table into the info texture. Sizes and hit areas are published only after an upload succeeds, so
 * they always match the picture in the texture. In the calib mode the ruler is repainted only when
 * its degrees or width changed or its last upload failed.
 */
#include "view/info/infoscreenthread.h"

#include "view/streamingtexture.h"

#include <QOpenGLFunctions_4_0_Core>
#include <cstring>

namespace {

bool sameHit(const InfoHitArea &a, const InfoHitArea &b)
{
    // Every field of the hit area must match; a single moved rect counts the whole content as
    // changed.
    return a.kind == b.kind && a.rect == b.rect && a.parameter == b.parameter && a.command == b.command
        && a.button == b.button;
}

bool sameRows(const QVector<InfoRow> &a, const QVector<InfoRow> &b)
{
    // Rows are compared in order, so the same rows in another order still count as a change.
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        if (a[i].keyText != b[i].keyText || a[i].label != b[i].label || a[i].value != b[i].value
            || !sameHit(a[i].hit, b[i].hit))
            return false;
    }
    return true;
}

bool sameContent(const InfoScreenContent &a, const InfoScreenContent &b)
{
    // Fields are compared with ==, so any change in the playback fraction, however small, makes a
    // new version and one more paint.
    return a.messageShown == b.messageShown && a.messageError == b.messageError
        && a.messageText == b.messageText && a.buttonLabels == b.buttonLabels && sameRows(a.rows, b.rows)
        && a.playbackFraction == b.playbackFraction && a.calib == b.calib && a.rulerHalfFov == b.rulerHalfFov
        && a.rulerViewportWidth == b.rulerViewportWidth;
}

// Copies a painted picture into a texture; false when the texture had no
// buffer of that size ready (the picture is dropped).
bool upload(StreamingTexture &texture, const QImage &image)
{
    // A null lock means no buffer of this size is ready; the caller keeps its state, so the same
    // content is painted and tried again next cycle.
    StreamingTexture::PictureLock lock = texture.acquirePicture(image.width(), image.height());
    if (!lock)
        return false;
    // Format_ARGB32 rows are 4 * width bytes without padding, B, G, R, A
    // bytes on a little-endian machine: the texture's GL_BGRA.
    std::memcpy(lock.data(), image.constBits(), size_t(image.width()) * size_t(image.height()) * 4);
    return true;
}

} // namespace

InfoScreenThread::InfoScreenThread(QOpenGLFunctions_4_0_Core *gl, GLenum target)
    : m_infoTexture(std::make_unique<StreamingTexture>(gl, target, GL_BGRA, true))
    , m_rulerTexture(std::make_unique<StreamingTexture>(gl, target, GL_BGRA, true))
{
    setObjectName(QStringLiteral("InfoScreenThread"));
}

InfoScreenThread::~InfoScreenThread()
{
    stop();
}

void InfoScreenThread::start()
{
    QThread::start(QThread::LowestPriority);
}

void InfoScreenThread::stop()
{
    // The flag is cleared before the wake-up so the pause's predicate sees false and returns at
    // once; join() then waits for the cycle in progress.
    m_running.store(false);
    wakeUp();
    join();
}

void InfoScreenThread::setContent(const InfoScreenContent &content)
{
    std::lock_guard<std::mutex> lock(m_contentMutex);
    // An equal copy leaves the version alone, so the worker's next cycle finds nothing new and
    // paints nothing.
    if (sameContent(content, m_content))
        return;
    m_content = content;
    // The version starts at 1 and m_paintedVersion at 0, so the first cycle paints even if
    // setContent() was never called.
    ++m_contentVersion;
}

InfoScreenThread::Ruler InfoScreenThread::ruler() const
{
    std::lock_guard<std::mutex> lock(m_rulerMutex);
    return m_ruler;
}

QVector<InfoHitArea> InfoScreenThread::hitAreas() const
{
    std::lock_guard<std::mutex> lock(m_hitMutex);
    return m_hitAreas;
}

void InfoScreenThread::work()
{
    while (m_running.load()) {
        cycle();
        pauseWhile(kPeriodMs, [this] { return m_running.load(); });
    }
}

void InfoScreenThread::cycle()
{
    InfoScreenContent content;
    quint64 version = 0;
    {
        std::lock_guard<std::mutex> lock(m_contentMutex);
        // Copied under the lock and painted outside it, so setContent() never waits for a paint.
        content = m_content;
        version = m_contentVersion;
    }

    if (version != m_paintedVersion) {
        const InfoScreenPainter::Picture picture
            = content.messageShown ? m_painter.paintMessage(content) : m_painter.paintTable(content);
        // Counted before the upload, so a paint whose buffer was not ready still counts.
        m_paints.fetch_add(1);
        if (upload(*m_infoTexture, picture.image)) {
            // The version is marked painted only on success; after a failed upload the next cycle
            // paints the same content again.
            m_paintedVersion = version;
            m_width.store(m_painter.width());
            m_height.store(m_painter.height());
            m_sizeFactor.store(m_painter.sizeFactor());
            std::lock_guard<std::mutex> lock(m_hitMutex);
            // Hit areas are replaced only with the uploaded picture's, so clicks are tested
            // against what the texture shows.
            m_hitAreas = picture.hits;
        }
    }

    if (content.calib)
        updateRuler(content);
}

void InfoScreenThread::updateRuler(const InfoScreenContent &content)
{
    const int width = content.rulerViewportWidth;
    if (width <= 0)
        return;
    const int degrees = InfoScreenPainter::rulerDegrees(content.rulerHalfFov);
    {
        std::lock_guard<std::mutex> lock(m_rulerMutex);
        // m_ruler is set before the upload so ruler() reports what is being painted; a failed
        // upload leaves m_rulerUploaded false, and the next cycle retries despite equal values.
        if (m_rulerUploaded && m_ruler.degrees == degrees && m_ruler.width == width)
            return;
        m_ruler.degrees = degrees;
        m_ruler.width = width;
    }
    m_rulerUploaded = upload(*m_rulerTexture, InfoScreenPainter::paintRuler(width, degrees));
}
