// test-labels: gl threads
#include "control/filebrowser.h"
#include "control/filebrowserthread.h"
#include "tests/control/browserviewreceiver.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFontMetrics>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// File names in listing order, so a comparison checks the order as well as the contents.
QStringList names(const QVector<FileBrowserEntry> &entries)
{
    QStringList out;
    for (const FileBrowserEntry &e : entries)
        out << e.file.fileName();
    return out;
}

// The position of the first entry with exactly this name, or -1 when there is none.
int indexOfName(const QVector<FileBrowserEntry> &entries, const QString &name)
{
    for (int i = 0; i < entries.size(); ++i) {
        if (entries[i].file.fileName() == name)
            return i;
    }
    return -1;
}

// Scales the colour so its largest channel is 255 and the channel ratios stay the same: (96, 48,
// 0) becomes (255, 127, 0). The 1 in the max keeps black from dividing by zero; black stays black.
QColor fullBrightness(const QColor &c)
{
    const int top = std::max({ c.red(), c.green(), c.blue(), 1 });
    return QColor(c.red() * 255 / top, c.green() * 255 / top, c.blue() * 255 / top);
}

// The folders from the root down to `folder`, root first.
QStringList chainTo(const QString &folder)
{
    // Walks upward with QFileInfo::path() until it stops changing, which happens at the root:
    // "/a/b" gives ["/", "/a", "/a/b"].
    QStringList chain;
    QString f = QDir::cleanPath(folder);
    for (;;) {
        chain.prepend(f);
        const QString up = QFileInfo(f).path();
        if (up == f)
            break;
        f = up;
    }
    return chain;
}

} // namespace

// Tests FileBrowser on a fixture of folders and files in a temporary folder: how a folder is
// listed, the columns built from a starting path, selection and the signals it sends, cell
// geometry, and the images offered to a ViewReceiver.
class TestFileBrowser : public QObject {
    Q_OBJECT

    QTemporaryDir m_tmp;
    // Cleaned once so that it compares equal to QDir::cleanPath() results in the checks.
    QString m_root;

    // A failed QVERIFY here returns only from this helper; the failure is still recorded against
    // the running test.
    void touch(const QString &relative)
    {
        QFile f(m_root + "/" + relative);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    QString path(const QString &relative) const { return m_root + "/" + relative; }

private slots:
    // Built once for every test: a media folder holding several kinds of file, names with and
    // without a known type, an empty folder and a sub-folder, plus a sibling folder "other".
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        m_root = QDir::cleanPath(m_tmp.path());
        QDir root(m_root);
        QVERIFY(root.mkpath("media/sub"));
        QVERIFY(root.mkpath("media/empty"));
        QVERIFY(root.mkpath("other"));
        for (const char *f : { "media/b.png", "media/a.mp4", "media/c.tsr", "media/Zed.JPG", "media/pair.mpo",
                 "media/archive.tar.gz", "media/notes.txt", "media/sub/d.jpg", "media/sub/clip.mkv",
                 "other/x.png" })
            touch(f);
    }

    // The expected order puts "Zed.JPG" last and mixes folders among the files, so entries are
    // sorted by name without regard to case. archive.tar.gz and notes.txt are missing from the
    // listing, and the upper-case .JPG still counts as an image.
    void listingClassifiesSortsAndDrops()
    {
        const QVector<FileBrowserEntry> entries = FileBrowser::listFolder(path("media"));
        QCOMPARE(names(entries),
            QStringList({ "a.mp4", "b.png", "c.tsr", "empty", "pair.mpo", "sub", "Zed.JPG" }));
        QVector<int> types;
        for (const FileBrowserEntry &e : entries)
            types << e.type;
        QCOMPARE(types,
            QVector<int>({ FileBrowser::Video, FileBrowser::Image, FileBrowser::ParameterSet,
                FileBrowser::Folder, FileBrowser::Image, FileBrowser::Folder, FileBrowser::Image }));
    }

