// test-labels: gl slow
// Keys on the media of the selected layer in the headset view: slides of a
// slideshow, its in-view media browser, and play, pause and seeking of a
// video, alone and as a slide.
#include "control/filebrowser.h"
#include "tests/support/mediafixtures.h"
#include "tests/view/keytestkit.h"
#include "videoinput/stills/videoinputslideshow.h"
#include "videoinput/video/videoinputvideo.h"
#include "view/viewcommands.h"

#include <QDir>
#include <QTemporaryDir>
#include <atomic>

using namespace ViewTestKit;
using namespace KeyTestKit;

Q_DECLARE_METATYPE(QList<int>)

namespace {

const QColor kAmber(240, 170, 20);

// A key with its modifiers in one number, as QKeySequence keeps them.
int keyOf(int combined)
{
    return combined & ~int(Qt::KeyboardModifierMask);
}
Qt::KeyboardModifiers modifiersOf(int combined)
{
    return Qt::KeyboardModifiers(combined & int(Qt::KeyboardModifierMask));
}

// The slide's video, while the slideshow shows one.
QSharedPointer<VideoInputVideo> slideVideo(VideoInputSlideshow &show)
{
    return show.currentInput().objectCast<VideoInputVideo>();
}

} // namespace

class TestViewMediaKeys : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    QString file(const QString &name) const { return m_dir.filePath(name); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        const QDir dir(m_dir.path());
        for (const char *folder : { "browse/album", "browse/zoo", "clips" })
            QVERIFY(dir.mkpath(folder));
        QVERIFY(solid(64, 48, kRed).save(file("browse/album/a.png")));
        QVERIFY(solid(64, 48, kGreen).save(file("browse/album/b.png")));
        QVERIFY(solid(64, 48, kBlue).save(file("browse/zoo/c.png")));
        QVERIFY(solid(64, 48, kAmber).save(file("clips/b.png")));
        // One picture a second, each a key frame: a seek lands on the very
        // second it asked for. At 25 a second, playing shows at once.
        const auto video = [](int seconds, int rate, const QString &path) {
            return TestSupport::ffmpeg(QStringList { "-y", "-v", "error", "-f", "lavfi", "-i",
                                           QString("color=c=gray:s=64x48:r=%1:d=%2").arg(rate).arg(seconds) }
                + TestSupport::h264Args() + QStringList { "-g", rate == 1 ? "1" : "25", path });
        };
        QVERIFY(video(400, 1, file("long.mp4")));
        QVERIFY(video(20, 1, file("clips/a.mp4")));
        QVERIFY(video(10, 25, file("fast.mp4")));
    }

    // Left and Right step through the slides, wrapping at both ends.
    void slides_data()
    {
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<int>("slide");
        QTest::addColumn<QColor>("colour");

        using I = QList<int>;
        QTest::newRow("Right: next slide") << I { Qt::Key_Right } << 1 << kGreen;
        QTest::newRow("Right twice wraps to the first") << I { Qt::Key_Right, Qt::Key_Right } << 0 << kRed;
        QTest::newRow("Left wraps to the last") << I { Qt::Key_Left } << 1 << kGreen;
        QTest::newRow("Control+Right too") << I { Qt::Key_Right | Qt::ControlModifier } << 1 << kGreen;
    }
    void slides()
    {
        QFETCH(QList<int>, keys);
        QFETCH(int, slide);
        QFETCH(QColor, colour);

        auto *show = new VideoInputSlideshow(file("browse/album"));
        std::unique_ptr<MyGLWidget> view = viewOf(show);
        QVERIFY(showsColour(*view, kRed));
        for (int key : keys)
            QTest::keyClick(view.get(), Qt::Key(keyOf(key)), modifiersOf(key));
        QCOMPARE(show->currentIndex(), slide);
        QVERIFY2(showsColour(*view, colour), qPrintable(describe(colourAhead(*view))));
    }

    // Tab opens the media browser on the slides' folder; while it is shown,
    // Left and Right choose the column, Up and Down move the cursor while
    // held, Return opens the entry under the cursor; Tab closes it.
    void mediaBrowser_data()
    {
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QString>("slide");
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<bool>("shown");

        QTest::newRow("Return opens the entry under the cursor")
            << QStringList { "Tab", "Down", "Return" } << "b.png" << kGreen << true;
        QTest::newRow("Up brings the cursor back")
            << QStringList { "Tab", "Down", "Up", "Return" } << "a.png" << kRed << true;
        QTest::newRow("Left: the folder above, Return opens a folder")
            << QStringList { "Tab", "Left", "Down", "Return" } << "c.png" << kBlue << true;
        QTest::newRow("Right stops at the last column")
            << QStringList { "Tab", "Right", "Down", "Return" } << "b.png" << kGreen << true;
        QTest::newRow("Right moves in the browser, not the slides")
            << QStringList { "Tab", "Right" } << "a.png" << kRed << true;
        QTest::newRow("Tab closes it: Right is the next slide again")
            << QStringList { "Tab", "Tab", "Right" } << "b.png" << kGreen << false;
    }
    void mediaBrowser()
    {
        QFETCH(QStringList, keys);
        QFETCH(QString, slide);
        QFETCH(QColor, colour);
        QFETCH(bool, shown);

        auto *show = new VideoInputSlideshow(file("browse/album"));
        std::unique_ptr<MyGLWidget> view = viewOf(show);
        QVERIFY(showsColour(*view, kRed));
        // A stereo slide: Up and Down are its y repair keys when the browser
        // does not take them.
        Description *set = show->description();
        set->setStereo(1);
        view->rebuildDrawEntries();
        const float yRepair = set->param("stereoyrepair");
        for (const QString &name : keys) {
            const int key = QKeySequence(name)[0];
            if (name == "Up" || name == "Down") {
                holdKey(*view, key, Qt::NoModifier, 5);
                // The keys were the browser's: the set's y repair stayed.
                QCOMPARE(set->param("stereoyrepair"), yRepair);
            } else {
                QTest::keyClick(view.get(), Qt::Key(key));
            }
        }
        QCOMPARE(show->slideFile(show->currentIndex()).fileName(), slide);
        QCOMPARE(view->commands().browser().isShown(), shown);
        // While shown, the browser's panel (black, alpha 192) hangs in front
        // of the slide and lets a quarter of its light through.
        const auto behindPanel
            = [](QColor c) { return QColor(c.red() * 63 / 255, c.green() * 63 / 255, c.blue() * 63 / 255); };
        QVERIFY2(showsColour(*view, shown ? behindPanel(colour) : colour),
            qPrintable(describe(colourAhead(*view))));
        // Return was the browser's too, not "high res".
        QVERIFY(!view->highRes());
    }

    // Left and Right seek a video: 10 s, 1 s with Alt, 60 s with Shift,
    // 300 s with Shift and Alt; never before the start.
    void seek_data()
    {
        QTest::addColumn<double>("from");
        QTest::addColumn<int>("key");
        QTest::addColumn<double>("to");

        const int shift = Qt::ShiftModifier, alt = Qt::AltModifier, control = Qt::ControlModifier;
        QTest::newRow("Right: 10 s on") << 100.0 << int(Qt::Key_Right) << 110.0;
        QTest::newRow("Left: 10 s back") << 100.0 << int(Qt::Key_Left) << 90.0;
        QTest::newRow("Alt+Right: 1 s on") << 100.0 << (Qt::Key_Right | alt) << 101.0;
        QTest::newRow("Alt+Left: 1 s back") << 100.0 << (Qt::Key_Left | alt) << 99.0;
        QTest::newRow("Shift+Right: a minute on") << 100.0 << (Qt::Key_Right | shift) << 160.0;
        QTest::newRow("Shift+Alt+Right: five minutes on") << 0.0 << (Qt::Key_Right | shift | alt) << 300.0;
        QTest::newRow("Shift+Alt+Left: not before the start") << 100.0 << (Qt::Key_Left | shift | alt) << 0.0;
        QTest::newRow("Control+Right on a video layer still seeks")
            << 100.0 << (Qt::Key_Right | control) << 110.0;
    }
    void seek()
    {
        QFETCH(double, from);
        QFETCH(int, key);
        QFETCH(double, to);

        auto *video = new VideoInputVideo(file("long.mp4"), 0, 0);
        video->setAutostart(false);
        std::unique_ptr<MyGLWidget> view = viewOf(video);
        QVERIFY(renderUntil(*view, [&] { return video->duration() > 399; }));
        const auto at = [&](double second) {
            return renderUntil(*view, [&] { return std::abs(video->position() - second) < 0.01; });
        };
        if (from > 0) {
            video->requestSeek(from);
            QVERIFY(at(from));
        }
        QTest::keyClick(view.get(), Qt::Key(keyOf(key)), modifiersOf(key));
        QVERIFY2(at(to), qPrintable(QString::number(video->position())));
        QVERIFY(!video->isPlaying());
    }

    // Space plays and pauses a video; on a gimbal layer it is also
    // "toggle pitch-sync": both happen.
    void playback_data()
    {
        QTest::addColumn<int>("camMode");
        QTest::addColumn<int>("presses");
        QTest::addColumn<bool>("playing");
        QTest::addColumn<bool>("pitchSync");

        QTest::newRow("Space plays") << 0 << 1 << true << true;
        QTest::newRow("Space twice pauses") << 0 << 2 << false << true;
        QTest::newRow("Space on a gimbal plays and stops pitch sync") << 3 << 1 << true << false;
        QTest::newRow("twice on a gimbal: paused, pitch sync again") << 3 << 2 << false << true;
    }
    void playback()
    {
        QFETCH(int, camMode);
        QFETCH(int, presses);
        QFETCH(bool, playing);
        QFETCH(bool, pitchSync);

        auto *video = new VideoInputVideo(file("fast.mp4"), 0, 0);
        video->setAutostart(false);
        std::unique_ptr<MyGLWidget> view = viewOf(video, camMode);
        QVERIFY(renderUntil(*view, [&] { return video->duration() > 9; }));
        for (int i = 0; i < presses; ++i)
            QTest::keyClick(view.get(), Qt::Key_Space);
        QCOMPARE(video->isPlaying(), playing);
        QCOMPARE(view->viewOrientation().pitchSync(), pitchSync);
        if (playing) {
            QVERIFY(renderUntil(*view, [&] { return video->position() >= 2.0; }));
        } else {
            // Paused: for 600 ms the video stays where it stopped (playing, it
            // would move on by 15 pictures).
            const double pausedAt = video->position();
            QVERIFY(!renderUntil(
                *view, [&] { return video->position() > pausedAt + 0.1; }, 600));
        }
    }

    // A video shown as a slide: its keys are the video's, with Control
    // they change the slide, and seeking past either end moves on.
    void videoSlide_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("slide");
        QTest::addColumn<double>("atLeast"); // the video's position, on slide 0
        QTest::addColumn<bool>("playing");

        const int shift = Qt::ShiftModifier, alt = Qt::AltModifier, control = Qt::ControlModifier;
        QTest::newRow("Right seeks in the video") << int(Qt::Key_Right) << 0 << 10.0 << true;
        QTest::newRow("Space pauses it") << int(Qt::Key_Space) << 0 << 0.0 << false;
        QTest::newRow("Control+Right: next slide") << (Qt::Key_Right | control) << 1 << 0.0 << false;
        QTest::newRow("Control+Left: previous slide") << (Qt::Key_Left | control) << 1 << 0.0 << false;
        QTest::newRow("Shift+Alt+Right past the end: next slide")
            << (Qt::Key_Right | shift | alt) << 1 << 0.0 << false;
        QTest::newRow("Left before the start: previous slide") << int(Qt::Key_Left) << 1 << 0.0 << false;
    }
    void videoSlide()
    {
        QFETCH(int, key);
        QFETCH(int, slide);
        QFETCH(double, atLeast);
        QFETCH(bool, playing);

        auto *show = new VideoInputSlideshow(file("clips"));
        std::unique_ptr<MyGLWidget> view = viewOf(show);
        QVERIFY(renderUntil(*view, [&] {
            const QSharedPointer<VideoInputVideo> video = slideVideo(*show);
            return video && video->duration() > 19 && video->isPlaying();
        }));
        QTest::keyClick(view.get(), Qt::Key(keyOf(key)), modifiersOf(key));
        QCOMPARE(show->currentIndex(), slide);
        if (slide == 1) {
            QCOMPARE(show->slideFile(1).fileName(), QStringLiteral("b.png"));
            QVERIFY2(showsColour(*view, kAmber), qPrintable(describe(colourAhead(*view))));
            return;
        }
        const QSharedPointer<VideoInputVideo> video = slideVideo(*show);
        QVERIFY(video);
        QCOMPARE(video->isPlaying(), playing);
        QVERIFY2(renderUntil(*view, [&] { return video->position() >= atLeast; }),
            qPrintable(QString::number(video->position())));
    }
};

TESSERINE_TEST_MAIN(TestViewMediaKeys)
#include "tst_viewmediakeys.moc"
