// test-labels: gl
// A game controller steering the headset view: buttons acting as their
// keys (with Shift while the right stick is held in), pad up and down on a
// slideshow, the sticks and triggers moving the selected layer's
// parameters over frames, and nothing at all with the "gamepad" option off.
#include "tests/control/virtualcontroller.h"
#include "tests/support/mediafixtures.h"
#include "tests/view/keytestkit.h"
#include "videoinput/stills/videoinputslideshow.h"
#include "videoinput/video/videoinputvideo.h"
#include "view/gamepadcommands.h"

#include <QDir>
#include <QTemporaryDir>
#include <atomic>

using namespace ViewTestKit;
using namespace KeyTestKit;

Q_DECLARE_METATYPE(SDL_GameControllerButton)
Q_DECLARE_METATYPE(SDL_GameControllerAxis)
Q_DECLARE_METATYPE(QList<SDL_GameControllerButton>)

namespace {

// Frames over which a held stick must move a parameter visibly.
constexpr int kHeldFrames = 10;

std::unique_ptr<MyGLWidget> padView(VideoInput *input, bool gamepad = true)
{
    input->setDescriptionGroup(nextLayerGroup());
    LayerSpec spec;
    spec.input = QSharedPointer<VideoInput>(input);
    ViewConfig config = testViewConfig({ spec });
    config.gamepad = gamepad;
    return startedView(config);
}

// A picture layer's view, painted once, with a controller plugged in.
struct PadRig {
    VirtualController pad;
    PictureInput *input = new PictureInput(solid(64, 48, kGreen));
    std::unique_ptr<MyGLWidget> view;

    explicit PadRig(bool gamepad = true)
        : view(padView(input, gamepad))
    {
    }
    bool ready()
    {
        if (!pad.plug() || !showPictures(*view, { input }))
            return false;
        view->renderFrame();
        return true;
    }
    Description &set() { return *input->description(); }
};

// Presses and releases a button, a frame each.
bool click(VirtualController &pad, MyGLWidget &view, SDL_GameControllerButton button)
{
    if (!pad.setButton(button, true))
        return false;
    view.renderFrame();
    if (!pad.setButton(button, false))
        return false;
    view.renderFrame();
    return true;
}

bool isTrigger(SDL_GameControllerAxis axis)
{
    return axis == SDL_CONTROLLER_AXIS_TRIGGERLEFT || axis == SDL_CONTROLLER_AXIS_TRIGGERRIGHT;
}

} // namespace