    // A missing file in an existing folder falls back to that folder with nothing chosen; a
    // missing folder and an empty path both fall back to the desktop.
    void columnsFromRoot_data()
    {
        QTest::addColumn<QString>("given"); // relative to the fixture, or absolute
        QTest::addColumn<QString>("lastFolder"); // "<desktop>" for the desktop folder
        QTest::addColumn<QString>("chosenLast"); // file chosen in the last column, "" for none
        QTest::newRow("file") << "media/b.png"
                              << "media"
                              << "b.png";
        QTest::newRow("file in sub-folder") << "media/sub/d.jpg"
                                            << "media/sub"
                                            << "d.jpg";
        QTest::newRow("folder") << "media"
                                << "media"
                                << "";
        QTest::newRow("empty folder") << "media/empty"
                                      << "media/empty"
                                      << "";
        QTest::newRow("missing file in existing folder") << "media/ghost.png"
                                                         << "media"
                                                         << "";
        QTest::newRow("missing folder") << "nowhere/at/all"
                                        << "<desktop>"
                                        << "";
        QTest::newRow("empty path") << ""
                                    << "<desktop>"
                                    << "";
    }
    void columnsFromRoot()
    {
        QFETCH(QString, given);
        QFETCH(QString, lastFolder);
        QFETCH(QString, chosenLast);

        const QString desktop = QStandardPaths::standardLocations(QStandardPaths::DesktopLocation).value(0);
        const QString expectedFolder = lastFolder == "<desktop>" ? desktop : path(lastFolder);
        // An empty row passes a null QString, not the fixture root.
        FileBrowser browser(given.isEmpty() ? QString() : path(given));

        // One column is expected for each folder from the root down to the expected folder.
        const QStringList chain = chainTo(expectedFolder);
        const QVector<FileBrowserColumn> columns = browser.columns();
        QCOMPARE(browser.columnCount(), chain.size());
        QCOMPARE(columns.size(), chain.size());
        // The last column is left out here: its chosen entry is a file or nothing, checked below.
        // Every earlier column must have the next folder of the chain chosen.
        for (int c = 0; c + 1 < columns.size(); ++c) {
            const int chosen = browser.chosenIndex(c);
            QVERIFY2(chosen >= 0 && chosen < columns[c].entries.size(), qPrintable(chain[c]));
            QCOMPARE(QDir::cleanPath(columns[c].entries[chosen].file.absoluteFilePath()), chain[c + 1]);
        }
        QCOMPARE(names(browser.lastColumn()), names(FileBrowser::listFolder(expectedFolder)));
        const int last = columns.size() - 1;
        QCOMPARE(browser.chosenIndex(last),
            chosenLast.isEmpty() ? -1 : indexOfName(browser.lastColumn(), chosenLast));
    }

    // Starting at media/sub/d.jpg, the columns end with media and sub, so mediaColumn - 1 is the
    // fixture root's column.
    void selectFolderInTheMiddleTruncatesAndAppends()
    {
        FileBrowser browser(path("media/sub/d.jpg"));
        const int mediaColumn = browser.columnCount() - 2;
        QStringList order;
        connect(&browser, &FileBrowser::dirChanged, this, [&] { order << "dir"; });
        connect(&browser, &FileBrowser::indexChanged, this,
            [&](int index, bool direct) { order << QString("index %1 %2").arg(index).arg(direct); });

        const int other = indexOfName(browser.columns()[mediaColumn - 1].entries, "other");
        QVERIFY(other >= 0);
        browser.select(mediaColumn - 1, other); // the fixture root's column: opens "other"
        // dirChanged comes before indexChanged, and the new column reports index 0 with direct
        // false.
        QCOMPARE(order, QStringList({ "dir", "index 0 0" }));
        // The root's column is kept, media and sub are dropped, and "other" takes their place as
        // the last column.
        QCOMPARE(browser.columnCount(), mediaColumn + 1);
        QCOMPARE(browser.chosenIndex(mediaColumn - 1), other);
        QCOMPARE(names(browser.lastColumn()), QStringList({ "x.png" }));

        // Opening an empty folder gives an empty last column.
        browser.select(mediaColumn - 1, indexOfName(browser.columns()[mediaColumn - 1].entries, "media"));
        const int empty = indexOfName(browser.lastColumn(), "empty");
        order.clear();
        browser.select(mediaColumn, empty);
        QCOMPARE(order, QStringList({ "dir", "index 0 0" }));
        QCOMPARE(browser.columnCount(), mediaColumn + 2);
        // The empty folder still gets a column: it has no entries and nothing chosen.
        QCOMPARE(browser.entryCount(mediaColumn + 1), 0);
        QCOMPARE(browser.chosenIndex(mediaColumn + 1), -1);
    }

