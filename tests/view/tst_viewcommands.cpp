// test-labels: gl
// Keys typed into the headset view: parameter keys moving the selected set
// while held and storing it on release, the commands on the set, the view
// and the layers.
#include "tests/view/keytestkit.h"
#include "view/layerorientation.h"

using namespace ViewTestKit;
using namespace KeyTestKit;

// Lets QList<int> serve as a QTest column type; the keys, selected and states columns below need
// it to be fetched with QFETCH.
Q_DECLARE_METATYPE(QList<int>)

namespace {

// Each modifier is held as Qt::KeyboardModifiers rather than the single enum value, so the value
// streamed into a data row has exactly the type the modifiers column declares, which QFETCH
// checks.
constexpr Qt::KeyboardModifiers kNone = Qt::NoModifier;
constexpr Qt::KeyboardModifiers kShift = Qt::ShiftModifier;
constexpr Qt::KeyboardModifiers kControl = Qt::ControlModifier;
constexpr Qt::KeyboardModifiers kAlt = Qt::AltModifier;
// Long enough for a held key to move any parameter visibly.
constexpr int kHeldFrames = 12;

} // namespace

// Each test builds a Rig with rigOf, selects a layer, sends keys through QTest::keyClick or
// holdKey, then checks the Description set, the view's state, or what isStoredAs and storedOnDisk
// find in the stored settings.
class TestViewCommands : public QObject {
    Q_OBJECT
private slots:
    // A parameter key moves the selected set while held, only where its
    // group is active, stops on release and stores the set.
    void parameterKeys_data()
    {
        // The row names call camMode 0 a fixed layer, 1 the headset, 2 camera data and 3 a gimbal.
        // direction is +1 when the parameter must rise, -1 when it must fall and 0 when the key
        // must leave it unchanged.
        QTest::addColumn<int>("layers");
        QTest::addColumn<int>("camMode"); // of the selected (last) layer
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("stereo");
        QTest::addColumn<int>("alphaType");
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<QString>("param");
        QTest::addColumn<int>("direction");

        // Rows with direction 0 check that a key stays inert when its group, layer count or
        // modifier does not allow it.
        QTest::newRow("W moves a flat screen away")
            << 1 << 0 << 0 << 0 << 0 << int(Qt::Key_W) << kNone << "screendist" << 1;
        QTest::newRow("Q brings it closer")
            << 1 << 0 << 0 << 0 << 0 << int(Qt::Key_Q) << kNone << "screendist" << -1;
        QTest::newRow("Shift+Q too") << 1 << 0 << 0 << 0 << 0 << int(Qt::Key_Q) << kShift << "screendist"
                                     << -1;
        QTest::newRow("Alt+W too") << 1 << 0 << 0 << 0 << 0 << int(Qt::Key_W) << kAlt << "screendist" << 1;
        // Shift and Alt still move the screen, but Control does not.
        QTest::newRow("Control+W moves nothing")
            << 1 << 0 << 0 << 0 << 0 << int(Qt::Key_W) << kControl << "screendist" << 0;
        QTest::newRow("Z lowers a fixed layer's pitch")
            << 1 << 0 << 0 << 0 << 0 << int(Qt::Key_Z) << kNone << "pitch" << -1;
        QTest::newRow("Z does not reach a camera-data layer")
            << 1 << 2 << 0 << 0 << 0 << int(Qt::Key_Z) << kNone << "pitch" << 0;
        QTest::newRow("N narrows a flat screen")
            << 1 << 0 << 0 << 0 << 0 << int(Qt::Key_N) << kNone << "dfov" << -1;
        QTest::newRow("N narrows an equirectangular layer")
            << 1 << 0 << 3 << 0 << 0 << int(Qt::Key_N) << kNone << "equirectlong" << -1;
        QTest::newRow("N leaves its flat-screen fov")
            << 1 << 0 << 3 << 0 << 0 << int(Qt::Key_N) << kNone << "dfov" << 0;
        QTest::newRow("Up raises a stereo layer's y repair")
            << 1 << 0 << 0 << 1 << 0 << int(Qt::Key_Up) << kNone << "stereoyrepair" << 1;
        QTest::newRow("Up does nothing on a mono layer")
            << 1 << 0 << 0 << 0 << 0 << int(Qt::Key_Up) << kNone << "stereoyrepair" << 0;
        // The transparency key needs a second layer. Because the selected layer is always the last
        // one, layers 2 puts the key on index 1 and layers 1 puts it on index 0.
        QTest::newRow("8 does not reach the first layer")
            << 1 << 0 << 0 << 0 << 0 << int(Qt::Key_8) << kNone << "alpha" << 0;
        QTest::newRow("8 lowers the second layer's transparency")
            << 2 << 0 << 0 << 0 << 0 << int(Qt::Key_8) << kNone << "alpha" << -1;
        QTest::newRow("3 turns a keyed layer's chroma hue")
            << 2 << 0 << 0 << 0 << 1 << int(Qt::Key_3) << kNone << "chromakey_hue" << 1;
        QTest::newRow("3 leaves the hue without chroma key")
            << 2 << 0 << 0 << 0 << 0 << int(Qt::Key_3) << kNone << "chromakey_hue" << 0;
    }
    void parameterKeys()
    {
        QFETCH(int, layers);
        QFETCH(int, camMode);
        QFETCH(int, type);
        QFETCH(int, stereo);
        QFETCH(int, alphaType);
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(QString, param);
        QFETCH(int, direction);

        // camMode applies to the last layer, which is the one selected below.
        Rig rig = rigOf(layers, camMode);
        MyGLWidget &view = *rig.view;
        const int selected = layers - 1;
        Description &set = rig.set(selected);
        set.setType(type);
        set.setStereo(stereo);
        set.setAlphaType(alphaType);
        set.setParam("screendist", 10);
        // Called after changing type, stereo and alpha type, before any key is sent, so the view
        // works from the altered set.
        view.rebuildDrawEntries();
        view.setCurrentLayerIndex(selected);
        // Read after all set-up, so the comparison measures only the effect of the held key.
        const float before = set.param(param);

        // Holds the key for kHeldFrames frames, so a parameter that moves at all moves visibly.
        holdKey(view, key, modifiers, kHeldFrames);
        const float after = set.param(param);
        // Only the sign of the change is checked, never its size. For example, W on a flat screen
        // passes for any screendist above 10.
        if (direction > 0)
            QVERIFY2(after > before, qPrintable(QStringLiteral("%1 -> %2").arg(before).arg(after)));
        else if (direction < 0)
            QVERIFY2(after < before, qPrintable(QStringLiteral("%1 -> %2").arg(before).arg(after)));
        else
            QCOMPARE(after, before);

        // Released: it stays where it is, and the set is on disk.
        for (int i = 0; i < 4; ++i)
            view.renderFrame();
        // Four further frames after release must not move the value; a key that kept acting after
        // release would fail here.
        QCOMPARE(set.param(param), after);
        // Storage is checked only when the value moved; an inert key has nothing new to store.
        if (direction != 0)
            QVERIFY(isStoredAs(set, param, after));
    }

