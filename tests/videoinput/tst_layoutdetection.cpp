// test-labels: threads slow
#include "base/appsettings.h"
#include "params/description.h"
#include "params/layoutdetection.h"
#include "tests/support/mediafixtures.h"
#include "tests/support/testsupport.h"
#include "videoinput/stills/videoinputslideshow.h"
#include "videoinput/stills/videoinputtestimage.h"
#include "videoinput/video/videoinputvideo.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>
#include <QtEndian>
#include <cmath>
#include <memory>

namespace {

using D = Description;

const int kDetectionTimeoutMs = 30000;

int degrees(float radians)
{
    return int(std::lround(radians * 180.0 / M_PI));
}

QByteArray be32(quint32 v)
{
    QByteArray b(4, 0);
    qToBigEndian(v, b.data());
    return b;
}

QByteArray box(const char *type, const QByteArray &payload)
{
    return be32(quint32(8 + payload.size())) + QByteArray(type, 4) + payload;
}

// A box with version 0 and no flags.
QByteArray fullBox(const char *type, const QByteArray &payload)
{
    return box(type, QByteArray(4, 0) + payload);
}

// Spherical video: an equirectangular projection whose bounds (shares of
// the whole sphere's picture, 0.32 fixed point) leave out the given parts.
QByteArray sv3d(double top, double bottom, double left, double right)
{
    const auto share = [](double v) { return be32(quint32(v * 4294967296.0)); };
    const QByteArray equi = fullBox("equi", share(top) + share(bottom) + share(left) + share(right));
    const QByteArray proj = box("proj", fullBox("prhd", QByteArray(12, 0)) + equi);
    return box("sv3d", fullBox("svhd", QByteArray(1, 0)) + proj);
}

// Stereo video: 0 mono, 1 top-bottom, 2 left-right.
QByteArray st3d(int mode)
{
    return fullBox("st3d", QByteArray(1, char(mode)));
}

// Appends `boxes` to the first sample entry of the first track of an MP4
// file, growing every box around it. The file's moov must follow its mdat,
// as ffmpeg writes it, so that no chunk offset moves.
bool addToSampleEntry(const QString &path, const QByteArray &boxes)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    QByteArray data = f.readAll();
    f.close();
    const auto sizeAt = [&data](int at) { return int(qFromBigEndian<quint32>(data.constData() + at)); };

    QVector<int> grown;
    int begin = 0;
    int end = data.size();
    int mdat = -1;
    for (const char *name : { "moov", "trak", "mdia", "minf", "stbl", "stsd" }) {
        int at = begin;
        while (at + 8 <= end && data.mid(at + 4, 4) != name) {
            if (data.mid(at + 4, 4) == "mdat")
                mdat = at;
            if (sizeAt(at) < 8)
                return false;
            at += sizeAt(at);
        }
        if (at + 8 > end || (grown.isEmpty() && mdat < 0))
            return false;
        grown << at;
        begin = at + 8;
        end = at + sizeAt(at);
    }
    const int entry = begin + 8; // after the version, flags and entry count
    grown << entry;
    data.insert(entry + sizeAt(entry), boxes);
    for (const int at : grown)
        qToBigEndian(quint32(sizeAt(at) + boxes.size()), data.data() + at);

    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

// A JPEG file with an XMP packet in an APP1 segment right after its start.
bool writeJpegWithXmp(const QString &path, const QByteArray &xmp, int w, int h)
{
    const QByteArray jpeg
        = TestSupport::encodeImage(TestSupport::twoColourImage(w, h, Qt::red, Qt::blue), "JPG");
    const QByteArray payload = QByteArray("http://ns.adobe.com/xap/1.0/", 29) + xmp;
    QByteArray segment("\xFF\xE1", 2);
    segment += char((payload.size() + 2) >> 8);
    segment += char((payload.size() + 2) & 0xFF);
    segment += payload;
    QFile f(path);
    const QByteArray data = jpeg.left(2) + segment + jpeg.mid(2);
    return jpeg.startsWith("\xFF\xD8") && f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

QByteArray panoramaXmp(int fullW, int fullH, int croppedW, int croppedH)
{
    return QStringLiteral("<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
                          "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description "
                          "xmlns:GPano='http://ns.google.com/photos/1.0/panorama/' "
                          "GPano:ProjectionType='equirectangular' GPano:FullPanoWidthPixels='%1' "
                          "GPano:FullPanoHeightPixels='%2' GPano:CroppedAreaImageWidthPixels='%3' "
                          "GPano:CroppedAreaImageHeightPixels='%4'/></rdf:RDF></x:xmpmeta>")
        .arg(fullW)
        .arg(fullH)
        .arg(croppedW)
        .arg(croppedH)
        .toUtf8();
}

} // namespace

class TestLayoutDetectionInputs : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString file(const QString &name) const { return m_dir.filePath(name); }

