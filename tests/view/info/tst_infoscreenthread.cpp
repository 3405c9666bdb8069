// test-labels: gl threads
// The info screen's painter thread on a real OpenGL context: what it is
// given reaches the info texture with the matching size and hit areas, the
// message replaces the table and gives it back, the ruler of the "calib"
// mode reaches its own texture, and stop() ends it.
#include "tests/support/offscreengl.h"
#include "tests/support/testsupport.h"
#include "view/info/infoscreenpainter.h"
#include "view/info/infoscreenthread.h"
#include "view/streamingtexture.h"

#include <QElapsedTimer>
#include <QOpenGLContext>
#include <QOpenGLFunctions_4_0_Core>
#include <QSurfaceFormat>
#include <QtMath>
#include <functional>
#include <memory>

namespace {

InfoScreenContent tableOf(int rows, double playbackFraction)
{
    InfoScreenContent content;
    for (int i = 0; i < rows; ++i) {
        InfoRow row;
        row.keyText = QStringLiteral("K%1").arg(i);
        row.label = QStringLiteral("row %1").arg(i);
        row.value = QString::number(i * 7);
        row.hit.kind = InfoHitArea::Command;
        row.hit.command = i + 1;
        content.rows.append(row);
    }
    content.playbackFraction = playbackFraction;
    return content;
}

InfoScreenContent messageOf(const QString &text, const QStringList &buttons)
{
    InfoScreenContent content;
    content.messageShown = true;
    content.messageText = text;
    content.buttonLabels = buttons;
    return content;
}

// Polls `condition` (no frames) for up to 20 s.
bool waitFor(const std::function<bool()> &condition)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > 20000)
            return false;
        QThread::msleep(1);
    }
    return true;
}

} // namespace

class TestInfoScreenThread : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void tableReachesTheTexture_data();
    void tableReachesTheTexture();
    void messageReplacesTheTableAndGivesItBack();
    void unchangedContentIsNotPaintedAgain();
    void rulerInTheCalibMode();
    void stopEndsTheThread();

private:
    // Plays the view's frames on the GUI thread (upload of the newest
    // pictures) until `done` holds; false after 20 s.
    bool framesUntil(const std::function<bool()> &done);
    // The contents of a texture, as the info pictures' bytes (B, G, R, A).
    QImage readBack(const StreamingTexture &texture);
    // Until the info texture holds exactly `expected`.
    bool infoTextureShows(const QImage &expected);

    OffscreenGL m_offscreen;
    QOpenGLFunctions_4_0_Core *m_gl = nullptr;
    std::unique_ptr<InfoScreenThread> m_thread;
};

void TestInfoScreenThread::initTestCase()
{
    QVERIFY(m_offscreen.create());
    m_gl = m_offscreen.functions();
}

void TestInfoScreenThread::init()
{
    m_thread = std::make_unique<InfoScreenThread>(m_gl, GLenum(GL_TEXTURE_2D));
    QCOMPARE(m_thread->width(), 640);
    QCOMPARE(m_thread->sizeFactor(), 1);
    QVERIFY(m_thread->hitAreas().isEmpty());
}

void TestInfoScreenThread::cleanup()
{
    m_thread.reset();
}

bool TestInfoScreenThread::framesUntil(const std::function<bool()> &done)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 20000) {
        for (StreamingTexture *texture : { &m_thread->infoTexture(), &m_thread->rulerTexture() }) {
            const StreamingTexture::FrameLock lock(texture);
            texture->update(lock);
        }
        if (done())
            return true;
        QThread::msleep(2);
    }
    return done();
}

QImage TestInfoScreenThread::readBack(const StreamingTexture &texture)
{
    const QSize size = texture.allocatedSize();
    if (size.width() <= 0 || size.height() <= 0)
        return QImage();
    QImage out(size, QImage::Format_ARGB32);
    m_gl->glBindTexture(texture.target(), texture.textureName());
    m_gl->glPixelStorei(GL_PACK_ALIGNMENT, 4);
    m_gl->glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    m_gl->glGetTexImage(texture.target(), 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, out.bits());
    m_gl->glBindTexture(texture.target(), 0);
    return out;
}

