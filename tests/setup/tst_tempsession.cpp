// test-labels: gl
// Not run under ThreadSanitizer: a remote picture is downloaded through Qt's
// network access threads, which synchronise through Qt's own locks.
#include "setup/tempsession.h"
#include "tests/support/framereceiver.h"
#include "tests/support/httptestserver.h"
#include "tests/support/testsupport.h"
#include "videoinput/stills/videoinputslideshow.h"
#include "videoinput/stills/videoinputtestimage.h"
#include "videoinput/video/videoinputvideo.h"
#include "videoinput/video/videoplayer.h"
#include "videoinput/videoinput.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

class TestTempSession : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // A port nobody listens on: the picture inputs built here may start a
    // download at once, which must go nowhere.
    QString m_nowhere;

    QString file(const QString &name) const { return QDir(m_dir.path()).filePath(name); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_nowhere = QStringLiteral("127.0.0.1:%1").arg(HttpTestServer::unusedLocalPort());
        QVERIFY(TestSupport::twoColourImage(16, 16, Qt::red, Qt::blue).save(file("local.png")));
        QFile tsr(file("set.tsr"));
        QVERIFY(tsr.open(QIODevice::WriteOnly));
        tsr.write("{\"pitch\": 0.5}");
        tsr.close();
        // A local file whose name looks like an online video ID.
        QFile id(file("AbCdEf12345"));
        QVERIFY(id.open(QIODevice::WriteOnly));
        id.close();
    }

    // Which input shows which path: pictures on the web are downloaded,
    // other web addresses play as videos, local paths are browsed.
    void inputForPath_data()
    {
        QTest::addColumn<QString>("path"); // "@" stands for the free port, "~/" for the fixture folder
        QTest::addColumn<int>("type");

        QTest::newRow("picture URL") << "http://@/picture.png" << int(VideoInput::TestImage);
        QTest::newRow("stereo picture URL with a query")
            << "https://@/photos/pair.MPO?size=large" << int(VideoInput::TestImage);
        QTest::newRow("JPEG URL in capitals") << "HTTP://@/a/b/photo.JPG" << int(VideoInput::TestImage);
        QTest::newRow("video URL") << "http://@/clip.mp4" << int(VideoInput::Video);
        QTest::newRow("stream URL") << "rtsp://@/live" << int(VideoInput::Video);
        QTest::newRow("web page of an online video")
            << "https://www.youtube.com/watch?v=AbCdEf12345" << int(VideoInput::Video);
        QTest::newRow("URL without a name") << "http://@/" << int(VideoInput::Video);
        QTest::newRow("bare online video ID") << "ZyXwVu98765" << int(VideoInput::Video);
        QTest::newRow("local picture") << "~/local.png" << int(VideoInput::Slideshow);
        QTest::newRow("local folder") << "~/" << int(VideoInput::Slideshow);
        QTest::newRow("local parameter file") << "~/set.tsr" << int(VideoInput::Slideshow);
        QTest::newRow("local file named like a video ID") << "AbCdEf12345" << int(VideoInput::Slideshow);
        QTest::newRow("file URL of a picture") << "file://~/local.png" << int(VideoInput::Slideshow);
    }

    void inputForPath()
    {
        QFETCH(QString, path);
        QFETCH(int, type);
        path.replace("@", m_nowhere).replace("~/", QDir(m_dir.path()).absolutePath() + '/');
        // Relative names are looked up in the fixture folder, until the end
        // of the row.
        struct InFolder {
            const QString previous = QDir::currentPath();
            explicit InFolder(const QString &dir) { QDir::setCurrent(dir); }
            ~InFolder() { QDir::setCurrent(previous); }
        } inFolder(m_dir.path());
        QCOMPARE(QDir::current(), QDir(m_dir.path()));

        QCOMPARE(tempSessionInputType(path), type);
        const QList<LayerSpec> layers = buildTempSession(path);
        QCOMPARE(layers.size(), 1);
        const QSharedPointer<VideoInput> input = layers.first().input;
        QVERIFY(input);
        QCOMPARE(layers.first().camMode, 0);
        QCOMPARE(layers.first().dualStereo, false);
        // A slideshow answers with its current slide's set; the others keep
        // theirs in the session's group.
        if (type != VideoInput::Slideshow)
            QCOMPARE(input->description()->settingsGroup(), QStringLiteral("tempsession/desc"));

        switch (type) {
        case VideoInput::TestImage: {
            auto *picture = qobject_cast<VideoInputTestImage *>(input.data());
            QVERIFY(picture);
            QCOMPARE(picture->path(), path);
            QVERIFY(picture->isRemote());
            QVERIFY(!picture->isContinuous());
            break;
        }
        case VideoInput::Video: {
            auto *video = qobject_cast<VideoInputVideo *>(input.data());
            QVERIFY(video);
            QCOMPARE(video->path(), path);
            QVERIFY(video->isAutostart());
            QVERIFY(video->isLooping());
            QCOMPARE(video->audioSelection(), 1);
            QCOMPARE(video->subtitleSelection(), 0);
            break;
        }
        default: QVERIFY(qobject_cast<VideoInputSlideshow *>(input.data())); break;
        }

        // The view's start record carries the same single layer.
        const ViewConfig config = tempSessionConfig(path);
        QCOMPARE(config.layers.size(), 1);
        QCOMPARE(config.layers.first().input->metaObject()->className(), input->metaObject()->className());
        QVERIFY(config.native);
        QVERIFY(config.sessionGroup.isEmpty());
        QVERIFY(!config.scene);
    }

    // The command line's choices reach the video, whether the session plays
    // it directly or as a slide of the folder it is in: its streams, and
    // the layout for the run.
    void choicesReachTheVideo_data()
    {
        QTest::addColumn<bool>("direct");
        QTest::newRow("video URL") << true;
        QTest::newRow("video in a folder") << false;
    }
    void choicesReachTheVideo()
    {
        QFETCH(bool, direct);
        TempSessionChoices choices;
        choices.audioSelection = 0;
        choices.subtitleSelection = 1;
        choices.layout.stereo = Description::StereoTB;
        choices.layout.mapping = Description::Equir;

        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString path
            = direct ? QStringLiteral("http://%1/clip.mp4").arg(m_nowhere) : folder.filePath("clip.mkv");
        if (!direct) {
            QFile srt(folder.filePath("lines.srt"));
            QVERIFY(srt.open(QIODevice::WriteOnly));
            srt.write("1\n00:00:00,000 --> 00:00:01,500\n3,000 people\n\n");
            srt.close();
            QVERIFY(
                TestSupport::ffmpeg({ "-f", "lavfi", "-i", "color=red:s=64x48:r=25:d=2", "-i", srt.fileName(),
                    "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:s", "ass", path }));
            QVERIFY(srt.remove());
        }

        const QList<LayerSpec> layers = buildTempSession(path, choices);
        QCOMPARE(layers.size(), 1);
        const QSharedPointer<VideoInput> input = layers.first().input;
        QCOMPARE(input->layoutOverride().stereo, int(Description::StereoTB));
        QSharedPointer<VideoInput> shown = input;
        auto *slideshow = qobject_cast<VideoInputSlideshow *>(input.data());
        if (!direct) {
            QVERIFY(slideshow);
            slideshow->start();
            shown = slideshow->currentInput();
        }
        auto *video = qobject_cast<VideoInputVideo *>(shown.data());
        QVERIFY(video);
        QCOMPARE(video->audioSelection(), 0);
        QCOMPARE(video->subtitleSelection(), 1);
        QVERIFY(video->hasSubtitles());
        // Before anything is detected, the set falls back to the chosen layout.
        Description defaults;
        video->defaultDescription(defaults);
        QCOMPARE(defaults.stereo(), int(Description::StereoTB));
        QCOMPARE(defaults.type(), int(Description::Equir));
        if (direct)
            return;

        // The slide's decoder reads the chosen subtitle stream, for the
        // subtitle layer that follows the slideshow.
        QString text;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const std::shared_ptr<VideoPlayer> player = slideshow->currentPlayer();
                if (player)
                    player->withSubtitles([&](QList<SubtitleEntry> &list) {
                        if (!list.isEmpty())
                            text = list.first().text;
                    });
                return !text.isEmpty();
            }(),
            20000);
        QVERIFY2(text.contains("people"), qPrintable(text));
        slideshow->stop();
    }

    // A picture at a URL reaches the layer: the session's input downloads it
    // from a real server and hands it over.
    void pictureFromTheWeb()
    {
        HttpTestServer server;
        QVERIFY2(server.isListening(), qPrintable(server.errorString()));
        const QImage picture = TestSupport::twoColourImage(48, 24, QColor(220, 30, 30), QColor(30, 30, 220));
        server.setResponse("/picture.png", 200, TestSupport::encodeImage(picture, "PNG"), "image/png");

        FrameReceiver rx; // outlives the input
        const QList<LayerSpec> layers = buildTempSession(server.url("/picture.png").toString());
        QCOMPARE(layers.size(), 1);
        const QSharedPointer<VideoInput> input = layers.first().input;
        rx.attach(input.data());
        input->start();
        QTRY_VERIFY_WITH_TIMEOUT(rx.frameCount() >= 1, 15000);
        const ReceivedFrame f = rx.frame(0);
        QCOMPARE(QSize(f.w, f.h), QSize(48, 24));
        QVERIFY(TestSupport::colourNear(f.copy.pixelColor(12, 12), QColor(220, 30, 30)));
        QVERIFY(TestSupport::colourNear(f.copy.pixelColor(36, 12), QColor(30, 30, 220)));
        QCOMPARE(server.requestCount("/picture.png"), 1);
        input->stop();
    }
};

TESSERINE_TEST_MAIN(TestTempSession)
#include "tst_tempsession.moc"
