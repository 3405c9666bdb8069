// test-labels: slow
#include "params/description.h"
#include "params/parameterfile.h"
#include "support/testsupport.h"
#include "videoinput/stills/mposplitter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

namespace {

// The generator is looked up in the tools folder next to the main program binary, not on PATH.
QString generator()
{
    return QFileInfo(QStringLiteral(TESSERINE_BINARY))
        .dir()
        .filePath(QStringLiteral("tools/tesserine_makedemo"));
}

quint16 le16(const QByteArray &b, int at)
{
    return qFromLittleEndian<quint16>(b.constData() + at);
}
quint32 le32(const QByteArray &b, int at)
{
    return qFromLittleEndian<quint32>(b.constData() + at);
}

// The value of `tag` in the little-endian TIFF directory at `ifd` of `tiff`;
// -1 when absent.
qint64 tagValue(const QByteArray &tiff, int ifd, quint16 tag)
{
    // A TIFF directory starts with a 2-byte entry count followed by 12-byte entries; for example
    // with ifd = 8, entry 1 begins at 8 + 2 + 12 = 22.
    const int count = le16(tiff, ifd);
    for (int i = 0; i < count; ++i) {
        const int entry = ifd + 2 + 12 * i;
        if (le16(tiff, entry) == tag)
            return le32(tiff, entry + 8);
    }
    return -1;
}

QColor averageColumn(const QImage &image, double u)
{
    // The fraction is clamped to a real column, for example 0.52 of 4096 gives column 2129.
    const int x = qBound(0, int(u * image.width()), image.width() - 1);
    // Away from the grid lines, around the equator's lower side.
    long r = 0, g = 0, b = 0;
    int n = 0;
    // Always averages exactly 100 rows, from 20 to 119 below the middle row, so `n` is never zero.
    for (int y = image.height() / 2 + 20; y < image.height() / 2 + 120; ++y, ++n) {
        const QColor c = image.pixelColor(x, y);
        r += c.red();
        g += c.green();
        b += c.blue();
    }
    return QColor(int(r / n), int(g / n), int(b / n));
}

} // namespace

class TestMakeDemo : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    QString m_demo;