    // The view is declared before the browser so that it outlives the browser's renderer, as
    // ViewReceiver::attach requires.
    void selectFileInAnEarlierColumnTruncates()
    {
        ViewReceiver view;
        FileBrowser browser(path("media/sub/d.jpg"));
        view.attach(browser);
        const int mediaColumn = browser.columnCount() - 2;
        QStringList order;
        connect(&browser, &FileBrowser::dirChanged, this, [&] { order << "dir"; });
        connect(&browser, &FileBrowser::indexChanged, this,
            [&](int index, bool direct) { order << QString("index %1 %2").arg(index).arg(direct); });

        const int b = indexOfName(browser.columns()[mediaColumn].entries, "b.png");
        // b.png lies in the media column, which is not the last column because sub is open after
        // it; choosing it drops sub.
        browser.select(mediaColumn, b);
        // A file chosen by the user is reported with direct true, after dirChanged.
        QCOMPARE(order, QStringList({ "dir", QString("index %1 1").arg(b) }));
        QCOMPARE(browser.columnCount(), mediaColumn + 1);
        // The changed columns are rendered without being asked.
        QTRY_COMPARE_WITH_TIMEOUT(view.offers(), 1, 5000);
        // The image is as wide as all remaining columns: mediaColumn + 1 columns of kColumnWidth
        // each.
        QCOMPARE(view.last().width(), (mediaColumn + 1) * FileBrowser::kColumnWidth);
    }

    void selectFileInTheLastColumnOnlyAnnounces()
    {
        ViewReceiver view;
        FileBrowser browser(path("media/b.png"));
        view.attach(browser);
        // Renders once and waits until that image is taken, so that any later offer could only
        // come from the selection below.
        browser.requestRender();
        QTRY_COMPARE_WITH_TIMEOUT(view.taken(), 1, 5000);

        QSignalSpy dir(&browser, &FileBrowser::dirChanged);
        QSignalSpy index(&browser, &FileBrowser::indexChanged);
        const int columnsBefore = browser.columnCount();
        const int c = indexOfName(browser.lastColumn(), "c.tsr");
        browser.select(columnsBefore - 1, c);
        QCOMPARE(dir.count(), 0);
        QCOMPARE(index.count(), 1);
        QCOMPARE(index.at(0).at(0).toInt(), c);
        QCOMPARE(index.at(0).at(1).toBool(), true);
        QCOMPARE(browser.columnCount(), columnsBefore);
        // Watches for QuietMs for a second offer; none may come.
        QVERIFY2(!view.waitForOffers(2, QuietMs), "choosing a file in the last column rendered");
        QCOMPARE(view.offers(), 1);
    }

    void invalidSelectionsAreIgnored_data()
    {
        // -100 stands for a size the data rows cannot know; the test replaces it with the real
        // column or entry count.
        QTest::addColumn<int>("column"); // -100: one past the last column
        QTest::addColumn<int>("index"); // -100: one past the last entry
        QTest::newRow("negative column") << -1 << 0;
        QTest::newRow("column past the end") << -100 << 0;
        QTest::newRow("negative index") << 0 << -1;
        QTest::newRow("index past the end") << 0 << -100;
    }
    void invalidSelectionsAreIgnored()
    {
        QFETCH(int, column);
        QFETCH(int, index);
        FileBrowser browser(path("media"));
        const QVector<FileBrowserColumn> before = browser.columns();
        if (column == -100)
            column = before.size();
        // Only rows with column 0 use the index sentinel, so before[column] is a valid column
        // here.
        if (index == -100)
            index = before[column].entries.size();
        QSignalSpy dir(&browser, &FileBrowser::dirChanged);
        QSignalSpy changed(&browser, &FileBrowser::indexChanged);
        browser.select(column, index);
        QCOMPARE(dir.count(), 0);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(browser.columnCount(), before.size());
        // The choice in column 0 must be unchanged as well as the column count.
        QCOMPARE(browser.chosenIndex(0), before[0].chosen);
    }

