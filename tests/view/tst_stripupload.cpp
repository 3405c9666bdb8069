// test-labels: gl threads
#include "tests/support/offscreengl.h"
#include "tests/support/testsupport.h"
#include "tests/view/texturetestkit.h"
#include "view/framedemand.h"
#include "view/streamingtexture.h"

#include <QOpenGLFunctions_4_0_Core>
#include <atomic>
#include <memory>

using namespace TextureTestKit;
using namespace std::chrono_literals;

// A large picture goes up in strips, one per frame, while the frame keeps
// showing the picture before it; and a producer copying a picture never
// holds up a frame.
class TestStripUpload : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_offscreen.create());
        m_gl = m_offscreen.functions();
    }
    void init()
    {
        while (m_gl->glGetError() != GL_NO_ERROR) { }
    }
    void cleanup() { QCOMPARE(m_gl->glGetError(), GLenum(GL_NO_ERROR)); }

    void largePictureGoesUpInStrips_data()
    {
        QTest::addColumn<GLenum>("target");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("strips");

        // 256-byte rows, 4 to a 1 KiB strip; every picture is larger than
        // kStripsFrom strips.
        QTest::newRow("2D, rows fill the last strip") << GLenum(GL_TEXTURE_2D) << QSize(64, 40) << 10;
        QTest::newRow("rect, a short last strip") << GLenum(GL_TEXTURE_RECTANGLE) << QSize(64, 42) << 11;
        // A row longer than a strip still goes up one row per frame.
        QTest::newRow("rect, rows wider than a strip") << GLenum(GL_TEXTURE_RECTANGLE) << QSize(300, 7) << 7;
    }

    void largePictureGoesUpInStrips()
    {
        QFETCH(GLenum, target);
        QFETCH(QSize, size);
        QFETCH(int, strips);

        auto texture = std::make_unique<StreamingTexture>(m_gl, target, GL_BGRA, true);
        texture->setUploadStripBytes(1024);

        // The first picture: nothing to draw until its last strip is in.
        const QByteArray first = makePicture(size, 1);
        QVERIFY(deliverWithFrames(*texture, size, first));
        bool gotNewFrame = false;
        GLuint name = 0;
        for (int i = 0; i <= strips && !texture->allocatedSize().isValid(); ++i) {
            name = frame(*texture, gotNewFrame);
            if (!gotNewFrame)
                QCOMPARE(name, 0u);
        }
        QCOMPARE(texture->allocatedSize(), size);
        QCOMPARE(frame(*texture), texture->textureName());
        QVERIFY(!texture->uploading());
        QCOMPARE(firstDifference(readBack(m_gl, *texture), asRgba(first, GL_BGRA)), -1);

        // The next picture of the same size needs no new buffer: it takes
        // exactly one frame per strip, and until the last one the frame
        // shows the first picture, whole.
        const QByteArray second = makePicture(size, 2);
        QVERIFY(produce(*texture, size, second));
        for (int i = 1; i < strips; ++i) {
            name = frame(*texture, gotNewFrame);
            QVERIFY2(!gotNewFrame, qPrintable(QString::number(i)));
            QVERIFY(texture->uploading());
            QCOMPARE(name, texture->textureName());
            QCOMPARE(firstDifference(readBack(m_gl, *texture), asRgba(first, GL_BGRA)), -1);
        }
        name = frame(*texture, gotNewFrame);
        QVERIFY(gotNewFrame);
        QVERIFY(!texture->uploading());
        QCOMPARE(name, texture->textureName());
        QCOMPARE(firstDifference(readBack(m_gl, *texture), asRgba(second, GL_BGRA)), -1);
        const StreamingTexture::Counts counts = texture->counts();
        QCOMPARE(counts.shown, quint64(2));
        QCOMPARE(counts.dropped, quint64(0));

        // A producer that comes during an upload gets the buffer once the
        // upload is done.
        QVERIFY(produce(*texture, size, makePicture(size, 3)));
        QVERIFY(frame(*texture) != 0u);
        const QByteArray fourth = makePicture(size, 4);
        QVERIFY(deliverWithFrames(*texture, size, fourth));
        for (int i = 0;
             i <= strips && firstDifference(readBack(m_gl, *texture), asRgba(fourth, GL_BGRA)) != -1; ++i)
            frame(*texture);
        QCOMPARE(firstDifference(readBack(m_gl, *texture), asRgba(fourth, GL_BGRA)), -1);
    }

    // Refreshes that draw nothing carry on with the strips: the frame that
    // takes the picture uploads the first and asks for such refreshes, they
    // upload all but the last (a zero budget: one each), and the next drawn
    // frame uploads the last and shows the picture.
    void refreshesBetweenFramesUploadAhead_data()
    {
        QTest::addColumn<qint64>("budgetNs");
        QTest::addColumn<int>("refreshes");
        // 64 x 42 in 1 KiB strips: 11 strips, the first and the last in
        // drawn frames.
        QTest::newRow("one strip per refresh") << qint64(0) << 9;
        QTest::newRow("all in one refresh") << qint64(10'000'000'000) << 1;
    }
    void refreshesBetweenFramesUploadAhead()
    {
        QFETCH(qint64, budgetNs);
        QFETCH(int, refreshes);
        const QSize size(64, 42);
        auto texture = std::make_unique<StreamingTexture>(m_gl, GL_TEXTURE_RECTANGLE, GL_BGRA, true);
        texture->setUploadStripBytes(1024);
        const auto demand = std::make_shared<FrameDemand>();
        texture->setFrameDemand(demand);
        const QByteArray first = makePicture(size, 6);
        QVERIFY(deliverWithFrames(*texture, size, first));
        while (texture->uploading() || !texture->allocatedSize().isValid())
            frame(*texture);

        const QByteArray second = makePicture(size, 7);
        QVERIFY(produce(*texture, size, second));
        demand->take();
        bool gotNewFrame = false;
        frame(*texture, gotNewFrame);
        QVERIFY(!gotNewFrame);
        QVERIFY(texture->uploading());
        QVERIFY(demand->takeUpload());
        QVERIFY(!demand->take());
        int done = 0;
        while (!demand->take()) {
            QVERIFY2(done < 11, "the refreshes never ask for the drawn frame");
            {
                StreamingTexture::FrameLock lock(texture.get());
                texture->uploadAhead(lock, budgetNs);
            }
            ++done;
            QVERIFY(texture->uploading());
            // Still the first picture on screen.
            QCOMPARE(firstDifference(readBack(m_gl, *texture), asRgba(first, GL_BGRA)), -1);
            QCOMPARE(demand->takeUpload(), done < refreshes);
        }
        QCOMPARE(done, refreshes);
        frame(*texture, gotNewFrame);
        QVERIFY(gotNewFrame);
        QVERIFY(!texture->uploading());
        QCOMPARE(firstDifference(readBack(m_gl, *texture), asRgba(second, GL_BGRA)), -1);
    }

    void smallPicturesGoUpWhole()
    {
        auto texture = std::make_unique<StreamingTexture>(m_gl, GL_TEXTURE_RECTANGLE, GL_RGBA, true);
        texture->setUploadStripBytes(1024);
        // Exactly kStripsFrom strips: still one upload.
        const QSize size(32, int(StreamingTexture::kStripsFrom * 1024 / (32 * 4)));
        const QByteArray picture = makePicture(size, 5);
        QVERIFY(deliverWithFrames(*texture, size, picture));
        frame(*texture);
        QVERIFY(!texture->uploading());
        QCOMPARE(firstDifference(readBack(m_gl, *texture), picture), -1);
    }

    // The frame does not wait while a producer copies: the buffer is the
    // producer's between acquire() and release(), the lock is not.
    void frameGoesOnWhileAProducerCopies()
    {
        auto texture = std::make_unique<StreamingTexture>(m_gl, GL_TEXTURE_2D, GL_BGRA, true);
        const QSize size(32, 32);
        const QByteArray before = makePicture(size, 6);
        QVERIFY(deliverWithFrames(*texture, size, before));
        frame(*texture);

        const QByteArray picture = makePicture(size, 7);
        std::atomic<bool> writing { false };
        std::atomic<bool> frameDone { false };
        std::atomic<bool> gaveUp { false };
        ProducerThread producer([&] {
            StreamingTexture::PictureLock lock = texture->acquirePicture(size.width(), size.height());
            if (!lock)
                return;
            writing = true;
            // A frame that waits for this copy would wait here for ever;
            // the producer gives up after a while so the test can say so.
            if (!waitFor([&] { return frameDone.load(); }))
                gaveUp = true;
            std::memcpy(lock.data(), picture.constData(), size_t(picture.size()));
        });
        QVERIFY(waitFor([&] { return writing.load(); }));
        bool gotNewFrame = true;
        QCOMPARE(frame(*texture, gotNewFrame), texture->textureName());
        frameDone = true;
        QVERIFY(!gotNewFrame);
        QCOMPARE(firstDifference(readBack(m_gl, *texture), asRgba(before, GL_BGRA)), -1);
        producer.join();
        QVERIFY(!gaveUp.load());

        QCOMPARE(frame(*texture, gotNewFrame), texture->textureName());
        QVERIFY(gotNewFrame);
        QCOMPARE(firstDifference(readBack(m_gl, *texture), asRgba(picture, GL_BGRA)), -1);
    }

private:
    // Plays the view's frame loop while a producer thread delivers one
    // picture (a new size needs a frame to re-allocate the buffer). The
    // picture may or may not have gone up by the time it returns.
    bool deliverWithFrames(StreamingTexture &texture, QSize size, const QByteArray &picture)
    {
        return produce(texture, size, picture, [&] { frame(texture); });
    }

    OffscreenGL m_offscreen;
    QOpenGLFunctions_4_0_Core *m_gl = nullptr;
};

TESSERINE_TEST_MAIN(TestStripUpload)
#include "tst_stripupload.moc"
