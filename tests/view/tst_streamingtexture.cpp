// test-labels: gl threads
#include "tests/support/offscreengl.h"
#include "tests/support/testsupport.h"
#include "tests/view/texturetestkit.h"
#include "view/streamingtexture.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions_4_0_Core>
#include <QSurfaceFormat>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

using namespace TextureTestKit;
using namespace std::chrono_literals;

class TestStreamingTexture : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void picturesArriveIntact_data();
    void picturesArriveIntact();
    void sizeChangeDropsAtMostTheFirstPicture_data();
    void sizeChangeDropsAtMostTheFirstPicture();
    void pendingPictureSurvivesASizeChange();
    void onlyTheNewestPictureBetweenFramesIsUploaded();
    void textureWithoutPixelBufferYieldsItsName_data();
    void textureWithoutPixelBufferYieldsItsName();
    void acquireOnTheGuiThreadWorksAtOnce_data();
    void acquireOnTheGuiThreadWorksAtOnce();
    void producerWaitsForTheFrameLock();
    void unusableSizesAreRefused_data();
    void unusableSizesAreRefused();
    void destructionWithAProducerInside_data();
    void destructionWithAProducerInside();

private:
    // Plays the view's frame loop while a producer thread delivers one
    // picture; returns whether the producer got a buffer.
    bool deliver(StreamingTexture &texture, QSize size, const QByteArray &picture);
    QByteArray readBack(const StreamingTexture &texture);
    std::unique_ptr<StreamingTexture> make(GLenum target, GLenum format = GL_BGRA, bool withBuffer = true)
    {
        return std::make_unique<StreamingTexture>(m_gl, target, format, withBuffer);
    }

    OffscreenGL m_offscreen;
    QOpenGLFunctions_4_0_Core *m_gl = nullptr;
};

void TestStreamingTexture::initTestCase()
{
    QVERIFY(m_offscreen.create());
    m_gl = m_offscreen.functions();
}

void TestStreamingTexture::init()
{
    while (m_gl->glGetError() != GL_NO_ERROR) { }
}

void TestStreamingTexture::cleanup()
{
    // Uploading from a buffer of the wrong size, or touching an unmapped or
    // still mapped buffer, shows up here.
    QCOMPARE(m_gl->glGetError(), GLenum(GL_NO_ERROR));
}

bool TestStreamingTexture::deliver(StreamingTexture &texture, QSize size, const QByteArray &picture)
{
    const bool taken = produce(texture, size, picture, [&] { frame(texture); });
    frame(texture);
    return taken;
}

QByteArray TestStreamingTexture::readBack(const StreamingTexture &texture)
{
    return TextureTestKit::readBack(m_gl, texture);
}

void TestStreamingTexture::picturesArriveIntact_data()
{
    QTest::addColumn<GLenum>("target");
    QTest::addColumn<GLenum>("createdFormat");
    QTest::addColumn<GLenum>("format");
    QTest::addColumn<QSize>("size");

    QTest::newRow("2D BGRA") << GLenum(GL_TEXTURE_2D) << GLenum(GL_BGRA) << GLenum(GL_BGRA) << QSize(64, 48);
    QTest::newRow("2D RGBA odd width")
        << GLenum(GL_TEXTURE_2D) << GLenum(GL_RGBA) << GLenum(GL_RGBA) << QSize(37, 19);
    QTest::newRow("rect BGRA message size")
        << GLenum(GL_TEXTURE_RECTANGLE) << GLenum(GL_BGRA) << GLenum(GL_BGRA) << QSize(640, 160);
    QTest::newRow("rect RGBA single pixel")
        << GLenum(GL_TEXTURE_RECTANGLE) << GLenum(GL_RGBA) << GLenum(GL_RGBA) << QSize(1, 1);
    QTest::newRow("rect RGBA full HD")
        << GLenum(GL_TEXTURE_RECTANGLE) << GLenum(GL_RGBA) << GLenum(GL_RGBA) << QSize(1920, 1080);
    QTest::newRow("rect format changed to RGBA")
        << GLenum(GL_TEXTURE_RECTANGLE) << GLenum(GL_BGRA) << GLenum(GL_RGBA) << QSize(33, 7);
    QTest::newRow("rect format changed to BGRA")
        << GLenum(GL_TEXTURE_RECTANGLE) << GLenum(GL_RGBA) << GLenum(GL_BGRA) << QSize(33, 7);
}

