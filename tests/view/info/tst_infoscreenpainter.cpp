// test-labels: gl
// The info screen's pictures: the table's geometry, colours and hit areas,
// the rounded panel, the playback bar, the message with its buttons, the
// ruler of the "calib" mode and the battery's charge curve.
#include "tests/support/testsupport.h"
#include "view/info/infoscreenpainter.h"

#include <QSet>
#include <QtMath>
#include <cmath>
#include <functional>
#include <optional>

using TestSupport::colourNear;

namespace {

const QColor kGreen(0, 255, 0);
const QColor kWhite(255, 255, 255);
const QColor kRed(255, 0, 0);
const QColor kCyan(0, 255, 255);
const QColor kYellow(255, 255, 0);

// The pixels of `area` that are opaque and near `colour`: text is drawn
// solid, its fully covered pixels show the pen's colour exactly.
int opaqueNear(const QImage &image, const QRect &area, QColor colour, int tolerance = 30)
{
    int count = 0;
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() == 255 && colourNear(c, colour, tolerance))
                ++count;
        }
    }
    return count;
}

// Bounding box of those pixels; null when there are none.
QRect boxOf(const QImage &image, const QRect &area, QColor colour)
{
    QRect box;
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() == 255 && colourNear(c, colour, 30))
                box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

InfoScreenContent tableOf(int rows, double playbackFraction = -1.0)
{
    InfoScreenContent content;
    for (int i = 0; i < rows; ++i) {
        InfoRow row;
        row.keyText = QStringLiteral("W");
        row.label = QStringLiteral("label");
        row.value = QStringLiteral("88");
        if (i % 2 == 0) {
            row.hit.kind = InfoHitArea::Command;
            row.hit.command = i + 1;
        } else {
            row.hit.kind = InfoHitArea::Parameter;
            row.hit.parameter = QStringLiteral("param%1").arg(i);
        }
        content.rows.append(row);
    }
    content.playbackFraction = playbackFraction;
    return content;
}

InfoScreenContent messageOf(const QString &text, const QStringList &buttons, bool error)
{
    InfoScreenContent content;
    content.messageShown = true;
    content.messageError = error;
    content.messageText = text;
    content.buttonLabels = buttons;
    return content;
}

// The columns of a ruler row that show a tick (green).
QSet<int> greenColumns(const QImage &ruler, int y)
{
    QSet<int> columns;
    for (int x = 0; x < ruler.width(); ++x) {
        if (ruler.pixelColor(x, y).green() > 200)
            columns.insert(x);
    }
    return columns;
}

} // namespace

class TestInfoScreenPainter : public QObject {
    Q_OBJECT
private slots:
    // Rows fill the left half first, ceil(n / 2) per half; the picture is
    // 1280 wide and as high as its rows need; each row's hit area is its
    // half-width strip and keeps the row's reference.
    void tableGeometry_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<bool>("bar");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("leftRows");