class TestViewGamepad : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    QString file(const QString &name) const { return m_dir.filePath(name); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(QDir(m_dir.path()).mkpath("slides"));
        QVERIFY(solid(64, 48, kRed).save(file("slides/a.png")));
        QVERIFY(solid(64, 48, kGreen).save(file("slides/b.png")));
        QVERIFY(solid(64, 48, kBlue).save(file("slides/c.png")));
        QVERIFY(TestSupport::ffmpeg(
            QStringList { "-y", "-v", "error", "-f", "lavfi", "-i", "color=c=gray:s=64x48:r=25:d=20" }
            + TestSupport::h264Args() + QStringList { file("clip.mp4") }));
    }

    // A button acts as its key; with the right stick held in, as its key
    // with Shift; the left stick pressed with the right one held restores
    // the default parameters.
    void buttons_data()
    {
        QTest::addColumn<int>("type"); // mapping type before
        QTest::addColumn<QList<SDL_GameControllerButton>>("held");
        QTest::addColumn<SDL_GameControllerButton>("button");
        QTest::addColumn<QString>("what");
        QTest::addColumn<int>("expected");

        using L = QList<SDL_GameControllerButton>;
        const auto right = SDL_CONTROLLER_BUTTON_RIGHTSTICK;
        QTest::newRow("X shows the info screen") << 0 << L {} << SDL_CONTROLLER_BUTTON_X << "hud" << 1;
        QTest::newRow("B steps the mapping") << 0 << L {} << SDL_CONTROLLER_BUTTON_B << "type" << 1;
        QTest::newRow("B with the right stick in steps back")
            << 0 << L { right } << SDL_CONTROLLER_BUTTON_B << "type" << 4;
        QTest::newRow("Y steps the stereo layout") << 0 << L {} << SDL_CONTROLLER_BUTTON_Y << "stereo" << 1;
        QTest::newRow("Y with the right stick in steps back")
            << 0 << L { right } << SDL_CONTROLLER_BUTTON_Y << "stereo" << 8;
        QTest::newRow("A switches high resolution on")
            << 0 << L {} << SDL_CONTROLLER_BUTTON_A << "highres" << 1;
        QTest::newRow("left stick alone is no default params")
            << 2 << L {} << SDL_CONTROLLER_BUTTON_LEFTSTICK << "type" << 2;
        QTest::newRow("both sticks in: default params")
            << 2 << L { right } << SDL_CONTROLLER_BUTTON_LEFTSTICK << "type" << 0;
        QTest::newRow("the right stick alone does nothing")
            << 2 << L {} << SDL_CONTROLLER_BUTTON_RIGHTSTICK << "type" << 2;
    }
    void buttons()
    {
        QFETCH(int, type);
        QFETCH(QList<SDL_GameControllerButton>, held);
        QFETCH(SDL_GameControllerButton, button);
        QFETCH(QString, what);
        QFETCH(int, expected);

        PadRig rig;
        QVERIFY(rig.ready());
        rig.set().setType(type);
        QVERIFY(!rig.view->showHud());
        for (SDL_GameControllerButton b : held) {
            QVERIFY(rig.pad.setButton(b, true));
            rig.view->renderFrame();
        }
        const auto read = [&] {
            if (what == "hud")
                return int(rig.view->showHud());
            if (what == "type")
                return rig.set().type();
            if (what == "stereo")
                return rig.set().stereo();
            return int(rig.view->highRes());
        };
        QVERIFY(click(rig.pad, *rig.view, button));
        QCOMPARE(read(), expected);
        // Once: the frames after it repeat nothing.
        for (int i = 0; i < 3; ++i)
            rig.view->renderFrame();
        QCOMPARE(read(), expected);
    }

    // Start plays and pauses a video.
    void startPausesVideo()
    {
        VirtualController pad;
        QVERIFY(pad.plug());
        auto *video = new VideoInputVideo(file("clip.mp4"), 0, 0);
        std::unique_ptr<MyGLWidget> view = padView(video);
        QVERIFY(renderUntil(*view, [&] { return video->isPlaying() && video->position() > 0.2; }));
        QVERIFY(click(pad, *view, SDL_CONTROLLER_BUTTON_START));
        QVERIFY(!video->isPlaying());
        QVERIFY(click(pad, *view, SDL_CONTROLLER_BUTTON_START));
        QVERIFY(video->isPlaying());
    }

    // The pad steps through a slideshow: left and right as their keys, up
    // and down as previous and next slide.
    void slides_data()
    {
        QTest::addColumn<SDL_GameControllerButton>("button");
        QTest::addColumn<int>("slide");
        QTest::addColumn<QColor>("colour");

        QTest::newRow("pad right: next slide") << SDL_CONTROLLER_BUTTON_DPAD_RIGHT << 1 << kGreen;
        QTest::newRow("pad left: the last slide") << SDL_CONTROLLER_BUTTON_DPAD_LEFT << 2 << kBlue;
        QTest::newRow("pad down: next slide") << SDL_CONTROLLER_BUTTON_DPAD_DOWN << 1 << kGreen;
        QTest::newRow("pad up: the last slide") << SDL_CONTROLLER_BUTTON_DPAD_UP << 2 << kBlue;
    }
    void slides()
    {
        QFETCH(SDL_GameControllerButton, button);
        QFETCH(int, slide);
        QFETCH(QColor, colour);

        VirtualController pad;
        QVERIFY(pad.plug());
        auto *show = new VideoInputSlideshow(file("slides"));
        std::unique_ptr<MyGLWidget> view = padView(show);
        QVERIFY(showsColour(*view, kRed));
        QVERIFY(click(pad, *view, button));
        QCOMPARE(show->currentIndex(), slide);
        QVERIFY2(showsColour(*view, colour), qPrintable(describe(colourAhead(*view))));
    }

    // A stick or trigger moves its parameter frame by frame while pushed,
    // and the parameter stops where it is when let go.
    void axes_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<SDL_GameControllerAxis>("axis");
        QTest::addColumn<double>("share"); // -1..1 for sticks, 0..1 for triggers
        QTest::addColumn<QString>("param");
        QTest::addColumn<int>("direction");
        QTest::addColumn<QString>("still"); // a parameter that must not move

        QTest::newRow("left stick up: pitch up")
            << 0 << SDL_CONTROLLER_AXIS_LEFTY << -1.0 << "pitch" << 1 << "yaw";
        QTest::newRow("left stick down: pitch down")
            << 0 << SDL_CONTROLLER_AXIS_LEFTY << 1.0 << "pitch" << -1 << "yaw";
        QTest::newRow("left stick right: yaw")
            << 0 << SDL_CONTROLLER_AXIS_LEFTX << 1.0 << "yaw" << 1 << "pitch";
        QTest::newRow("left stick in its dead zone: nothing")
            << 0 << SDL_CONTROLLER_AXIS_LEFTY << -0.25 << "pitch" << 0 << "yaw";
        QTest::newRow("right trigger widens a flat screen")
            << 0 << SDL_CONTROLLER_AXIS_TRIGGERRIGHT << 1.0 << "dfov" << 1 << "pitch";
        QTest::newRow("left trigger narrows it")
            << 0 << SDL_CONTROLLER_AXIS_TRIGGERLEFT << 1.0 << "dfov" << -1 << "pitch";
        QTest::newRow("left trigger on an equirectangular layer")
            << 3 << SDL_CONTROLLER_AXIS_TRIGGERLEFT << 1.0 << "equirectlat" << -1 << "dfov";
        QTest::newRow("right trigger on a fisheye")
            << 1 << SDL_CONTROLLER_AXIS_TRIGGERRIGHT << 1.0 << "hequir" << 1 << "dfov";
        QTest::newRow("right stick left brings a flat screen closer")
            << 0 << SDL_CONTROLLER_AXIS_RIGHTX << -1.0 << "screendist" << -1 << "yoffset";
        QTest::newRow("right stick left on a cylinder")
            << 4 << SDL_CONTROLLER_AXIS_RIGHTX << -1.0 << "screendist" << -1 << "yoffset";
        QTest::newRow("right stick x leaves a fisheye's distance")
            << 1 << SDL_CONTROLLER_AXIS_RIGHTX << -1.0 << "screendist" << 0 << "yoffset";
        QTest::newRow("right stick up raises a flat screen")
            << 0 << SDL_CONTROLLER_AXIS_RIGHTY << -1.0 << "yoffset" << 1 << "screendist";
        QTest::newRow("right stick y leaves a cylinder's offset")
            << 4 << SDL_CONTROLLER_AXIS_RIGHTY << -1.0 << "yoffset" << 0 << "screendist";
    }
    void axes()
    {
        QFETCH(int, type);
        QFETCH(SDL_GameControllerAxis, axis);
        QFETCH(double, share);
        QFETCH(QString, param);
        QFETCH(int, direction);
        QFETCH(QString, still);

        PadRig rig;
        QVERIFY(rig.ready());
        rig.set().setType(type);
        const auto push = [&](double s) {
            return isTrigger(axis) ? rig.pad.setTrigger(axis, s)
                                   : rig.pad.setAxis(axis, s < 0 ? int(s * 32768) : int(s * 32767));
        };
        const float stillBefore = rig.set().param(still);
        float last = rig.set().param(param);
        QVERIFY(push(share));
        for (int i = 0; i < kHeldFrames; ++i) {
            rig.view->renderFrame();
            const float now = rig.set().param(param);
            // Every frame moves it on, the right way.
            if (direction > 0)
                QVERIFY2(now > last, qPrintable(QStringLiteral("frame %1: %2").arg(i).arg(now)));
            else if (direction < 0)
                QVERIFY2(now < last, qPrintable(QStringLiteral("frame %1: %2").arg(i).arg(now)));
            else
                QCOMPARE(now, last);
            last = now;
        }
        QCOMPARE(rig.set().param(still), stillBefore);

        QVERIFY(push(0.0));
        rig.view->renderFrame();
        const float stopped = rig.set().param(param);
        for (int i = 0; i < kHeldFrames; ++i)
            rig.view->renderFrame();
        QCOMPARE(rig.set().param(param), stopped);
    }

    // The right stick held in makes its sideways push ten times faster.
    void fastScreenDistance()
    {
        PadRig rig;
        QVERIFY(rig.ready());
        const auto change = [&rig](bool fast) {
            const float before = rig.set().param("screendist");
            if (!rig.pad.setButton(SDL_CONTROLLER_BUTTON_RIGHTSTICK, fast)
                || !rig.pad.setAxis(SDL_CONTROLLER_AXIS_RIGHTX, -32768))
                return 0.0f;
            rig.view->renderFrame();
            rig.view->renderFrame();
            const float after = rig.set().param("screendist");
            rig.pad.setAxis(SDL_CONTROLLER_AXIS_RIGHTX, 0);
            rig.view->renderFrame();
            return after / before;
        };
        const float slow = change(false);
        const float fast = change(true);
        QVERIFY2(slow < 1.0f && fast < slow, qPrintable(QStringLiteral("%1 %2").arg(slow).arg(fast)));
        // A multiplicative parameter: ten times the rate is the tenth power.
        QVERIFY2(std::abs(std::log(fast) / std::log(slow) - 10.0) < 0.5,
            qPrintable(QStringLiteral("%1 %2").arg(slow).arg(fast)));
    }

    // A button held moves a parameter like its key held; letting it go
    // releases the key and stops it.
    void heldButtonReleases()
    {
        PadRig rig;
        QVERIFY(rig.ready());
        // A stereo layer: S (left shoulder) lowers the convergence.
        rig.set().setStereo(1);
        rig.view->rebuildDrawEntries();
        const float before = rig.set().param("convergence");
        QVERIFY(rig.pad.setButton(SDL_CONTROLLER_BUTTON_LEFTSHOULDER, true));
        for (int i = 0; i < kHeldFrames; ++i)
            rig.view->renderFrame();
        const float moved = rig.set().param("convergence");
        QVERIFY2(moved < before, qPrintable(QString::number(moved)));
        QVERIFY(rig.pad.setButton(SDL_CONTROLLER_BUTTON_LEFTSHOULDER, false));
        rig.view->renderFrame();
        const float stopped = rig.set().param("convergence");
        for (int i = 0; i < kHeldFrames; ++i)
            rig.view->renderFrame();
        QCOMPARE(rig.set().param("convergence"), stopped);
        // Stored on release, as after a key.
        QVERIFY(isStoredAs(rig.set(), "convergence", stopped));
    }

    // Pulling the cable while a stick is pushed centres it: the parameter
    // stops instead of running on.
    void unplugWhileHeld()
    {
        PadRig rig;
        QVERIFY(rig.ready());
        QVERIFY(rig.pad.setAxis(SDL_CONTROLLER_AXIS_LEFTX, 32767));
        rig.view->renderFrame();
        rig.view->renderFrame();
        rig.pad.unplug();
        rig.view->renderFrame();
        const float stopped = rig.set().param("yaw");
        QVERIFY(stopped > 0.0f);
        for (int i = 0; i < kHeldFrames; ++i)
            rig.view->renderFrame();
        QCOMPARE(rig.set().param("yaw"), stopped);
        QVERIFY(!rig.view->gamepad()->gamepad().isConnected());
    }

    // With the option off the controller is never read: no button and no
    // stick does anything, however long it is held.
    void optionOff()
    {
        PadRig rig(false);
        QVERIFY(rig.ready());
        QVERIFY(!rig.view->gamepad()->isEnabled());
        QVERIFY(rig.pad.setButton(SDL_CONTROLLER_BUTTON_X, true));
        QVERIFY(rig.pad.setButton(SDL_CONTROLLER_BUTTON_B, true));
        QVERIFY(rig.pad.setAxis(SDL_CONTROLLER_AXIS_LEFTY, -32768));
        for (int i = 0; i < kHeldFrames; ++i)
            rig.view->renderFrame();
        QVERIFY(!rig.view->showHud());
        QCOMPARE(rig.set().type(), 0);
        QCOMPARE(rig.set().param("pitch"), 0.0f);
        QVERIFY(!rig.view->gamepad()->gamepad().isConnected());
    }
};

TESSERINE_TEST_MAIN(TestViewGamepad)
#include "tst_viewgamepad.moc"