bool TestInfoScreenThread::infoTextureShows(const QImage &expected)
{
    return framesUntil([&] {
        const StreamingTexture &texture = m_thread->infoTexture();
        return texture.allocatedSize() == expected.size() && readBack(texture) == expected;
    });
}

// The painted table arrives in the info texture byte for byte, and the
// size, size factor and hit areas published with it describe it.
void TestInfoScreenThread::tableReachesTheTexture_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<double>("fraction");
    QTest::newRow("9 rows") << 9 << -1.0;
    QTest::newRow("31 rows and a playback bar") << 31 << 0.25;
}

void TestInfoScreenThread::tableReachesTheTexture()
{
    QFETCH(int, rows);
    QFETCH(double, fraction);
    const InfoScreenContent content = tableOf(rows, fraction);
    InfoScreenPainter reference;
    const InfoScreenPainter::Picture expected = reference.paintTable(content);

    m_thread->setContent(content);
    m_thread->start();
    QVERIFY(infoTextureShows(expected.image));
    QCOMPARE(m_thread->width(), 1280);
    QCOMPARE(m_thread->height(), expected.image.height());
    QCOMPARE(m_thread->sizeFactor(), 2);
    const QVector<InfoHitArea> hits = m_thread->hitAreas();
    QCOMPARE(hits.size(), expected.hits.size());
    for (int i = 0; i < hits.size(); ++i) {
        QCOMPARE(hits[i].kind, expected.hits[i].kind);
        QCOMPARE(hits[i].rect, expected.hits[i].rect);
        QCOMPARE(hits[i].command, expected.hits[i].command);
    }
    QCOMPARE(hits.last().kind, int(fraction >= 0 ? InfoHitArea::PlaybackBar : InfoHitArea::Command));
}

// A message shown before any table is 640 wide; hiding it brings the table
// back; shown again after the table it is 1280 wide.
void TestInfoScreenThread::messageReplacesTheTableAndGivesItBack()
{
    const InfoScreenContent message = messageOf(QStringLiteral("Saved to:\n/tmp/a.tsr"), { "Ok" });
    InfoScreenPainter reference;
    const QImage narrow = reference.paintMessage(message).image;
    QCOMPARE(narrow.width(), 640);

    m_thread->setContent(message);
    m_thread->start();
    QVERIFY(infoTextureShows(narrow));
    QCOMPARE(m_thread->width(), 640);
    QCOMPARE(m_thread->height(), 256);
    QCOMPARE(m_thread->sizeFactor(), 1);
    QVector<InfoHitArea> hits = m_thread->hitAreas();
    QCOMPARE(hits.size(), 1);
    QCOMPARE(hits[0].kind, int(InfoHitArea::MessageButton));
    QCOMPARE(hits[0].button, 0);

    // Hidden: the table comes back.
    const InfoScreenContent table = tableOf(9, -1.0);
    const QImage tableImage = reference.paintTable(table).image;
    m_thread->setContent(table);
    QVERIFY(infoTextureShows(tableImage));
    QCOMPARE(m_thread->hitAreas().size(), 9);
    QCOMPARE(m_thread->hitAreas().first().kind, int(InfoHitArea::Command));

    // The next message takes the table's width.
    const InfoScreenContent two = messageOf(QStringLiteral("Sure?"), { "Cancel", "Save" });
    const QImage wide = reference.paintMessage(two).image;
    QCOMPARE(wide.width(), 1280);
    m_thread->setContent(two);
    QVERIFY(infoTextureShows(wide));
    QCOMPARE(m_thread->width(), 1280);
    QCOMPARE(m_thread->sizeFactor(), 2);
    hits = m_thread->hitAreas();
    QCOMPARE(hits.size(), 2);
    QCOMPARE(hits[1].button, 1);
}