        QTest::newRow("1 row") << 1 << false << 76 << 1;
        QTest::newRow("9 rows: 5 left, 4 right") << 9 << false << 256 << 5;
        QTest::newRow("10 rows: 5 and 5") << 10 << false << 256 << 5;
        QTest::newRow("31 rows") << 31 << false << 748 << 16;
        QTest::newRow("1 row with a playback bar") << 1 << true << 124 << 1;
        QTest::newRow("9 rows with a playback bar") << 9 << true << 304 << 5;
        QTest::newRow("31 rows with a playback bar") << 31 << true << 796 << 16;
    }
    void tableGeometry()
    {
        QFETCH(int, rows);
        QFETCH(bool, bar);
        QFETCH(int, height);
        QFETCH(int, leftRows);

        InfoScreenPainter painter;
        const InfoScreenContent content = tableOf(rows, bar ? 0.5 : -1.0);
        const InfoScreenPainter::Picture picture = painter.paintTable(content);
        QCOMPARE(picture.image.format(), QImage::Format_ARGB32);
        QCOMPARE(picture.image.size(), QSize(1280, height));
        QCOMPARE(painter.width(), 1280);
        QCOMPARE(painter.height(), height);
        QCOMPARE(painter.sizeFactor(), 2);
        QCOMPARE(picture.hits.size(), rows + (bar ? 1 : 0));

        const int bottomMargin = bar ? 64 : 16;
        for (int k = 0; k < rows; ++k) {
            const QRectF rect = picture.hits[k].rect;
            const bool left = k < leftRows;
            const int j = left ? k : k - leftRows;
            QCOMPARE(rect.x(), left ? 0.0 : 640.0);
            QCOMPARE(rect.width(), 640.0);
            // The halves start at the top margin and are stacked without gaps.
            if (j == 0)
                QCOMPARE(rect.top(), 16.0);
            else
                QCOMPARE(rect.top(), picture.hits[k - 1].rect.bottom());
            // A row is about 7 % of a half's width high.
            QVERIFY2(qAbs(rect.height() - 44.8) <= 1.0, qPrintable(QString::number(rect.height())));
            QCOMPARE(picture.hits[k].kind, content.rows[k].hit.kind);
            QCOMPARE(picture.hits[k].command, content.rows[k].hit.command);
            QCOMPARE(picture.hits[k].parameter, content.rows[k].hit.parameter);
        }
        // The left half's last row ends at the bottom margin.
        QCOMPARE(picture.hits[leftRows - 1].rect.bottom(), double(height - bottomMargin));
    }

    // Keys in green, labels in white, values in red, each centred in its
    // cell of 160, 320 and 160 pixels.
    void cellColours_data()
    {
        QTest::addColumn<int>("rows");
        QTest::newRow("9 rows") << 9;
        QTest::newRow("31 rows") << 31;
    }
    void cellColours()
    {
        QFETCH(int, rows);
        InfoScreenPainter painter;
        const InfoScreenPainter::Picture picture = painter.paintTable(tableOf(rows));
        struct Cell {
            int x;
            int width;
            QColor colour;
        };
        const Cell cells[] = { { 0, 160, kGreen }, { 160, 320, kWhite }, { 480, 160, kRed } };
        for (const int k : { 0, rows / 2, rows - 1 }) {
            const QRect row = picture.hits[k].rect.toRect();
            for (const Cell &cell : cells) {
                const QRect area(row.x() + cell.x, row.y(), cell.width, row.height());
                const QRect box = boxOf(picture.image, area, cell.colour);
                QVERIFY2(!box.isNull(), qPrintable(QStringLiteral("row %1, cell at %2").arg(k).arg(cell.x)));
                QVERIFY2(qAbs(box.center().x() - area.center().x()) <= 4,
                    qPrintable(QStringLiteral("row %1: text centred at %2, cell at %3")
                                   .arg(k)
                                   .arg(box.center().x())
                                   .arg(area.center().x())));
                QVERIFY(qAbs(box.center().y() - area.center().y()) <= 6);
                // No other cell's colour in this cell.
                for (const Cell &other : cells) {
                    if (other.colour != cell.colour)
                        QCOMPARE(opaqueNear(picture.image, area, other.colour), 0);
                }
            }
        }
    }

    // The panel: transparent corners, black at alpha 128 inside, softened
    // at its rounded edge.
    void panel_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("message") << QSize(640, 256);
        QTest::newRow("table") << QSize(1280, 748);
    }
    void panel()
    {
        QFETCH(QSize, size);
        const QImage image = InfoScreenPainter::panel(size.width(), size.height());
        QCOMPARE(image.format(), QImage::Format_ARGB32);
        QCOMPARE(image.size(), size);
        const int w = size.width();
        const int h = size.height();
        for (const QPoint corner : { QPoint(0, 0), QPoint(w - 1, 0), QPoint(0, h - 1), QPoint(w - 1, h - 1),
                 QPoint(4, 4), QPoint(w - 5, h - 5) })
            QCOMPARE(image.pixelColor(corner).alpha(), 0);
        for (const QPoint inside : { QPoint(w / 2, h / 2), QPoint(32, 32), QPoint(w - 33, h - 33),
                 QPoint(w / 2, 8), QPoint(8, h / 2) }) {
            const QColor c = image.pixelColor(inside);
            QCOMPARE(c.alpha(), 128);
            QCOMPARE(c.rgb() & 0xffffff, 0u);
        }
        // Along the diagonal of a corner, the alpha rises from 0 through
        // values in between to 128.
        bool between = false;
        for (int i = 0; i < 32; ++i) {
            const int a = image.pixelColor(i, i).alpha();
            between = between || (a > 0 && a < 128);
        }
        QVERIFY(between);
        // An empty table is the panel itself.
        InfoScreenPainter painter;
        const QImage empty = painter.paintTable(InfoScreenContent()).image;
        QCOMPARE(empty, InfoScreenPainter::panel(1280, empty.height()));
    }

    // A video layer adds the playback bar: 48 pixels more, a clickable
    // strip at the bottom, and the yellow knob where the video is.
    void playbackBar_data()
    {
        QTest::addColumn<double>("fraction");
        QTest::addColumn<int>("knobX");
        QTest::newRow("start") << 0.0 << 32;
        QTest::newRow("half way") << 0.5 << 640;
        QTest::newRow("end") << 1.0 << 1248;
    }
    void playbackBar()
    {
        QFETCH(double, fraction);
        QFETCH(int, knobX);

        InfoScreenPainter painter;
        const int plain = painter.paintTable(tableOf(9)).image.height();
        const InfoScreenPainter::Picture picture = painter.paintTable(tableOf(9, fraction));
        const QImage &image = picture.image;
        QCOMPARE(image.height(), plain + 48);
        const int top = image.height() - 64;
        const InfoHitArea &bar = picture.hits.last();
        QCOMPARE(bar.kind, int(InfoHitArea::PlaybackBar));
        QCOMPARE(bar.rect, QRectF(0, top, 1280, 64));

        const QRect knob = boxOf(image, QRect(0, top, 1280, 64), kYellow);
        QVERIFY(!knob.isNull());
        QVERIFY2(qAbs(knob.center().x() - knobX) <= 2, qPrintable(QString::number(knob.center().x())));
        QVERIFY2(qAbs(knob.center().y() - (top + 32)) <= 2, qPrintable(QString::number(knob.center().y())));
        QVERIFY(knob.width() >= 28 && knob.width() <= 33);

        // The white frame is opaque; the black groove away from the knob
        // and the margin keep the panel's alpha.
        const int away = knobX < 640 ? 1000 : 200;
        const QColor frame = image.pixelColor(away, top + 13);
        QCOMPARE(frame.alpha(), 255);
        QVERIFY(colourNear(frame, kWhite, 4));
        for (const QPoint p : { QPoint(away, top + 32), QPoint(5, top + 32), QPoint(away, top + 4) }) {
            const QColor c = image.pixelColor(p);
            QCOMPARE(c.alpha(), 128);
            QCOMPARE(c.rgb() & 0xffffff, 0u);
        }
        // The knob sits over the groove, opaque.
        QCOMPARE(image.pixelColor(knobX, top + 32).alpha(), 255);
    }

    // A message is as wide as the last table: 640 before any, 1280 after;
    // its buttons share the bottom quarter.
    void message_data()
    {
        QTest::addColumn<bool>("afterTable");
        QTest::addColumn<QStringList>("buttons");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("sizeFactor");

        QTest::newRow("before a table, one button") << false << QStringList { "Ok" } << 640 << 1;
        QTest::newRow("before a table, three buttons")
            << false << QStringList { "Cancel", "TSR-ID to clipboard", "Save to file" } << 640 << 1;
        QTest::newRow("after a table, two buttons") << true << QStringList { "Cancel", "Save" } << 1280 << 2;
        QTest::newRow("after a table, no button") << true << QStringList() << 1280 << 2;
    }
    void message()
    {
        QFETCH(bool, afterTable);
        QFETCH(QStringList, buttons);
        QFETCH(int, width);
        QFETCH(int, sizeFactor);

        InfoScreenPainter painter;
        if (afterTable)
            painter.paintTable(tableOf(31));
        const InfoScreenPainter::Picture picture
            = painter.paintMessage(messageOf(QStringLiteral("Saved"), buttons, false));
        QCOMPARE(picture.image.size(), QSize(width, 256));
        QCOMPARE(painter.width(), width);
        QCOMPARE(painter.height(), 256);
        QCOMPARE(painter.sizeFactor(), sizeFactor);
        QCOMPARE(picture.hits.size(), buttons.size());
        const int n = buttons.size();
        for (int i = 0; i < n; ++i) {
            const InfoHitArea &hit = picture.hits[i];
            QCOMPARE(hit.kind, int(InfoHitArea::MessageButton));
            QCOMPARE(hit.button, i);
            // Side by side with 1 % of the width between them and at the
            // edges, from three quarters of the height down to 1 % above
            // the bottom.
            const double x = (double(i) / n + 0.01) * width;
            QVERIFY(qAbs(hit.rect.left() - x) < 1e-6);
            QVERIFY(qAbs(hit.rect.right() - (double(i + 1) / n - 0.01) * width) < 1e-6);
            QCOMPARE(hit.rect.top(), 192.0);
            QVERIFY(qAbs(hit.rect.bottom() - (256 - width * 0.01)) < 1e-6);
            // Its label is inside it.
            QVERIFY(opaqueNear(picture.image, hit.rect.toRect().adjusted(4, 4, -4, -4), kCyan) > 0);
        }
    }

    // Errors in red, notices in cyan; long texts wrap inside the margins.
    void messageColour_data()
    {
        QTest::addColumn<bool>("error");
        QTest::newRow("notice") << false;
        QTest::newRow("error") << true;
    }
    void messageColour()
    {
        QFETCH(bool, error);
        InfoScreenPainter painter;
        const QString text = QStringLiteral(
            "Do you want to save the current layer-settings to a file or to the clipboard as TSR-ID?");
        const InfoScreenPainter::Picture picture = painter.paintMessage(messageOf(text, {}, error));
        const QImage &image = picture.image;
        const QColor pen = error ? kRed : kCyan;
        const QColor other = error ? kCyan : kRed;
        QVERIFY(opaqueNear(image, image.rect(), pen) > 100);
        QCOMPARE(opaqueNear(image, image.rect(), other), 0);
        // Starts at the top margin, takes several lines, stays inside the
        // margins (3 % of the width each side).
        const QRect box = boxOf(image, image.rect(), pen);
        QVERIFY2(box.top() >= 19 && box.top() < 40, qPrintable(QString::number(box.top())));
        QVERIFY2(box.bottom() > 100, qPrintable(QString::number(box.bottom())));
        QVERIFY(box.left() >= 19);
        QVERIFY(box.right() <= 640 - 19);
    }

    // The ruler's highest mark: whole degrees rounded up, at most 89.
    void rulerDegrees_data()
    {
        QTest::addColumn<double>("halfAngle");
        QTest::addColumn<int>("degrees");
        QTest::newRow("59.5 degrees") << 59.5 << 60;
        QTest::newRow("exactly 60 degrees") << 60.0 << 60;
        QTest::newRow("60.01 degrees") << 60.01 << 61;
        QTest::newRow("88.2 degrees") << 88.2 << 89;
        QTest::newRow("89.5 degrees") << 89.5 << 89;
        QTest::newRow("10.2 degrees") << 10.2 << 11;
    }
    void rulerDegrees()
    {
        QFETCH(double, halfAngle);
        QFETCH(int, degrees);
        QCOMPARE(InfoScreenPainter::rulerDegrees(qDegreesToRadians(halfAngle)), degrees);
    }

    // A tick for every degree either side of the centre, where the tangent
    // puts it; long ticks every 10 degrees with their numbers, middle ones
    // every 5.
    void rulerTicks_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("degrees");
        QTest::newRow("2048 pixels, 60 degrees") << 2048 << 60;
        QTest::newRow("1280 pixels, 45 degrees") << 1280 << 45;
        QTest::newRow("1920 pixels, 89 degrees") << 1920 << 89;
    }
    void rulerTicks()
    {
        QFETCH(int, width);
        QFETCH(int, degrees);
        const QImage ruler = InfoScreenPainter::paintRuler(width, degrees);
        QCOMPARE(ruler.format(), QImage::Format_ARGB32);
        QCOMPARE(ruler.size(), QSize(width, 64));
        const int m = width / 2;
        const double t = std::tan(qDegreesToRadians(double(degrees)));
        const auto tickAt = [&](int i) { return int(std::tan(qDegreesToRadians(double(i))) * m / t); };

        // Short ticks reach row 24, middle ones row 16, long ones row 0:
        // the green pixels of those rows are exactly the ticks' columns.
        QSet<int> shortTicks;
        QSet<int> middleTicks;
        QSet<int> longTicks;
        for (int i = 0; i <= degrees; ++i) {
            for (const int x : { m + tickAt(i), m - tickAt(i) }) {
                // The last mark on the right falls just outside.
                if (x >= width)
                    continue;
                shortTicks.insert(x);
                if (i % 5 == 0)
                    middleTicks.insert(x);
                if (i % 10 == 0)
                    longTicks.insert(x);
            }
        }
        QCOMPARE(greenColumns(ruler, 25), shortTicks);
        QCOMPARE(greenColumns(ruler, 23), middleTicks);
        QCOMPARE(greenColumns(ruler, 17), middleTicks);
        QCOMPARE(greenColumns(ruler, 15), longTicks);
        QCOMPARE(greenColumns(ruler, 2), longTicks);
        // Long ticks run up to the top row.
        QCOMPARE(greenColumns(ruler, 0), longTicks);

        // The numbers below the long ticks, but none at the last mark.
        for (int i = 10; i < degrees; i += 10) {
            for (const int x : { m + tickAt(i), m - tickAt(i) })
                QVERIFY2(opaqueNear(ruler, QRect(x - 16, 36, 32, 27), kGreen, 60) > 0,
                    qPrintable(QStringLiteral("no number %1").arg(i)));
        }
        if (degrees % 10 == 0)
            QCOMPARE(opaqueNear(ruler, QRect(m + tickAt(degrees) - 16, 36, 32, 27), kGreen, 60), 0);
        // The background between ticks: black at alpha 64.
        const QColor between = ruler.pixelColor((m + tickAt(degrees) + m + tickAt(degrees - 1)) / 2, 28);
        QCOMPARE(between.alpha(), 64);
        QCOMPARE(between.rgb() & 0xffffff, 0u);
    }

    // The charge of three cells in series from their voltage.
    void batteryCharge_data()
    {
        QTest::addColumn<double>("volts");
        QTest::addColumn<double>("charge");
        QTest::newRow("flat") << 10.0 << 0.0;
        QTest::newRow("empty") << 10.8 << 0.0;
        QTest::newRow("a quarter of the range") << 11.4 << 0.5318;
        QTest::newRow("half the range") << 11.7 << 0.6869;
        QTest::newRow("two thirds") << 12.0 << 0.8102;
        QTest::newRow("full") << 12.6 << 1.0;
        QTest::newRow("above full") << 13.5 << 1.0;
    }
    void batteryCharge()
    {
        QFETCH(double, volts);
        QFETCH(double, charge);
        const double got = InfoScreenPainter::batteryCharge(volts);
        QVERIFY2(qAbs(got - charge) < 1e-3, qPrintable(QString::number(got)));
    }
};

TESSERINE_TEST_MAIN(TestInfoScreenPainter)
#include "tst_infoscreenpainter.moc"
