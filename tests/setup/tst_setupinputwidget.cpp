// What the layer panel reads, writes and builds: every control through the
// settings store and back, the defaults of new layers, the camera modes per
// input type, disabled layers, the layer handed to the view, and copies.
#include "base/appsettings.h"
#include "base/settingskeys.h"
#include "setup/setupinputwidget.h"
#include "tests/setup/panelkit.h"
#include "tests/support/logcapture.h"
#include "tests/support/testsupport.h"
#include "videoinput/camera/videoinputopencv.h"
#include "videoinput/capturecard/videoinputblackmagic.h"
#include "videoinput/network/videoinputnetworkmjpeg.h"
#include "videoinput/stills/videoinputtestimage.h"
#include "videoinput/video/videoinputvideo.h"
#include "videoinput/videoinput.h"

#include <QDir>
#include <QGroupBox>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace PanelKit;

namespace {

// Every control that saveLayer() stores, by name (the dual-stereo box only
// exists after the first layer).
const QStringList kControls { "typeList", "camModeList", "url", "user", "password", "cameraIndex",
    "photoPath", "slideshowPath", "videoPath", "loop", "autostart", "audioStream", "subtitle", "displayMode",
    "pixelFormat", "frameStep", "enabled" };

// Collects each stored control's current value by name, and adds dualStereo only when the panel
// has that box, so a first-layer panel yields a map without that key. Equal maps from two panels
// mean every stored control agrees, including the ones a test row never touched.
QVariantMap allValues(QWidget *panel)
{
    QVariantMap values;
    QStringList names = kControls;
    if (control(panel, "dualStereo"))
        names << "dualStereo";
    for (const QString &name : names)
        values.insert(name, controlValue(panel, name));
    return values;
}

} // namespace