    // Commands that step the set's fields: mapping, stereo layout, delay,
    // filter, alpha type. Each change is stored when the key comes up.
    void fieldSteps_data()
    {
        // start and expected are doubles, so one column serves both the integer fields (type,
        // stereo, alphatype) and the float fields (delay, filter); the test casts them back per
        // field.
        QTest::addColumn<int>("layers");
        QTest::addColumn<int>("camMode");
        QTest::addColumn<QString>("field");
        QTest::addColumn<double>("start");
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<double>("expected");

        // P steps the type forward and Shift+P steps it back over 0 to 4, wrapping both ways: 4
        // becomes 0 and 0 becomes 4.
        QTest::newRow("P: flat to fisheye") << 1 << 0 << "type" << 0.0 << int(Qt::Key_P) << kNone << 1.0;
        QTest::newRow("P: cylinder wraps to flat")
            << 1 << 0 << "type" << 4.0 << int(Qt::Key_P) << kNone << 0.0;
        QTest::newRow("Shift+P: flat back to cylinder")
            << 1 << 0 << "type" << 0.0 << int(Qt::Key_P) << kShift << 4.0;
        QTest::newRow("Shift+P: equirect to stereographic")
            << 1 << 0 << "type" << 3.0 << int(Qt::Key_P) << kShift << 2.0;
        // E steps stereo forward over 0 to 8, wrapping from 8 to 0. The value 10 lies outside that
        // cycle, and E from it lands on 2.
        QTest::newRow("E: off to LR") << 1 << 0 << "stereo" << 0.0 << int(Qt::Key_E) << kNone << 1.0;
        QTest::newRow("E: BT sq wraps to off") << 1 << 0 << "stereo" << 8.0 << int(Qt::Key_E) << kNone << 0.0;
        QTest::newRow("Shift+E: off back to BT sq")
            << 1 << 0 << "stereo" << 0.0 << int(Qt::Key_E) << kShift << 8.0;
        QTest::newRow("E: from interleaved into the nine")
            << 1 << 0 << "stereo" << 10.0 << int(Qt::Key_E) << kNone << 2.0;
        // X and Y step the delay by 0.01 only on moving layers: 0.2 becomes 0.21 or 0.19. Y from
        // 0.005 clamps to 0 rather than reaching -0.005.
        QTest::newRow("X: more delay on the headset")
            << 1 << 1 << "delay" << 0.2 << int(Qt::Key_X) << kNone << 0.21;
        QTest::newRow("Y: less delay on a gimbal")
            << 1 << 3 << "delay" << 0.2 << int(Qt::Key_Y) << kNone << 0.19;
        QTest::newRow("Y: never below zero") << 1 << 1 << "delay" << 0.005 << int(Qt::Key_Y) << kNone << 0.0;
        QTest::newRow("X: no delay on a fixed layer")
            << 1 << 0 << "delay" << 0.2 << int(Qt::Key_X) << kNone << 0.2;
        // V and C step the filter by 0.01 on a gimbal, capped at 1.0. The headset row shows the
        // filter is left alone there.
        QTest::newRow("V: more filter on a gimbal")
            << 1 << 3 << "filter" << 0.8 << int(Qt::Key_V) << kNone << 0.81;
        QTest::newRow("C: less filter on a gimbal")
            << 1 << 3 << "filter" << 0.8 << int(Qt::Key_C) << kNone << 0.79;
        QTest::newRow("V: filter at most 1") << 1 << 3 << "filter" << 1.0 << int(Qt::Key_V) << kNone << 1.0;
        QTest::newRow("V: no filter on the headset")
            << 1 << 1 << "filter" << 0.8 << int(Qt::Key_V) << kNone << 0.8;
        // Control does not stop C from lowering the filter, unlike Control+W, which moves nothing.
        QTest::newRow("Control+C on a gimbal: C lowers the filter too")
            << 1 << 3 << "filter" << 0.8 << int(Qt::Key_C) << kControl << 0.79;
        // 0 toggles alphatype between 0 and 1, but only on a layer after the first.
        QTest::newRow("0: chroma key on the second layer")
            << 2 << 0 << "alphatype" << 0.0 << int(Qt::Key_0) << kNone << 1.0;
        QTest::newRow("0: and off again") << 2 << 0 << "alphatype" << 1.0 << int(Qt::Key_0) << kNone << 0.0;
        QTest::newRow("0: never on the first layer")
            << 1 << 0 << "alphatype" << 0.0 << int(Qt::Key_0) << kNone << 0.0;
    }
    void fieldSteps()
    {
        QFETCH(int, layers);
        QFETCH(int, camMode);
        QFETCH(QString, field);
        QFETCH(double, start);
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(double, expected);

        Rig rig = rigOf(layers, camMode);
        MyGLWidget &view = *rig.view;
        Description &set = rig.set(layers - 1);
        view.setCurrentLayerIndex(layers - 1);
        // Reads the field the row names. Any name not listed falls through to alphaType, which is
        // how the "alphatype" rows are served.
        const std::function<double()> value = [&]() -> double {
            if (field == "type")
                return set.type();
            if (field == "stereo")
                return set.stereo();
            if (field == "delay")
                return set.delay();
            if (field == "filter")
                return set.filter();
            return set.alphaType();
        };
        // Writes the start value through the setter that matches the field, casting the double
        // back to int or float.
        if (field == "type")
            set.setType(int(start));
        else if (field == "stereo")
            set.setStereo(int(start));
        else if (field == "delay")
            set.setDelay(float(start));
        else if (field == "filter")
            set.setFilter(float(start));
        else
            set.setAlphaType(int(start));
        // Stored as the start value, so that a step back to the default
        // must be written too.
        set.saveToSettings(true);
        // Applies the changed field to the view before the key arrives.
        view.rebuildDrawEntries();

        QTest::keyClick(&view, Qt::Key(key), modifiers);
        // Compared within 1e-6 rather than exactly, because delay and filter are floats: 0.21
        // stored as a float does not equal the double 0.21.
        QVERIFY2(qAbs(value() - expected) < 1e-6, qPrintable(QString::number(value())));
        // For stereo rows, the first draw entry's stereo flag must follow the layout: true for any
        // non-zero layout, false for 0.
        if (field == "stereo")
            QCOMPARE(view.drawEntries().front().stereo, expected != 0);
        // A change must reach the stored settings. When expected equals start, saveToSettings
        // above has already written that value, so the check is skipped.
        if (expected != start)
            QVERIFY(isStoredAs(set, field, expected));
    }