    void receiversMayReadTheBrowserFromInsideTheSignals()
    {
        FileBrowser browser(path("media/b.png"));
        const int last = browser.columnCount() - 1;
        QStringList seen;
        // DirectConnection makes the receivers run inside select(), so they read the browser while
        // it is still sending.
        connect(
            &browser, &FileBrowser::dirChanged, this,
            [&] { seen << QString("dir %1 %2").arg(browser.columnCount()).arg(browser.lastColumn().size()); },
            Qt::DirectConnection);
        connect(
            &browser, &FileBrowser::indexChanged, this,
            [&](int, bool) { seen << QString("chosen %1").arg(browser.chosenIndex(last)); },
            Qt::DirectConnection);

        // Opening "sub" from the last column adds one column, which holds d.jpg and clip.mkv: the
        // receiver must see last + 2 columns and a last column of 2 entries.
        const int sub = indexOfName(browser.lastColumn(), "sub");
        // On a worker, so that a browser that signals with its lock held fails
        // the test instead of hanging it.
        auto done = std::async(std::launch::async, [&] { browser.select(last, sub); });
        // qFatal ends the run instead of failing the test: the future's destructor would wait for
        // a worker that never returns.
        if (done.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
            qFatal("select() deadlocked with a receiver that reads the browser");
        QCOMPARE(seen, QStringList({ QString("dir %1 2").arg(last + 2), QString("chosen %1").arg(sub) }));
    }

    void selectFileMarksWithoutSignals()
    {
        ViewReceiver view;
        FileBrowser browser(path("media"));
        view.attach(browser);
        QSignalSpy dir(&browser, &FileBrowser::dirChanged);
        QSignalSpy changed(&browser, &FileBrowser::indexChanged);
        const int last = browser.columnCount() - 1;

        browser.selectFile(QFileInfo(path("media/Zed.JPG")));
        QCOMPARE(browser.chosenIndex(last), indexOfName(browser.lastColumn(), "Zed.JPG"));
        // x.png is not in the last column, so the mark on Zed.JPG stays.
        browser.selectFile(QFileInfo(path("other/x.png"))); // not in the last column
        QCOMPARE(browser.chosenIndex(last), indexOfName(browser.lastColumn(), "Zed.JPG"));
        QCOMPARE(dir.count() + changed.count(), 0);
        // Marking sends no signal and renders nothing, even after waiting QuietMs.
        QVERIFY2(!view.waitForOffers(1, QuietMs), "marking a file rendered");
        QCOMPARE(view.offers(), 0);
    }

    // Cells are 320 by 20 pixels, and QRect's right and bottom edges are inclusive: column 1,
    // entry 3 spans x 320 to 639 and y 60 to 79.
    void cellRect_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("index");
        QTest::addColumn<QRect>("rect");
        QTest::newRow("first") << 0 << 0 << QRect(QPoint(0, 0), QPoint(319, 19));
        QTest::newRow("second column, fourth entry") << 1 << 3 << QRect(QPoint(320, 60), QPoint(639, 79));
        QTest::newRow("third column, second entry") << 2 << 1 << QRect(QPoint(640, 20), QPoint(959, 39));
    }
    void cellRect()
    {
        QFETCH(int, column);
        QFETCH(int, index);
        QFETCH(QRect, rect);
        QCOMPARE(FileBrowser::cellRect(column, index), rect);
    }

    // Points outside the image are clamped. Above the image gives entry 0; below it gives the last
    // entry, 6 of media's 7; far right stays in the last column, with y 20 giving entry 1. One
    // pixel left of the last column's edge is the previous column.
    void cellAt_data()
    {
        // Columns: "last" is the media folder (7 entries), "empty" is a last
        // column without entries.
        QTest::addColumn<QString>("start");
        QTest::addColumn<int>("x"); // relative to the last column's left edge
        QTest::addColumn<int>("y");
        QTest::addColumn<int>("columnFromLast"); // expected column, counted back from the last
        QTest::addColumn<int>("index");
        QTest::newRow("top left of last") << "media" << 0 << 0 << 0 << 0;
        QTest::newRow("inside third entry") << "media" << 5 << 45 << 0 << 2;
        QTest::newRow("last pixel of an entry") << "media" << 319 << 59 << 0 << 2;
        QTest::newRow("first pixel of next entry") << "media" << 319 << 60 << 0 << 3;
        QTest::newRow("above the image") << "media" << 10 << -30 << 0 << 0;
        QTest::newRow("below the last entry") << "media" << 10 << 5000 << 0 << 6;
        QTest::newRow("right of the image") << "media" << 100000 << 20 << 0 << 1;
        QTest::newRow("previous column") << "media" << -1 << 0 << 1 << 0;
        // A last column without entries still reports index 0.
        QTest::newRow("empty last column") << "media/empty" << 10 << 100 << 0 << 0;
    }
    void cellAt()
    {
        QFETCH(QString, start);
        QFETCH(int, x);
        QFETCH(int, y);
        QFETCH(int, columnFromLast);
        QFETCH(int, index);
        FileBrowser browser(path(start));
        const int last = browser.columnCount() - 1;
        // x is shifted by the width of the columns before the last, so the row's x counts from the
        // last column's left edge.
        const FileBrowser::Cell cell = browser.cellAt(last * FileBrowser::kColumnWidth + x, y);
        QCOMPARE(cell.column, last - columnFromLast);
        QCOMPARE(cell.index, index);

        // Left of the image is the first column.
        const FileBrowser::Cell left = browser.cellAt(-500, -500);
        QCOMPARE(left.column, 0);
        QCOMPARE(left.index, 0);
    }