    // A second of one colour, `w` x `h`, with `extra` output options.
    bool makeVideo(const QString &name, const QStringList &extra, int w = 128, int h = 64)
    {
        return TestSupport::ffmpeg(
            QStringList { "-f", "lavfi", "-i", QStringLiteral("color=red:s=%1x%2:r=25:d=1").arg(w).arg(h) }
            + TestSupport::h264Args() + extra + QStringList { file(name) });
    }

    // Starts `input` bound to its own settings group, reads its set as the
    // view does, and waits until the layout it detected has been taken into
    // its set.
    static bool detect(VideoInput &input, const QString &group)
    {
        input.setDescriptionGroup(group);
        QSignalSpy detected(&input, &VideoInput::layoutDetected);
        input.start();
        input.description()->loadFromSettings();
        return detected.wait(kDetectionTimeoutMs);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Matroska's StereoMode, as its muxer writes it.
        QVERIFY(makeVideo("left_right.mkv", { "-metadata:s:v:0", "stereo_mode=left_right" }));
        QVERIFY(makeVideo("bottom_top.mkv", { "-metadata:s:v:0", "stereo_mode=bottom_top" }));
        // The container wins over a name that says otherwise.
        QVERIFY(makeVideo("named_LR.mkv", { "-metadata:s:v:0", "stereo_mode=top_bottom" }));
        // H.264 frame-packing messages: 3 side by side, 4 top and bottom.
        QVERIFY(makeVideo("packed_sbs.mp4", { "-x264-params", "frame-packing=3" }));
        QVERIFY(makeVideo("packed_tb.mp4", { "-x264-params", "frame-packing=4" }));
        // Spherical metadata in the MP4 sample entry: a whole sphere, and a
        // stereo half sphere (the left and right quarters left out).
        QVERIFY(makeVideo("sphere.mp4", {}));
        QVERIFY(addToSampleEntry(file("sphere.mp4"), sv3d(0, 0, 0, 0)));
        QVERIFY(makeVideo("half.mp4", {}));
        QVERIFY(addToSampleEntry(file("half.mp4"), st3d(2) + sv3d(0, 0, 0.25, 0.25)));
        // Only the name, only the size.
        QVERIFY(makeVideo("dive_360_TB.mp4", {}));
        QVERIFY(makeVideo("wide.mp4", { "-frames:v", "1" }, 2048, 1024));
        // A phone's partial panorama: 90 x 120 degrees.
        QVERIFY(writeJpegWithXmp(file("pano.jpg"), panoramaXmp(8000, 4000, 2000, 2666), 400, 300));
    }

    void videoLayout_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("stereo");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("hDegrees"); // -1: not checked (no panorama)
        QTest::addColumn<int>("vDegrees");