    // "stereo mode" on a dual-stereo pair switches the right layer between
    // following the left one and running on its own.
    void stereoModeOfAPair()
    {
        // Two layers, with the second marked as the right layer of a dual-stereo pair; its draw
        // entry starts in sync with the left one.
        Rig rig = rigOf(2, 0, { false, true });
        MyGLWidget &view = *rig.view;
        QVERIFY(view.drawEntries().front().sync);
        // On the pair, E switches the right layer's stereoSync instead of stepping a layout; a
        // second E switches it back.
        QTest::keyClick(&view, Qt::Key_E);
        QVERIFY(!rig.set(1).stereoSync());
        QVERIFY(!view.drawEntries().front().sync);
        // The right layer's new sync state is written under its own settings group.
        QCOMPARE(storedOnDisk(rig.set(1).settingsGroup(), "stereosync").toBool(), false);
        QCOMPARE(rig.set(0).stereo(), 0); // the left layer's own layout stays
        QTest::keyClick(&view, Qt::Key_E);
        QVERIFY(view.drawEntries().front().sync);
    }

    // Keys that switch the view: info screen, render modes, the stereo
    // preview and high resolution.
    void viewSwitches_data()
    {
        // renderMode, stereoPreview, highRes and showHud are the view's state after every key in
        // the list has been pressed.
        QTest::addColumn<int>("layers");
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<int>("renderMode");
        QTest::addColumn<int>("stereoPreview");
        QTest::addColumn<bool>("highRes");
        QTest::addColumn<bool>("showHud");

        using L = QList<int>;
        const int H = Qt::Key_H, G = Qt::Key_G, one = Qt::Key_1, ret = Qt::Key_Return;
        QTest::newRow("H shows the info screen") << 1 << L { H } << 2 << 0 << false << true;
        QTest::newRow("H twice hides it") << 1 << L { H, H } << 2 << 0 << false << false;
        // G cycles render modes 2, 0, 1 and back to 2 (headset, raw, calib). Entering calib also
        // sets the stereo preview to 1.
        QTest::newRow("G: headset to raw") << 1 << L { G } << 0 << 0 << false << false;
        QTest::newRow("G G: calib, left eye") << 1 << L { G, G } << 1 << 1 << false << false;
        QTest::newRow("G G G: back to the headset") << 1 << L { G, G, G } << 2 << 0 << false << false;
        // With no layers, G leaves the render mode at 2.
        QTest::newRow("G without layers stays") << 0 << L { G } << 2 << 0 << false << false;
        // In the headset, 1 steps the preview so that four presses bring it back to 0. In calib it
        // starts at 1, one press gives 2, and three presses return to 1. In raw it stays 0.
        QTest::newRow("1 in the headset: left eye") << 1 << L { one } << 2 << 1 << false << false;
        QTest::newRow("1 four times: off again") << 1 << L { one, one, one, one } << 2 << 0 << false << false;
        QTest::newRow("1 in calib: right eye") << 1 << L { G, G, one } << 1 << 2 << false << false;
        QTest::newRow("1 in calib wraps to left")
            << 1 << L { G, G, one, one, one } << 1 << 1 << false << false;
        QTest::newRow("1 in raw does nothing") << 1 << L { G, one } << 0 << 0 << false << false;
        // Return toggles high resolution only in the headset; in raw it is ignored.
        QTest::newRow("Return in the headset: high res") << 1 << L { ret } << 2 << 0 << true << false;
        QTest::newRow("Return twice: off") << 1 << L { ret, ret } << 2 << 0 << false << false;
        QTest::newRow("Return in raw does nothing") << 1 << L { G, ret } << 0 << 0 << false << false;
    }
    void viewSwitches()
    {
        QFETCH(int, layers);
        QFETCH(QList<int>, keys);
        QFETCH(int, renderMode);
        QFETCH(int, stereoPreview);
        QFETCH(bool, highRes);
        QFETCH(bool, showHud);

        Rig rig = rigOf(layers);
        MyGLWidget &view = *rig.view;
        for (int key : keys)
            QTest::keyClick(&view, Qt::Key(key));
        QCOMPARE(view.renderMode(), renderMode);
        QCOMPARE(view.stereoPreview(), stereoPreview);
        QCOMPARE(view.highRes(), highRes);
        QCOMPARE(view.showHud(), showHud);
    }

