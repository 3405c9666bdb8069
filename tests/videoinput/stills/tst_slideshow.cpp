// test-labels: gl threads
#include "base/appsettings.h"
#include "control/filebrowser.h"
#include "tests/support/framereceiver.h"
#include "tests/support/referencemessage.h"
#include "tests/support/testsupport.h"
#include "videoinput/stills/videoinputslideshow.h"
#include "videoinput/stills/videoinputtestimage.h"
#include "videoinput/videoinputdummy.h"
#include "videoinput/videoinputfactory.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <unistd.h>

namespace {

using TestSupport::encodeImage;

// Returns true only when the file opens and every byte is written, so a short write fails the
// calling QVERIFY at once instead of leaving a truncated slide behind.
bool writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// Samples the pixel at a fraction of the width and height, e.g. fx 0.25 on a 64-pixel-wide frame
// reads column 16; fractions must stay below 1.0 or the position falls outside the image.
QColor at(const QImage &img, double fx, double fy)
{
    return img.pixelColor(int(fx * img.width()), int(fy * img.height()));
}

// Pure, far-apart colours keep the two halves of a picture distinguishable after JPEG coding,
// which the checks allow for with a tolerance of 12.
const QColor kRed(255, 0, 0), kBlue(0, 0, 255), kGreen(0, 255, 0), kYellow(255, 255, 0),
    kWhite(255, 255, 255), kBlack(0, 0, 0), kCyan(0, 255, 255), kMagenta(255, 0, 255);

} // namespace

// The folders are built once in initTestCase, and init empties the stored slide sets before every
// test function, so values one test stores cannot be read back by the next.
class TestSlideshow : public QObject {
    Q_OBJECT

    QTemporaryDir m_tmp;
    QString m_dir; // the slide folder
    QString m_empty; // a folder without media
    QString m_video; // a folder with one video file only
    QString m_lonely; // a folder with one parameter file that names no medium
    QString m_broken; // pictures that cannot be shown between good ones

