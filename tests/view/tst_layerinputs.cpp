// test-labels: gl
// Inputs that meet the view through Qt's own synchronisation: the subtitle
// layer the view adds after a video layer (its worker is a QThread, whose
// join the race detector cannot see), and an input that fills its texture
// with OpenGL calls through a blocking queued connection (whose hand-back it
// cannot see either). Hence not run under the race detector.
#include "tests/view/viewtestkit.h"
#include "videoinput/stills/videoinputslideshow.h"
#include "videoinput/video/videoinputsubtitle.h"
#include "videoinput/video/videoinputvideo.h"

#include <QFile>
#include <QOpenGLContext>
#include <QOpenGLFunctions_4_0_Core>
#include <QTemporaryDir>

using namespace ViewTestKit;
using TestSupport::colourNear;

class TestLayerInputs : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    // An input may fill its texture with OpenGL calls of its own; its worker
    // waits until that ran on the GUI thread.
    void textureFilledWithOpenGL()
    {
        auto *input = new PictureInput(QImage(), false);
        LayerSpec spec;
        spec.input = QSharedPointer<VideoInput>(input);
        std::unique_ptr<MyGLWidget> view = headsetView({ spec });
        view->setRenderMode(MyGLWidget::Raw);
        input->description()->update(4, 4);
        const QVector<quint32> pixels(16, qRgba(30, 40, 225, 255));
        bool current = false;
        QVERIFY(input->deliverGL([&] {
            QOpenGLContext *context = QOpenGLContext::currentContext();
            current = context != nullptr;
            auto *gl = context->versionFunctions<QOpenGLFunctions_4_0_Core>();
            gl->glTexImage2D(
                GL_TEXTURE_RECTANGLE, 0, GL_RGBA, 4, 4, 0, GL_BGRA, GL_UNSIGNED_BYTE, pixels.constData());
        }));
        QVERIFY(current);
        const QImage shown = view->renderToImage(QSize(4, 4));
        QVERIFY2(colourNear(shown.pixelColor(1, 1), QColor(30, 40, 225), 2),
            qPrintable(describe(shown.pixelColor(1, 1))));
    }

    // A video with subtitles gets a subtitle layer right after it, and so
    // does a slideshow whose video slides play subtitles.
    void subtitleLayerAfterVideo_data()
    {
        QTest::addColumn<bool>("slideshow");
        QTest::addColumn<int>("subtitles");
        QTest::newRow("video with subtitles") << false << 1;
        QTest::newRow("video without") << false << 0;
        QTest::newRow("slideshow with subtitles") << true << 1;
        QTest::newRow("slideshow without") << true << 0;
    }
    void subtitleLayerAfterVideo()
    {
        QFETCH(bool, slideshow);
        QFETCH(int, subtitles);
        const QString ass = m_dir.filePath("subs.ass");
        const QString video = m_dir.filePath("subtitled.mkv");
        if (!QFile::exists(video)) {
            QFile f(ass);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(
                "[Script Info]\nScriptType: v4.00+\n\n[V4+ Styles]\nFormat: Name, Fontname, Fontsize, "
                "PrimaryColour\nStyle: Default,Arial,20,&H00FFFFFF\n\n[Events]\nFormat: Layer, Start, End, "
                "Style, Text\nDialogue: 0,0:00:00.10,0:00:01.50,Default,Hello\n");
            f.close();
            QVERIFY(
                TestSupport::ffmpeg({ "-y", "-v", "error", "-f", "lavfi", "-i", "color=c=red:s=64x48:r=10",
                    "-i", ass, "-t", "2", "-c:v", "rawvideo", "-pix_fmt", "yuv420p", "-c:s", "ass", video }));
            QVERIFY(f.remove());
        }

        LayerSpec videoLayer;
        if (slideshow) {
            auto *show = new VideoInputSlideshow(video);
            show->setVideoStreams(0, subtitles);
            videoLayer.input = QSharedPointer<VideoInput>(show);
        } else {
            videoLayer.input = QSharedPointer<VideoInput>(new VideoInputVideo(video, 0, subtitles));
        }
        videoLayer.input->setDescriptionGroup(QStringLiteral("video%1%2").arg(subtitles).arg(slideshow));
        PictureInput *after = nullptr;
        std::unique_ptr<MyGLWidget> view
            = headsetView({ videoLayer, layerOf(solid(32, 32, Qt::blue), &after) });
        // The view holds its inputs alone.
        VideoInput *videoInput = videoLayer.input.data();
        videoLayer.input.reset();
        const std::vector<Layer> &layers = view->layers();
        QCOMPARE(int(layers.size()), 2 + subtitles);
        QCOMPARE(layers.back().input.data(), after);
        if (subtitles) {
            auto *subtitle = qobject_cast<VideoInputSubtitle *>(layers[1].input.data());
            QVERIFY(subtitle);
            // A slideshow's layer follows whichever slide plays.
            QCOMPARE(subtitle->video().data(), slideshow ? nullptr : videoInput);
            QVERIFY(layers[1].texture);
            QVERIFY(!layers[1].messageTexture);
            QCOMPARE(subtitle->layerIndex.load(), 1);
            QCOMPARE(after->layerIndex.load(), 2);
            QCOMPARE(int(view->drawEntries().size()), 3);
        }
    }
};

TESSERINE_TEST_MAIN(TestLayerInputs)
#include "tst_layerinputs.moc"