    // On a single screen F simply switches fullscreen on and off.
    void fullscreenToggles()
    {
        // Shown and exposed first, because fullscreen can only switch on a real window.
        Rig rig = rigOf(1);
        MyGLWidget &view = *rig.view;
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QVERIFY(!view.isFullScreen());
        QTest::keyClick(&view, Qt::Key_F);
        // The switch goes through the windowing system and lands later, so the state is polled for
        // up to 10 s rather than read at once.
        QTRY_VERIFY_WITH_TIMEOUT(view.isFullScreen(), 10000);
        QTest::keyClick(&view, Qt::Key_F);
        QTRY_VERIFY_WITH_TIMEOUT(!view.isFullScreen(), 10000);
    }

    // "layer" cycles through the layers; outside "raw" the right layer of a
    // synchronised pair is part of its left layer's picture and is skipped.
    void layerSelection_data()
    {
        // dual marks which layers are the right layer of a pair; sync is applied to layer 1 when
        // there is one. selected lists the expected index after each press of L, starting from
        // layer 0.
        QTest::addColumn<QList<bool>>("dual");
        QTest::addColumn<bool>("sync");
        QTest::addColumn<int>("renderMode");
        QTest::addColumn<QList<int>>("selected"); // after each press of L

        using B = QList<bool>;
        using I = QList<int>;
        QTest::newRow("three layers cycle") << B { false, false, false } << true << 2 << I { 1, 2, 0 };
        // With a synced pair in layers 0 and 1, L from 0 goes straight to 2 and then wraps to 0,
        // skipping 1.
        QTest::newRow("pair skipped in the headset")
            << B { false, true, false } << true << 2 << I { 2, 0, 2 };
        QTest::newRow("pair skipped in calib") << B { false, true, false } << true << 1 << I { 2, 0 };
        QTest::newRow("pair's right layer selectable in raw")
            << B { false, true, false } << true << 0 << I { 1, 2, 0 };
        QTest::newRow("independent pair's right layer selectable")
            << B { false, true, false } << false << 2 << I { 1, 2, 0 };
        // With one layer, every press leaves the selection at 0.
        QTest::newRow("a single layer stays") << B { false } << true << 2 << I { 0, 0 };
    }
    void layerSelection()
    {
        QFETCH(QList<bool>, dual);
        QFETCH(bool, sync);
        QFETCH(int, renderMode);
        QFETCH(QList<int>, selected);

        Rig rig = rigOf(dual.size(), 0, dual);
        MyGLWidget &view = *rig.view;
        // A single-layer rig has no layer 1 to change, so sync applies only when there are at
        // least two layers.
        if (dual.size() > 1) {
            rig.set(1).setStereoSync(sync);
            view.rebuildDrawEntries();
        }
        // The render mode is set before any press, because it decides whether the pair's right
        // layer can be reached.
        view.setRenderMode(renderMode);
        for (int expected : selected) {
            QTest::keyClick(&view, Qt::Key_L);
            QCOMPARE(view.currentLayerIndex(), expected);
        }
    }