void TestStreamingTexture::picturesArriveIntact()
{
    QFETCH(GLenum, target);
    QFETCH(GLenum, createdFormat);
    QFETCH(GLenum, format);
    QFETCH(QSize, size);

    auto texture = make(target, createdFormat);
    QCOMPARE(texture->allocatedSize(), QSize(-1, -1));
    QCOMPARE(frame(*texture), 0u);
    if (format != createdFormat)
        texture->setPixelFormat(format);
    QCOMPARE(texture->pixelFormat(), format);

    // The first picture allocates the texture, the second reuses it.
    for (quint32 seed : { 1u, 2u }) {
        const QByteArray picture = makePicture(size, seed);
        QVERIFY(deliver(*texture, size, picture));
        QCOMPARE(texture->allocatedSize(), size);
        const QByteArray back = readBack(*texture);
        QCOMPARE(back.size(), picture.size());
        QCOMPARE(firstDifference(back, asRgba(picture, format)), -1);
    }

    // Nothing new arrived: the same texture is drawn, no upload reported.
    bool gotNewFrame = true;
    QCOMPARE(frame(*texture, gotNewFrame), texture->textureName());
    QVERIFY(!gotNewFrame);
    QVERIFY(texture->textureName() != 0);
}

void TestStreamingTexture::sizeChangeDropsAtMostTheFirstPicture_data()
{
    QTest::addColumn<bool>("guiRunsFrames");
    QTest::addColumn<bool>("firstTaken");

    QTest::newRow("GUI thread idle during the change") << false << false;
    QTest::newRow("GUI thread running frames") << true << true;
}

void TestStreamingTexture::sizeChangeDropsAtMostTheFirstPicture()
{
    QFETCH(bool, guiRunsFrames);
    QFETCH(bool, firstTaken);

    auto texture = make(GL_TEXTURE_RECTANGLE);
    const QSize oldSize(64, 32), newSize(48, 80);
    const QByteArray oldPicture = makePicture(oldSize, 10);
    QVERIFY(deliver(*texture, oldSize, oldPicture));

    const QByteArray first = makePicture(newSize, 11);
    if (guiRunsFrames) {
        QCOMPARE(deliver(*texture, newSize, first), firstTaken);
    } else {
        QCOMPARE(produce(*texture, newSize, first), firstTaken);
        // The old picture is still what the texture holds.
        QCOMPARE(texture->allocatedSize(), oldSize);
        QCOMPARE(firstDifference(readBack(*texture), asRgba(oldPicture, GL_BGRA)), -1);
        // The next frame re-allocates and has nothing to draw yet...
        QCOMPARE(frame(*texture), 0u);
    }

    // ...and from then on pictures of the new size go straight in, with the
    // GUI thread idle while the producer writes.
    const QByteArray next = makePicture(newSize, 12);
    QVERIFY(produce(*texture, newSize, next));
    bool gotNewFrame = false;
    QCOMPARE(frame(*texture, gotNewFrame), texture->textureName());
    QVERIFY(gotNewFrame);
    QCOMPARE(texture->allocatedSize(), newSize);
    QCOMPARE(firstDifference(readBack(*texture), asRgba(next, GL_BGRA)), -1);
}

