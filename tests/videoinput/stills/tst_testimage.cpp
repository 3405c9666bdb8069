// test-labels: gl threads
#include "base/appsettings.h"
#include "tests/support/testsupport.h"
#include "tests/videoinput/stills/stillimagekit.h"
#include "videoinput/stills/videoinputtestimage.h"
#include "videoinput/videoinputdummy.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <atomic>
#include <memory>

using namespace StillImageKit;

// Each test writes its picture into the temporary folder, starts a still-picture input and
// inspects what a FrameReceiver recorded.
class TestTestImage : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_dir;

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // The picture arrives once, with its size reported to the set first.
    void pictureArrives_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QSize>("size");
        // Each colour is sampled at the centre of its equal-width part, at mid height.
        QTest::addColumn<QVector<QColor>>("colours"); // left to right, equal widths
        QTest::addColumn<int>("tolerance");
        const QImage two = TestSupport::twoColourImage(W, H, kA, kB);
        // PNG is lossless, so its colours must match exactly; the JPEG rows allow a tolerance of
        // 24.
        QTest::newRow("png") << "a.png" << encodeImage(two, "PNG") << QSize(W, H)
                             << QVector<QColor> { kA, kB } << 0;
        QTest::newRow("jpeg") << "b.jpg" << encodeImage(two, "JPG") << QSize(W, H)
                              << QVector<QColor> { kA, kB } << 24;
        // A JPS decodes as a plain picture at its written size.
        QTest::newRow("jps") << "c.jps" << encodeImage(two, "JPG") << QSize(W, H)
                             << QVector<QColor> { kA, kB } << 24;
        // The MPO's two pictures are joined side by side, doubling the width and giving four
        // colour parts.
        QTest::newRow("mpo") << "d.mpo" << stereoPair() << QSize(2 * W, H)
                             << QVector<QColor> { kA, kB, kC, kD } << 24;
    }
    void pictureArrives()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QSize, size);
        QFETCH(QVector<QColor>, colours);
        QFETCH(int, tolerance);

        FrameReceiver rx;
        // The second argument is the continuous flag; false sends a taken picture only once.
        VideoInputTestImage input(writeFile(m_dir, name, content), false);
        rx.attach(&input);
        input.start();
        QTRY_VERIFY_WITH_TIMEOUT(rx.frameCount() >= 1, 5000);
        const ReceivedFrame f = rx.frame(0);
        QCOMPARE(QSize(f.w, f.h), size);
        QVERIFY(f.onWorker);
        // The frame's size is also reported to the input's set, with the aspect as width over
        // height.
        QCOMPARE(f.setWidth, size.width());
        QCOMPARE(f.setHeight, size.height());
        QCOMPARE(f.setAspect, float(size.width()) / size.height());
        // Integer part width, e.g. four colours across twice the width give parts of W/2 each.
        const int part = size.width() / colours.size();
        for (int i = 0; i < colours.size(); ++i) {
            const QColor c(f.copy.pixel(i * part + part / 2, size.height() / 2));
            QVERIFY2(TestSupport::colourNear(c, colours[i], tolerance),
                qPrintable(QString("part %1 is %2").arg(i).arg(c.name())));
        }
        QCOMPARE(rx.messageCount(), 0);
    }

    // A picture larger than the graphics driver's largest texture arrives
    // scaled down to it, aspect kept; offered again until taken, it is named
    // on standard error once.
    void tooLargeForTheTexture_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        const QImage wide = TestSupport::twoColourImage(17000, 600, kA, kB);
        QTest::newRow("png") << "wide.png" << encodeImage(wide, "PNG");
        QTest::newRow("jpeg") << "wide.jpg" << encodeImage(wide, "JPG");
    }
    void tooLargeForTheTexture()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        // Collects standard-error lines containing this text so the test can count them.
        const LogCatcher log("larger than the graphics driver takes");
        FrameReceiver rx;
        VideoInputTestImage input(writeFile(m_dir, name, content), false);
        rx.attach(&input);
        // Refusing every offer makes the input offer the picture again, letting the test see at
        // least three offers.
        rx.accept = false;
        input.start();
        QTRY_VERIFY_WITH_TIMEOUT(rx.frameCount() >= 3, 10000);
        const ReceivedFrame f = rx.frame(-1);
        // The driver's texture limit differs between machines, so only a range is checked.
        QVERIFY2(f.w <= 16384 && f.w >= 14000, qPrintable(QString("width %1").arg(f.w)));
        // The height is scaled by the same factor, e.g. a width of 16384 gives round(600 × 16384 /
        // 17000) = 578.
        QCOMPARE(f.h, qRound(600.0 * f.w / 17000));
        QCOMPARE(QSize(f.setWidth, f.setHeight), QSize(f.w, f.h));
        QVERIFY(TestSupport::colourNear(QColor(f.copy.pixel(f.w / 4, f.h / 2)), kA, 24));
        QVERIFY(TestSupport::colourNear(QColor(f.copy.pixel(3 * f.w / 4, f.h / 2)), kB, 24));
        // Despite at least three offers, the oversize picture is reported only once.
        QCOMPARE(log.lines().size(), 1);
        QVERIFY2(log.lines()[0].startsWith(name + " is 17000 × 600 pixels"), qPrintable(log.lines()[0]));
    }

    // A picture the view could not take is offered again; once taken it is
    // not sent again.
    void offeredUntilTaken()
    {
        FrameReceiver rx;
        VideoInputTestImage input(
            writeFile(m_dir, "offer.png", encodeImage(TestSupport::twoColourImage(W, H, kA, kB), "PNG")),
            false);
        rx.attach(&input);
        rx.accept = false;
        input.start();
        // Offers repeat about every 100 ms, so four arrive well within two seconds.
        QTRY_VERIFY_WITH_TIMEOUT(rx.frameCount() >= 4, 2000); // ~every 100 ms
        rx.accept = true;
        QTRY_VERIFY_WITH_TIMEOUT(rx.frame(-1).accepted, 2000);
        const int taken = rx.frameCount();
        // Once taken, no further offer may arrive for 600 ms.
        QVERIFY(FrameReceiver::holdsFor(600, [&] { return rx.frameCount() == taken; }));
        const std::vector<ReceivedFrame> frames = rx.frames();
        QVERIFY(frames.back().accepted);
        int acceptedCount = 0;
        for (const ReceivedFrame &f : frames) {
            acceptedCount += f.accepted ? 1 : 0;
            // Every offer carries the same pixels as the first, showing the file was not decoded
            // again.
            QCOMPARE(f.pixels, frames.front().pixels); // decoded once
        }
        QCOMPARE(acceptedCount, 1);
    }

    // Without a receiver the success flag stays false: offered again and again.
    void offeredAgainWhenNobodyAnswers()
    {
        VideoInputTestImage input(
            writeFile(m_dir, "nobody.png", encodeImage(TestSupport::twoColourImage(W, H, kA, kB), "PNG")),
            false);
        std::atomic<int> count { 0 };
        std::atomic<bool> noFlag { false };
        // A direct connection runs the lambda on the emitting thread, hence the atomics read from
        // the test thread.
        connect(
            &input, &VideoInput::videoInputFrameAvailable, &input,
            [&](VideoInput *, int, int, const quint32 *, const QVariant *, bool *success) {
                // Each emission must pass a success flag; with no receiver setting it, the flag
                // stays false and the picture is offered again.
                if (!success)
                    noFlag = true;
                ++count;
            },
            Qt::DirectConnection);
        input.start();
        QTRY_VERIFY_WITH_TIMEOUT(count.load() >= 3, 2000);
        QVERIFY(!noFlag.load());
    }

    void continuousResendsTakenPicture()
    {
        FrameReceiver rx;
        VideoInputTestImage input(
            writeFile(m_dir, "cont.png", encodeImage(TestSupport::twoColourImage(W, H, kA, kB), "PNG")),
            true);
        // With the flag set the picture is sent again even after it was taken, about every 100 ms.
        QVERIFY(input.isContinuous());
        rx.attach(&input);
        input.start();
        QTRY_VERIFY_WITH_TIMEOUT(rx.frameCount() >= 4, 2000);
        for (const ReceivedFrame &f : rx.frames()) {
            QVERIFY(f.accepted);
            QCOMPARE(QSize(f.w, f.h), QSize(W, H));
        }
    }

    void reloadResendsOnce()
    {
        FrameReceiver rx;
        VideoInputTestImage input(
            writeFile(m_dir, "reload.png", encodeImage(TestSupport::twoColourImage(W, H, kA, kB), "PNG")),
            false);
        rx.attach(&input);
        input.start();
        QTRY_COMPARE_WITH_TIMEOUT(rx.frameCount(), 1, 2000);
        // After the first frame nothing else may come; only the reload below may send again.
        QVERIFY(FrameReceiver::holdsFor(300, [&] { return rx.frameCount() == 1; }));
        input.reloadPicture();
        QTRY_COMPARE_WITH_TIMEOUT(rx.frameCount(), 2, 2000);
        QVERIFY(FrameReceiver::holdsFor(300, [&] { return rx.frameCount() == 2; }));
        // A reload sends the already decoded pixels, not a new decoding.
        QCOMPARE(rx.frame(1).pixels, rx.frame(0).pixels);
    }

    // Interleaved layouts: the same memory reported as 2w x h/2, and back.
    void interleavedLayout_data()
    {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<int>("layout");
        QTest::addColumn<QSize>("reported");
        QTest::newRow("IntA") << QSize(W, H) << 10 << QSize(2 * W, H / 2);
        QTest::newRow("IntB") << QSize(W, H) << 11 << QSize(2 * W, H / 2);
        QTest::newRow("odd height") << QSize(W, H + 1) << 10 << QSize(2 * W, H / 2);
        QTest::newRow("single row stays") << QSize(W, 1) << 10 << QSize(W, 1);
    }
    void interleavedLayout()
    {
        QFETCH(QSize, picture);
        QFETCH(int, layout);
        QFETCH(QSize, reported);
        // Rows alternate between two colours: a double-width row then holds
        // one row of each.
        QImage img(picture, QImage::Format_ARGB32);
        // Even rows are kA and odd rows kB, so a folded row holds one row of each colour.
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                img.setPixel(x, y, (y % 2 ? kB : kA).rgba());
        FrameReceiver rx;
        VideoInputTestImage input(
            writeFile(m_dir, QString("rows%1x%2.png").arg(picture.width()).arg(picture.height()),
                encodeImage(img, "PNG")),
            false);
        rx.attach(&input);
        input.start();
        QTRY_COMPARE_WITH_TIMEOUT(rx.frameCount(), 1, 2000);
        QCOMPARE(QSize(rx.frame(0).w, rx.frame(0).h), picture);

        // Changing the layout on the input's own set makes the input send the picture again.
        input.description()->setStereo(layout); // asks the input to reload
        QTRY_COMPARE_WITH_TIMEOUT(rx.frameCount(), 2, 2000);
        const ReceivedFrame f = rx.frame(1);
        QCOMPARE(QSize(f.w, f.h), reported);
        QCOMPARE(QSize(f.setWidth, f.setHeight), reported);
        QCOMPARE(f.pixels, rx.frame(0).pixels);
        // Only a folded picture is checked: pixel (1, 0) comes from row 0, and pixel (W+1, 0) from
        // row 1.
        if (reported.width() == 2 * picture.width()) {
            QCOMPARE(QColor(f.copy.pixel(1, 0)), kA);
            QCOMPARE(QColor(f.copy.pixel(picture.width() + 1, 0)), kB);
        }

        // Going back to layout 0 restores the picture's own size for both the frame and the set.
        input.description()->setStereo(0);
        QTRY_COMPARE_WITH_TIMEOUT(rx.frameCount(), 3, 2000);
        QCOMPARE(QSize(rx.frame(2).w, rx.frame(2).h), picture);
        QCOMPARE(QSize(rx.frame(2).setWidth, rx.frame(2).setHeight), picture);
    }

    // Inside a slideshow the layout lives in the slide's set, the parent of
    // the input's own set; the picture must follow that set's layout.
    void interleavedLayoutOfParentSet()
    {
        QImage img(QSize(W, H), QImage::Format_ARGB32);
        img.fill(kA);
        FrameReceiver rx;
        VideoInputTestImage input(writeFile(m_dir, "parentrows.png", encodeImage(img, "PNG")), false);
        // The slide's set is made with the input as its parent and an empty group.
        Description slideSet(&input, QString());
        input.description()->setParentDescription(&slideSet);
        rx.attach(&input);
        input.start();
        QTRY_COMPARE_WITH_TIMEOUT(rx.frameCount(), 1, 2000);
        // The picture's size is reported to the parent set, not only to the input's own.
        QCOMPARE(slideSet.width(), W);

        slideSet.setStereo(10); // the slide's owner asks the input to reload
        QTRY_COMPARE_WITH_TIMEOUT(rx.frameCount(), 2, 2000);
        QCOMPARE(QSize(rx.frame(1).w, rx.frame(1).h), QSize(2 * W, H / 2));
        QCOMPARE(QSize(slideSet.width(), slideSet.height()), QSize(2 * W, H / 2));
        // Stops the worker while slideSet, declared after input and so destroyed before it, still
        // exists.
        input.stop();
    }

    void defaultLayout_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("byName");
        QTest::addColumn<int>("expected");
        // The extension decides the default layout whatever its case, and only the last suffix
        // counts, so x.jps.png gets 0.
        QTest::newRow("jps") << "x.jps" << QVariant() << 2 << 2;
        QTest::newRow("JPS") << "x.JPS" << QVariant() << 2 << 2;
        QTest::newRow("mpo") << "x.mpo" << QVariant() << 1 << 1;
        QTest::newRow("Mpo") << "x.Mpo" << QVariant() << 1 << 1;
        QTest::newRow("jpg") << "x.jpg" << QVariant() << 0 << 0;
        QTest::newRow("jps.png") << "x.jps.png" << QVariant() << 0 << 0;
        QTest::newRow("stored wins over jps") << "y.jps" << QVariant(5) << 2 << 5;
        QTest::newRow("stored wins over mpo") << "y.mpo" << QVariant(0) << 1 << 0;
        QTest::newRow("stored on a plain picture") << "y.png" << QVariant(1) << 0 << 1;
    }
    void defaultLayout()
    {
        QFETCH(QString, name);
        QFETCH(QVariant, stored);
        QFETCH(int, byName);
        QFETCH(int, expected);
        // Gives each row its own settings group, e.g. "layerstored wins over jps/desc" becomes
        // "layerstored_wins_over_jps/desc".
        const QString group = QString("layer%1/desc").arg(QTest::currentDataTag()).replace(' ', '_');
        // Clears values left by earlier runs so only the row's stored value can apply.
        appSettings().remove(group);
        if (stored.isValid())
            appSettings().setValue(group + "/stereo", stored);

        // The file need not exist: the default layout comes from the name alone.
        VideoInputTestImage input(m_dir.filePath(name), false);
        Description defaults;
        input.defaultDescription(defaults);
        QCOMPARE(defaults.stereo(), byName);

        input.setDescriptionGroup(group);
        // A stored stereo value overrides the name-based default once the set loads from its
        // group.
        input.description()->loadFromSettings();
        QCOMPARE(input.description()->stereo(), expected);
    }

    // A local file that does not decode: the red "invalid image" message,
    // repeated, and never a picture.
    void invalidFile_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("text named .jpg") << writeFile(m_dir, "bad.jpg", "this is not a picture");
        QTest::newRow("empty .mpo") << writeFile(m_dir, "empty.mpo", QByteArray());
        QTest::newRow("broken .mpo") << writeFile(
            m_dir, "broken.mpo", QByteArray("\xFF\xD8\xFF\xE0\x00\x01", 6));
        // A missing file is handled like one that does not decode.
        QTest::newRow("missing file") << m_dir.filePath("missing.png");
    }
    void invalidFile()
    {
        QFETCH(QString, path);
        FrameReceiver rx;
        VideoInputTestImage input(path, false);
        // The layer index also feeds the reference message, which is rendered for layer 2 below.
        input.layerIndex = 2;
        rx.attach(&input);
        input.start();
        // Messages repeat about once a second, so two arrive within 3.5 s.
        QTRY_VERIFY_WITH_TIMEOUT(rx.messageCount() >= 2, 3500); // about once a second
        const ReceivedMessage m = rx.message(0);
        // The message is a 640 x 160 picture drawn in red, with no green pixel at all.
        QCOMPARE(m.copy.size(), QSize(640, 160));
        QVERIFY2(m.red > 100, qPrintable(QString("%1 red pixels").arg(m.red)));
        QCOMPARE(m.green, 0);
        QCOMPARE(m.copy, referenceMessage("invalid image", true, 2));
        QCOMPARE(rx.frameCount(), 0);
    }

    void localPathIsNotRemote()
    {
        // The file is never created; only the path is turned into a local file URL.
        const QString path = m_dir.filePath("local.png");
        VideoInputTestImage input(path, false);
        QVERIFY(!input.isRemote());
        QVERIFY(input.hasMedia());
        QCOMPARE(input.mediaUrl(), QUrl::fromLocalFile(path));
    }

    // stop() ends the loop within a cycle even in the 1 s retry pause, and
    // the destructor returns only after the worker has left the view's slot.
    void stopAndDestroy()
    {
        {
            FrameReceiver rx;
            auto input
                = std::make_unique<VideoInputTestImage>(writeFile(m_dir, "stop.txt.jpg", "nope"), false);
            rx.attach(input.get());
            input->start();
            QTRY_VERIFY_WITH_TIMEOUT(rx.messageCount() >= 1, 3000);
            QElapsedTimer timer;
            timer.start();
            input.reset(); // the worker has just begun its one-second pause
            // Destroying the input must end that pause early, well under the second.
            QVERIFY2(timer.elapsed() < 700, qPrintable(QString("%1 ms").arg(timer.elapsed())));
        }
        {
            FrameReceiver rx;
            auto input = std::make_unique<VideoInputTestImage>(
                writeFile(m_dir, "stop.png", encodeImage(TestSupport::twoColourImage(W, H, kA, kB), "PNG")),
                true);
            rx.attach(input.get());
            input->start();
            QTRY_VERIFY_WITH_TIMEOUT(rx.frameCount() >= 2, 3000);
            // A continuous input would keep sending every 100 ms; stop() ends that.
            input->stop();
            // Without stop() a picture would follow every 100 ms; with it, at
            // most the one being handed over right then.
            const int atStop = rx.frameCount();
            QVERIFY(FrameReceiver::holdsFor(700, [&] { return rx.frameCount() <= atStop + 1; }));
            input.reset();
        }
        {
            FrameReceiver rx;
            auto input = std::make_unique<VideoInputTestImage>(
                writeFile(m_dir, "join.png", encodeImage(TestSupport::twoColourImage(W, H, kA, kB), "PNG")),
                true);
            rx.attach(input.get());
            // Each frame holds the receiver's slot for 150 ms, so destruction can arrive while the
            // worker is still inside it.
            rx.slotDelayMs = 150; // the view copying slowly
            input->start();
            QTRY_VERIFY_WITH_TIMEOUT(rx.inSlot.load() == 1, 3000);
            input.reset();
            // Once reset returns, the worker must have left the slot, and no further frame may
            // follow.
            QCOMPARE(rx.inSlot.load(), 0);
            const int count = rx.frameCount();
            QVERIFY(FrameReceiver::holdsFor(300, [&] { return rx.frameCount() == count; }));
        }
    }

    // The dummy input runs and stops like any input but sends neither frames nor messages and has
    // no media.
    void dummyProducesNothing()
    {
        FrameReceiver rx;
        VideoInputDummy dummy;
        rx.attach(&dummy);
        dummy.start();
        QVERIFY(FrameReceiver::holdsFor(300, [&] { return rx.frameCount() == 0 && rx.messageCount() == 0; }));
        QVERIFY(!dummy.hasMedia());
        QVERIFY(dummy.isRunning());
        dummy.stop();
        QVERIFY(!dummy.isRunning());
    }
};

TESSERINE_TEST_MAIN(TestTestImage)
#include "tst_testimage.moc"