    // Backspace: normal, solo, mute; a new solo clears the others.
    void soloMute_data()
    {
        // states holds one value per draw entry: 0 normal, 1 solo, 2 mute. Backspace steps the
        // selected entry through them in that order.
        QTest::addColumn<int>("layers");
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<QList<int>>("states"); // per draw entry

        using I = QList<int>;
        const int back = Qt::Key_Backspace, L = Qt::Key_L;
        QTest::newRow("solo") << 2 << I { back } << I { 1, 0 };
        QTest::newRow("mute") << 2 << I { back, back } << I { 2, 0 };
        QTest::newRow("normal again") << 2 << I { back, back, back } << I { 0, 0 };
        // Backspace solos entry 0, L selects entry 1, and Backspace solos it too, which puts entry
        // 0 back to 0. A mute is kept instead (next row: 2, 1).
        QTest::newRow("a new solo ends the other") << 2 << I { back, L, back } << I { 0, 1 };
        QTest::newRow("a mute stays beside a solo") << 2 << I { back, back, L, back } << I { 2, 1 };
        // With a single draw entry, Backspace changes nothing.
        QTest::newRow("one entry: nothing") << 1 << I { back } << I { 0 };
    }
    void soloMute()
    {
        QFETCH(int, layers);
        QFETCH(QList<int>, keys);
        QFETCH(QList<int>, states);

        Rig rig = rigOf(layers);
        MyGLWidget &view = *rig.view;
        for (int key : keys)
            QTest::keyClick(&view, Qt::Key(key));
        QList<int> actual;
        // Collected in draw-entry order so the list compares position by position with states.
        for (const DrawEntry &entry : view.drawEntries())
            actual << entry.soloMute;
        QCOMPARE(actual, states);
    }