private slots:
    void initTestCase()
    {
        // Every test reads the demo made here, so a failed generator run fails them all.
        QVERIFY(m_dir.isValid());
        m_demo = m_dir.filePath(QStringLiteral("demo"));
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The offscreen platform lets the generator draw its pictures without a display.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(env);
        process.start(generator(), { m_demo });
        QVERIFY2(process.waitForFinished(300000), "the generator did not finish");
        // Output is merged, so the failure message carries both standard output and errors of the
        // generator.
        QVERIFY2(process.exitCode() == 0, process.readAll().constData());
    }

    // Every parameter file names its medium, which exists, and sets the
    // mapping and layout it is meant to be seen with.
    void parameterFiles_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("media");
        // Mapping and stereo are compared as plain integers with what Description reports.
        QTest::addColumn<int>("mapping");
        QTest::addColumn<int>("stereo");
        // Only the video needs ffmpeg; the other rows run without it.
        QTest::addColumn<bool>("needsFfmpeg");

        QTest::newRow("panorama") << "1-panorama.tsr"
                                  << "media/panorama.png" << 3 << 0 << false;
        QTest::newRow("JPS") << "2-stereo-photo-jps.tsr"
                             << "media/stereo-photo.jps" << 0 << 2 << false;
        QTest::newRow("MPO") << "3-stereo-photo-mpo.tsr"
                             << "media/stereo-photo.mpo" << 0 << 1 << false;
        QTest::newRow("video") << "4-stereo-video.tsr"
                               << "media/stereo-video.mp4" << 0 << 5 << true;
    }
    void parameterFiles()
    {
        QFETCH(QString, file);
        QFETCH(QString, media);
        QFETCH(int, mapping);
        QFETCH(int, stereo);
        QFETCH(bool, needsFfmpeg);
        if (needsFfmpeg && QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
            QSKIP("no ffmpeg command: the demo has no video");

        const ParameterFile parsed = ParameterFile::read(QDir(m_demo).filePath(file));
        // The media path must come back absolute, resolved against the demo folder.
        QCOMPARE(parsed.form(), ParameterFile::Form::Json);
        QCOMPARE(parsed.mediaPath(), QFileInfo(QDir(m_demo).filePath(media)).absoluteFilePath());
        QVERIFY(QFileInfo(parsed.mediaPath()).size() > 0);
        Description set;
        set.fromJson(parsed.jsonObject());
        QCOMPARE(set.type(), mapping);
        QCOMPARE(set.stereo(), stereo);
        // Each file must set screendist to exactly 100.
        QCOMPARE(set.param(QStringLiteral("screendist")), 100.0f);
    }

    // The four directions have their own colours where a viewer looks for
    // them: front in the middle, left a quarter in, right three quarters in,
    // back at the edges.
    void panoramaDirections()
    {
        const QImage pano(QDir(m_demo).filePath(QStringLiteral("media/panorama.png")));
        QCOMPARE(pano.size(), QSize(4096, 2048));
        // The extra 0.02 moves each sample off the exact quarter positions; the back is sampled at
        // 0.01 and compared with 0.99 so that both sides of the seam agree.
        const QColor front = averageColumn(pano, 0.5 + 0.02);
        const QColor left = averageColumn(pano, 0.25 + 0.02);
        const QColor right = averageColumn(pano, 0.75 + 0.02);
        const QColor back = averageColumn(pano, 0.01);
        QVERIFY2(front.green() > front.red() && front.green() > front.blue(), qPrintable(front.name()));
        QVERIFY2(left.blue() > left.red() && left.blue() > left.green(), qPrintable(left.name()));
        QVERIFY2(right.red() > right.green() && right.red() > right.blue(), qPrintable(right.name()));
        // Back passes only when red and green both exceed blue.
        QVERIFY2(back.red() > back.blue() && back.green() > back.blue(), qPrintable(back.name()));
        QVERIFY(TestSupport::colourNear(back, averageColumn(pano, 0.99), 16));
    }

    // JPS keeps the right eye on the left; MPO holds the left eye first. The
    // eyes differ only by the depth shift, so compare each eye's label corner.
    void stereoPhotosPutTheEyesInPlace()
    {
        const QImage jps(QDir(m_demo).filePath(QStringLiteral("media/stereo-photo.jps")), "JPG");
        QCOMPARE(jps.size(), QSize(2560, 720));
        const QString mpoPath = QDir(m_demo).filePath(QStringLiteral("media/stereo-photo.mpo"));
        // Both files are compared as 2560 x 720 pictures read as two 1280-wide halves.
        const QImage mpo = MpoSplitter::splitFile(mpoPath, qint64(1) << 26);
        QCOMPARE(mpo.size(), QSize(2560, 720));
        // The near ball sits further right in the left eye than in the right.
        auto ballCentreX = [](const QImage &image, int x0) {
            long sum = 0;
            int n = 0;
            for (int x = x0; x < x0 + 1280; ++x) {
                // Only row 360, the middle of the 720 rows, is searched; strongly red pixels count
                // as the ball.
                const QColor c = image.pixelColor(x, 360);
                if (c.red() > 180 && c.green() < 100 && c.blue() < 100) {
                    sum += x - x0;
                    ++n;
                }
            }
            // -1 means no ball pixel in that half, which the check below rejects.
            return n ? double(sum) / n : -1.0;
        };
        const double mpoLeft = ballCentreX(mpo, 0), mpoRight = ballCentreX(mpo, 1280);
        // The JPS halves are read right eye first, matching the order described above.
        const double jpsRight = ballCentreX(jps, 0), jpsLeft = ballCentreX(jps, 1280);
        QVERIFY(mpoLeft > 0 && mpoRight > 0 && jpsLeft > 0 && jpsRight > 0);
        // A margin of 20 pixels keeps a small difference in rounding from passing as depth.
        QVERIFY2(mpoLeft > mpoRight + 20, qPrintable(QStringLiteral("%1 %2").arg(mpoLeft).arg(mpoRight)));
        QVERIFY2(jpsLeft > jpsRight + 20, qPrintable(QStringLiteral("%1 %2").arg(jpsLeft).arg(jpsRight)));
    }

    // The multi-picture index of the first image points at the second image.
    void mpoIndexIsRight()
    {
        QFile file(QDir(m_demo).filePath(QStringLiteral("media/stereo-photo.mpo")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray data = file.readAll();
        MpoSplitter::Range first, second;
        QVERIFY(MpoSplitter::findImages(
            reinterpret_cast<const uchar *>(data.constData()), size_t(data.size()), &first, &second));
        // The first image must start at the very beginning of the file.
        QCOMPARE(first.offset, size_t(0));

        const int mpf = data.indexOf(QByteArray("\xff\xe2", 2));
        // The first segment with these marker bytes must lie inside the first image.
        QVERIFY(mpf > 0 && size_t(mpf) < first.length);
        QCOMPARE(data.mid(mpf + 4, 4), QByteArray("MPF\0", 4));
        // Offsets inside the index count from this TIFF header, 8 bytes past the marker.
        const int tiffStart = mpf + 8;
        const QByteArray tiff = data.mid(tiffStart);
        QCOMPARE(tiff.left(4), QByteArray("II*\0", 4));
        // The first directory's offset sits at byte 4 of the TIFF header.
        const int ifd = int(le32(tiff, 4));
        QCOMPARE(tagValue(tiff, ifd, 0xb001), qint64(2)); // number of images
        const qint64 entries = tagValue(tiff, ifd, 0xb002);
        QVERIFY(entries > 0);
        // The entry table is read as 16-byte records, with size at +4 and offset at +8.
        const quint32 size1 = le32(tiff, int(entries) + 4);
        const quint32 size2 = le32(tiff, int(entries) + 16 + 4);
        const quint32 offset2 = le32(tiff, int(entries) + 16 + 8);
        QCOMPARE(size_t(size1), first.length);
        // The second image's offset is relative to the TIFF header, so tiffStart is added before
        // comparing it with the file position.
        QCOMPARE(size_t(tiffStart) + offset2, second.offset);
        QCOMPARE(size_t(size2), second.length);
        // The second image must run to the end of the file, leaving nothing after it.
        QCOMPARE(second.offset + second.length, size_t(data.size()));
    }

    void videoIsTopBottom()
    {
        const QString ffprobe = QStandardPaths::findExecutable(QStringLiteral("ffprobe"));
        if (ffprobe.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
            QSKIP("no ffmpeg command: the demo has no video");
        QByteArray out;
        QVERIFY(TestSupport::runTool(ffprobe,
            { "-v", "error", "-select_streams", "v:0", "-show_entries", "stream=width,height", "-of",
                "csv=p=0", QDir(m_demo).filePath(QStringLiteral("media/stereo-video.mp4")) },
            60000, &out));
        // 1440 rows are twice the 720 of the photos, two 1280 x 720 pictures stacked.
        QCOMPARE(out.trimmed(), QByteArray("1280,1440"));
    }
};

// The core main is used because the generator is a separate process with its own offscreen
// platform.
TESSERINE_TEST_MAIN_CORE(TestMakeDemo)
#include "tst_makedemo.moc"
