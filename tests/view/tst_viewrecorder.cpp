// test-labels: gl threads slow
// Recording the view: where recordings go, the MP4 file the recorder writes
// (read back with the ffprobe and ffmpeg tools), its time stamps, failures
// that end the recording but not the program, and the view's side (every
// second frame shown, read back from the window).
#include "tests/view/recordingtestkit.h"
#include "tests/view/viewtestkit.h"
#include "view/recordingpaths.h"
#include "view/viewrecorder.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <random>

using namespace RecordingTestKit;
using namespace ViewTestKit;
using TestSupport::colourNear;

namespace {

// A third top colour, so the twelve pictures of fileHoldsThePictures fall into three groups of
// four with distinct tops.
const QColor kYellow(230, 220, 30);

} // namespace

// Most tests write into their own temporary directory; desktopRecordingsAreNumbered works in the
// Desktop folder under TestSupport::homeDir() and renames it back before checking its results.
class TestViewRecorder : public QObject {
    Q_OBJECT
private slots:
    void folderAndFileNames_data()
    {
        // Entries ending in "/" are folders, the others files, as the row names state.
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("file");

        // The folder is the first of video, video1, video2 that is not a file, an existing folder
        // being reused; the file is the lowest free four-digit number, so 0000 and 0002 give 0001.
        // Only names like 0000.mp4 count, and a folder with such a name takes the number too.
        QTest::newRow("nothing yet") << QStringList {} << "video"
                                     << "0000.mp4";
        QTest::newRow("video is a file") << QStringList { "video" } << "video1"
                                         << "0000.mp4";
        QTest::newRow("video and video1 are files") << QStringList { "video", "video1" } << "video2"
                                                    << "0000.mp4";
        QTest::newRow("video is a file, video1 a folder")
            << QStringList { "video", "video1/", "video1/0000.mp4" } << "video1"
            << "0001.mp4";
        QTest::newRow("0000 to 0002 present")
            << QStringList { "video/", "video/0000.mp4", "video/0001.mp4", "video/0002.mp4" } << "video"
            << "0003.mp4";
        QTest::newRow("the first free number")
            << QStringList { "video/", "video/0000.mp4", "video/0002.mp4" } << "video"
            << "0001.mp4";
        QTest::newRow("a folder takes its name") << QStringList { "video/0000.mp4/" } << "video"
                                                 << "0001.mp4";
        QTest::newRow("other files do not count")
            << QStringList { "video/", "video/0000.mkv", "video/0.mp4", "video/notes.txt" } << "video"
            << "0000.mp4";
    }
    void folderAndFileNames()
    {
        QFETCH(QStringList, existing);
        QFETCH(QString, folder);
        QFETCH(QString, file);

        QTemporaryDir desktop;
        QVERIFY(desktop.isValid());
        QVERIFY(makeEntries(desktop.path(), existing));
        QString failed;
        // Creates the folder and, on failure, leaves a reason in failed, which the next check
        // prints.
        const QString made = RecordingPaths::folder(desktop.path(), &failed);
        QCOMPARE(made, QDir(desktop.path()).filePath(folder));
        QVERIFY2(QFileInfo(made).isDir(), qPrintable(failed));
        // nextFile only picks the name: the check below finds no file there.
        QCOMPARE(RecordingPaths::nextFile(made), QDir(made).filePath(file));
        // Nothing is created but the folder.
        QVERIFY(!QFileInfo::exists(QDir(made).filePath(file)));
    }