void TestStreamingTexture::pendingPictureSurvivesASizeChange()
{
    auto texture = make(GL_TEXTURE_RECTANGLE, GL_RGBA);
    const QSize oldSize(64, 32), newSize(32, 64);
    QVERIFY(deliver(*texture, oldSize, makePicture(oldSize, 20)));

    // A picture of the old size waits in the buffer when the producer switches
    // to the new size; no frame runs in between.
    const QByteArray pending = makePicture(oldSize, 21);
    QVERIFY(produce(*texture, oldSize, pending));
    QVERIFY(!produce(*texture, newSize, makePicture(newSize, 22)));

    bool gotNewFrame = false;
    QCOMPARE(frame(*texture, gotNewFrame), texture->textureName());
    QVERIFY(gotNewFrame);
    QCOMPARE(texture->allocatedSize(), oldSize);
    QCOMPARE(firstDifference(readBack(*texture), pending), -1);

    // That same frame made room for the new size.
    const QByteArray next = makePicture(newSize, 23);
    QVERIFY(produce(*texture, newSize, next));
    QCOMPARE(frame(*texture, gotNewFrame), texture->textureName());
    QVERIFY(gotNewFrame);
    QCOMPARE(texture->allocatedSize(), newSize);
    QCOMPARE(firstDifference(readBack(*texture), next), -1);
}

void TestStreamingTexture::onlyTheNewestPictureBetweenFramesIsUploaded()
{
    auto texture = make(GL_TEXTURE_RECTANGLE);
    const QSize size(40, 30);
    QVERIFY(deliver(*texture, size, makePicture(size, 30)));

    const QByteArray older = makePicture(size, 31);
    const QByteArray newer = makePicture(size, 32);
    bool bothTaken = true;
    ProducerThread producer([&] {
        for (const QByteArray *picture : { &older, &newer }) {
            StreamingTexture::PictureLock lock = texture->acquirePicture(size.width(), size.height());
            bothTaken = bothTaken && lock;
            if (lock)
                std::memcpy(lock.data(), picture->constData(), size_t(picture->size()));
        }
    });
    producer.join();
    QVERIFY(bothTaken);

    bool gotNewFrame = false;
    QCOMPARE(frame(*texture, gotNewFrame), texture->textureName());
    QVERIFY(gotNewFrame);
    QCOMPARE(firstDifference(readBack(*texture), asRgba(newer, GL_BGRA)), -1);
    QCOMPARE(frame(*texture, gotNewFrame), texture->textureName());
    QVERIFY(!gotNewFrame);
}

void TestStreamingTexture::textureWithoutPixelBufferYieldsItsName_data()
{
    QTest::addColumn<GLenum>("target");
    QTest::newRow("2D") << GLenum(GL_TEXTURE_2D);
    QTest::newRow("rect") << GLenum(GL_TEXTURE_RECTANGLE);
}

void TestStreamingTexture::textureWithoutPixelBufferYieldsItsName()
{
    QFETCH(GLenum, target);
    auto texture = make(target, GL_BGRA, false);
    QVERIFY(!texture->hasPixelBuffer());
    QVERIFY(texture->textureName() != 0);

    bool gotNewFrame = true;
    QCOMPARE(frame(*texture, gotNewFrame), texture->textureName());
    QVERIFY(!gotNewFrame);

    // Producers have nowhere to write, on any thread.
    QVERIFY(!produce(*texture, QSize(8, 8), makePicture(QSize(8, 8), 40)));
    QVERIFY(!texture->acquire(8, 8));
    texture->release();
    QCOMPARE(frame(*texture, gotNewFrame), texture->textureName());
    QVERIFY(!gotNewFrame);
}

void TestStreamingTexture::acquireOnTheGuiThreadWorksAtOnce_data()
{
    QTest::addColumn<bool>("afterAFrame");
    QTest::addColumn<bool>("pendingOtherSize");

    QTest::newRow("fresh texture") << false << false;
    // The frame let go of its lock: the GUI thread gets in without waiting.
    QTest::newRow("between two frames") << true << false;
    QTest::newRow("after a producer picture of another size") << false << true;
}

