// test-labels: gl slow
// The mouse over the headset view's info screen: where a window position
// lands on the info picture, what a click on a row, a paired row's half, a
// parameter, the playback bar, a message button or empty space does, and
// that the info screen and the pointer are drawn.
#include "control/keymap.h"
#include "tests/support/mediafixtures.h"
#include "tests/view/keytestkit.h"
#include "videoinput/stills/videoinputslideshow.h"
#include "videoinput/video/videoinputvideo.h"
#include "view/infomouse.h"
#include "view/viewcommands.h"
#include "view/viewhud.h"

#include <QApplication>
#include <QDir>
#include <QMouseEvent>
#include <QTemporaryDir>

using namespace ViewTestKit;
using namespace KeyTestKit;

namespace {

const QSize kWindow(800, 600);

// The window position that lands on info pixel `p` (the inverse of
// InfoMouse::toInfo).
QPoint windowPos(QPointF p, QSize widget, QSize info)
{
    const double a = double(info.width()) / info.height();
    const double r = double(widget.width()) / widget.height();
    double x = p.x() / info.width() * widget.width();
    double y = p.y() / info.height() * widget.height();
    if (a > r)
        y /= a / r;
    else
        x /= r / a;
    return QPoint(int(std::lround(x)), int(std::lround(y)));
}

// Paints until the info screen lists an area of `kind` (and `command`, for
// command rows) and returns it.
std::optional<InfoHitArea> waitForArea(MyGLWidget &view, int kind, int command = 0)
{
    std::optional<InfoHitArea> found;
    renderUntil(view, [&] {
        for (const InfoHitArea &area : view.hud()->hitAreas()) {
            if (area.kind == kind && (kind != InfoHitArea::Command || area.command == command)) {
                found = area;
                return true;
            }
        }
        return false;
    });
    return found;
}

void clickAt(MyGLWidget &view, QPointF infoPoint, Qt::MouseButton button = Qt::LeftButton)
{
    const QPoint pos = windowPos(infoPoint, view.size(), view.hud()->infoSize());
    QTest::mouseMove(&view, pos);
    QTest::mouseClick(&view, button, Qt::NoModifier, pos);
}

std::unique_ptr<MyGLWidget> prepared(std::unique_ptr<MyGLWidget> view)
{
    view->resize(kWindow);
    view->setShowHud(true);
    return view;
}

} // namespace