    // Joins a bare name onto the slide folder; every expected slide path in these tests goes
    // through it.
    QString file(const QString &name) const { return m_dir + "/" + name; }
    // Builds the settings key a slide's set is stored under, the same "slidedescs" group and
    // path-derived subgroup the slideshow reports, e.g. storedKey("b_pair.jps", "alpha") gives
    // "slidedescs/<subgroup of its absolute path>/alpha".
    QString storedKey(const QString &name, const QString &key) const
    {
        return QString("slidedescs/%1/%2").arg(VideoInputSlideshow::slideSubGroup(file(name)), key);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        // The root is cleaned so paths built from it compare equal to the cleaned browser paths
        // searched for later.
        const QString root = QDir::cleanPath(m_tmp.path());
        m_dir = root + "/slides";
        m_empty = root + "/nothing";
        m_video = root + "/films";
        m_lonely = root + "/lonely";
        QVERIFY(QDir().mkpath(m_lonely));
        // The set file holds a pitch but no url, so it names no medium.
        QVERIFY(writeFile(m_lonely + "/alone.tsr", "{\"pitch\": 0.5}"));
        // mkpath also creates the slide folder itself, which the files below are written into.
        QVERIFY(QDir().mkpath(m_dir + "/sub"));
        QVERIFY(QDir().mkpath(m_empty));
        QVERIFY(QDir().mkpath(m_video));

        // Slides in name order: a PNG, a JPS, an MPO, a JSON and an XML set.
        QVERIFY(TestSupport::twoColourImage(64, 48, kRed, kBlue).save(file("a_red.png")));
        // A JPS slide is plain JPEG data under a .jps name; its 80 x 40 white and black halves are
        // what the test expects on screen.
        QVERIFY(writeFile(
            file("b_pair.jps"), encodeImage(TestSupport::twoColourImage(80, 40, kWhite, kBlack), "JPG")));
        // An MPO here is two complete JPEGs back to back, an all-green and an all-yellow 32 x 24
        // picture, which the slideshow shows side by side as 64 x 24.
        QVERIFY(writeFile(file("c_stereo.mpo"),
            encodeImage(TestSupport::twoColourImage(32, 24, kGreen, kGreen), "JPG")
                + encodeImage(TestSupport::twoColourImage(32, 24, kYellow, kYellow), "JPG")));
        // The JSON set points at the PNG slide by file URL and adds its own pitch and a stereo
        // layout of 5.
        const QByteArray json = QString("{\"url\": \"%1\", \"pitch\": 0.5, \"stereo\": 5}")
                                    .arg(QUrl::fromLocalFile(file("a_red.png")).toString())
                                    .toUtf8();
        QVERIFY(writeFile(file("d_json.tsr"), json));
        // The XML set points at the MPO and overrides only alpha, so the MPO's own layout still
        // applies.
        const QByteArray xml = QString("<?xml version=\"1.0\"?><tsr><params><url>%1</url>"
                                       "<alpha>0.5</alpha></params></tsr>")
                                   .arg(QUrl::fromLocalFile(file("c_stereo.mpo")).toString())
                                   .toUtf8();
        QVERIFY(writeFile(file("e_xml.tsr"), xml));
        // Neither this file nor readme.txt below may become a slide; only the five files above
        // count.
        QVERIFY(writeFile(file("archive.tar.gz"), "x"));
        // The sub-folder's single picture is cyan and magenta so its slide is recognisable after a
        // folder change.
        QVERIFY(TestSupport::twoColourImage(16, 16, kCyan, kMagenta).save(m_dir + "/sub/z.png"));
        // The .mp4 holds text, so the slideshow takes it as a video slide whose input then fails
        // to open.
        QVERIFY(writeFile(m_video + "/clip.mp4", "not really a video"));
        QVERIFY(writeFile(file("readme.txt"), "words"));
        QVERIFY(QDir().mkpath(root + "/texts"));
        QVERIFY(writeFile(root + "/texts/notes.txt", "only words here"));

        // Good pictures around each that cannot be shown, in name order.
        m_broken = root + "/broken";
        QVERIFY(QDir().mkpath(m_broken));
        // One good PNG is written under four names so that, in name order, the three broken files
        // fall at indices 1, 3 and 5 of a seven-slide folder.
        const QByteArray good = encodeImage(TestSupport::twoColourImage(32, 16, kRed, kBlue), "PNG");
        for (const char *name : { "a_good.png", "c_good.png", "e_good.png", "g_good.png" })
            QVERIFY(writeFile(m_broken + "/" + name, good));
        QVERIFY(writeFile(m_broken + "/b_damaged.jpg", "text where a picture should be"));
        // A JPEG whose header declares 16000 x 16000 pixels.
        QByteArray liar = encodeImage(TestSupport::twoColourImage(64, 48, kRed, kBlue), "JPG");
        // Finds the baseline start-of-frame marker; indexOf gives -1 when absent and position 0
        // holds the start-of-image marker, so a real hit is always above 0.
        const int sof = liar.indexOf(QByteArray("\xFF\xC0", 2));
        QVERIFY(sof > 0);
        // Skips the marker, the two-byte length and the precision byte, then overwrites the
        // two-byte height and width, leaving the picture data itself unchanged.
        liar.replace(sof + 5, 4, QByteArray("\x3E\x80\x3E\x80", 4));
        QVERIFY(writeFile(m_broken + "/d_liar.jpg", liar));
        QVERIFY(writeFile(m_broken + "/f_locked.png", good));
        // Only write permission remains for the owner, so opening the file for reading fails for
        // any user but root.
        QVERIFY(QFile::setPermissions(m_broken + "/f_locked.png", QFileDevice::WriteOwner));
    }

    void init() { VideoInputSlideshow::clearSlideDescriptions(); }