    // Without a file name the recordings go to the desktop, numbered.
    void desktopRecordingsAreNumbered()
    {
        const QString desktop = TestSupport::homeDir() + "/Desktop";
        // A file named video pushes the recordings to video1, as in folderAndFileNames; two
        // recorders in turn then get 0000 and 0001, since the first file exists once stopped.
        QVERIFY(makeEntries(desktop, { "video" }));
        QStringList made;
        for (int i = 0; i < 2; ++i) {
            ViewRecorder::Failure failure;
            // An empty path sends the recording to the desktop folder.
            auto recorder = ViewRecorder::create(QSize(64, 48), 2, 60, QString(), &failure);
            QVERIFY2(recorder, qPrintable(failure.logText()));
            made << recorder->filePath();
            recorder->stopCaptureVideo();
        }
        QCOMPARE(made, QStringList({ desktop + "/video1/0000.mp4", desktop + "/video1/0001.mp4" }));
        // Even a recording stopped without pictures leaves a non-empty file.
        QVERIFY(QFileInfo(made.last()).size() > 0);
        QVERIFY(QFile::remove(desktop + "/video"));

        // No folder can be made where the desktop is a file.
        QVERIFY(QDir().rename(desktop, desktop + ".saved"));
        QVERIFY(makeEntries(TestSupport::homeDir(), { "Desktop" }));
        ViewRecorder::Failure failure;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^mkpath: "));
        const bool created = bool(ViewRecorder::create(QSize(64, 48), 2, 60, QString(), &failure));
        QVERIFY(QFile::remove(desktop));
        QVERIFY(QDir().rename(desktop + ".saved", desktop));
        QVERIFY(!created);
        // The failure names the folder that could not be made, not a file inside it.
        QCOMPARE(failure.path, desktop + "/video");
        QVERIFY2(failure.userText().contains("cannot write"), qPrintable(failure.userText()));
    }