// Once a picture reached its texture, the same content is not painted
// again; the ruler being retried in later cycles shows that they ran.
void TestInfoScreenThread::unchangedContentIsNotPaintedAgain()
{
    InfoScreenContent content = tableOf(9, 0.5);
    content.calib = true;
    content.rulerHalfFov = qDegreesToRadians(45.0);
    content.rulerViewportWidth = 900;
    InfoScreenPainter reference;
    m_thread->setContent(content);
    m_thread->start();

    // Frames for the info texture only: the ruler cannot be uploaded (its
    // buffer is never allocated), so every cycle tries it again.
    const QImage expected = reference.paintTable(content).image;
    QElapsedTimer timer;
    timer.start();
    bool shown = false;
    while (!shown && timer.elapsed() < 20000) {
        StreamingTexture &texture = m_thread->infoTexture();
        {
            const StreamingTexture::FrameLock lock(&texture);
            texture.update(lock);
        }
        shown = texture.allocatedSize() == expected.size() && readBack(texture) == expected;
        QThread::msleep(2);
    }
    QVERIFY(shown);
    const int paints = m_thread->paints();
    QVERIFY(paints >= 1);

    // The same content handed over again changes nothing.
    m_thread->setContent(content);
    // Two more tries of the ruler: the second belongs to a cycle that began
    // after the count was taken, and painted nothing.
    StreamingTexture &ruler = m_thread->rulerTexture();
    for (int attempt = 0; attempt < 2; ++attempt) {
        QVERIFY(waitFor([&] { return ruler.activeProducers() == 0; }));
        QVERIFY(waitFor([&] { return ruler.activeProducers() == 1; }));
    }
    QCOMPARE(m_thread->paints(), paints);
    // The ruler arrives once its texture takes it.
    QVERIFY(framesUntil([&] {
        return ruler.allocatedSize() == QSize(900, 64)
            && readBack(ruler) == InfoScreenPainter::paintRuler(900, 45);
    }));
    QCOMPARE(m_thread->paints(), paints);

    // A changed value is painted.
    content.rows[3].value = QStringLiteral("changed");
    m_thread->setContent(content);
    QVERIFY(infoTextureShows(reference.paintTable(content).image));
    QVERIFY(m_thread->paints() > paints);
}

// In the "calib" mode the ruler reaches its texture with the published
// degrees and width; new inputs paint a new ruler.
void TestInfoScreenThread::rulerInTheCalibMode()
{
    InfoScreenContent content = tableOf(3, -1.0);
    content.calib = true;
    content.rulerHalfFov = qDegreesToRadians(59.5);
    content.rulerViewportWidth = 1024;
    m_thread->setContent(content);
    m_thread->start();

    const auto rulerShows = [this](int width, int degrees) {
        return framesUntil([&] {
            const StreamingTexture &texture = m_thread->rulerTexture();
            const InfoScreenThread::Ruler ruler = m_thread->ruler();
            return ruler.width == width && ruler.degrees == degrees
                && texture.allocatedSize() == QSize(width, 64)
                && readBack(texture) == InfoScreenPainter::paintRuler(width, degrees);
        });
    };
    QVERIFY(rulerShows(1024, 60));

    content.rulerHalfFov = qDegreesToRadians(89.5);
    content.rulerViewportWidth = 800;
    m_thread->setContent(content);
    QVERIFY(rulerShows(800, 89));
}

// stop() wakes the pause and joins the thread; stopping twice is harmless.
void TestInfoScreenThread::stopEndsTheThread()
{
    m_thread->setContent(tableOf(5, -1.0));
    m_thread->start();
    QVERIFY(framesUntil([this] { return m_thread->hitAreas().size() == 5; }));
    m_thread->stop();
    QVERIFY(m_thread->isFinished());
    const int paints = m_thread->paints();
    m_thread->setContent(tableOf(6, -1.0));
    m_thread->stop();
    QVERIFY(m_thread->isFinished());
    QCOMPARE(m_thread->paints(), paints);
}

TESSERINE_TEST_MAIN(TestInfoScreenThread)
#include "tst_infoscreenthread.moc"