    void slidesComeFromTheFolder()
    {
        // Built from a folder path, the show takes its slides from that folder's files.
        VideoInputSlideshow show(m_dir);
        QStringList names;
        // Slide indices follow file name order, which the expected list below checks.
        for (int i = 0; i < show.slideCount(); ++i)
            names << show.slideFile(i).fileName();
        QCOMPARE(
            names, QStringList({ "a_red.png", "b_pair.jps", "c_stereo.mpo", "d_json.tsr", "e_xml.tsr" }));
        for (int i = 0; i < show.slideCount(); ++i) {
            // Every slide's set sits in the shared "slidedescs" group, with a subgroup derived
            // from the slide's absolute path.
            QCOMPARE(show.slideDescription(i)->settingsGroup(), QString("slidedescs"));
            QCOMPARE(show.slideDescription(i)->subGroup(),
                VideoInputSlideshow::slideSubGroup(show.slideFile(i).absoluteFilePath()));
        }
        // Entries that are no slide: the folder "sub" is the last entry.
        const int sub = show.browser()->entryCount(show.browser()->columnCount() - 1) - 1;
        QCOMPARE(show.browser()->lastColumn().at(sub).file.fileName(), QString("sub"));
        // slideForEntry maps a browser entry to its slide index and answers -1 for an entry that
        // is no slide or lies past the column's end; entry 2 being slide 2 shows the first entries
        // are the slides in the same order.
        QCOMPARE(show.slideForEntry(sub), -1);
        QCOMPARE(show.slideForEntry(2), 2);
        QCOMPARE(show.slideForEntry(99), -1);
    }

    // Each row names a slide index, the expected frame size, the colours at a quarter and three
    // quarters of the width, the set's stereo layout, and one parameter with its expected value.
    void eachSlideShowsItsPicture_data()
    {
        QTest::addColumn<int>("slide");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QColor>("left");
        QTest::addColumn<QColor>("right");
        QTest::addColumn<int>("stereo");
        QTest::addColumn<QString>("key");
        QTest::addColumn<double>("value");
        QTest::newRow("png") << 0 << QSize(64, 48) << kRed << kBlue << 0 << "alpha" << 1.0;
        // The JPS row expects layout 2 and the white half on the left, as the picture was written.
        QTest::newRow("jps, right eye first")
            << 1 << QSize(80, 40) << kWhite << kBlack << 2 << "alpha" << 1.0;
        QTest::newRow("mpo, side by side") << 2 << QSize(64, 24) << kGreen << kYellow << 1 << "alpha" << 1.0;
        // The JSON set shows the red PNG, so size and colours match the first row while stereo and
        // pitch come from the set's own file.
        QTest::newRow("json set with its own values")
            << 3 << QSize(64, 48) << kRed << kBlue << 5 << "pitch" << 0.5;
        // The XML set shows the MPO: size, colours and layout 1 come from the MPO defaults, alpha
        // 0.5 from the XML.
        QTest::newRow("xml set over the mpo defaults")
            << 4 << QSize(64, 24) << kGreen << kYellow << 1 << "alpha" << 0.5;
    }
    void eachSlideShowsItsPicture()
    {
        QFETCH(int, slide);
        QFETCH(QSize, size);
        QFETCH(QColor, left);
        QFETCH(QColor, right);
        QFETCH(int, stereo);
        QFETCH(QString, key);
        QFETCH(double, value);

        FrameReceiver rec;
        VideoInputSlideshow show(m_dir);
        rec.attach(&show);
        show.start();
        // The first slide is waited for before asking for the row's slide, so slide 0 is
        // deliberately shown twice in the first row.
        QTRY_COMPARE_WITH_TIMEOUT(rec.frameCount(), 1, 5000);
        show.showSlide(slide, true);
        QTRY_COMPARE_WITH_TIMEOUT(rec.frameCount(), 2, 5000);

        QCOMPARE(show.currentIndex(), slide);
        // Showing a slide announces its set, also when it is shown again.
        QCOMPARE(rec.events(), QStringList({ "desc", "frame", "desc", "frame" }));
        const QImage img = rec.lastFrame();
        QCOMPARE(img.size(), size);
        QVERIFY2(TestSupport::colourNear(at(img, 0.25, 0.5), left, 12), "left half");
        QVERIFY2(TestSupport::colourNear(at(img, 0.75, 0.5), right, 12), "right half");

        Description *set = show.description();
        QCOMPARE(set, show.slideDescription(slide));
        QCOMPARE(set->stereo(), stereo);
        // param returns a float, so the double from the row is narrowed before comparing.
        QCOMPARE(set->param(key), float(value));
        // The slide input's size reports reach the slide's set.
        QCOMPARE(QSize(set->width(), set->height()), size);
        // The browser marks the shown slide.
        const FileBrowser *browser = show.browser();
        // The browser's chosen entry in its last column must be the file of the slide on screen.
        QCOMPARE(browser->lastColumn().at(browser->chosenIndex(browser->columnCount() - 1)).file,
            show.slideFile(slide));
    }