    void nothingIsRenderedUntilAsked()
    {
        ViewReceiver view;
        FileBrowser browser(path("media"));
        view.attach(browser);
        // Waits QuietMs to show that attaching and constructing alone offer nothing.
        QVERIFY2(!view.waitForOffers(1, QuietMs), "rendered without being asked");
        QCOMPARE(view.offers(), 0);
        browser.requestRender();
        QTRY_COMPARE_WITH_TIMEOUT(view.offers(), 1, 5000);
    }

    void imageCoversAllColumns()
    {
        ViewReceiver view;
        // Starting in the empty folder makes the last column empty while an earlier column (media)
        // is the longest.
        FileBrowser browser(path("media/empty"));
        view.attach(browser);
        browser.requestRender();
        QTRY_COMPARE_WITH_TIMEOUT(view.taken(), 1, 5000);
        const QImage img = view.last();
        int longest = 0;
        for (int c = 0; c < browser.columnCount(); ++c)
            longest = std::max(longest, browser.entryCount(c));
        QVERIFY(longest >= 7); // the media folder's column
        // entryCount(-1) gives the entry count of the longest column.
        QCOMPARE(browser.entryCount(-1), longest);
        QCOMPARE(img.width(), browser.columnCount() * FileBrowser::kColumnWidth);
        // The height follows the longest column, at most kImageRows entries of kEntryHeight each,
        // not the last column.
        QCOMPARE(img.height(), std::min(longest, FileBrowser::kImageRows) * FileBrowser::kEntryHeight);
        // Background: black at alpha 192, also below the empty last column.
        const QColor bg = img.pixelColor(img.width() - 5, img.height() - 5);
        QCOMPARE(bg.alpha(), 192);
        QCOMPARE(bg.red() + bg.green() + bg.blue(), 0);
    }

    void entriesAreDrawnInTheirTypeColour()
    {
        ViewReceiver view;
        FileBrowser browser(path("media"));
        view.attach(browser);
        browser.requestRender();
        QTRY_COMPARE_WITH_TIMEOUT(view.taken(), 1, 5000);
        const QImage img = view.last();
        const int last = browser.columnCount() - 1;
        const QVector<FileBrowserEntry> entries = browser.lastColumn();
        const QVector<int> allTypes { FileBrowser::Image, FileBrowser::Video, FileBrowser::Folder,
            FileBrowser::ParameterSet };
        for (int e = 0; e < entries.size(); ++e) {
            const QRect cell = FileBrowser::cellRect(last, e);
            QMap<int, int> hits;
            for (int y = cell.top(); y <= cell.bottom(); ++y) {
                for (int x = cell.left(); x <= cell.right(); ++x) {
                    // Anti-aliased ink over the translucent black keeps the
                    // hue of the pen: compare colours scaled to full
                    // brightness, on clearly inked pixels.
                    const QColor px = img.pixelColor(x, y);
                    // The background has alpha 192, so skipping pixels below 220 leaves only
                    // pixels covered by ink.
                    if (px.alpha() < 220)
                        continue;
                    for (int t : allTypes) {
                        if (TestSupport::colourNear(
                                fullBrightness(px), fullBrightness(FileBrowser::typeColour(t)), 16))
                            ++hits[t];
                    }
                }
            }
            const QString what = entries[e].file.fileName();
            // Each entry needs at least 5 pixels in its own type's colour, within 16 after
            // scaling, and none in the colour of any other type.
            QVERIFY2(hits.value(entries[e].type) >= 5, qPrintable(what));
            for (int t : allTypes) {
                if (t != entries[e].type)
                    QVERIFY2(hits.value(t) == 0, qPrintable(what + QString(" has colour of type %1").arg(t)));
            }
        }
    }

