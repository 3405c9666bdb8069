// test-labels: gl slow
// What the info screen lists for the real headset view: the rows present
// for each kind of layer and camera set-up, their keys and values, what a
// click on them refers to, the playback position, the message and the
// ruler's inputs.
#include "tests/support/mediafixtures.h"
#include "tests/view/keytestkit.h"
#include "videoinput/stills/videoinputslideshow.h"
#include "videoinput/stills/videoinputtestimage.h"
#include "videoinput/video/videoinputvideo.h"
#include "view/info/infoscreenrows.h"
#include "view/viewcommands.h"

#include <QDir>
#include <QTemporaryDir>
#include <atomic>
#include <functional>

using namespace ViewTestKit;
using namespace KeyTestKit;

namespace {

// Collects the row labels in table order; rows() joins them into its failure messages and
// stillPictureTable() compares them as a whole, so the order here is the order of the screen.
QStringList labelsOf(const InfoScreenContent &content)
{
    QStringList labels;
    for (const InfoRow &row : content.rows)
        labels << row.label;
    return labels;
}

} // namespace

// Every case builds a view through setUp() from a kind string, and the data functions name the
// same strings. The media under m_dir are written once in initTestCase() and shared by all cases,
// so no view can be built before that runs.
class TestInfoScreenRows : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    // Only gives a path inside the temporary directory; the file exists only if initTestCase()
    // wrote it.
    QString file(const QString &name) const { return m_dir.filePath(name); }

    // The view of a kind of layer (see rows_data()), once its media are
    // open; null when they never opened.
    std::unique_ptr<MyGLWidget> setUp(const QString &kind)
    {
        // The 64×48 red picture written in initTestCase().
        if (kind == "still")
            return viewOf(new VideoInputTestImage(file("still.png"), false));
        if (kind.startsWith("video")) {
            // Autostart is on only for "video playing", so "video paused" and "video at 12 s" stay
            // paused, which their "paused=" rows rely on.
            auto *video = new VideoInputVideo(file("clip.mp4"), 0, 0);
            video->setAutostart(kind == "video playing");
            std::unique_ptr<MyGLWidget> view = viewOf(video);
            // The clip is 20 s long (d=20 in initTestCase), so a duration above 19 means it is
            // known. Without this wait the paused row could show no remaining time instead of
            // (0:00:20).
            if (!renderUntil(*view, [&] { return video->duration() > 19; }))
                return nullptr;
            if (kind == "video at 12 s") {
                // Seeks to 12 s and waits until the position is within 10 ms of it. The playhead
                // then reads 0:00:12, the paused row shows 20 − 12 = 8 s left, and
                // playbackFraction() sees 12 / 20 = 0.6.
                video->requestSeek(12);
                if (!renderUntil(*view, [&] { return std::abs(video->position() - 12) < 0.01; }))
                    return nullptr;
            }
            return view;
        }
        if (kind.startsWith("slideshow")) {
            // "slideshow" uses album, which holds two pictures; every other slideshow kind uses
            // clips, which holds a.mp4 and b.png. Both directories have two entries, hence the "1
            // / 2" counters.
            auto *show = new VideoInputSlideshow(file(kind == "slideshow" ? "album" : "clips"));
            std::unique_ptr<MyGLWidget> view = viewOf(show);
            // Waits for the first slide to be selected and to have an input, so the rows see a
            // slide and not an empty show.
            if (!renderUntil(*view, [&] { return show->currentIndex() == 0 && show->currentInput(); }))
                return nullptr;
            if (kind == "slideshow, second slide") {
                // Steps one slide on and waits for index 1, which the "- / + slide=2 / 2" row
                // expects.
                QTest::keyClick(view.get(), Qt::Key_Right);
                if (!renderUntil(*view, [&] { return show->currentIndex() == 1; }))
                    return nullptr;
            }
            if (kind == "slideshow on a video") {
                auto video = show->currentInput().objectCast<VideoInputVideo>();
                // The cast yields null unless the current slide is a video; a null or a clip whose
                // length never becomes known fails set-up instead of the later checks.
                if (!video || !renderUntil(*view, [&] { return video->duration() > 19; }))
                    return nullptr;
            }
            return view;
        }
        if (kind == "on headset" || kind == "gimbal") {
            // Delay 0.37 is expected back as "0.37 s" and filter 0.6 as "0.60". The filter is set
            // for both kinds, but only the gimbal lists its row.
            Rig rig = rigOf(1, kind == "gimbal" ? LayerOrientation::Gimbal : LayerOrientation::OnHeadset);
            rig.set(0).setDelay(0.37f);
            rig.set(0).setFilter(0.6f);
            return std::move(rig.view);
        }
        // Camera data gets no delay or filter, and its data expects neither row.
        if (kind == "camera data")
            return std::move(rigOf(1, LayerOrientation::CameraData).view);
        if (kind.startsWith("two layers")) {
            Rig rig = rigOf(2);
            // Any kind other than "two layers, first" selects index 1, which the rows show
            // one-based as "layer=2".
            rig.view->setCurrentLayerIndex(kind == "two layers, first" ? 0 : 1);
            // Solo on the selected second layer, expected as "solo / mute=SOLO".
            if (kind == "two layers, solo")
                rig.view->setSoloMute(1, DrawEntry::Solo);
            if (kind == "two layers, chroma key") {
                // Alpha type 1 is expected as "alpha mode=chroma", which also brings the "chroma
                // hue" row. The draw entries are rebuilt before the rows are collected.
                rig.set(1).setAlphaType(1);
                rig.view->rebuildDrawEntries();
            }
            return std::move(rig.view);
        }
        if (kind.startsWith("stereo pair")) {
            // Stereo sync is set on the second layer unless the pair is "independent". The
            // synchronised pair is shown as "layer=1+2" and the independent one as "layer=2".
            Rig rig = rigOf(2, 0, { false, true });
            rig.set(1).setStereoSync(kind != "stereo pair, independent");
            rig.view->rebuildDrawEntries();
            rig.view->setCurrentLayerIndex(1);
            if (kind == "stereo pair in raw")
                rig.view->setRenderMode(MyGLWidget::Raw);
            return std::move(rig.view);
        }
        if (kind == "calib") {
            Rig rig = rigOf(1);
            // Calib mode with line H on gives "calib line H=on" and an empty "calib line V" value.
            rig.view->setRenderMode(MyGLWidget::Calib);
            rig.view->setCalibLineH(true);
            return std::move(rig.view);
        }
        // An unknown kind gives null, so rows() stops at QVERIFY(view).
        return nullptr;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        const QDir dir(m_dir.path());
        QVERIFY(dir.mkpath("album"));
        QVERIFY(dir.mkpath("clips"));
        QVERIFY(solid(64, 48, kRed).save(file("still.png")));
        QVERIFY(solid(64, 48, kRed).save(file("album/a.png")));
        QVERIFY(solid(64, 48, kGreen).save(file("album/b.png")));
        QVERIFY(solid(64, 48, kBlue).save(file("clips/b.png")));
        // lavfi generates a gray 64×48 clip at 1 frame per second for 20 s. The -g 1 below makes
        // every frame a keyframe.
        const QStringList source { "-y", "-v", "error", "-f", "lavfi", "-i",
            "color=c=gray:s=64x48:r=1:d=20" };
        QVERIFY(TestSupport::ffmpeg(
            source + TestSupport::h264Args() + QStringList { "-g", "1", file("clip.mp4") }));
        // The copy lets the clips folder hold a video next to a picture, for the slideshow kinds.
        QVERIFY(QFile::copy(file("clip.mp4"), file("clips/a.mp4")));
    }

    // Which rows each kind of layer brings, with their values ("label" or
    // "label=value"; an empty value is checked as empty).
    void rows_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QStringList>("absent");

        // These groups are listed as absent for the still picture, which brings none of them.
        const QStringList layerRows { "layer", "solo / mute", "alpha mode", "transparency" };
        const QStringList mediaRows { "- / + slide", "mediabrowser", "- / + playhead", "playing", "paused" };
        const QStringList cameraRows { "- / + delay", "reset yaw", "toggle pitch-sync", "- / + filter",
            "batt. voltage", "batt. state" };
        const QStringList calibRows { "calib line H", "calib line V" };

        // "reset hmd=" and "toggle recording=" check that the value is empty, not merely present.
        QTest::newRow("still picture")
            << "still"
            << QStringList { "high res=off", "reset hmd=", "toggle recording=", "save / share",
                   "stereo mode=off", "cam mapping=rect", "toggle view=rift", "yaw", "pitch", "bank",
                   "screen dist", "diagonal fov" }
            << layerRows + mediaRows + cameraRows + calibRows + QStringList { "stereo preview", "converge" };
        // At 0 s the playhead reads 0:00:00 and the paused row shows the remaining 20 s in
        // parentheses.
        QTest::newRow("paused video")
            << "video paused" << QStringList { "- / + playhead=0:00:00", "paused=(0:00:20)", "save / share" }
            << QStringList { "playing", "- / + slide", "mediabrowser" };
        QTest::newRow("video at 12 s")
            << "video at 12 s" << QStringList { "- / + playhead=0:00:12", "paused=(0:00:08)" }
            << QStringList { "playing" };
        QTest::newRow("playing video")
            << "video playing" << QStringList { "playing", "- / + playhead" } << QStringList { "paused" };
        QTest::newRow("slideshow of pictures")
            << "slideshow" << QStringList { "mediabrowser=", "- / + slide=1 / 2", "save / share" }
            << QStringList { "- / + playhead", "paused", "playing" };
        QTest::newRow("slideshow, second slide")
            << "slideshow, second slide" << QStringList { "- / + slide=2 / 2" } << QStringList();
        QTest::newRow("slideshow on a video")
            << "slideshow on a video" << QStringList { "mediabrowser", "- / + slide=1 / 2", "- / + playhead" }
            << QStringList();
        QTest::newRow("on the headset")
            << "on headset" << QStringList { "- / + delay=0.37 s" }
            << QStringList { "yaw", "pitch", "reset yaw", "toggle pitch-sync", "- / + filter" };
        // Camera data keeps "reset yaw" with an empty value but drops yaw and the delay and
        // pitch-sync rows.
        QTest::newRow("camera data") << "camera data" << QStringList { "reset yaw=" }
                                     << QStringList { "yaw", "- / + delay", "toggle pitch-sync" };
        // With no battery data the gimbal rows read 0.00 V and 0 %.
        QTest::newRow("gimbal") << "gimbal"
                                << QStringList { "- / + delay=0.37 s", "toggle pitch-sync=YES",
                                       "- / + filter=0.60", "batt. voltage=0.00 V", "batt. state=0 %" }
                                << QStringList { "yaw", "reset yaw" };
        // Normal alpha mode has no chroma hue row, and the layered set-up lists no "save / share".
        QTest::newRow("two layers, second selected")
            << "two layers, second"
            << QStringList { "layer=2", "solo / mute=", "alpha mode=normal", "transparency" }
            << QStringList { "chroma hue", "save / share" };
        // The first layer shows neither alpha mode nor transparency.
        QTest::newRow("two layers, first selected")
            << "two layers, first" << QStringList { "layer=1", "solo / mute=" }
            << QStringList { "alpha mode", "transparency" };
        QTest::newRow("two layers, solo")
            << "two layers, solo" << QStringList { "solo / mute=SOLO" } << QStringList();
        QTest::newRow("two layers, chroma key")
            << "two layers, chroma key" << QStringList { "alpha mode=chroma", "transparency", "chroma hue" }
            << QStringList();
        // A synchronised pair shows both layers as one and has no solo / mute row.
        QTest::newRow("synchronised stereo pair")
            << "stereo pair"
            << QStringList { "layer=1+2", "stereo mode=sync", "stereo preview=off", "converge", "y repair" }
            << QStringList { "solo / mute" };
        QTest::newRow("independent stereo pair")
            << "stereo pair, independent"
            << QStringList { "layer=2", "stereo mode=indi", "stereo preview=off" } << QStringList();
        // Raw mode drops "stereo preview" and "high res" but keeps "converge".
        QTest::newRow("synchronised pair in raw")
            << "stereo pair in raw"
            << QStringList { "layer=2", "stereo mode=sync", "toggle view=raw", "converge" }
            << QStringList { "stereo preview", "high res" };
        QTest::newRow("calib mode") << "calib"
                                    << QStringList { "toggle view=calib", "calib line H=on", "calib line V=" }
                                    << QStringList { "high res", "stereo preview" };
    }
    void rows()
    {
        QFETCH(QString, kind);
        QFETCH(QStringList, present);
        QFETCH(QStringList, absent);

        // The view is owned here and destroyed when the case ends.
        std::unique_ptr<MyGLWidget> view = setUp(kind);
        QVERIFY(view);
        const InfoScreenContent content = InfoScreenRows::collect(*view);
        const QString all = labelsOf(content).join(", ");
        for (const QString &expected : present) {
            // Section 0 is the label. Section 1 onward is everything after the first '=', so
            // "reset hmd=" gives the label "reset hmd" and the empty value.
            const QString label = expected.section('=', 0, 0);
            const InfoRow *row = infoRow(content, label);
            QVERIFY2(row, qPrintable(QStringLiteral("no \"%1\" in: %2").arg(label, all)));
            // Entries without '=' only check that the row exists.
            if (expected.contains('='))
                QCOMPARE(row->value, expected.section('=', 1));
        }
        for (const QString &label : absent)
            QVERIFY2(!infoRow(content, label), qPrintable(QStringLiteral("\"%1\" in: %2").arg(label, all)));

        // A click on any row refers to what it shows: a command under its
        // name (or the pair's name), a parameter of the shown set under its
        // label.
        const KeyMap &keys = view->commands().keyMap();
        // The shown set: a synchronised pair's first layer's, except in
        // "raw", where each layer shows its own.
        const Description *set = kind == "stereo pair in raw" ? view->layers()[1].input->description()
                                                              : LayerCommands::targetOf(*view).set;
        QVERIFY(set);
        for (const InfoRow &row : content.rows) {
            if (row.hit.kind == InfoHitArea::Command) {
                const KeyMap::Entry entry = keys.entryFor(row.hit.command);
                // Drops the 6-character "- / + " prefix, so "- / + delay" is compared with the key
                // map's name "delay".
                const QString name = row.label.startsWith("- / + ") ? row.label.mid(6) : row.label;
                // The playback row's label is the state ("playing" or "paused"), not the command's
                // name.
                if (row.hit.command == KeyMap::Playback)
                    QVERIFY(row.label == "playing" || row.label == "paused");
                else
                    QCOMPARE(name, entry.name);
            } else if (row.hit.kind == InfoHitArea::Text) {
                // Only the gimbal's battery is shown without keys.
                QVERIFY2(row.label.startsWith("batt. "), qPrintable(row.label));
                QVERIFY(row.keyText.isEmpty());
            } else {
                // Any other row must be a parameter, whose label and formatted value have to match
                // the set's parameter exactly.
                QCOMPARE(row.hit.kind, int(InfoHitArea::Parameter));
                const Parameter *p = set->parameter(row.hit.parameter);
                QVERIFY2(p, qPrintable(row.hit.parameter));
                QCOMPARE(p->label, row.label);
                QCOMPARE(row.value, Description::formatValue(*p));
            }
        }
        // The playback bar comes with the video rows.
        QCOMPARE(content.playbackFraction >= 0.0, bool(infoRow(content, "- / + playhead")));
        // The calib flag follows the render mode, and no case here shows a message.
        QCOMPARE(content.calib, view->renderMode() == MyGLWidget::Calib);
        QVERIFY(!content.messageShown);
    }

    // A single still picture: the whole table in order, with the keys the
    // key map gives.
    void stillPictureTable()
    {
        std::unique_ptr<MyGLWidget> view = setUp("still");
        QVERIFY(view);
        const InfoScreenContent content = InfoScreenRows::collect(*view);
        // The complete table for one still picture, in order; any added, dropped or reordered row
        // fails here.
        QCOMPARE(labelsOf(content),
            QStringList({ "high res", "reset hmd", "toggle recording", "toggle fullscreen", "toggle hud",
                "default params", "save / share", "bank", "pitch", "yaw", "stereo mode", "screen dist",
                "y offset", "cam mapping", "diagonal fov", "toggle view" }));
        // Key texts come from the key map, including "^" for Control and "Q / W" for a pair.
        QCOMPARE(infoRow(content, "high res")->keyText, QString("Return"));
        QCOMPARE(infoRow(content, "default params")->keyText, QString("^A"));
        QCOMPARE(infoRow(content, "save / share")->keyText, QString("^S"));
        QCOMPARE(infoRow(content, "screen dist")->keyText, QString("Q / W"));
        QCOMPARE(infoRow(content, "cam mapping")->keyText, QString("P"));
        QCOMPARE(content.playbackFraction, -1.0);
    }

    // Paired commands show both keys; the slides' keys take Control while
    // the slide is a video, whose arrows seek.
    void pairedKeys_data()
    {
        // Each entry gives the row label, its expected key text and the command its hit must
        // carry, which is the first command of the pair.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<int>("command");
        // U+2190 and U+2192 are the left and right arrow characters. The Control form is used
        // while the slide is a video, whose plain arrows move the playhead.
        const QString arrows = QStringLiteral("%1 / %2").arg(QChar(0x2190)).arg(QChar(0x2192));
        const QString controlArrows = QStringLiteral("^%1 / ^%2").arg(QChar(0x2190)).arg(QChar(0x2192));
        QTest::newRow("delay") << "on headset"
                               << "- / + delay"
                               << "Y / X" << int(KeyMap::DelayDown);
        QTest::newRow("filter") << "gimbal"
                                << "- / + filter"
                                << "C / V" << int(KeyMap::FilterDown);
        QTest::newRow("slides of pictures") << "slideshow"
                                            << "- / + slide" << arrows << int(KeyMap::SlidePrevious);
        QTest::newRow("slides on a video") << "slideshow on a video"
                                           << "- / + slide" << controlArrows << int(KeyMap::SlidePrevious);
        QTest::newRow("playhead") << "video paused"
                                  << "- / + playhead" << arrows << int(KeyMap::PlayheadBack);
        QTest::newRow("playback") << "video paused"
                                  << "paused"
                                  << "Space" << int(KeyMap::Playback);
    }
    // Checks only the key text and the command the row's hit refers to; its value is covered by
    // rows().
    void pairedKeys()
    {
        QFETCH(QString, kind);
        QFETCH(QString, label);
        QFETCH(QString, keys);
        QFETCH(int, command);
        std::unique_ptr<MyGLWidget> view = setUp(kind);
        QVERIFY(view);
        const InfoScreenContent content = InfoScreenRows::collect(*view);
        const InfoRow *row = infoRow(content, label);
        QVERIFY(row);
        QCOMPARE(row->keyText, keys);
        QCOMPARE(row->hit.kind, int(InfoHitArea::Command));
        QCOMPARE(row->hit.command, command);
    }

    // The playback fraction follows the video's position.
    void playbackFraction()
    {
        // The position of 12 s in the 20 s clip gives 12 / 20 = 0.6, checked within 0.01.
        std::unique_ptr<MyGLWidget> view = setUp("video at 12 s");
        QVERIFY(view);
        const InfoScreenContent content = InfoScreenRows::collect(*view);
        QVERIFY2(qAbs(content.playbackFraction - 0.6) < 0.01,
            qPrintable(QString::number(content.playbackFraction)));
    }

    // "rec" while the view records.
    void recording()
    {
        // The recording goes into a local temporary directory removed when the case returns. The
        // value is "rec" only between start and stop.
        Rig rig = rigOf(1);
        QVERIFY(showPictures(*rig.view, rig.inputs));
        QTemporaryDir dir;
        QVERIFY(rig.view->startRecording(dir.filePath("view.mp4")));
        QCOMPARE(infoRow(InfoScreenRows::collect(*rig.view), "toggle recording")->value, QString("rec"));
        rig.view->stopRecording();
        QCOMPARE(infoRow(InfoScreenRows::collect(*rig.view), "toggle recording")->value, QString());
    }

    // The message state, its buttons, and the ruler's inputs.
    void messageAndRuler()
    {
        Rig rig = rigOf(1);
        MyGLWidget &view = *rig.view;
        // Two buttons with the error flag set; collect() must report the text, both labels in
        // order and the error state.
        view.showMessage("Could not save to file.", { { "Ok", [] {} }, { "Cancel", [] {} } }, true);
        InfoScreenContent content = InfoScreenRows::collect(view);
        QVERIFY(content.messageShown);
        QVERIFY(content.messageError);
        QCOMPARE(content.messageText, QString("Could not save to file."));
        QCOMPARE(content.buttonLabels, QStringList({ "Ok", "Cancel" }));
        // The table behind it is still there for when it goes.
        QVERIFY(infoRow(content, "toggle view"));

        // An empty message with no buttons hides it. Switching to calib mode then makes collect()
        // fill in the ruler's inputs.
        view.showMessage(QString(), {}, false);
        view.setRenderMode(MyGLWidget::Calib);
        content = InfoScreenRows::collect(view);
        QVERIFY(!content.messageShown);
        QVERIFY(content.buttonLabels.isEmpty());
        QVERIFY(content.calib);
        // The ruler takes the view's width and its calib half field of view unchanged.
        QCOMPARE(content.rulerViewportWidth, view.width());
        QCOMPARE(content.rulerHalfFov, double(view.calibHalfFov()));
    }
};

TESSERINE_TEST_MAIN(TestInfoScreenRows)
#include "tst_infoscreenrows.moc"