    void navigationWrapsAround()
    {
        FrameReceiver rec;
        VideoInputSlideshow show(m_dir);
        rec.attach(&show);
        show.start();
        QTRY_COMPARE_WITH_TIMEOUT(rec.frameCount(), 1, 5000);
        QCOMPARE(show.currentIndex(), 0);

        // With five slides, stepping back from index 0 lands on index 4, the XML set.
        show.prev(); // from the first to the last
        QTRY_COMPARE_WITH_TIMEOUT(rec.frameCount(), 2, 5000);
        QCOMPARE(show.currentIndex(), 4);
        QCOMPARE(rec.lastFrame().size(), QSize(64, 24)); // the xml slide's mpo

        show.next(); // from the last to the first
        QTRY_COMPARE_WITH_TIMEOUT(rec.frameCount(), 3, 5000);
        QCOMPARE(show.currentIndex(), 0);
        QVERIFY(TestSupport::colourNear(at(rec.lastFrame(), 0.25, 0.5), kRed, 12));

        show.next();
        QTRY_COMPARE_WITH_TIMEOUT(rec.frameCount(), 4, 5000);
        QCOMPARE(show.currentIndex(), 1);
        show.prev();
        QTRY_COMPARE_WITH_TIMEOUT(rec.frameCount(), 5, 5000);
        QCOMPARE(show.currentIndex(), 0);

        // One announcement per slide, always before the slide's picture, and
        // nothing more.
        QVERIFY(FrameReceiver::holdsFor(300, [&] { return rec.events().size() == 10; }));
        QStringList expected;
        for (int i = 0; i < 5; ++i)
            expected << "desc"
                     << "frame";
        QCOMPARE(rec.events(), expected);
    }

    void eachSlideKeepsItsOwnSet()
    {
        FrameReceiver rec;
        VideoInputSlideshow show(m_dir);
        rec.attach(&show);
        show.start();
        QTRY_COMPARE_WITH_TIMEOUT(rec.frameCount(), 1, 5000);
        // Moves to index 1, b_pair.jps, whose set is then changed.
        show.next();
        QTRY_COMPARE_WITH_TIMEOUT(rec.frameCount(), 2, 5000);
        show.description()->setParam("alpha", 0.3f);

        show.next(); // leaving slide 2 stores its set
        QTRY_COMPARE_WITH_TIMEOUT(rec.frameCount(), 3, 5000);
        // The changed alpha must now be in the store under the JPS slide's key.
        QCOMPARE(appSettings().value(storedKey("b_pair.jps", "alpha")).toFloat(), 0.3f);
        // The new slide's set still has the default alpha, so the change did not leak across
        // slides.
        QCOMPARE(show.description()->param("alpha"), 1.0f);

        // Coming back reads slide 2's set from the store, not from memory.
        appSettings().setValue(storedKey("b_pair.jps", "alpha"), 0.25);
        show.prev();
        QTRY_COMPARE_WITH_TIMEOUT(rec.frameCount(), 4, 5000);
        QCOMPARE(show.currentIndex(), 1);
        QCOMPARE(show.description()->param("alpha"), 0.25f);
    }