class TestInfoMouse : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // The window stands for the info picture, stretched along the picture's
    // shorter side so that it keeps its aspect.
    void mapping_data()
    {
        QTest::addColumn<QSize>("widget");
        QTest::addColumn<QSize>("info");
        QTest::addColumn<QPointF>("pos");
        QTest::addColumn<QPointF>("expected");
        QTest::newRow("wide picture, top left")
            << QSize(800, 600) << QSize(1280, 320) << QPointF(0, 0) << QPointF(0, 0);
        QTest::newRow("wide picture, middle")
            << QSize(800, 600) << QSize(1280, 320) << QPointF(400, 300) << QPointF(640, 480);
        QTest::newRow("wide picture, bottom right of its band")
            << QSize(800, 600) << QSize(1280, 320) << QPointF(800, 200) << QPointF(1280, 320);
        QTest::newRow("narrow picture, middle")
            << QSize(800, 200) << QSize(640, 256) << QPointF(400, 100) << QPointF(512, 128);
        QTest::newRow("same aspect") << QSize(640, 256) << QSize(1280, 512) << QPointF(320, 128)
                                     << QPointF(640, 256);
    }
    void mapping()
    {
        QFETCH(QSize, widget);
        QFETCH(QSize, info);
        QFETCH(QPointF, pos);
        QFETCH(QPointF, expected);
        const QPointF p = InfoMouse::toInfo(pos, widget, info);
        QVERIFY2(std::abs(p.x() - expected.x()) < 1e-6 && std::abs(p.y() - expected.y()) < 1e-6,
            qPrintable(QString("(%1, %2)").arg(p.x()).arg(p.y())));
    }

    // The first area wins; the "default params" row cannot be clicked.
    void hitTesting()
    {
        InfoHitArea reset;
        reset.kind = InfoHitArea::Command;
        reset.command = KeyMap::DefaultParams;
        reset.rect = QRectF(0, 0, 640, 40);
        InfoHitArea hud = reset;
        hud.command = KeyMap::ToggleHud;
        hud.rect = QRectF(0, 40, 640, 40);
        InfoHitArea wide = hud;
        wide.command = KeyMap::ToggleView;
        wide.rect = QRectF(0, 0, 1280, 400);
        const QVector<InfoHitArea> areas { reset, hud, wide };
        QCOMPARE(InfoMouse::hitTest(areas, QPointF(10, 10)), 2);
        QCOMPARE(InfoMouse::hitTest(areas, QPointF(10, 50)), 1);
        QCOMPARE(InfoMouse::hitTest(areas, QPointF(700, 300)), 2);
        QCOMPARE(InfoMouse::hitTest(areas, QPointF(1300, 10)), -1);
    }

    // A click on a command row runs the command.
    void commandRows()
    {
        Rig rig = rigOf(2);
        std::unique_ptr<MyGLWidget> view = prepared(std::move(rig.view));
        QVERIFY(showPictures(*view, rig.inputs));
        QCOMPARE(view->currentLayerIndex(), 0);

        const std::optional<InfoHitArea> layerRow
            = waitForArea(*view, InfoHitArea::Command, KeyMap::NextLayer);
        QVERIFY(layerRow);
        clickAt(*view, layerRow->rect.center());
        QCOMPARE(view->currentLayerIndex(), 1);

        const int mapping = rig.set(1).type();
        const std::optional<InfoHitArea> mappingRow
            = waitForArea(*view, InfoHitArea::Command, KeyMap::CamMapping);
        QVERIFY(mappingRow);
        clickAt(*view, mappingRow->rect.center());
        QCOMPARE(rig.set(1).type(), (mapping + 1) % 5);
        // Stored on the release, as a key's change is.
        QVERIFY(isStoredAs(rig.set(1), "type", (mapping + 1) % 5));

        // The view toggles on its row; its calibration lines on theirs.
        const std::optional<InfoHitArea> viewRow
            = waitForArea(*view, InfoHitArea::Command, KeyMap::ToggleView);
        QVERIFY(viewRow);
        clickAt(*view, viewRow->rect.center());
        QCOMPARE(view->renderMode(), int(MyGLWidget::Raw));
        clickAt(*view, viewRow->rect.center());
        QCOMPARE(view->renderMode(), int(MyGLWidget::Calib));
        const std::optional<InfoHitArea> lineRow
            = waitForArea(*view, InfoHitArea::Command, KeyMap::CalibLineV);
        QVERIFY(lineRow);
        clickAt(*view, lineRow->rect.center());
        QVERIFY(view->calibLineV());
    }

    // The left half of a paired row runs its first command, the right half
    // its second.
    void pairedRowHalves()
    {
        Rig rig = rigOf(1, 1);
        std::unique_ptr<MyGLWidget> view = prepared(std::move(rig.view));
        QVERIFY(showPictures(*view, rig.inputs));
        rig.set(0).setDelay(0.2f);
        const std::optional<InfoHitArea> row = waitForArea(*view, InfoHitArea::Command, KeyMap::DelayDown);
        QVERIFY(row);
        const QRectF r = row->rect;
        clickAt(*view, QPointF(r.left() + r.width() * 0.25, r.center().y()));
        QCOMPARE(qRound(rig.set(0).delay() * 100), 19);
        clickAt(*view, QPointF(r.left() + r.width() * 0.75, r.center().y()));
        clickAt(*view, QPointF(r.left() + r.width() * 0.75, r.center().y()));
        QCOMPARE(qRound(rig.set(0).delay() * 100), 21);
    }

    // Pressing on a parameter and moving the mouse drags the value; the
    // pointer is held in the window meanwhile and the value is stored on
    // the release.
    void dragParameter()
    {
        Rig rig = rigOf(1);
        std::unique_ptr<MyGLWidget> view = prepared(std::move(rig.view));
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        QVERIFY(showPictures(*view, rig.inputs));
        const std::optional<InfoHitArea> row = waitForArea(*view, InfoHitArea::Parameter);
        QVERIFY(row);
        const QString key = row->parameter;
        const float before = rig.set(0).param(key);

        const QPoint pos = windowPos(row->rect.center(), view->size(), view->hud()->infoSize());
        QTest::mouseMove(view.get(), pos);
        QTest::mousePress(view.get(), Qt::LeftButton, Qt::NoModifier, pos);
        QVERIFY(view->infoMouse()->dragging());
        QVERIFY(view->infoMouse()->relativeMode());
        const QPoint centre = view->rect().center();
        // The first movements after the pointer was centred count as none.
        // The moves are delivered as the window system would, without moving
        // the real pointer: the view warps that back to its centre itself,
        // and a warp of the test's racing it in the X server can leave the
        // pointer where the test asks for it already, so no move arrives.
        const QPoint moved = centre + QPoint(20, -10);
        QVERIFY(renderUntil(*view, [&] {
            QMouseEvent move(QEvent::MouseMove, moved, view->mapToGlobal(moved), Qt::NoButton, Qt::LeftButton,
                Qt::NoModifier);
            QApplication::sendEvent(view.get(), &move);
            return rig.set(0).param(key) != before;
        }));
        QTest::mouseRelease(view.get(), Qt::LeftButton, Qt::NoModifier, centre);
        QVERIFY(!view->infoMouse()->dragging());
        QVERIFY(!view->infoMouse()->relativeMode());
        const float after = rig.set(0).param(key);
        QVERIFY2(after > before, qPrintable(QString("%1: %2 -> %3").arg(key).arg(before).arg(after)));
        QVERIFY(isStoredAs(rig.set(0), key, after));
    }

    // A click on empty space hides the info screen, a click anywhere shows
    // it again; a message's button runs its action.
    void emptySpaceAndButtons()
    {
        Rig rig = rigOf(1);
        std::unique_ptr<MyGLWidget> view = prepared(std::move(rig.view));
        QVERIFY(showPictures(*view, rig.inputs));
        QVERIFY(waitForArea(*view, InfoHitArea::Command, KeyMap::ToggleHud));

        // Below the table, where the window maps past the info picture.
        QTest::mouseClick(
            view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(kWindow.width() / 2, kWindow.height() - 2));
        QVERIFY(!view->showHud());
        QTest::mouseClick(
            view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(kWindow.width() / 2, kWindow.height() - 2));
        QVERIFY(view->showHud());

        int clicked = -1;
        view->showMessage(QStringLiteral("Pick one"),
            { { QStringLiteral("First"), [&] { clicked = 0; } },
                { QStringLiteral("Second"), [&] { clicked = 1; } } },
            false);
        std::optional<InfoHitArea> second;
        QVERIFY(renderUntil(*view, [&] {
            for (const InfoHitArea &area : view->hud()->hitAreas())
                if (area.kind == InfoHitArea::MessageButton && area.button == 1)
                    second = area;
            return second.has_value();
        }));
        clickAt(*view, second->rect.center());
        QCOMPARE(clicked, 1);
        // While a message is shown, empty space does not hide the info screen.
        QTest::mouseClick(
            view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(kWindow.width() / 2, kWindow.height() - 2));
        QVERIFY(view->showHud());
    }

    // A click on the playback bar seeks to that share of the video.
    void playbackBar()
    {
        const QString path = m_dir.filePath("bar.mp4");
        QVERIFY(TestSupport::ffmpeg(
            QStringList { "-y", "-v", "error", "-f", "lavfi", "-i", "color=c=gray:s=64x48:r=1:d=100" }
            + TestSupport::h264Args() + QStringList { "-g", "1", path }));
        auto *video = new VideoInputVideo(path, 1, 0);
        video->setDescriptionGroup(QStringLiteral("mousevideo"));
        std::unique_ptr<MyGLWidget> view
            = prepared(headsetView({ LayerSpec { QSharedPointer<VideoInput>(video), 0, 0, false } }));
        QVERIFY(renderUntil(*view, [&] { return video->duration() > 0; }));
        const std::optional<InfoHitArea> bar = waitForArea(*view, InfoHitArea::PlaybackBar);
        QVERIFY(bar);
        const double width = view->hud()->infoSize().width();
        // 32 pixels in from either end are the ends of the video.
        clickAt(*view, QPointF(32 + 0.75 * (width - 64), bar->rect.center().y()));
        QVERIFY2(renderUntil(*view, [&] { return std::abs(video->position() - 75.0) < 2.0; }),
            qPrintable(QString::number(video->position())));
    }

    // The right button opens the media browser of a slideshow: its listing
    // is drawn in the middle of the view, with the cursor on the slide
    // shown, and the right button closes it again.
    void mediaBrowser()
    {
        const QDir dir(m_dir.path());
        QVERIFY(dir.mkpath("album/sub"));
        QVERIFY(solid(64, 48, kRed).save(m_dir.filePath("album/a.png")));
        QVERIFY(solid(64, 48, kGreen).save(m_dir.filePath("album/b.png")));
        auto *show = new VideoInputSlideshow(m_dir.filePath("album"));
        show->setDescriptionGroup(QStringLiteral("mouseslides"));
        // The view holds the only reference, as when the setup window
        // started it: its pictures go with it.
        std::unique_ptr<MyGLWidget> view
            = prepared(headsetView({ LayerSpec { QSharedPointer<VideoInput>(show), 0, 0, false } }));
        view->setShowHud(false);
        view->setRenderMode(MyGLWidget::Raw);
        // The cursor stands on the slide shown, marked in yellow.
        const auto browserCursor = [&] {
            int yellow = 0;
            const QImage image = view->renderToImage(kWindow);
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) {
                    const QColor c = image.pixelColor(x, y);
                    yellow += c.red() > 60 && std::abs(c.red() - c.green()) < 12 && c.blue() < c.red() / 2;
                }
            return yellow;
        };
        QVERIFY(renderUntil(*view, [&] { return view->frameCount() > 2; }));
        QCOMPARE(browserCursor(), 0);
        QTest::mouseClick(view.get(), Qt::RightButton, Qt::NoModifier, QPoint(100, 100));
        QVERIFY(view->commands().browser().isShown());
        QVERIFY(renderUntil(*view, [&] { return browserCursor() > 500; }));
        QTest::mouseClick(view.get(), Qt::RightButton, Qt::NoModifier, QPoint(100, 100));
        QVERIFY(!view->commands().browser().isShown());
        QCOMPARE(browserCursor(), 0);
    }

    // The info screen is drawn in the window modes at the bottom left, and
    // not while it is hidden.
    void drawn()
    {
        Rig rig = rigOf(1);
        std::unique_ptr<MyGLWidget> view = prepared(std::move(rig.view));
        QVERIFY(showPictures(*view, rig.inputs));
        view->setRenderMode(MyGLWidget::Raw);
        QVERIFY(waitForArea(*view, InfoHitArea::Command, KeyMap::ToggleHud));
        // The table's keys are green, its values red.
        const auto greenKeys = [&] {
            const QImage image = view->renderToImage(kWindow);
            const QImage corner
                = image.copy(0, kWindow.height() / 2, kWindow.width() / 3, kWindow.height() / 2);
            return TestSupport::countNear(corner, QColor(0, 255, 0), 60);
        };
        QVERIFY(renderUntil(*view, [&] { return greenKeys() > 20; }));
        view->setShowHud(false);
        QCOMPARE(greenKeys(), 0);
    }
};

TESSERINE_TEST_MAIN(TestInfoMouse)
#include "tst_infomouse.moc"