void TestStreamingTexture::acquireOnTheGuiThreadWorksAtOnce()
{
    QFETCH(bool, afterAFrame);
    QFETCH(bool, pendingOtherSize);

    auto texture = make(GL_TEXTURE_RECTANGLE);
    const QSize size(50, 20);
    if (pendingOtherSize) {
        const QSize other(20, 50);
        QVERIFY(deliver(*texture, other, makePicture(other, 50)));
        QVERIFY(produce(*texture, other, makePicture(other, 51)));
    }
    if (afterAFrame)
        QCOMPARE(frame(*texture), 0u);

    const QByteArray picture = makePicture(size, 52);
    uchar *data = texture->acquire(size.width(), size.height());
    QVERIFY(data);
    std::memcpy(data, picture.constData(), size_t(picture.size()));
    texture->release();

    bool gotNewFrame = false;
    QCOMPARE(frame(*texture, gotNewFrame), texture->textureName());
    QVERIFY(gotNewFrame);
    QCOMPARE(texture->allocatedSize(), size);
    QCOMPARE(firstDifference(readBack(*texture), asRgba(picture, GL_BGRA)), -1);

    // The GUI thread let go of the mutex: a producer gets in without a frame.
    QVERIFY(produce(*texture, size, makePicture(size, 53)));
}

void TestStreamingTexture::producerWaitsForTheFrameLock()
{
    auto texture = make(GL_TEXTURE_RECTANGLE);
    const QSize size(24, 24);
    QVERIFY(deliver(*texture, size, makePicture(size, 60)));

    const QByteArray picture = makePicture(size, 61);
    std::atomic<bool> wrote { false };
    // Declared before the frame lock so that a failed check unlocks first.
    std::optional<ProducerThread> producer;
    StreamingTexture::FrameLock frameLock(texture.get());
    QCOMPARE(frameLock.texture(), texture.get());
    producer.emplace([&] {
        StreamingTexture::PictureLock lock = texture->acquirePicture(size.width(), size.height());
        if (lock) {
            std::memcpy(lock.data(), picture.constData(), size_t(picture.size()));
            wrote = true;
        }
    });
    QVERIFY(waitFor([&] { return texture->activeProducers() == 1; }));
    // Negative check, kept short: the producer, already inside acquire(),
    // does not get to write while the frame holds the lock.
    std::this_thread::sleep_for(100ms);
    QVERIFY(!wrote.load());

    // The frame goes on under its lock while the producer waits: nothing new
    // to upload.
    bool gotNewFrame = true;
    QCOMPARE(texture->update(frameLock, gotNewFrame), texture->textureName());
    QVERIFY(!gotNewFrame);

    frameLock.reset();
    QVERIFY(!frameLock.texture());
    producer->join();
    QVERIFY(wrote.load());
    QCOMPARE(frame(*texture, gotNewFrame), texture->textureName());
    QVERIFY(gotNewFrame);
    QCOMPARE(firstDifference(readBack(*texture), asRgba(picture, GL_BGRA)), -1);
}

void TestStreamingTexture::unusableSizesAreRefused_data()
{
    QTest::addColumn<int>("w");
    QTest::addColumn<int>("h");

    GLint maxSize = 0;
    m_gl->glGetIntegerv(GL_MAX_RECTANGLE_TEXTURE_SIZE, &maxSize);
    QTest::newRow("zero width") << 0 << 10;
    QTest::newRow("zero height") << 10 << 0;
    QTest::newRow("negative") << -5 << 5;
    QTest::newRow("wider than the texture can be") << int(maxSize) + 1 << 1;
    QTest::newRow("taller than the texture can be") << 1 << int(maxSize) + 1;
}