    void slideSetsSurviveAFolderChange()
    {
        FrameReceiver rec;
        VideoInputSlideshow show(m_dir);
        rec.attach(&show);
        show.start();
        QTRY_COMPARE_WITH_TIMEOUT(rec.frameCount(), 1, 5000);
        // Index 2 is c_stereo.mpo, whose alpha is changed next.
        show.showSlide(2, true);
        QTRY_COMPARE_WITH_TIMEOUT(rec.frameCount(), 2, 5000);
        show.description()->setParam("alpha", 0.3f);

        // Open the sub-folder (one slide) from the browser.
        FileBrowser *browser = show.browser();
        const int last = browser->columnCount() - 1;
        const int sub = browser->entryCount(last) - 1;
        // The last entry is the folder "sub"; choosing it replaces the slides with its one picture
        // and must first store the MPO's changed set.
        browser->select(last, sub);
        QTRY_COMPARE_WITH_TIMEOUT(rec.frameCount(), 3, 5000);
        QCOMPARE(show.slideCount(), 1);
        QCOMPARE(show.currentIndex(), 0);
        QVERIFY(TestSupport::colourNear(at(rec.lastFrame(), 0.25, 0.5), kCyan, 12));
        QCOMPARE(appSettings().value(storedKey("c_stereo.mpo", "alpha")).toFloat(), 0.3f);

        // Back to the slide folder: nothing overwrote the stored set.
        const QVector<FileBrowserEntry> parent = browser->columns().at(last - 1).entries;
        int slides = -1;
        for (int i = 0; i < parent.size(); ++i) {
            if (QDir::cleanPath(parent[i].file.absoluteFilePath()) == m_dir)
                slides = i;
        }
        QVERIFY(slides >= 0);
        browser->select(last - 1, slides);
        QTRY_COMPARE_WITH_TIMEOUT(rec.frameCount(), 4, 5000);
        // Returning restores all five slides, and the stored alpha of the MPO must not have been
        // reset by reloading the folder.
        QCOMPARE(show.slideCount(), 5);
        QCOMPARE(appSettings().value(storedKey("c_stereo.mpo", "alpha")).toFloat(), 0.3f);
        show.showSlide(2, true);
        QTRY_COMPARE_WITH_TIMEOUT(rec.frameCount(), 5, 5000);
        // Showing the MPO again reads back the alpha stored before the folder change.
        QCOMPARE(show.description()->param("alpha"), 0.3f);
    }

    void choosingAFileInTheBrowserShowsItsSlide()
    {
        FrameReceiver rec;
        // Built from a file path, the show opens that file's folder and starts at that file.
        VideoInputSlideshow show(file("c_stereo.mpo"));
        rec.attach(&show);
        show.start(); // starts at the file it was made for
        QTRY_COMPARE_WITH_TIMEOUT(rec.frameCount(), 1, 5000);
        QCOMPARE(show.currentIndex(), 2);

        FileBrowser *browser = show.browser();
        // Choosing a file entry in the browser's last column jumps to that slide.
        browser->select(browser->columnCount() - 1, 3); // d_json.tsr
        QTRY_COMPARE_WITH_TIMEOUT(rec.frameCount(), 2, 5000);
        QCOMPARE(show.currentIndex(), 3);
    }