// Each test starts from an empty settings store. A LayerEntry opens the group
// "sessions/<session>/layers/<layer>" for reading or writing while it lives, and panels read or
// save through whichever entry is open at the time.
class TestSetupInputWidget : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    // The temporary folder supplies real absolute paths for the photo and video fields in
    // enabledGreysOut and makeLayer.
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // Clearing and then syncing empties the file on disk as well as the store in memory, so
    // defaults() sees no stored keys and no earlier row's keys leak into the next.
    void init()
    {
        appSettings().clear();
        appSettings().sync();
    }

    // Each input type's page, set to values other than the defaults, stored
    // and read by a new panel on the same entry.
    void fieldsRoundTrip_data()
    {
        QTest::addColumn<int>("layerIndex");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("camMode"); // position in the type's list
        QTest::addColumn<QVariantMap>("controls");

        // Row on layer index 1 because the dual-stereo box only exists after the first layer;
        // camera mode position 2 is the network camera's third entry.
        QTest::newRow("Network MJPEG")
            << 1 << int(VideoInput::NetworkMjpeg) << 2
            << QVariantMap { { "url", "http://cam.local:8080/video.mjpg" }, { "user", "anna" },
                   { "password", "s3cret-Pw" }, { "dualStereo", true } };
        // OpenCV on the first layer, where no dualstereo key is expected to be stored.
        QTest::newRow("OpenCV") << 0 << int(VideoInput::OpenCv) << 1 << QVariantMap { { "cameraIndex", 7 } };
        QTest::newRow("Photo on the gimbal")
            << 2 << int(VideoInput::TestImage) << 2 << QVariantMap { { "photoPath", "/pictures/pair.jps" } };
        QTest::newRow("Slideshow, disabled")
            << 0 << int(VideoInput::Slideshow) << 0
            << QVariantMap { { "slideshowPath", "/pictures/holiday" }, { "enabled", false } };
        QTest::newRow("Video") << 1 << int(VideoInput::Video) << 0
                               << QVariantMap { { "videoPath", "https://example.org/clip.mp4" },
                                      { "audioStream", 4 }, { "subtitle", 3 }, { "loop", true },
                                      { "autostart", false } };
        QTest::newRow("Blackmagic DeckLink")
            << 0 << int(VideoInput::Blackmagic) << 2
            << QVariantMap { { "displayMode", 26 }, { "pixelFormat", 2 }, { "frameStep", 3 } };
        // Display on layer index 3 also checks that the stored group number is layerIndex + 1,
        // here "sessions/2/layers/4".
        QTest::newRow("Display") << 3 << int(VideoInput::Display) << 0
                                 << QVariantMap { { "dualStereo", true } };
        // Duplicate Previous Layer is only offered on later layers, so this row needs a layer
        // index above 0.
        QTest::newRow("Duplicate Previous Layer")
            << 1 << int(VideoInput::Dummy) << 0 << QVariantMap { { "enabled", false } };
    }

    // Sets the type, the camera mode and the row's controls, and snapshots every value from the
    // same panel. It then saves into session 2, checks the exact set of stored keys, and has a
    // fresh panel read them back.
    void fieldsRoundTrip()
    {
        QFETCH(int, layerIndex);
        QFETCH(int, type);
        QFETCH(int, camMode);
        QFETCH(QVariantMap, controls);

        QVariantMap saved;
        {
            // The panel lives only inside this block, so the panel read back below can only get
            // its values from the store.
            SetupInputWidget panel(nullptr, layerIndex);
            QVERIFY(selectType(&panel, type));
            QVERIFY(setControl(&panel, "camModeList", camMode));
            for (auto it = controls.cbegin(); it != controls.cend(); ++it)
                QVERIFY2(setControl(&panel, it.key(), it.value()), qPrintable(it.key()));
            // Taken before saving and checked against the row first, so a setControl that silently
            // did nothing fails here rather than in the round trip.
            saved = allValues(&panel);
            for (auto it = controls.cbegin(); it != controls.cend(); ++it)
                QCOMPARE(saved.value(it.key()), it.value());
            // Opened only around saveLayer. Stored layer numbers are one-based: layerIndex 1 saves
            // into "sessions/2/layers/2".
            LayerEntry entry(2, layerIndex + 1, LayerEntry::Write);
            panel.saveLayer();
        }

        // Kept open to the end so that the panel "back" below reads from this group when it is
        // constructed.
        LayerEntry entry(2, layerIndex + 1, LayerEntry::Read);
        AppSettings &s = appSettings();
        QCOMPARE(s.group(), QStringLiteral("sessions/2/layers/%1").arg(layerIndex + 1));
        QCOMPARE(s.value("input").toInt(), type);
        QCOMPARE(s.value("cammode").toInt(), camMode);
        // Every control's key is stored whatever the type; an OpenCV layer still writes url and
        // videopath. There is no key for the password, so saving must not put it in the group. The
        // "desc" set is a child group and never appears among childKeys.
        QStringList expectedKeys { "input", "cammode", "url", "user", "opencvindex", "testimagepath",
            "slideshowdir", "videopath", "preferredaudiostream", "videolooping", "subtitleindex",
            "videoautostart", "bmformat", "bmpixelformat", "bmtimescale", "enabled" };
        // Matches the dual-stereo box existing only on later layers.
        if (layerIndex > 0)
            expectedKeys << "dualstereo";
        // Both lists are sorted because childKeys gives no order the test can rely on.
        QStringList keys = s.childKeys();
        keys.sort();
        expectedKeys.sort();
        QCOMPARE(keys, expectedKeys);

        SetupInputWidget back(nullptr, layerIndex);
        // The type is checked by the item's data, the type code, and not by the text shown.
        QCOMPARE(control<QComboBox>(&back, "typeList")->currentData().toInt(), type);
        // The whole map is compared, so controls the row left at their defaults must come back
        // with those defaults too.
        QCOMPARE(allValues(&back), saved);
    }

    // Stored positions past a list's end select its last entry; a type code
    // the list does not offer leaves it on its first entry.
    void storedPositions_data()
    {
        // Each row writes raw keys into sessions/1/layers/layerIndex+1 without any panel, then
        // checks which entry the named list shows.
        QTest::addColumn<int>("layerIndex");
        QTest::addColumn<QVariantMap>("stored");
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("text");

        QTest::newRow("subtitle 9") << 1 << QVariantMap { { "subtitleindex", 9 } } << "subtitle"
                                    << "8";
        QTest::newRow("audio 9") << 1 << QVariantMap { { "preferredaudiostream", 9 } } << "audioStream"
                                 << "8";
        // The audio list has ten entries (Off, Auto, 1 to 8), so 9 is exactly its last position
        // and 12 is past the end; both show "8".
        QTest::newRow("audio 12") << 1 << QVariantMap { { "preferredaudiostream", 12 } } << "audioStream"
                                  << "8";
        // The display-mode list has 27 entries, so 40 falls to position 26, "4k 2160p 30", the
        // same entry captureCodes uses at 26.
        QTest::newRow("display mode 40") << 0 << QVariantMap { { "bmformat", 40 } } << "displayMode"
                                         << "4k 2160p 30";
        QTest::newRow("pixel format 9") << 0 << QVariantMap { { "bmpixelformat", 9 } } << "pixelFormat"
                                        << "10Bit RGBX";
        QTest::newRow("frame step 4") << 0 << QVariantMap { { "bmtimescale", 4 } } << "frameStep"
                                      << "fourth";
        // A stored camera mode beyond what the photo's list holds; the row expects "H3-3D
        // (Arduino)".
        QTest::newRow("camera mode 5 of a photo")
            << 0 << QVariantMap { { "input", 2 }, { "cammode", 5 } } << "camModeList"
            << "H3-3D (Arduino)";
        // A code the first layer does not offer falls to its first entry, "Network MJPEG"; on a
        // later layer the first entry is "Duplicate Previous Layer".
        QTest::newRow("unknown type, first layer") << 0 << QVariantMap { { "input", 6 } } << "typeList"
                                                   << "Network MJPEG";
        QTest::newRow("unknown type, later layer") << 2 << QVariantMap { { "input", 42 } } << "typeList"
                                                   << "Duplicate Previous Layer";
        // The row names this code as the duplicate type, which the first layer does not offer, so
        // it falls back like any unknown code.
        QTest::newRow("duplicate on the first layer") << 0 << QVariantMap { { "input", 100 } } << "typeList"
                                                      << "Network MJPEG";
        // A negative position selects nothing: empty text and current index -1, checked below.
        QTest::newRow("negative display mode") << 0 << QVariantMap { { "bmformat", -1 } } << "displayMode"
                                               << "";
    }

    void storedPositions()
    {
        QFETCH(int, layerIndex);
        QFETCH(QVariantMap, stored);
        QFETCH(QString, list);
        QFETCH(QString, text);
        {
            LayerEntry entry(1, layerIndex + 1, LayerEntry::Write);
            for (auto it = stored.cbegin(); it != stored.cend(); ++it)
                appSettings().setValue(it.key(), it.value());
        }
        LayerEntry entry(1, layerIndex + 1, LayerEntry::Read);
        SetupInputWidget panel(nullptr, layerIndex);
        auto *box = control<QComboBox>(&panel, list);
        QVERIFY(box);
        QCOMPARE(box->currentText(), text);
        // Only value lists clamp to their last entry. The type list falls back to its first entry
        // and the camera-mode row expects a named entry, so neither gets the last-index check.
        if (text.isEmpty())
            QCOMPARE(box->currentIndex(), -1);
        else if (list != "typeList" && list != "camModeList")
            QCOMPARE(box->currentIndex(), box->count() - 1);
    }

    // A capture card layer whose display mode has no entry starts with the
    // code 0 and says so, instead of a code that was never chosen.
    void unselectedCaptureCodes()
    {
        {
            // Display mode -1 selects no entry, while pixel format 5 and frame step 3 are valid
            // positions.
            LayerEntry entry(1, 1, LayerEntry::Write);
            appSettings().setValue("input", int(VideoInput::Blackmagic));
            appSettings().setValue("bmformat", -1);
            appSettings().setValue("bmpixelformat", 5);
            appSettings().setValue("bmtimescale", 3);
        }
        LayerEntry entry(1, 1, LayerEntry::Read);
        SetupInputWidget panel(nullptr, 0);
        // Before applyControls the settings still hold fourCc("iunk"), and applyControls replaces
        // it with 0.
        QCOMPARE(panel.inputSettings().displayMode, DeckLinkModes::fourCc("iunk"));
        // Captured only around applyControls, so the counts cover that call alone.
        LogCapture log;
        panel.applyControls();
        QCOMPARE(panel.inputSettings().type, int(VideoInput::Blackmagic));
        QCOMPARE(panel.inputSettings().displayMode, 0u);
        QCOMPARE(panel.inputSettings().pixelFormat, 0x5231306cu); // "R10l"
        // Frame step is position + 1: stored position 3 gives 4, and the default "second" at
        // position 1 gives 2.
        QCOMPARE(panel.inputSettings().frameStep, 4);
        QCOMPARE(log.count("display mode"), 1);
        // Only the display mode without an entry is reported; the valid pixel format adds nothing
        // to the log.
        QCOMPARE(log.count("pixel format"), 0);
    }

    // The codes handed to the capture input are the driver's four-character
    // codes, read as big-endian numbers.
    void captureCodes_data()
    {
        // Rows give list positions and the codes expected from them. Each code holds one character
        // per byte with the first character in the highest byte: "R10l" is 0x52 0x31 0x30 0x6c, so
        // 0x5231306c.
        QTest::addColumn<int>("displayPosition");
        QTest::addColumn<int>("pixelPosition");
        QTest::addColumn<uint>("displayCode");
        QTest::addColumn<uint>("pixelCode");

        QTest::newRow("NTSC, 8-bit YUV") << 0 << 0 << 0x6e747363u << 0x32767579u;
        // The ARGB row expects the plain number 32 rather than a four-character code.
        QTest::newRow("PAL with its blank, 8-bit ARGB") << 2 << 2 << 0x70616c20u << 32u;
        QTest::newRow("1080p 60, 8-bit BGRA") << 15 << 3 << 0x48703630u << 0x42475241u;
        QTest::newRow("720p 60, 10-bit RGB") << 18 << 4 << 0x68703630u << 0x72323130u;
        QTest::newRow("4k 30, 10-bit RGBX") << 26 << 6 << 0x346b3330u << 0x52313062u;
    }

    void captureCodes()
    {
        QFETCH(int, displayPosition);
        QFETCH(int, pixelPosition);
        QFETCH(uint, displayCode);
        QFETCH(uint, pixelCode);
        // No LayerEntry is open here; applyControls alone fills inputSettings from the controls.
        SetupInputWidget panel(nullptr, 0);
        QVERIFY(selectType(&panel, VideoInput::Blackmagic));
        QVERIFY(setControl(&panel, "displayMode", displayPosition));
        QVERIFY(setControl(&panel, "pixelFormat", pixelPosition));
        panel.applyControls();
        QCOMPARE(panel.inputSettings().displayMode, displayCode);
        QCOMPARE(panel.inputSettings().pixelFormat, pixelCode);
        // The frame-step list is left at its default "second", position 1, hence 2.
        QCOMPARE(panel.inputSettings().frameStep, 2);
    }

    // A panel without stored keys: the background layer browses the desktop,
    // every later layer plays a video.
    void defaults_data()
    {
        QTest::addColumn<int>("layerIndex");
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("later");

        QTest::newRow("first layer") << 0 << "Slideshow / Mediabrowsing" << false;
        QTest::newRow("second layer") << 1 << "Video" << true;
    }

    void defaults()
    {
        QFETCH(int, layerIndex);
        QFETCH(QString, type);
        QFETCH(bool, later);
        // No keys are stored after init, so every value checked below is the panel's own default
        // for that layer index.
        SetupInputWidget panel(nullptr, layerIndex);
        auto *types = control<QComboBox>(&panel, "typeList");
        QCOMPARE(types->currentText(), type);
        // Duplicate Previous Layer appears only on later layers, and there it is the first entry.
        QCOMPARE(types->findText("Duplicate Previous Layer") >= 0, later);
        QCOMPARE(types->itemText(0), later ? "Duplicate Previous Layer" : "Network MJPEG");
        // The shown page is a group box titled with the type's name, so it must follow the default
        // type.
        auto *page = qobject_cast<QGroupBox *>(control<QStackedWidget>(&panel, "pages")->currentWidget());
        QVERIFY(page);
        QCOMPARE(page->title(), type);
        // The dual-stereo box exists only on later layers and starts unchecked.
        QCOMPARE(control(&panel, "dualStereo") != nullptr, later);
        if (later)
            QCOMPARE(controlValue(&panel, "dualStereo"), QVariant(false));

        const QString desktop = QStandardPaths::standardLocations(QStandardPaths::DesktopLocation).first();
        QCOMPARE(controlValue(&panel, "slideshowPath").toString(), desktop);
        QCOMPARE(controlValue(&panel, "url").toString(), "http://");
        QCOMPARE(control<QComboBox>(&panel, "audioStream")->currentText(), "Auto");
        QCOMPARE(control<QComboBox>(&panel, "subtitle")->currentText(), "Off");
        QCOMPARE(controlValue(&panel, "autostart"), QVariant(true));
        QCOMPARE(controlValue(&panel, "loop"), QVariant(false));
        QCOMPARE(control<QComboBox>(&panel, "displayMode")->currentText(), "720p 60");
        QCOMPARE(control<QComboBox>(&panel, "pixelFormat")->currentText(), "10Bit RGB");
        QCOMPARE(control<QComboBox>(&panel, "frameStep")->currentText(), "second");
        QCOMPARE(control<QComboBox>(&panel, "camModeList")->currentText(), "Fixed");
        QCOMPARE(controlValue(&panel, "enabled"), QVariant(true));
        // Stream choices 1 to 8 follow Off and Auto, which is why stored positions past 9 end on
        // "8".
        QCOMPARE(listTexts(control<QComboBox>(&panel, "audioStream")),
            QStringList({ "Off", "Auto", "1", "2", "3", "4", "5", "6", "7", "8" }));
        QCOMPARE(control<QComboBox>(&panel, "displayMode")->count(), 27);
        QCOMPARE(control<QComboBox>(&panel, "pixelFormat")->count(), 7);
    }

    // The camera modes follow the input type; a new type starts "Fixed".
    void cameraModesPerType_data()
    {
        // A row picks a camera mode on one type, switches to another, and checks the rebuilt
        // list's texts and item data.
        QTest::addColumn<int>("fromType");
        QTest::addColumn<int>("fromMode");
        QTest::addColumn<int>("toType");
        QTest::addColumn<QStringList>("modes");
        QTest::addColumn<QList<int>>("values");

        QTest::newRow("Photo on the gimbal to OpenCV")
            << int(VideoInput::TestImage) << 2 << int(VideoInput::OpenCv)
            << QStringList { "Fixed", "On Rift" } << QList<int> { 0, 1 };
        QTest::newRow("Video to Network MJPEG")
            << int(VideoInput::Video) << 0 << int(VideoInput::NetworkMjpeg)
            << QStringList { "Fixed", "On Rift", "Cam-Data (iPCamera-app)" } << QList<int> { 0, 1, 2 };
        // The card's "H3-3D (Arduino)" sits at position 2 but carries the data 3, so list
        // positions and stored mode codes differ.
        QTest::newRow("Network MJPEG with camera data to DeckLink")
            << int(VideoInput::NetworkMjpeg) << 2 << int(VideoInput::Blackmagic)
            << QStringList { "Fixed", "On Rift", "H3-3D (Arduino)" } << QList<int> { 0, 1, 3 };
        QTest::newRow("Photo on the headset to Slideshow")
            << int(VideoInput::TestImage) << 1 << int(VideoInput::Slideshow) << QStringList { "Fixed" }
            << QList<int> { 0 };
        QTest::newRow("DeckLink to Duplicate Previous Layer")
            << int(VideoInput::Blackmagic) << 1 << int(VideoInput::Dummy) << QStringList { "Fixed" }
            << QList<int> { 0 };
    }

    void cameraModesPerType()
    {
        QFETCH(int, fromType);
        QFETCH(int, fromMode);
        QFETCH(int, toType);
        QFETCH(QStringList, modes);
        QFETCH(QList<int>, values);
        SetupInputWidget panel(nullptr, 1);
        QVERIFY(selectType(&panel, fromType));
        QVERIFY(setControl(&panel, "camModeList", fromMode));
        QCOMPARE(controlValue(&panel, "camModeList").toInt(), fromMode);
        // Switching type rebuilds the camera-mode list and resets it to "Fixed", whatever was
        // chosen before.
        QVERIFY(selectType(&panel, toType));
        auto *list = control<QComboBox>(&panel, "camModeList");
        QCOMPARE(listTexts(list), modes);
        QList<int> data;
        for (int i = 0; i < list->count(); ++i)
            data << list->itemData(i).toInt();
        QCOMPARE(data, values);
        QCOMPARE(list->currentText(), QStringLiteral("Fixed"));
        // Pages are named "page" plus the type code, so this checks that the shown page follows
        // the type.
        QCOMPARE(control<QStackedWidget>(&panel, "pages")->currentWidget()->objectName(),
            QStringLiteral("page%1").arg(toType));
    }

    // "Enabled" off greys out the rest of the panel, and the layer gets no
    // input; on again, both come back.
    void enabledGreysOut()
    {
        QWidget window;
        auto *panel = new SetupInputWidget(&window, 1);
        QVERIFY(selectType(panel, VideoInput::TestImage));
        // The photo file does not exist, yet createInput below still returns an input once the
        // layer is enabled again.
        QVERIFY(setControl(panel, "photoPath", QDir(m_dir.path()).filePath("none.png")));
        auto *enabled = control<QCheckBox>(panel, "enabled");
        // Direct children are collected while all are enabled, so the loops below check the same
        // set in both states.
        const QList<QWidget *> children
            = panel->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
        QVERIFY(children.size() >= 7); // labels, lists, pages, boxes, button

        enabled->setChecked(false);
        // Only the checkbox stays enabled, so it can turn the layer back on.
        for (QWidget *child : children)
            QCOMPARE(child->isEnabled(), child == enabled);
        // The photo field sits inside a page, not among the direct children; it is checked as
        // disabled through its parent.
        QVERIFY(!control(panel, "photoPath")->isEnabled());
        panel->applyControls();
        // applyControls is called so that createInput works from the disabled state.
        QVERIFY(panel->createInput().isNull());

        enabled->setChecked(true);
        for (QWidget *child : children)
            QVERIFY(child->isEnabled());
        QVERIFY(control(panel, "photoPath")->isEnabled());
        const QSharedPointer<VideoInput> input = panel->createInput();
        QVERIFY(qobject_cast<VideoInputTestImage *>(input.data()));
    }

    // The layer for the view: the input of the type with the panel's values,
    // its parameter set bound to the entry's "desc", the camera set-up and the
    // pairing carried over.
    void makeLayer_data()
    {
        // camPosition is the position picked in the type's list; camMode is the code expected in
        // the layer. For a photo, position 2 gives 3 and position 1 gives 1.
        QTest::addColumn<int>("layerIndex");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("camPosition");
        QTest::addColumn<QVariantMap>("controls");
        QTest::addColumn<int>("camMode");
        QTest::addColumn<QString>("inputClass"); // empty: no input

        QTest::newRow("Photo on the headset")
            << 1 << int(VideoInput::TestImage) << 1
            << QVariantMap { { "photoPath", "~/a.png" }, { "dualStereo", true } } << 1
            << "VideoInputTestImage";
        QTest::newRow("Photo on the gimbal")
            << 0 << int(VideoInput::TestImage) << 2 << QVariantMap { { "photoPath", "~/a.png" } } << 3
            << "VideoInputTestImage";
        QTest::newRow("Photo fixed") << 0 << int(VideoInput::TestImage) << 0
                                     << QVariantMap { { "photoPath", "~/a.png" } } << 0
                                     << "VideoInputTestImage";
        QTest::newRow("Slideshow") << 0 << int(VideoInput::Slideshow) << 0
                                   << QVariantMap { { "slideshowPath", "~/" } } << 0 << "VideoInputSlideshow";
        QTest::newRow("Video") << 2 << int(VideoInput::Video) << 0
                               << QVariantMap { { "videoPath", "~/clip.mp4" }, { "audioStream", 3 },
                                      { "subtitle", 2 }, { "loop", true }, { "autostart", false } }
                               << 0 << "VideoInputVideo";
        QTest::newRow("Duplicate, paired")
            << 1 << int(VideoInput::Dummy) << 0 << QVariantMap { { "dualStereo", true } } << 0
            << "VideoInputDummy";
        QTest::newRow("OpenCV on the headset")
            << 1 << int(VideoInput::OpenCv) << 1 << QVariantMap { { "cameraIndex", 2 } } << 1
            << "VideoInputOpenCV";
        QTest::newRow("Capture card on the gimbal")
            << 0 << int(VideoInput::Blackmagic) << 2
            << QVariantMap { { "displayMode", 18 }, { "pixelFormat", 4 }, { "frameStep", 2 } } << 3
            << "VideoInputBlackmagic";
        QTest::newRow("Network MJPEG with camera data")
            << 0 << int(VideoInput::NetworkMjpeg) << 2
            << QVariantMap { { "url", "http://cam:8080/v.mjpg" }, { "user", "admin" }, { "password", "pw" } }
            << 2 << "VideoInputNetworkMjpeg";
        QTest::newRow("Display") << 0 << int(VideoInput::Display) << 0 << QVariantMap() << 0
                                 << "VideoInputDisplay";
        QTest::newRow("Photo, disabled")
            << 0 << int(VideoInput::TestImage) << 1
            << QVariantMap { { "photoPath", "~/a.png" }, { "enabled", false } } << 1 << "";
    }

    void makeLayer()
    {
        QFETCH(int, layerIndex);
        QFETCH(int, type);
        QFETCH(int, camPosition);
        QFETCH(QVariantMap, controls);
        QFETCH(int, camMode);
        QFETCH(QString, inputClass);
        // Ends with "/" so that "~/a.png" becomes "<folder>/a.png" after the replacement below.
        const QString home = QDir(m_dir.path()).absolutePath() + '/';

        SetupInputWidget panel(nullptr, layerIndex);
        QVERIFY(selectType(&panel, type));
        QVERIFY(setControl(&panel, "camModeList", camPosition));
        for (auto it = controls.cbegin(); it != controls.cend(); ++it) {
            QVariant value = it.value();
            // Only string values get the replacement; numbers and flags pass through unchanged.
            if (value.type() == QVariant::String)
                value = value.toString().replace("~/", home);
            QVERIFY(setControl(&panel, it.key(), value));
        }

        LogCapture log;
        // The parameter set of the new input is expected to bind to this entry's "desc" group.
        LayerEntry entry(2, 3, LayerEntry::Write);
        const LayerSpec spec = panel.makeLayer();
        QCOMPARE(spec.camMode, camMode);
        QCOMPARE(spec.panelIndex, layerIndex);
        QCOMPARE(spec.dualStereo, controls.value("dualStereo", false).toBool());
        QCOMPARE(panel.inputSettings().type, type);
        QCOMPARE(panel.inputSettings().camMode, camMode);
        // A disabled layer still gets its camera mode and pairing, but no input.
        if (inputClass.isEmpty()) {
            QVERIFY(spec.input.isNull());
            // A disabled layer is the user's choice and needs no word.
            QCOMPARE(log.lines(), QStringList());
            return;
        }
        QVERIFY(spec.input);
        QCOMPARE(spec.input->metaObject()->className(), inputClass);
        QCOMPARE(spec.input->description()->settingsGroup(), QStringLiteral("sessions/2/layers/3/desc"));
        if (auto *photo = qobject_cast<VideoInputTestImage *>(spec.input.data())) {
            QCOMPARE(photo->path(), home + "a.png");
            // Continuous for camera modes 1 and 3, the headset and the gimbal rows.
            QCOMPARE(photo->isContinuous(), camMode == 1 || camMode == 3);
        }
        if (auto *camera = qobject_cast<VideoInputNetworkMjpeg *>(spec.input.data())) {
            QCOMPARE(camera->url(), QUrl("http://cam:8080/v.mjpg"));
            QCOMPARE(camera->user(), QStringLiteral("admin"));
            QCOMPARE(camera->password(), QStringLiteral("pw"));
        }
        if (auto *card = qobject_cast<VideoInputBlackmagic *>(spec.input.data())) {
            // Display position 18 and pixel position 4 from the row. The frame step at position 2
            // gives 3, following position + 1.
            QCOMPARE(card->displayMode(), DeckLinkModes::fourCc("hp60")); // "720p 60"
            QCOMPARE(card->pixelFormat(), DeckLinkModes::pixelFormat(4).code); // "10Bit RGB"
            QCOMPARE(card->frameStep(), 3);
        }
        if (auto *camera = qobject_cast<VideoInputOpenCV *>(spec.input.data()))
            QCOMPARE(camera->cameraIndex(), controls.value("cameraIndex").toInt());
        if (auto *video = qobject_cast<VideoInputVideo *>(spec.input.data())) {
            QCOMPARE(video->path(), home + "clip.mp4");
            QCOMPARE(video->audioSelection(), 3);
            QCOMPARE(video->subtitleSelection(), 2);
            QVERIFY(video->isLooping());
            QVERIFY(!video->isAutostart());
        }
    }

    // A duplicated session's panel takes every value and the parameter set
    // over, and stores them as its own.
    void copyFrom()
    {
        {
            // Writes a type, a camera mode and a nested parameter set into sessions/1/layers/2 for
            // the source panel to read.
            LayerEntry entry(1, 2, LayerEntry::Write);
            AppSettings &s = appSettings();
            s.setValue("input", int(VideoInput::TestImage));
            s.setValue("cammode", 1);
            s.setValue("desc/pitch", 0.25);
            s.setValue("desc/stereo", 5);
            s.setValue("desc/sub/inner/x", "deep");
        }
        QScopedPointer<SetupInputWidget> source;
        {
            LayerEntry entry(1, 2, LayerEntry::Read);
            source.reset(new SetupInputWidget(nullptr, 1));
        }
        // Keys are relative to "desc", with nested groups flattened to paths such as
        // "sub/inner/x".
        const QMap<QString, QVariant> snapshot = source->layerDescSnapshot();
        QCOMPARE(snapshot.keys(), QStringList({ "pitch", "stereo", "sub/inner/x" }));
        QCOMPARE(snapshot.value("sub/inner/x").toString(), "deep");
        // Set after the source read the store, so the copy must take the source's live controls,
        // not stored keys.
        const QVariantMap changes { { "url", "http://10.0.0.5/" }, { "user", "u" }, { "password", "pw" },
            { "cameraIndex", 11 }, { "photoPath", "/p/x.jpg" }, { "slideshowPath", "/p" },
            { "videoPath", "/v.mkv" }, { "loop", true }, { "autostart", false }, { "audioStream", 0 },
            { "subtitle", 5 }, { "displayMode", 3 }, { "pixelFormat", 1 }, { "frameStep", 0 },
            { "dualStereo", true }, { "enabled", false } };
        for (auto it = changes.cbegin(); it != changes.cend(); ++it)
            QVERIFY(setControl(source.data(), it.key(), it.value()));

        // No entry is open, so the copy gets nothing from the store; everything must come from
        // copyFrom.
        SetupInputWidget copy(nullptr, 1);
        copy.copyFrom(*source);
        QCOMPARE(allValues(&copy), allValues(source.data()));
        // The camera-mode list is rebuilt for the photo type and keeps the source's "On Rift",
        // data 1.
        QCOMPARE(listTexts(control<QComboBox>(&copy, "camModeList")),
            QStringList({ "Fixed", "On Rift", "H3-3D (Arduino)" }));
        QCOMPARE(control<QComboBox>(&copy, "camModeList")->currentData().toInt(), 1);
        QCOMPARE(copy.layerDescSnapshot(), snapshot);

        // Stored as its own: the set goes with it into the copy's entry.
        {
            // Saving under session 2 must write the copied parameter set into the copy's own
            // entry.
            LayerEntry entry(2, 2, LayerEntry::Write);
            copy.saveLayer();
        }
        AppSettings &s = appSettings();
        QCOMPARE(s.value("sessions/2/layers/2/desc/pitch").toDouble(), 0.25);
        QCOMPARE(s.value("sessions/2/layers/2/desc/sub/inner/x").toString(), "deep");
        QCOMPARE(s.value("sessions/2/layers/2/input").toInt(), int(VideoInput::TestImage));
        QCOMPARE(s.value("sessions/2/layers/2/enabled").toBool(), false);
    }

    // Starting a session removes all stored sessions before the panels write
    // them again: the parameter set read when the panel was made survives.
    void parameterSetSurvivesRewrite()
    {
        {
            LayerEntry entry(3, 1, LayerEntry::Write);
            appSettings().setValue("desc/yaw", -12.5);
            appSettings().setValue("desc/chromakey_thres_color", 0.3);
        }
        QScopedPointer<SetupInputWidget> panel;
        {
            LayerEntry entry(3, 1, LayerEntry::Read);
            // The panel reads the parameter set when it is constructed; everything after works
            // from what it kept.
            panel.reset(new SetupInputWidget(nullptr, 0));
        }
        AppSettings &s = appSettings();
        // Removes every stored session, including the desc group the panel read from.
        s.remove("sessions");
        QVERIFY(!s.contains("sessions/3/layers/1/desc/yaw"));
        {
            LayerEntry entry(1, 1, LayerEntry::Write);
            // Saved into another session and layer, the set comes back from the panel's memory,
            // not from the store.
            panel->saveLayer();
        }
        QCOMPARE(s.value("sessions/1/layers/1/desc/yaw").toDouble(), -12.5);
        QCOMPARE(s.value("sessions/1/layers/1/desc/chromakey_thres_color").toDouble(), 0.3);
        // Checks the file bytes, so the rewritten set has reached the disk and not only the store
        // in memory.
        QVERIFY(settingsFileBytes().contains("yaw"));
    }
};

TESSERINE_PANEL_TEST_MAIN(TestSetupInputWidget)
#include "tst_setupinputwidget.moc"