        QTest::newRow("matroska left right")
            << "left_right.mkv" << int(D::StereoLR) << int(D::Rect) << -1 << -1;
        QTest::newRow("matroska bottom top")
            << "bottom_top.mkv" << int(D::StereoBT) << int(D::Rect) << -1 << -1;
        QTest::newRow("matroska over the name")
            << "named_LR.mkv" << int(D::StereoTB) << int(D::Rect) << -1 << -1;
        QTest::newRow("frame packing side by side")
            << "packed_sbs.mp4" << int(D::StereoLR) << int(D::Rect) << -1 << -1;
        QTest::newRow("frame packing top bottom")
            << "packed_tb.mp4" << int(D::StereoTB) << int(D::Rect) << -1 << -1;
        QTest::newRow("sv3d sphere") << "sphere.mp4" << int(D::StereoOff) << int(D::Equir) << 360 << 180;
        QTest::newRow("st3d and sv3d bounds")
            << "half.mp4" << int(D::StereoLR) << int(D::Equir) << 180 << 180;
        QTest::newRow("file name") << "dive_360_TB.mp4" << int(D::StereoTB) << int(D::Equir) << 360 << 180;
        QTest::newRow("2:1 size") << "wide.mp4" << int(D::StereoOff) << int(D::Equir) << 360 << 180;
    }
    // The layout becomes the layer's set, and "save" writes it.
    void videoLayout()
    {
        QFETCH(QString, name);
        QFETCH(int, stereo);
        QFETCH(int, type);
        QFETCH(int, hDegrees);
        QFETCH(int, vDegrees);

        VideoInputVideo input(file(name), 0, 0);
        input.setAutostart(false);
        QVERIFY(detect(input, "video/" + QString(QTest::currentDataTag()).replace(' ', '_')));
        const Description *set = input.description();
        QCOMPARE(set->stereo(), stereo);
        QCOMPARE(set->type(), type);
        if (hDegrees >= 0) {
            QCOMPARE(degrees(set->param("equirectlong")), hDegrees);
            QCOMPARE(degrees(set->param("equirectlat")), vDegrees);
        }

        const QString saved = input.saveDescription();
        QFile tsr(saved);
        QVERIFY2(tsr.open(QIODevice::ReadOnly), qPrintable(saved));
        const QJsonObject json = QJsonDocument::fromJson(tsr.readAll()).object();
        QCOMPARE(json.value("stereo").toInt(), stereo);
        QCOMPARE(json.value("type").toInt(), type);
        tsr.remove();
    }

    // A partial panorama from a phone covers its cropped share of the sphere.
    void panoramaPhoto()
    {
        VideoInputTestImage input(file("pano.jpg"), false);
        QVERIFY(detect(input, "still/pano"));
        const Description *set = input.description();
        QCOMPARE(set->type(), int(D::Equir));
        QCOMPARE(degrees(set->param("equirectlong")), 90);
        QCOMPARE(degrees(set->param("equirectlat")), 120);
    }

    // A stored set wins over what is detected; the detected layout is what
    // the set falls back to once the stored one is gone.
    void storedSetWins()
    {
        VideoInputVideo input(file("left_right.mkv"), 0, 0);
        input.setAutostart(false);
        input.setDescriptionGroup("stored/desc");
        input.description()->setStereo(D::StereoRL);
        input.description()->setType(D::Cyl);
        input.description()->saveToSettings(true);

        QVERIFY(detect(input, "stored/desc"));
        QCOMPARE(input.description()->stereo(), int(D::StereoRL));
        QCOMPARE(input.description()->type(), int(D::Cyl));

        input.description()->resetToDefaults();
        QCOMPARE(input.description()->stereo(), int(D::StereoLR));
        QCOMPARE(input.description()->type(), int(D::Rect));
    }

    // The layout chosen for a run wins over the detected one, and is not
    // stored.
    void overrideWinsForTheRun()
    {
        VideoInputVideo input(file("dive_360_TB.mp4"), 0, 0);
        input.setAutostart(false);
        LayoutDetection::Hint chosen;
        chosen.stereo = D::StereoBT;
        chosen.mapping = D::Cyl;
        input.setLayoutOverride(chosen);
        QVERIFY(detect(input, "override/desc"));
        QCOMPARE(input.description()->stereo(), int(D::StereoBT));
        QCOMPARE(input.description()->type(), int(D::Cyl));
        input.description()->saveToSettings(true);
        QVERIFY(!appSettings().contains("override/desc/stereo"));
    }

    // Inside a slideshow the slide's own set takes the detected layout,
    // unless the slide is a parameter file, whose values win.
    void slideshowSlides_data()
    {
        QTest::addColumn<bool>("throughParameterFile");
        QTest::newRow("picture") << false;
        QTest::newRow("parameter file") << true;
    }
    void slideshowSlides()
    {
        QFETCH(bool, throughParameterFile);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString picture = folder.filePath("pano.jpg");
        QVERIFY(QFile::copy(file("pano.jpg"), picture));
        QString opened = picture;
        if (throughParameterFile) {
            opened = folder.filePath("pano.tsr");
            QFile tsr(opened);
            QVERIFY(tsr.open(QIODevice::WriteOnly));
            const QJsonObject o { { "url", QUrl::fromLocalFile(picture).toString() }, { "type", 4 },
                { "stereo", 0 } };
            tsr.write(QJsonDocument(o).toJson());
        }

        VideoInputSlideshow slideshow(opened);
        slideshow.setDescriptionGroup("slideshow/desc");
        slideshow.start();
        QVERIFY(slideshow.currentInput());
        // The slideshow hears of it first: it connected before the spy.
        QSignalSpy detected(slideshow.currentInput().data(), &VideoInput::layoutDetected);
        QVERIFY(detected.wait(kDetectionTimeoutMs));
        QCOMPARE(slideshow.currentInput()->detectedLayout().mapping, int(D::Equir));
        if (throughParameterFile) {
            QCOMPARE(slideshow.description()->type(), int(D::Cyl));
        } else {
            QCOMPARE(slideshow.description()->type(), int(D::Equir));
            QCOMPARE(degrees(slideshow.description()->param("equirectlong")), 90);
        }
    }
};

TESSERINE_TEST_MAIN(TestLayoutDetectionInputs)
#include "tst_layoutdetection.moc"