void TestStreamingTexture::unusableSizesAreRefused()
{
    QFETCH(int, w);
    QFETCH(int, h);

    auto texture = make(GL_TEXTURE_RECTANGLE);
    const QSize size(16, 8);
    QVERIFY(deliver(*texture, size, makePicture(size, 70)));

    QVERIFY(!produce(*texture, QSize(w, h), QByteArray()));
    QVERIFY(!texture->acquire(w, h));
    texture->release();

    // The refused size did not disturb the buffer: the next picture of the
    // old size goes straight in without a frame in between.
    const QByteArray picture = makePicture(size, 71);
    QVERIFY(produce(*texture, size, picture));
    bool gotNewFrame = false;
    QCOMPARE(frame(*texture, gotNewFrame), texture->textureName());
    QVERIFY(gotNewFrame);
    QCOMPARE(firstDifference(readBack(*texture), asRgba(picture, GL_BGRA)), -1);
}

void TestStreamingTexture::destructionWithAProducerInside_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<bool>("expectTaken");

    // A producer parked in the 200 ms wait is woken and gets no buffer.
    QTest::newRow("waiting for the re-allocation") << "waiting" << false;
    // A producer blocked on the mutex (behind another that is copying) when
    // destruction begins gets no buffer once it gets the mutex.
    QTest::newRow("blocked on the mutex") << "blocked" << false;
    // A producer in the middle of copying finishes before the buffer goes.
    QTest::newRow("copying a picture") << "copying" << true;
}

void TestStreamingTexture::destructionWithAProducerInside()
{
    QFETCH(QString, situation);
    QFETCH(bool, expectTaken);

    auto texture = make(GL_TEXTURE_RECTANGLE);
    const QSize size(256, 256);
    if (situation != "waiting")
        QVERIFY(deliver(*texture, size, makePicture(size, 80)));

    // Blocks the mutex: holds a picture until the destruction has begun.
    std::atomic<bool> destroying { false };
    std::atomic<bool> blockerHolds { false };
    std::atomic<bool> blockerCopied { false };
    std::optional<ProducerThread> blocker;
    if (situation == "blocked") {
        blocker.emplace([&, raw = texture.get()] {
            StreamingTexture::PictureLock lock = raw->acquirePicture(size.width(), size.height());
            if (!lock)
                return;
            blockerHolds = true;
            waitFor([&] { return destroying.load(); });
            // Slow copy, so that the destructor is surely waiting meanwhile.
            std::this_thread::sleep_for(100ms);
            std::memset(lock.data(), 0x11, size_t(size.width()) * size_t(size.height()) * 4);
            blockerCopied = true;
        });
        QVERIFY(waitFor([&] { return blockerHolds.load(); }));
    }

    std::atomic<bool> returned { false };
    std::atomic<bool> holding { false };
    std::atomic<bool> copied { false };
    bool taken = false;
    ProducerThread producer([&, raw = texture.get()] {
        StreamingTexture::PictureLock lock = raw->acquirePicture(size.width(), size.height());
        returned = true;
        taken = bool(lock);
        if (lock) {
            holding = true;
            // Slow copy: the destructor must not unmap the buffer under it.
            std::this_thread::sleep_for(100ms);
            std::memset(lock.data(), 0x5a, size_t(size.width()) * size_t(size.height()) * 4);
            copied = true;
        }
    });
    QVERIFY(waitFor([&] { return texture->activeProducers() == (blocker ? 2 : 1); }));
    if (situation == "copying")
        QVERIFY(waitFor([&] { return holding.load(); }));
    else
        std::this_thread::sleep_for(20ms);

    // The destructor returns only once every producer has let go: it left
    // acquire() and, when it had a buffer, finished writing into it.
    destroying = true;
    texture.reset();
    QVERIFY(returned.load());
    QCOMPARE(copied.load(), expectTaken);
    producer.join();
    QCOMPARE(taken, expectTaken);
    if (blocker) {
        QVERIFY(blockerCopied.load());
        blocker->join();
    }
}

TESSERINE_TEST_MAIN(TestStreamingTexture)
#include "tst_streamingtexture.moc"