    void slideSubGroup_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("group");
        QTest::newRow("drive and backslashes") << "D:\\media\\a.png"
                                               << "D__media_a.png";
        QTest::newRow("slashes") << "/home/me/a.png"
                                 << "_home_me_a.png";
        QTest::newRow("asterisk") << "a*b"
                                  << "a_b";
        QTest::newRow("question mark") << "a?b"
                                       << "a_b";
        QTest::newRow("double quote") << "a\"b"
                                      << "a_b";
        QTest::newRow("less and greater") << "<a>"
                                          << "_a_";
        QTest::newRow("vertical bar") << "a|b"
                                      << "a_b";
        QTest::newRow("others stay") << "a b.c-d_e(1)"
                                     << "a b.c-d_e(1)";
    }
    void slideSubGroup()
    {
        QFETCH(QString, path);
        QFETCH(QString, group);
        QCOMPARE(VideoInputSlideshow::slideSubGroup(path), group);
    }

    // hasInput tells whether the show still holds an input that produced the message, or drew the
    // message itself for lack of any slide.
    void messagesInsteadOfSlides_data()
    {
        QTest::addColumn<QString>("path"); // below the temporary folder
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("hasInput");
        QTest::newRow("empty folder") << "nothing"
                                      << "no slides" << false;
        QTest::newRow("folder of a text file") << "texts"
                                               << "no slides" << false;
        // A file opened directly that is no picture or video gets a message naming it, even when
        // pictures sit next to it.
        QTest::newRow("text file opened") << "texts/notes.txt"
                                          << "cannot show\nnotes.txt\nnot a picture or video" << false;
        // Not the folder's first picture: the file asked for is no picture.
        QTest::newRow("text file among pictures opened")
            << "slides/readme.txt"
            << "cannot show\nreadme.txt\nnot a picture or video" << false;
        QTest::newRow("video slide that does not open") << "films"
                                                        << "incompatible file" << true;
        // A set that names no medium is shown as a picture itself; the still
        // input's complaint reaches the slideshow's layer.
        QTest::newRow("set without medium") << "lonely"
                                            << "invalid image" << true;
    }
    void messagesInsteadOfSlides()
    {
        QFETCH(QString, path);
        QFETCH(QString, message);
        QFETCH(bool, hasInput);
        FrameReceiver rec;
        VideoInputSlideshow show(QDir::cleanPath(m_tmp.path()) + "/" + path);
        rec.attach(&show);
        show.start();
        QTRY_VERIFY_WITH_TIMEOUT(!rec.events().isEmpty(), 5000);
        const QStringList events = rec.events();
        // Every recorded event must be a message: no frame and no set announcement may arrive.
        QCOMPARE(events.count("message"), events.size());
        QCOMPARE(rec.lastMessage(), referenceMessage(message, true));
        QVERIFY(show.description() != nullptr);
        QCOMPARE(show.currentInput().isNull(), !hasInput);
        QCOMPARE(show.hasMedia(), hasInput);
        // With no input there is nothing to save, so saveDescription returns an empty string.
        if (!hasInput)
            QCOMPARE(show.saveDescription(), QString());
        // Navigation without a picture to show stays harmless.
        show.next();
        show.prev();
    }

    // A picture that cannot be read is a slide of its own that says so, and
    // stays until the user moves on.
    void unreadablePictureSaysSo_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("reason");
        QTest::newRow("damaged") << "b_damaged.jpg" << 1 << "not a picture";
        QTest::newRow("header larger than the file") << "d_liar.jpg" << 3 << "damaged picture";
        QTest::newRow("no permission") << "f_locked.png" << 5 << "permission denied";
    }
    void unreadablePictureSaysSo()
    {
        QFETCH(QString, name);
        QFETCH(int, index);
        QFETCH(QString, reason);
        // Root can read the locked file, so that row would show the picture instead of the
        // expected message.
        if (reason == "permission denied" && geteuid() == 0)
            QSKIP("root reads every file whatever its permissions");
        // The same expected message must appear both when the slide is first shown and when it is
        // stepped back to.
        const QImage expected = referenceMessage("cannot read\n" + name + "\n" + reason, true);

        FrameReceiver rec;
        VideoInputSlideshow show(m_broken + "/" + name);
        rec.attach(&show);
        show.start();
        QTRY_COMPARE_WITH_TIMEOUT(rec.messageCount(), 1, 5000);
        QCOMPARE(rec.lastMessage(), expected);
        // Unreadable pictures stay in the slide list, so all seven files count.
        QCOMPARE(show.slideCount(), 7);
        QCOMPARE(show.currentIndex(), index);
        QCOMPARE(show.slideFile(index).fileName(), name);
        // An unreadable picture gets no input; the show draws the message itself.
        QVERIFY(show.currentInput().isNull());

        // The next slide is a good picture, and stepping back says it again.
        show.next();
        // The message slide produced no frame, so the good neighbour's picture is the first frame.
        QTRY_COMPARE_WITH_TIMEOUT(rec.frameCount(), 1, 5000);
        QCOMPARE(show.currentIndex(), index + 1);
        show.prev();
        QTRY_COMPARE_WITH_TIMEOUT(rec.messageCount(), 2, 5000);
        QCOMPARE(rec.lastMessage(), expected);
        QCOMPARE(show.currentIndex(), index);
        // The order of pictures and messages must be message, frame, message, with nothing else
        // between.
        QCOMPARE(rec.pictureEvents(), QStringList({ "message", "frame", "message" }));
    }

    void clearSlideDescriptionsRemovesTheGroup()
    {
        AppSettings &s = appSettings();
        // Two slide keys and one unrelated key let the test see that only the "slidedescs" group
        // is removed.
        s.setValue("slidedescs/_x_a.png/alpha", 0.5);
        s.setValue("slidedescs/_x_b.png/pitch", 0.1);
        s.setValue("options/keep", 1);
        VideoInputSlideshow::clearSlideDescriptions();
        QVERIFY(!s.childGroups().contains("slidedescs"));
        QCOMPARE(s.value("options/keep").toInt(), 1);
        // Flushed to the store's file at once.
        QFile stored(s.fileName());
        QVERIFY(stored.open(QIODevice::ReadOnly));
        const QByteArray text = stored.readAll();
        QVERIFY(!text.contains("slidedescs"));
        QVERIFY(text.contains("keep"));
        // Removes the unrelated key again so later tests see no leftover settings.
        s.remove("options");
    }

    // Type numbers map to input classes; 6, -1 and 101 have no class, so create returns null for
    // them.
    void factoryCreatesByTypeNumber_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("className"); // empty: nothing is created
        QTest::newRow("still picture") << 2 << "VideoInputTestImage";
        QTest::newRow("slideshow") << 3 << "VideoInputSlideshow";
        QTest::newRow("duplicate previous layer") << 100 << "VideoInputDummy";
        QTest::newRow("network mjpeg") << 0 << "VideoInputNetworkMjpeg";
        QTest::newRow("camera") << 1 << "VideoInputOpenCV";
        QTest::newRow("video") << 4 << "VideoInputVideo";
        QTest::newRow("capture card") << 5 << "VideoInputBlackmagic";
        QTest::newRow("display") << 7 << "VideoInputDisplay";
        QTest::newRow("unused number") << 6 << "";
        QTest::newRow("negative") << -1 << "";
        QTest::newRow("past dummy") << 101 << "";
    }
    void factoryCreatesByTypeNumber()
    {
        QFETCH(int, type);
        QFETCH(QString, className);
        InputArgs args;
        // The still input takes path and continuous, while the slideshow takes slideshowPath, so
        // each check can tell which field was used.
        args.path = file("b_pair.jps");
        args.continuous = true;
        args.slideshowPath = file("c_stereo.mpo");
        const QSharedPointer<VideoInput> input = VideoInputFactory::create(type, args);
        if (className.isEmpty()) {
            QVERIFY(input.isNull());
            return;
        }
        QVERIFY(input);
        QCOMPARE(QString(input->metaObject()->className()), className);
        // qobject_cast yields null for every other class, so each block runs only for its own
        // type.
        if (auto *still = qobject_cast<VideoInputTestImage *>(input.data())) {
            QCOMPARE(still->path(), args.path);
            QCOMPARE(still->isContinuous(), true);
        }
        if (auto *show = qobject_cast<VideoInputSlideshow *>(input.data())) {
            const FileBrowser *browser = show->browser();
            // Made from the MPO's path, the slideshow starts at entry 2 of a five-slide folder.
            QCOMPARE(browser->chosenIndex(browser->columnCount() - 1), 2);
            QCOMPARE(show->slideCount(), 5);
        }
    }
};

TESSERINE_TEST_MAIN(TestSlideshow)
#include "tst_slideshow.moc"