    // Stopping before any picture still leaves a file that opens, with its
    // one video stream and no pictures.
    void stopRightAfterStart()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("empty.mp4");
        ViewRecorder::Failure failure;
        auto recorder = ViewRecorder::create(QSize(320, 240), 2, 60, file, &failure);
        QVERIFY2(recorder, qPrintable(failure.logText()));
        recorder->stopCaptureVideo();
        QVERIFY(!recorder->failure());
        QCOMPARE(recorder->picturesEncoded(), 0);
        const Probe p = probe(file);
        QVERIFY2(p.ok, qPrintable(p.output));
        QVERIFY2(p.output.isEmpty(), qPrintable(p.output));
        QCOMPARE(p.codec, QString("h264"));
        QCOMPARE(p.size, QSize(320, 240));
        QCOMPARE(p.pts.size(), 0);
        // A stopped recorder takes nothing more.
        const Pixels pixels = twoHalves(QSize(320, 240), kRed, kBlue);
        // After stopCaptureVideo any capture returns Ended.
        QCOMPARE(recorder->captureFrame(
                     320, 240, [&](unsigned char *b) { std::memcpy(b, pixels.data(), pixels.size()); }, 0.0),
            ViewRecorder::Capture::Ended);
    }

    // The file holds what was drawn: H.264 Main, the recorder's size, one
    // picture per capture with increasing time stamps, the colours in place
    // (not upside down) and in order, whatever size the window had.
    void fileHoldsThePictures_data()
    {
        QTest::addColumn<QSize>("recordSize");
        QTest::addColumn<QSize>("windowSize");
        QTest::addColumn<QSize>("resizedTo"); // from the middle on; empty: no resize
        QTest::addColumn<QSize>("fileSize");

        QTest::newRow("window of the recorder's size")
            << QSize(320, 240) << QSize(320, 240) << QSize() << QSize(320, 240);
        QTest::newRow("larger window, scaled")
            << QSize(320, 240) << QSize(640, 400) << QSize() << QSize(320, 240);
        // Each side is rounded down to an even number: 321 x 239 gives a 320 x 238 file.
        QTest::newRow("odd sizes") << QSize(321, 239) << QSize(321, 239) << QSize() << QSize(320, 238);
        // From picture 6 on the pictures are 500 x 300, yet the file keeps the recorder's 320 x
        // 240.
        QTest::newRow("window resized while recording")
            << QSize(320, 240) << QSize(320, 240) << QSize(500, 300) << QSize(320, 240);
    }
    void fileHoldsThePictures()
    {
        QFETCH(QSize, recordSize);
        QFETCH(QSize, windowSize);
        QFETCH(QSize, resizedTo);
        QFETCH(QSize, fileSize);

        QTemporaryDir dir;
        const QString file = dir.filePath("out.mp4");
        ViewRecorder::Failure failure;
        auto recorder = ViewRecorder::create(recordSize, 2, 60, file, &failure);
        // outputSize is known right after create, before any picture, and already has the rounded
        // size.
        QVERIFY2(recorder, qPrintable(failure.logText()));
        QCOMPARE(recorder->outputSize(), fileSize);
        const QList<QColor> tops { kRed, kGreen, kYellow };
        constexpr int kCount = 12;
        for (int i = 0; i < kCount; ++i) {
            const QSize size = i >= kCount / 2 && !resizedTo.isEmpty() ? resizedTo : windowSize;
            // Four pictures of each colour on top, blue below.
            const Pixels pixels = twoHalves(size, tops[i / 4], kBlue);
            // At refresh 60 a tick is 2 / 60 s, so picture i lands 5 ms into tick i and gets time
            // stamp i.
            QCOMPARE(capture(*recorder, pixels, size, i * 2.0 / 60 + 0.005), ViewRecorder::Capture::Queued);
        }
        recorder->stopCaptureVideo();
        QVERIFY(!recorder->failure());
        // Every capture was encoded and none dropped, so the file must hold all 12.
        QCOMPARE(recorder->picturesCaptured(), kCount);
        QCOMPARE(recorder->picturesDropped(), 0);
        QCOMPARE(recorder->picturesEncoded(), kCount);

        const Probe p = probe(file);
        QVERIFY2(p.ok, qPrintable(p.output));
        QVERIFY2(p.output.isEmpty(), qPrintable(p.output));
        QCOMPARE(p.codec, QString("h264"));
        QCOMPARE(p.profile, QString("Main"));
        QCOMPARE(p.size, fileSize);
        QCOMPARE(p.pts.size(), kCount);
        QVERIFY2(strictlyIncreasing(p.pts), qPrintable(describe(p.pts)));

        const QList<QImage> images = decode(file);
        QCOMPARE(images.size(), kCount);
        for (int i = 0; i < kCount; ++i) {
            const QImage &image = images[i];
            QCOMPARE(image.size(), fileSize);
            // Samples a quarter and three quarters down the middle column: a picture upside down
            // would swap the top colour with blue.
            const QColor top = image.pixelColor(image.width() / 2, image.height() / 4);
            const QColor bottom = image.pixelColor(image.width() / 2, image.height() * 3 / 4);
            QVERIFY2(colourNear(top, tops[i / 4], 10) && colourNear(bottom, kBlue, 10),
                qPrintable(
                    QStringLiteral("picture %1: top %2, bottom %3").arg(i).arg(top.name(), bottom.name())));
        }
    }

    // A picture's time stamp comes from its elapsed time in ticks of
    // 2 / refresh seconds; one that would not come after the last gets the
    // next tick, and an unknown time (negative) follows by one tick.
    void timeStamps_data()
    {
        QTest::addColumn<int>("refresh");
        QTest::addColumn<QList<double>>("elapsed");
        QTest::addColumn<QList<int>>("ticks");

        // Ticks are 2 / 60 s, and elapsed times 30 is rounded down: 0.05 gives 1.5, so tick 1.
        // Below, 0.001 would repeat tick 0 and takes 1; 0.52 gives 15.6, which would repeat 15 and
        // takes 16; each -1 takes the tick after the last, 4 then 5. At 75 Hz a tick is 2 / 75 s:
        // 0.1 gives 3.75, so 3, and 1.0 gives 37.5, so 37.
        QTest::newRow("one per tick") << 60 << QList<double> { 0.01, 0.05, 0.09 } << QList<int> { 0, 1, 2 };
        QTest::newRow("two within one tick")
            << 60 << QList<double> { 0.0, 0.001, 0.2 } << QList<int> { 0, 1, 6 };
        QTest::newRow("a gap stays a gap")
            << 60 << QList<double> { 0.0, 0.5, 0.52 } << QList<int> { 0, 15, 16 };
        QTest::newRow("time unknown")
            << 60 << QList<double> { 0.1, -1.0, -1.0, 0.2 } << QList<int> { 3, 4, 5, 6 };
        QTest::newRow("75 Hz") << 75 << QList<double> { 0.0, 0.1, 1.0 } << QList<int> { 0, 3, 37 };
    }
    void timeStamps()
    {
        QFETCH(int, refresh);
        QFETCH(QList<double>, elapsed);
        QFETCH(QList<int>, ticks);

        QTemporaryDir dir;
        const QString file = dir.filePath("times.mp4");
        ViewRecorder::Failure failure;
        auto recorder = ViewRecorder::create(QSize(160, 120), 2, refresh, file, &failure);
        QVERIFY2(recorder, qPrintable(failure.logText()));
        // -1 before any picture, so the first picture may take tick 0.
        QCOMPARE(recorder->lastPts(), std::int64_t(-1));
        const Pixels pixels = twoHalves(QSize(160, 120), kRed, kGreen);
        for (int i = 0; i < elapsed.size(); ++i) {
            QCOMPARE(capture(*recorder, pixels, QSize(160, 120), elapsed[i]), ViewRecorder::Capture::Queued);
            QCOMPARE(recorder->lastPts(), std::int64_t(ticks[i]));
        }
        recorder->stopCaptureVideo();

        const Probe p = probe(file);
        QVERIFY2(p.ok, qPrintable(p.output));
        QVERIFY2(p.output.isEmpty(), qPrintable(p.output));
        QCOMPARE(p.pts.size(), ticks.size());
        for (int i = 0; i < ticks.size(); ++i) {
            // A tick back in seconds: tick 15 at 60 Hz is 0.5 s, compared within 1 ms.
            const double expected = ticks[i] * 2.0 / refresh;
            QVERIFY2(qAbs(p.pts[i] - expected) < 1e-3,
                qPrintable(QStringLiteral("picture %1 at %2 s, expected %3 s (all: %4)")
                               .arg(i)
                               .arg(p.pts[i])
                               .arg(expected)
                               .arg(describe(p.pts))));
        }
    }

    // A recording that cannot start: no recorder, the failing call and the
    // reason reported, no file left behind, the process goes on.
    void startFailures_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("userMentions");

        // The "plain" entry made below is a file, not a folder, and "missing" is never created, so
        // both fail when the file is opened; an unknown extension fails earlier, when the format
        // is chosen.
        QTest::newRow("folder is a file") << "plain/out.mp4"
                                          << "avio_open2"
                                          << "cannot write";
        QTest::newRow("missing folder") << "missing/out.mp4"
                                        << "avio_open2"
                                        << "cannot write";
        QTest::newRow("unknown file type") << "out.unknownext"
                                           << "av_guess_format"
                                           << "Recording not started";
    }
    void startFailures()
    {
        QFETCH(QString, file);
        QFETCH(QString, call);
        QFETCH(QString, userMentions);

        QTemporaryDir dir;
        QVERIFY(makeEntries(dir.path(), { "plain" }));
        const QString path = dir.filePath(file);
        ViewRecorder::Failure failure;
        // QTest fails the test if this warning never comes, so each start failure must be logged
        // under its call's name.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^" + call + ": "));
        QVERIFY(!ViewRecorder::create(QSize(320, 240), 2, 60, path, &failure));
        QCOMPARE(failure.call, call);
        // starting marks a failure before recording began; writeFailureKeepsWhatWasWritten expects
        // it false.
        QVERIFY(failure.starting);
        QVERIFY(!failure.reason.isEmpty());
        QCOMPARE(failure.path, path);
        QVERIFY2(failure.userText().contains(userMentions), qPrintable(failure.userText()));
        // Nothing is left at the path, not even an empty file.
        QVERIFY(!QFileInfo::exists(path));
    }

    // Writing fails half way (a full disk): the recording ends, the file
    // plays up to the last picture that made it, the failure names the call
    // and the reason, and the program goes on.
    void writeFailureKeepsWhatWasWritten()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("full.mp4");
        const QSize size(320, 240);
        std::vector<Pixels> pictures;
        // A fixed seed keeps the noise, and so how fast the file grows, the same on every run.
        std::mt19937 random(7);
        // Some noise in each picture, so that a second of pictures fills the
        // room left on the "disk" in a few seconds.
        for (int i = 0; i < 8; ++i) {
            Pixels pixels = twoHalves(size, i % 2 ? kRed : kGreen, kBlue);
            // Rows 100 to 107, all 320 x 4 bytes of each, are overwritten with the low byte of
            // each random number.
            for (int row = 100; row < 108; ++row) {
                for (int x = 0; x < 320 * 4; ++x)
                    pixels[size_t(row) * 320 * 4 + size_t(x)] = uchar(random());
            }
            pictures.push_back(std::move(pixels));
        }
        int queued = 0;
        std::optional<ViewRecorder::Failure> failure;
        {
            // The limit holds only inside this block, which ends before the file is read back
            // below.
            const FileSizeLimit limit(400 * 1024);
            QVERIFY(limit.ok());
            ViewRecorder::Failure startFailure;
            auto recorder = ViewRecorder::create(size, 2, 60, file, &startFailure);
            QVERIFY2(recorder, qPrintable(startFailure.logText()));
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^av_write_frame: File too large"));
            // Up to 3000 pictures, a tick apart, stopping at the first failure; queued counts only
            // the captures the recorder accepted.
            for (int i = 0; i < 3000 && !recorder->failure(); ++i) {
                const ViewRecorder::Capture result
                    = capture(*recorder, pictures[size_t(i) % pictures.size()], size, i * 2.0 / 60);
                queued += result == ViewRecorder::Capture::Queued;
            }
            failure = recorder->failure();
            QVERIFY2(failure, "writing never failed");
            // After a failure the recorder has ended: it returns Ended without calling the fill
            // function, which would fail the test.
            QCOMPARE(
                recorder->captureFrame(
                    size.width(), size.height(), [](unsigned char *) { QFAIL("filled after the end"); }, 0.0),
                ViewRecorder::Capture::Ended);
            recorder->stopCaptureVideo();
        }
        QCOMPARE(failure->call, QString("av_write_frame"));
        QVERIFY2(failure->reason.contains("too large"), qPrintable(failure->reason));
        QVERIFY(!failure->starting);
        QVERIFY2(failure->userText().contains("Recording stopped"), qPrintable(failure->userText()));
        QVERIFY2(failure->userText().contains("plays up to"), qPrintable(failure->userText()));

        const QFileInfo written(file);
        QVERIFY(written.size() <= 400 * 1024);
        // What made it into the file opens and decodes, in order.
        const Probe p = probe(file);
        QVERIFY2(p.ok, qPrintable(p.output));
        QCOMPARE(p.codec, QString("h264"));
        // At least 30 pictures made it into the file, yet fewer than were queued, since those
        // after the failing write are lost.
        QVERIFY2(p.pts.size() >= 30 && p.pts.size() < queued,
            qPrintable(QStringLiteral("%1 of %2 pictures").arg(p.pts.size()).arg(queued)));
        QVERIFY2(strictlyIncreasing(p.pts), qPrintable(describe(p.pts)));
        const QList<QImage> images = decode(file);
        QVERIFY(images.size() >= 30);
        // Picture i was made from pictures[i % 8], whose top is red for odd i and green for even;
        // (160, 40) lies in the top half, above the noise rows.
        for (int i : { 0, 1, 29 }) {
            const QColor top = images[i].pixelColor(160, 40);
            QVERIFY2(colourNear(top, i % 2 ? kRed : kGreen, 10), qPrintable(top.name()));
        }
    }

    // The view records every second frame it shows, from the window, and
    // finishes the file when the recording stops: at the window's size in
    // the flat mode, at the headset's resolution in the headset mode, also
    // when the window changes its size meanwhile.
    void viewRecordsEverySecondFrame_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("frames");
        QTest::addColumn<QSize>("resizedTo"); // half way; empty: no resize
        QTest::addColumn<QSize>("fileSize"); // empty: the headset's resolution

        // Every second frame is captured starting with the first, so 20 frames give 10 pictures
        // and 21 give 11.
        QTest::newRow("window, even frames") << int(MyGLWidget::Raw) << 20 << QSize() << QSize(400, 300);
        QTest::newRow("window, odd frames") << int(MyGLWidget::Raw) << 21 << QSize() << QSize(400, 300);
        QTest::newRow("headset, window resized") << int(MyGLWidget::Rift) << 20 << QSize(480, 320) << QSize();
    }
    void viewRecordsEverySecondFrame()
    {
        QFETCH(int, mode);
        QFETCH(int, frames);
        QFETCH(QSize, resizedTo);
        QFETCH(QSize, fileSize);
        PictureInput *input = nullptr;
        // Red above blue: a picture upside down shows.
        std::unique_ptr<MyGLWidget> view
            = headsetView({ layerOf(TestSupport::twoColourImage(800, 600, kRed, kBlue, true), &input) });
        view->setRenderMode(mode);
        view->resize(400, 300);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        QVERIFY(showPictures(*view, { input }));
        // In headset mode the expected size is the headset's resolution, whatever the window's
        // size.
        if (fileSize.isEmpty())
            fileSize = view->hmd()->resolution();

        std::optional<ViewRecording::Summary> ended;
        // The summary of each ended recording lands in ended; the test resets it before each
        // further start.
        connect(view.get(), &MyGLWidget::recordingEnded, this,
            [&](const ViewRecording::Summary &summary) { ended = summary; });
        QTemporaryDir dir;
        const QString file = dir.filePath("view.mp4");
        QVERIFY(view->startRecording(file));
        QVERIFY(view->isRecording());
        for (int i = 0; i < frames; ++i) {
            // The resize happens half way, and QTRY_COMPARE waits until the window has its new
            // size before the next frame is drawn.
            if (i == frames / 2 && !resizedTo.isEmpty()) {
                view->resize(resizedTo);
                QTRY_COMPARE(view->size(), resizedTo);
            }
            view->renderFrame();
        }
        view->stopRecording();
        QVERIFY(!view->isRecording());
        QVERIFY(ended);
        QVERIFY2(ended->error.isEmpty(), qPrintable(ended->error));
        QCOMPARE(ended->path, file);
        QCOMPARE(ended->framesShown, frames);
        QCOMPARE(ended->captured, (frames + 1) / 2);
        // Written pictures are the captured ones less the dropped, and at least one must be
        // written.
        QCOMPARE(ended->written, ended->captured - ended->dropped);
        QVERIFY(ended->written > 0);

        const Probe p = probe(file);
        QVERIFY2(p.ok, qPrintable(p.output));
        QVERIFY2(p.output.isEmpty(), qPrintable(p.output));
        QCOMPARE(p.size, fileSize);
        QCOMPARE(p.pts.size(), ended->written);
        QVERIFY2(strictlyIncreasing(p.pts), qPrintable(describe(p.pts)));
        const QList<QImage> images = decode(file);
        QVERIFY(!images.isEmpty());
        // The window's picture, the right way up, scaled to the file's size.
        const QImage shown = view->renderToImage(view->size());
        const double difference = meanDifference(images.last(), shown);
        const double upsideDown = meanDifference(images.last().mirrored(), shown);
        QVERIFY2(difference < 6 && upsideDown > 4 * difference,
            qPrintable(QStringLiteral("%1, upside down %2").arg(difference).arg(upsideDown)));

        // A second recording into the same file starts over.
        ended.reset();
        // Starting again on the same file and stopping at once through toggleRecording leaves a
        // file with no pictures, so the earlier content was replaced.
        QVERIFY(view->startRecording(file));
        view->toggleRecording();
        QVERIFY(ended && ended->error.isEmpty());
        QCOMPARE(probe(file).pts.size(), 0);
    }

    // Closing or destroying the view while it records finishes the file.
    void closingTheViewFinishesTheFile_data()
    {
        QTest::addColumn<bool>("destroy");
        QTest::newRow("closed") << false;
        QTest::newRow("destroyed") << true;
    }
    void closingTheViewFinishesTheFile()
    {
        QFETCH(bool, destroy);
        PictureInput *input = nullptr;
        std::unique_ptr<MyGLWidget> view = headsetView({ layerOf(solid(800, 600, kGreen), &input) });
        view->setRenderMode(MyGLWidget::Raw);
        view->resize(320, 240);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        QVERIFY(showPictures(*view, { input }));
        std::optional<ViewRecording::Summary> ended;
        connect(view.get(), &MyGLWidget::recordingEnded, this,
            [&](const ViewRecording::Summary &summary) { ended = summary; });
        QTemporaryDir dir;
        const QString file = dir.filePath("closed.mp4");
        QVERIFY(view->startRecording(file));
        // Eight frames, of which every second one is captured: 4 pictures.
        for (int i = 0; i < 8; ++i)
            view->renderFrame();
        if (destroy) {
            // When the view is destroyed only the file is checked, not the summary.
            view.reset();
        } else {
            QVERIFY(view->close());
            QVERIFY(!view->isRecording());
            QVERIFY(ended && ended->error.isEmpty());
            QCOMPARE(ended->captured, 4);
        }
        const Probe p = probe(file);
        QVERIFY2(p.ok, qPrintable(p.output));
        QVERIFY2(p.output.isEmpty(), qPrintable(p.output));
        // At least one and at most the 4 captured pictures reach the file.
        QVERIFY(!p.pts.isEmpty() && p.pts.size() <= 4);
    }

    // A recording that fails in the view: the view says so in its message,
    // stays open and drawing, and can record again.
    void viewShowsRecordingFailure()
    {
        PictureInput *input = nullptr;
        std::unique_ptr<MyGLWidget> view = headsetView({ layerOf(solid(800, 600, kGreen), &input) });
        view->setRenderMode(MyGLWidget::Raw);
        view->resize(320, 240);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        QVERIFY(showPictures(*view, { input }));
        std::optional<ViewRecording::Summary> ended;
        connect(view.get(), &MyGLWidget::recordingEnded, this,
            [&](const ViewRecording::Summary &summary) { ended = summary; });

        QTemporaryDir dir;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^avio_open2: "));
        // The missing folder makes the start fail, and the view shows the summary's error as an
        // error message.
        QVERIFY(!view->startRecording(dir.filePath("missing/out.mp4")));
        QVERIFY(ended && ended->error.contains("Recording not started"));
        QVERIFY(view->messageState().shown && view->messageState().error);
        QCOMPARE(view->messageState().text, ended->error);
        QVERIFY(!view->isRecording());

        ended.reset();
        const QString file = dir.filePath("full.mp4");
        {
            // Room for the file's header only.
            const FileSizeLimit limit(2048);
            QVERIFY(limit.ok());
            QVERIFY(view->startRecording(file));
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^av_write_frame: File too large"));
            // A fragment is written about every second of the recording.
            QElapsedTimer timer;
            timer.start();
            // Frames are drawn until the recording ends, for at most 60 seconds, since the failing
            // write comes only when a fragment is due.
            while (!ended && timer.elapsed() < 60000)
                view->renderFrame();
        }
        QVERIFY(ended);
        QVERIFY2(ended->error.contains("Recording stopped"), qPrintable(ended->error));
        QVERIFY(!view->isRecording());
        QCOMPARE(view->messageState().text, ended->error);
        QVERIFY(view->messageState().error);
        // After the failure the view stays enabled and still draws: one more frame raises the
        // frame count by one.
        QVERIFY(!view->isDisabled());
        const int before = view->frameCount();
        view->renderFrame();
        QCOMPARE(view->frameCount(), before + 1);
        // What was written before the failure stays within the 2048 bytes.
        QVERIFY(QFileInfo(file).size() <= 2048);

        ended.reset();
        // A new recording after the failure works: one frame, the first and so a captured one,
        // gives one written picture.
        QVERIFY(view->startRecording(dir.filePath("again.mp4")));
        view->renderFrame();
        view->stopRecording();
        QVERIFY2(
            ended && ended->error.isEmpty() && ended->written == 1, qPrintable(ended ? ended->error : ""));
    }
};

TESSERINE_TEST_MAIN(TestViewRecorder)
#include "tst_viewrecorder.moc"