    // Orientation commands of the selected layer's camera set-up. D also
    // moves convergence: a key can be a command and a parameter key at once.
    void orientationCommands_data()
    {
        // effect names what the held key must change: "pitch debug", "convergence", "pitch sync",
        // "reset yaw" or "nothing".
        QTest::addColumn<int>("camMode");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("effect");

        QTest::newRow("D on a gimbal: pitch debug and convergence") << 3 << int(Qt::Key_D) << "pitch debug";
        QTest::newRow("D on a fixed layer: convergence only") << 0 << int(Qt::Key_D) << "convergence";
        QTest::newRow("Space on a gimbal stops pitch sync") << 3 << int(Qt::Key_Space) << "pitch sync";
        QTest::newRow("Space on a fixed layer: nothing") << 0 << int(Qt::Key_Space) << "nothing";
        QTest::newRow("T lines camera data up with the head") << 2 << int(Qt::Key_T) << "reset yaw";
        QTest::newRow("T on the headset: nothing") << 1 << int(Qt::Key_T) << "nothing";
    }
    void orientationCommands()
    {
        QFETCH(int, camMode);
        QFETCH(int, key);
        QFETCH(QString, effect);

        Rig rig = rigOf(1, camMode);
        MyGLWidget &view = *rig.view;
        Description &set = rig.set(0);
        // A stereo layout of 1 and a set pitch of 0.3 give every row the same known starting
        // point; the checks below compare against 0.3.
        set.setStereo(1);
        set.setParam("pitch", 0.3f);
        view.rebuildDrawEntries();
        // Turned and looking down a little: the gimbal's tilt follows the
        // head, away from the set's pitch.
        view.hmd()->setYawPitch(0.5f, -0.2f);
        // Preconditions: the rig must have eyes and a head yaw beyond 0.4, which the reset-yaw
        // check below relies on.
        QVERIFY(!rig.eyes().isNull());
        QVERIFY(qAbs(view.headYaw()) > 0.4f);
        ViewOrientation &orientation = view.viewOrientation();
        // Baselines taken before the key is held.
        const float savedPitch = orientation.savedPitch();
        const float tilt = orientation.gimbalPitch();
        const float convergence = set.param("convergence");

        holdKey(view, key, kNone, kHeldFrames);
        const Layer &layer = view.layers().front();
        // savedPitch changes only for D on a gimbal and for Space on a gimbal; every other row
        // must leave it as it was.
        QCOMPARE(orientation.savedPitch() != savedPitch, effect == "pitch debug" || effect == "pitch sync");
        // Convergence rises for D on both gimbal and fixed layers, and for no other key.
        QCOMPARE(set.param("convergence") > convergence, effect == "pitch debug" || effect == "convergence");
        // pitchSync stays on in every row except Space on a gimbal.
        QCOMPARE(orientation.pitchSync(), effect != "pitch sync");
        // After Space, the set's pitch takes the gimbal's current tilt, and savedPitch holds the
        // former 0.3. The tilt must differ from 0.3 by more than 0.1, or the pitch check would
        // prove nothing.
        if (effect == "pitch sync") {
            // The gimbal keeps its tilt once the head no longer steers it.
            QVERIFY(qAbs(tilt - 0.3f) > 0.1f);
            QCOMPARE(set.param("pitch"), tilt);
            QCOMPARE(orientation.savedPitch(), 0.3f);
        } else {
            QCOMPARE(set.param("pitch"), 0.3f);
        }
        // T gives a yaw offset equal to camYaw minus headYaw, larger than 0.4 in size; every other
        // row keeps the offset at 0.
        if (effect == "reset yaw") {
            QVERIFY(qAbs(layer.orientation.yawOffset()) > 0.4f);
            QCOMPARE(layer.orientation.yawOffset(), layer.orientation.camYaw() - view.headYaw());
        } else {
            QCOMPARE(layer.orientation.yawOffset(), 0.0f);
        }
    }
};

TESSERINE_TEST_MAIN(TestViewCommands)
#include "tst_viewcommands.moc"