    void namesAreShownWithoutExtension_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << "a.mp4"
                               << "a";
        // Only the part from the last dot on is dropped: "archive.tar.gz" shows as "archive.tar".
        QTest::newRow("two dots") << "archive.tar.gz"
                                  << "archive.tar";
        QTest::newRow("no dot") << "folder"
                                << "folder";
        // A name that starts with its only dot shows as an empty string.
        QTest::newRow("leading dot") << ".hidden"
                                     << "";
        // Folders are cut at the dot too, like files.
        QTest::newRow("dot in folder name") << "my.folder"
                                            << "my";
    }
    void namesAreShownWithoutExtension()
    {
        QFETCH(QString, file);
        QFETCH(QString, shown);
        QCOMPARE(FileBrowserThread::displayName(file), shown);
    }

    void drawnTextEndsBeforeTheExtension()
    {
        // One entry with a long extension: its ink must end where the base
        // name ends.
        QTemporaryDir dir;
        QFile f(dir.path() + "/m.jpeg");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        QVector<FileBrowserColumn> columns(1);
        columns[0].entries = FileBrowser::listFolder(dir.path());
        QCOMPARE(columns[0].entries.size(), 1);
        // Renders the single column directly, with no browser and no receiver: one 320 by 20 cell.
        const QImage img = FileBrowserThread::renderImage(columns);
        QCOMPARE(img.size(), QSize(320, 20));
        int rightmost = -1;
        for (int y = 0; y < img.height(); ++y) {
            for (int x = 0; x < img.width(); ++x) {
                // Above the background's alpha of 192 means ink.
                if (img.pixelColor(x, y).alpha() > 192)
                    rightmost = std::max(rightmost, x);
            }
        }
        QFont font("Helvetica");
        font.setPixelSize(14);
        const QFontMetrics metrics(font);
        QVERIFY(rightmost >= 0);
        // The bound is the advance of "m." in a 14-pixel Helvetica: drawing "m" stays inside it,
        // while drawing ".jpeg" after it would pass it.
        QVERIFY2(rightmost < metrics.horizontalAdvance("m."), qPrintable(QString::number(rightmost)));
    }

    void imageIsOfferedAgainUntilTaken()
    {
        ViewReceiver view(3); // refuses three offers
        FileBrowser browser(path("media"));
        view.attach(browser);
        browser.requestRender();
        QTRY_COMPARE_WITH_TIMEOUT(view.taken(), 1, 5000);
        // Three refused offers and one taken make 4 offers in all.
        QCOMPARE(view.offers(), 4);
        const std::vector<qint64> times = view.times();
        // Successive offers must be at least 50 ms apart.
        for (size_t i = 1; i < times.size(); ++i)
            QVERIFY2(times[i] - times[i - 1] >= 50, "offers must be paced, not repeated at once");
        QVERIFY2(!view.waitForOffers(5, QuietMs), "a taken image was offered again");
        QCOMPARE(view.offers(), 4);

        // A change while an image is refused replaces it: the next offer is
        // the new image.
        ViewReceiver busy(-1);
        FileBrowser second(path("media"));
        busy.attach(second);
        second.requestRender();
        QTRY_VERIFY_WITH_TIMEOUT(busy.offers() >= 2, 5000);
        const int width = busy.last().width();
        // Opening "sub" adds one column, so an offer one kColumnWidth wider shows that the refused
        // image was replaced by the new one.
        second.select(second.columnCount() - 1, indexOfName(second.lastColumn(), "sub"));
        QTRY_COMPARE_WITH_TIMEOUT(busy.last().width(), width + FileBrowser::kColumnWidth, 5000);
    }

    void destructionEndsARefusedOffer()
    {
        // The view is declared before the browser so it outlives the renderer that calls it.
        ViewReceiver view(-1); // never takes the image
        auto browser = std::make_unique<FileBrowser>(path("media"));
        view.attach(*browser);
        browser->requestRender();
        // Two offers show the retry loop is running before the browser is destroyed.
        QTRY_VERIFY_WITH_TIMEOUT(view.offers() >= 2, 5000);
        QElapsedTimer timer;
        timer.start();
        browser.reset();
        // The retry loop must notice the destruction rather than wait for a
        // taker that never comes (a generous bound; the loop wakes at once).
        QVERIFY2(timer.elapsed() < 2000, qPrintable(QString::number(timer.elapsed())));
        const int offers = view.offers();
        // Watches for QuietMs after destruction; the count of offers must not grow.
        QVERIFY2(!view.waitForOffers(offers + 1, QuietMs), "offered after the browser was destroyed");
        QCOMPARE(view.offers(), offers);
    }
};

TESSERINE_TEST_MAIN(TestFileBrowser)
#include "tst_filebrowser.moc"
