// test-labels: gl threads
#include "control/filebrowser.h"
#include "control/filebrowserthread.h"
#include "tests/control/browserviewreceiver.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <algorithm>

// The browser's image is a window over the columns: bounded however long a
// folder is, right wherever it is moved, and painted again only where it
// changed.

namespace {

int indexOfName(const QVector<FileBrowserEntry> &entries, const QString &name)
{
    for (int i = 0; i < entries.size(); ++i) {
        if (entries[i].file.fileName() == name)
            return i;
    }
    return -1;
}

// Fills `folder` with `count` small PNG pictures named p-0000.png, ...
bool makePictures(const QString &folder, int count)
{
    QImage tiny(4, 4, QImage::Format_RGB32);
    tiny.fill(Qt::darkCyan);
    if (!QDir().mkpath(folder))
        return false;
    for (int i = 0; i < count; ++i) {
        if (!tiny.save(QString("%1/p-%2.png").arg(folder).arg(i, 4, 10, QLatin1Char('0'))))
            return false;
    }
    return true;
}

// Rows first ... first + rows - 1 of the picture of all entries at once.
QImage windowOf(const QImage &whole, int first, int rows)
{
    return whole.copy(0, first * FileBrowser::kEntryHeight, whole.width(), rows * FileBrowser::kEntryHeight);
}

// "" when both pictures are the same, else where they first differ.
QString firstDifference(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return QString("size %1x%2 against %3x%4")
            .arg(a.width())
            .arg(a.height())
            .arg(b.width())
            .arg(b.height());
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (a.pixel(x, y) != b.pixel(x, y))
                return QString("pixel (%1, %2): %3 against %4")
                    .arg(x)
                    .arg(y)
                    .arg(a.pixel(x, y), 8, 16)
                    .arg(b.pixel(x, y), 8, 16);
        }
    }
    return QString();
}

} // namespace

class TestFileBrowserWindow : public QObject {
    Q_OBJECT

private slots:
    void imageStaysBoundedOverAFolderOfMany()
    {
        // However long the folder, every image is a window of kImageRows
        // entries of each column, wherever the window is moved.
        QTemporaryDir dir;
        const QString many = dir.path() + "/many";
        QVERIFY(makePictures(many, 400));
        ViewReceiver view;
        FileBrowser browser(many);
        view.attach(browser);
        const int longest = browser.entryCount(-1);
        QVERIFY(longest >= 400);
        const int lastWindow = longest - FileBrowser::kImageRows;
        const QSize bounded(browser.columnCount() * FileBrowser::kColumnWidth,
            FileBrowser::kImageRows * FileBrowser::kEntryHeight);
        browser.requestRender();
        QVERIFY(view.waitForOffers(1, 5000));
        int shown = 0;
        for (int row = 0; row < longest + 100; row += 37) {
            const int before = view.offers();
            browser.scrollTo(row);
            const int first = std::min(row, lastWindow);
            QCOMPARE(browser.firstRow(), first);
            if (first != shown)
                QVERIFY2(view.waitForOffers(before + 1, 5000), qPrintable(QString::number(row)));
            shown = first;
            QCOMPARE(view.lastFirstRow(), first);
            QCOMPARE(view.last().size(), bounded);
        }
        QCOMPARE(shown, lastWindow);

        // The window stays within the entries.
        browser.scrollTo(-10);
        QCOMPARE(browser.firstRow(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(view.lastFirstRow(), 0, 5000);
        browser.scrollTo(longest * 2);
        QCOMPARE(browser.firstRow(), lastWindow);
        QTRY_COMPARE_WITH_TIMEOUT(view.lastFirstRow(), lastWindow, 5000);
        // Asking for a window that is already shown renders nothing.
        const int offers = view.offers();
        browser.scrollTo(longest * 3);
        QVERIFY2(!view.waitForOffers(offers + 1, QuietMs), "a window that did not move was rendered");
    }

    void windowsShowTheRightEntriesAfterScrollingBack()
    {
        // Each window, reached by small steps, big jumps or going back, must
        // look exactly like that part of the picture of all entries at once.
        QTemporaryDir dir;
        const QString many = dir.path() + "/many";
        QVERIFY(makePictures(many, 300));
        ViewReceiver view;
        FileBrowser browser(many);
        view.attach(browser);
        const QImage whole = FileBrowserThread::renderImage(browser.columns());
        const int longest = browser.entryCount(-1);
        QCOMPARE(whole.height(), longest * FileBrowser::kEntryHeight);
        browser.requestRender();
        QVERIFY(view.waitForOffers(1, 5000));
        int shown = 0;
        for (int row : { 0, 1, 2, 7, 40, 150, longest, 149, 120, 3, 0 }) {
            const int before = view.offers();
            browser.scrollTo(row);
            const int first = browser.firstRow();
            if (first != shown)
                QVERIFY2(view.waitForOffers(before + 1, 5000), qPrintable(QString::number(row)));
            shown = first;
            QCOMPARE(view.lastFirstRow(), first);
            const QString difference
                = firstDifference(view.last(), windowOf(whole, first, FileBrowser::kImageRows));
            QVERIFY2(
                difference.isEmpty(), qPrintable(QString("window at %1: %2").arg(first).arg(difference)));
        }
    }

    void onlyChangedCellsArePainted_data()
    {
        // Painted cells: rows * the number of columns + cells.
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("cells");
        QTest::newRow("nothing") << "render" << 0 << 0;
        QTest::newRow("one row down") << "scroll +1" << 1 << 0;
        QTest::newRow("three rows up") << "scroll -3" << 3 << 0;
        QTest::newRow("further than a window") << "scroll +100" << FileBrowser::kImageRows << 0;
        QTest::newRow("a file renamed, folder read again") << "rename" << 0 << 1;
    }
    void onlyChangedCellsArePainted()
    {
        QFETCH(QString, change);
        QFETCH(int, rows);
        QFETCH(int, cells);
        QTemporaryDir dir;
        const QString many = dir.path() + "/many";
        QVERIFY(makePictures(many, 300));
        ViewReceiver view;
        FileBrowser browser(many);
        view.attach(browser);
        browser.scrollTo(100);
        browser.requestRender();
        QVERIFY(view.waitForOffers(1, 5000));
        QCOMPARE(view.lastFirstRow(), 100);

        if (change == "render") {
            browser.requestRender();
        } else if (change.startsWith("scroll ")) {
            browser.scrollTo(100 + change.mid(7).toInt());
        } else {
            // Renamed within the window; the name keeps its place in the order.
            QVERIFY(QFile::rename(many + "/p-0120.png", many + "/p-0120x.png"));
            const int parent = browser.columnCount() - 2;
            browser.select(parent, indexOfName(browser.columns()[parent].entries, "many"));
            QVERIFY(indexOfName(browser.lastColumn(), "p-0120x.png") >= 0);
        }
        QVERIFY(view.waitForOffers(2, 5000));
        QCOMPARE(browser.paintedCells(), rows * browser.columnCount() + cells);
        // What was painted, and what was kept, is what the entries look like.
        const QImage whole = FileBrowserThread::renderImage(browser.columns());
        const QString difference
            = firstDifference(view.last(), windowOf(whole, view.lastFirstRow(), FileBrowser::kImageRows));
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    }
};

TESSERINE_TEST_MAIN(TestFileBrowserWindow)
#include "tst_filebrowserwindow.moc"
