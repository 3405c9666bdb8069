/*
 * Tests PictureLoader for ordinary pictures and stereo pairs. It covers scaling down to the
 * texture limit, with one log line for each scaled load, and refusing files whose headers declare
 * far more than they hold, without allocating memory for them. It also checks that check() and
 * load() give the same user-facing error strings, and covers CMYK conversion, 4:2:0 planes,
 * cut-off JPEGs, and the fitting arithmetic. Fixtures come from StillImageKit, or from TurboJPEG
 * where a chroma subsampling or pixel format must be chosen. The texture limit is global state in
 * TextureLimit. Each test that changes it does so through LimitScope, which always resets it to
 * kDefault, never to the value it had before. Most tests load each file both by path and from
 * bytes.
 */
#include "base/texturelimit.h"
#include "tests/support/testsupport.h"
#include "tests/videoinput/stills/stillimagekit.h"
#include "videoinput/stills/pictureloader.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <turbojpeg.h>
#include <unistd.h>

using namespace StillImageKit;

namespace {

// Every line that contains this phrase is caught by LogCatcher in scaledToTheTextureLimit.
const char *const kTooLargeLine = "larger than the graphics driver takes";

// Sets the texture limit for one test and restores the default after it.
class LimitScope {
public:
    // The destructor resets to kDefault rather than the earlier value, so nested scopes do not
    // restore each other.
    explicit LimitScope(int limit) { TextureLimit::setMaxSize(limit); }
    ~LimitScope() { TextureLimit::setMaxSize(TextureLimit::kDefault); }
    LimitScope(const LimitScope &) = delete;
    LimitScope &operator=(const LimitScope &) = delete;
};

// A kB figure of /proc/self/status ("VmRSS", "VmHWM"); -1 when missing.
qint64 statusKb(const QByteArray &key)
{
    // A line reads like "VmRSS:   12345 kB". After the key and colon it is trimmed, and its first
    // word, 12345, is returned.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(key + ':'))
            return line.mid(key.size() + 1).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Starts the process's peak resident size afresh (Linux 4.0 and later).
bool resetPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    // Writing "5" to clear_refs resets the peak resident size (VmHWM) to the current size. The
    // write must take exactly its one byte.
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

// The CRC-32 of PNG chunks.
quint32 crc32(const QByteArray &bytes)
{
    // This is the reflected CRC-32 used by PNG: start all ones, shift out each bit, apply the
    // polynomial 0xEDB88320 whenever the low bit is 1, and invert at the end.
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : bytes) {
        crc ^= uchar(byte);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xFFFFFFFFu;
}

// A JPEG of `pixels` (TurboJPEG's pixel format `format`, `pitch` bytes per
// row) with the chroma subsampling `subsampling` (TJSAMP_*).
QByteArray compressJpeg(const uchar *pixels, int w, int pitch, int h, int format, int subsampling)
{
    tjhandle handle = tjInitCompress();
    unsigned char *out = nullptr;
    unsigned long size = 0;
    // Quality 95 keeps the fixtures' flat colours close to their sources, with no flags set.
    const int rc = tjCompress2(handle, pixels, w, pitch, h, format, &out, &size, subsampling, 95, 0);
    // On failure, `out` may still need freeing, so tjFree runs in both cases before the result is
    // checked.
    QByteArray jpeg = rc == 0 ? QByteArray(reinterpret_cast<const char *>(out), int(size)) : QByteArray();
    tjFree(out);
    tjDestroy(handle);
    if (jpeg.isEmpty())
        qFatal("could not make a JPEG fixture");
    return jpeg;
}

// A JPEG made from CMYK pixels, the way print programs store them.
QByteArray makeCmykJpeg(int w, int h, const uchar left[4], const uchar right[4])
{
    // There are four bytes per pixel. The left half gets `left` and the right half gets `right`.
    QByteArray pixels(w * h * 4, 0);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const uchar *c = x < w / 2 ? left : right;
            std::copy(c, c + 4, pixels.data() + 4 * (y * w + x));
        }
    }
    // A pitch of 0 lets TurboJPEG take the rows as tightly packed, w × 4 bytes each.
    return compressJpeg(reinterpret_cast<const uchar *>(pixels.constData()), w, 0, h, TJPF_CMYK, TJSAMP_444);
}

// A JPEG of `img` with the chroma subsampling `subsampling` (TJSAMP_*).
QByteArray makeJpeg(const QImage &img, int subsampling)
{
    // Converting to RGBX8888 gives the byte order that TJPF_RGBX expects. The real bytesPerLine is
    // passed in case rows are padded.
    const QImage rgbx = img.convertToFormat(QImage::Format_RGBX8888);
    return compressJpeg(
        rgbx.constBits(), rgbx.width(), int(rgbx.bytesPerLine()), rgbx.height(), TJPF_RGBX, subsampling);
}

// The colour at (x, y) of full-range BT.601 planes, as JPEG files mean it.
QColor planarColour(const PlanarPicture &p, int x, int y)
{
    // Chroma planes are half size in both directions (4:2:0), so pixel (x, y) reads chroma sample
    // (x / 2, y / 2).
    const double luma = p.planes[0][y * p.strides[0] + x];
    const double cb = p.planes[1][(y / 2) * p.strides[1] + x / 2] - 128.0;
    const double cr = p.planes[2][(y / 2) * p.strides[2] + x / 2] - 128.0;
    // Each channel is rounded and clamped to 0–255, since these equations can fall outside that
    // range.
    const auto channel = [](double v) { return qBound(0, int(std::lround(v)), 255); };
    return QColor(channel(luma + 1.402 * cr), channel(luma - 0.344136 * cb - 0.714136 * cr),
        channel(luma + 1.772 * cb));
}

} // namespace

// This lets a list of colours be a data column for QTest.
Q_DECLARE_METATYPE(QVector<QColor>)

class TestPictureLoader : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

private slots:
    // Every fixture file is written into m_dir, which is removed with the test object.
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // Pictures larger than the texture limit arrive scaled down with their
    // aspect kept, stereo halves still halves, and are named once.
    void scaledToTheTextureLimit_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QSize>("declared");
        QTest::addColumn<QSize>("expected");
        QTest::addColumn<QVector<QColor>>("colours"); // left to right, equal widths
        QTest::addColumn<bool>("vertical"); // colours top to bottom instead

        const int dflt = TextureLimit::kDefault;
        // A 600-pixel height scales to 578 for 16384 / 17000 of the width, because 600 × 16384 /
        // 17000 = 578.3.
        const QImage wide = TestSupport::twoColourImage(17000, 600, kA, kB);
        QTest::newRow("png 17000 x 600")
            << "wide.png" << encodeImage(wide, "PNG") << dflt << QSize(17000, 600) << QSize(16384, 578)
            << QVector<QColor> { kA, kB } << false;
        // The decoder's own scaling: 7/8 is the largest step that fits.
        QTest::newRow("jpeg 17000 x 600")
            << "wide.jpg" << encodeImage(wide, "JPG") << dflt << QSize(17000, 600) << QSize(14875, 525)
            << QVector<QColor> { kA, kB } << false;
        const QImage pair = TestSupport::twoColourImage(1000, 200, kA, kB);
        // With a limit of 256, 1/4 of 1000 × 200 gives 250 × 50. A .jps image is scaled as one
        // picture.
        QTest::newRow("jps side by side") << "pair.jps" << encodeImage(pair, "JPG") << 256 << QSize(1000, 200)
                                          << QSize(250, 50) << QVector<QColor> { kA, kB } << false;
        QTest::newRow("progressive jpeg") << "prog.jpg" << progressiveJpeg(pair) << 256 << QSize(1000, 200)
                                          << QSize(250, 50) << QVector<QColor> { kA, kB } << false;
        QTest::newRow("grey jpeg") << "grey.jpg"
                                   << encodeImage(TestSupport::twoColourImage(1000, 200, Qt::white, Qt::black)
                                                      .convertToFormat(QImage::Format_Grayscale8),
                                          "JPG")
                                   << 256 << QSize(1000, 200) << QSize(250, 50)
                                   << QVector<QColor> { Qt::white, Qt::black } << false;
        // The declared size is the joined 800 × 150. Each 400-pixel half must fit in 128, half of
        // the limit.
        const QByteArray mpo = encodeImage(TestSupport::twoColourImage(400, 150, kA, kB), "JPG")
            + encodeImage(TestSupport::twoColourImage(400, 150, kC, kD), "JPG");
        // Each half gets half the width: 1/4 of 400 x 150 is 100 x 38.
        QTest::newRow("mpo pair") << "pair.mpo" << mpo << 256 << QSize(800, 150) << QSize(200, 38)
                                  << QVector<QColor> { kA, kB, kC, kD } << false;
        // At 1/8 each half is 300 wide, still above 128. Each half is then scaled further to 128,
        // so the joined width is 256, and the height falls from 100 to 5.
        const QByteArray long_ = encodeImage(TestSupport::twoColourImage(2400, 100, kA, kB), "JPG")
            + encodeImage(TestSupport::twoColourImage(2400, 100, kC, kD), "JPG");
        // Even 1/8 of 2400 is wider than half of 256: scaled further.
        QTest::newRow("mpo pair beyond the decoder's scaling")
            << "long.mpo" << long_ << 256 << QSize(4800, 100) << QSize(256, 5)
            << QVector<QColor> { kA, kB, kC, kD } << false;
        // Here the colours are stacked: 1000 high is fitted to 256, and 300 × 256 / 1000 = 76.8,
        // rounded to 77.
        QTest::newRow("tall png") << "tall.png"
                                  << encodeImage(TestSupport::twoColourImage(300, 1000, kA, kB, true), "PNG")
                                  << 256 << QSize(300, 1000) << QSize(77, 256) << QVector<QColor> { kA, kB }
                                  << true;
        QTest::newRow("fits: unchanged")
            << "small.png" << encodeImage(pair, "PNG") << 1024 << QSize(1000, 200) << QSize(1000, 200)
            << QVector<QColor> { kA, kB } << false;
    }
    void scaledToTheTextureLimit()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(int, limit);
        QFETCH(QSize, declared);
        QFETCH(QSize, expected);
        QFETCH(QVector<QColor>, colours);
        QFETCH(bool, vertical);
        const LimitScope scope(limit);
        const QString path = writeFile(m_dir, name, content);

        // A null array loads the file by path, and `content` decodes the same bytes in memory.
        // Both must give the same result.
        for (const QByteArray &data : { QByteArray(), content }) {
            // A new catcher for each load checks that every scaled load logs its line exactly
            // once.
            const LogCatcher log(kTooLargeLine);
            const PictureLoader::Result r = PictureLoader::load(path, data);
            QVERIFY2(r.error.isEmpty(), qPrintable(r.error));
            QCOMPARE(r.declared, declared);
            QCOMPARE(r.picture.size(), expected);
            QCOMPARE(r.picture.format(), QImage::Format_ARGB32);
            const int parts = colours.size();
            for (int i = 0; i < parts; ++i) {
                // Each part is sampled at its centre. With four parts 200 wide, the samples fall
                // at x = 25, 75, 125 and 175.
                const int along
                    = (vertical ? expected.height() : expected.width()) * (2 * i + 1) / (2 * parts);
                const int across = (vertical ? expected.width() : expected.height()) / 2;
                const QColor c = vertical ? QColor(r.picture.pixel(across, along))
                                          : QColor(r.picture.pixel(along, across));
                QVERIFY2(TestSupport::colourNear(c, colours[i], 24),
                    qPrintable(QString("part %1 is %2").arg(i).arg(c.name())));
            }
            if (!vertical && parts % 2 == 0) {
                // The border between the halves stays in the middle.
                const int mid = expected.width() / 2;
                const int y = expected.height() / 2;
                QVERIFY(
                    TestSupport::colourNear(QColor(r.picture.pixel(mid - 2, y)), colours[parts / 2 - 1], 40));
                QVERIFY(TestSupport::colourNear(QColor(r.picture.pixel(mid + 1, y)), colours[parts / 2], 40));
            }
            const QStringList lines = log.lines();
            // A picture that was not scaled must log nothing.
            if (expected == declared) {
                QVERIFY2(lines.isEmpty(), qPrintable(lines.join('\n')));
            } else {
                QCOMPARE(lines.size(), 1);
                QCOMPARE(lines[0],
                    QString("%1 is %2 × %3 pixels, larger than the graphics driver takes; shown at %4 × %5")
                        .arg(name)
                        .arg(declared.width())
                        .arg(declared.height())
                        .arg(expected.width())
                        .arg(expected.height()));
            }
        }
    }

    // A file whose header declares far more than it holds is refused before
    // anything is allocated for it.
    void lyingHeaderAllocatesNothing_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QImage noise(400, 300, QImage::Format_RGB32);
        // This pattern of many colours compresses poorly, so the file keeps a realistic amount of
        // entropy-coded data behind its false header.
        for (int y = 0; y < noise.height(); ++y)
            for (int x = 0; x < noise.width(); ++x)
                noise.setPixel(x, y, qRgb((x * 7) & 0xFF, (y * 13) & 0xFF, ((x ^ y) * 5) & 0xFF));
        const QByteArray jpeg = encodeImage(noise, "JPG", 50); // about 17 KB
        QTest::newRow("jpeg") << "liar.jpg" << withDeclaredSize(jpeg, 16000, 16000);
        QTest::newRow("progressive jpeg")
            << "liar-progressive.jpg" << withDeclaredSize(progressiveJpeg(noise), 16000, 16000);
        QTest::newRow("mpo of two") << "liar.mpo"
                                    << withDeclaredSize(jpeg, 16000, 16000)
                + withDeclaredSize(jpeg, 16000, 16000);
        QByteArray png = encodeImage(noise, "PNG");
        // Width and height are written as 16000 in the header chunk, at bytes 16 and 20: after the
        // 8-byte signature, the chunk length and the chunk type.
        const QByteArray side("\x00\x00\x3E\x80", 4); // 16000
        png.replace(16, 4, side).replace(20, 4, side);
        // The header chunk's CRC covers its 4-byte type and 13 data bytes, 17 bytes from offset
        // 12. It is stored big-endian at 29 = 12 + 17, so the altered file still passes its
        // checksum.
        const quint32 crc = crc32(png.mid(12, 17)); // type and data of the header chunk
        for (int i = 0; i < 4; ++i)
            png[29 + i] = char(crc >> (24 - 8 * i));
        QTest::newRow("png") << "liar.png" << png;
    }
    void lyingHeaderAllocatesNothing()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        const QString path = writeFile(m_dir, name, content);
        // The quick check must already call the file damaged without decoding it.
        QCOMPARE(PictureLoader::check(path), QString("damaged picture"));
        if (!resetPeak())
            QSKIP("this kernel cannot reset the peak resident size");
        // VmRSS is read after the peak has been reset, so the later VmHWM reading measures only
        // the growth caused by the loads below.
        const qint64 before = statusKb("VmRSS");
        for (const QByteArray &data : { QByteArray(), content }) {
            const PictureLoader::Result r = PictureLoader::load(path, data);
            QVERIFY(r.picture.isNull());
            QCOMPARE(r.error, QString("damaged picture"));
        }
        // A decoded 16000 x 16000 picture takes 1 GB; refusing takes nothing.
        const qint64 growthMb = (statusKb("VmHWM") - before) / 1024;
        // 16000 × 16000 × 4 bytes is about 1 GB. A limit of 600 MB catches such an allocation with
        // margin for other growth.
        QVERIFY2(growthMb < 600, qPrintable(QString("peak grew by %1 MB").arg(growthMb)));
    }

    // Why a file cannot be shown, in the user's words; the quick check says
    // the same as the decoder.
    void errors_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content"); // null: do not create
        QTest::addColumn<qint64>("maxPixels");
        QTest::addColumn<QString>("error");
        const qint64 dflt = PictureLoader::kDefaultMaxPixels;
        const QByteArray png = encodeImage(TestSupport::twoColourImage(W, H, kA, kB), "PNG");
        QTest::newRow("missing") << "missing.png" << QByteArray() << dflt << "file not found";
        QTest::newRow("text") << "notes.jpg" << QByteArray("some words, no picture") << dflt
                              << "not a picture";
        // A non-null empty array still creates an empty file.
        QTest::newRow("empty") << "empty.png" << QByteArray("") << dflt << "not a picture";
        QTest::newRow("jpeg start, then noise")
            << "noise.jpg" << QByteArray("\xFF\xD8\xFF\xE0\x00\x04noise and more noise", 24) << dflt
            << "damaged picture";
        QTest::newRow("lossless jpeg")
            << "lossless.jpg"
            << QByteArray(
                   "\xFF\xD8\xFF\xC3\x00\x0B\x08\x00\x10\x00\x10\x01\x01\x11\x00\xFF\xDA\x00\x08\x01\x01"
                   "\x00\x00\x00\x00\xFF\xD9",
                   27)
            << dflt << "unsupported JPEG type";
        // The PNG holds 64 × 32 = 2048 pixels, one more than this budget. The next row, with a
        // budget of 2048, must pass with an empty error.
        QTest::newRow("above the pixel budget") << "big.png" << png << qint64(W * H - 1) << "too large";
        QTest::newRow("at the pixel budget") << "fine.png" << png << qint64(W * H) << "";
    }
    void errors()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(qint64, maxPixels);
        QFETCH(QString, error);
        // A null content means the file is never created, so the path stays missing.
        const QString path = content.isNull() ? m_dir.filePath(name) : writeFile(m_dir, name, content);
        QCOMPARE(PictureLoader::check(path, maxPixels), error);
        const PictureLoader::Result r = PictureLoader::load(path, QByteArray(), maxPixels);
        QCOMPARE(r.error, error);
        QCOMPARE(r.picture.isNull(), !error.isEmpty());
        // Loading from bytes is tried only when there are bytes. It must give the same error as
        // loading the file.
        if (!content.isEmpty()) {
            const PictureLoader::Result fromBytes = PictureLoader::load(path, content, maxPixels);
            QCOMPARE(fromBytes.error, error);
        }
    }

    void unreadableFile()
    {
        // Root can read the file whatever its mode, and the check would pass.
        if (geteuid() == 0)
            QSKIP("root reads every file whatever its permissions");
        const QString path
            = writeFile(m_dir, "locked.png", encodeImage(TestSupport::twoColourImage(W, H, kA, kB), "PNG"));
        // Keeping only the owner's write permission makes the file unreadable to its owner.
        QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
        QCOMPARE(PictureLoader::check(path), QString("permission denied"));
        QCOMPARE(PictureLoader::load(path, QByteArray()).error, QString("permission denied"));
        // A directory can be opened but holds no picture.
        QCOMPARE(PictureLoader::check(m_dir.path()), QString("not a picture"));
    }

    // CMYK files (as print programs write them) come out in RGB.
    void cmykJpeg()
    {
        // Per the comment, 255 means no ink. Cyan 255 and black 255 therefore put down no cyan and
        // no black, while magenta 0 and yellow 0 put down full magenta and yellow, which gives
        // red. The blue pixel has full cyan and magenta and no yellow.
        const uchar red[4] = { 255, 0, 0, 255 }; // stored inverted: 255 is no ink
        const uchar blue[4] = { 0, 0, 255, 255 };
        const QImage img = PictureLoader::loadPicture("print.jpg", makeCmykJpeg(64, 32, red, blue));
        QCOMPARE(img.size(), QSize(64, 32));
        QVERIFY(TestSupport::colourNear(QColor(img.pixel(16, 16)), Qt::red, 8));
        QVERIFY(TestSupport::colourNear(QColor(img.pixel(48, 16)), Qt::blue, 8));
    }

    // Asked for planes, a 4:2:0 JPEG keeps them, with the colours of its
    // ARGB decode; everything else comes out as ARGB, as without asking.
    void planesWhereJpeg420_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("limit");
        QTest::addColumn<bool>("planar");
        QTest::addColumn<QSize>("size");
        const QImage odd = TestSupport::twoColourImage(65, 33, kA, kB);
        const QImage even = TestSupport::twoColourImage(256, 128, kC, kD);
        const QImage large = TestSupport::twoColourImage(1024, 512, kC, kD);
        // 65 × 33 is odd, so the chroma planes need rounding up: a stride of (65 + 1) / 2 = 33.
        QTest::newRow("4:2:0, odd size") << makeJpeg(odd, TJSAMP_420) << 0 << true << QSize(65, 33);
        // A limit of 128 makes the decoder halve 256 × 128 to 128 × 64. Planes survive scaling by
        // the decoder.
        QTest::newRow("4:2:0, halved by the decoder")
            << makeJpeg(even, TJSAMP_420) << 128 << true << QSize(128, 64);
        QTest::newRow("4:4:4") << makeJpeg(odd, TJSAMP_444) << 0 << false << QSize(65, 33);
        QTest::newRow("4:2:2") << makeJpeg(odd, TJSAMP_422) << 0 << false << QSize(65, 33);
        // Smaller than the decoder's 1/8: scaled further, which takes ARGB.
        QTest::newRow("4:2:0, beyond the decoder's scaling")
            << makeJpeg(large, TJSAMP_420) << 64 << false << QSize(64, 32);
        QTest::newRow("PNG") << encodeImage(odd, "PNG") << 0 << false << QSize(65, 33);
    }
    void planesWhereJpeg420()
    {
        QFETCH(QByteArray, file);
        QFETCH(int, limit);
        QFETCH(bool, planar);
        QFETCH(QSize, size);
        // A limit of 0 in the table means the default texture limit.
        LimitScope scope(limit > 0 ? limit : TextureLimit::kDefault);
        const PictureLoader::Result planes = PictureLoader::load(
            "fixture", file, PictureLoader::kDefaultMaxPixels, PictureLoader::Output::PlanesWhereJpeg420);
        const PictureLoader::Result argb = PictureLoader::load("fixture", file);
        QVERIFY(planes.error.isEmpty());
        QVERIFY(planes.decoded());
        QCOMPARE(planes.isPlanar(), planar);
        // A planar result has no ARGB picture, and an ARGB result has no planes.
        QCOMPARE(planes.picture.isNull(), planar);
        QCOMPARE(planes.size(), size);
        QCOMPARE(argb.picture.size(), size);
        if (!planar)
            return;
        const PlanarPicture &p = planes.planar;
        QVERIFY(p.fullRange);
        QCOMPARE(int(p.matrix), int(PlanarPicture::Bt601));
        QCOMPARE(p.strides[1], (size.width() + 1) / 2);
        // The end of the last chroma plane, measured from the start of the luma plane, must lie
        // inside planeData. This assumes the three planes share one buffer in order.
        QVERIFY(qint64(p.planes[2] - p.planes[0]) + qint64(p.strides[2]) * p.chromaHeight()
            <= planes.planeData.size());
        // Inside each half, away from the edge where the chroma mixes.
        for (const QPoint at :
            { QPoint(size.width() / 4, size.height() / 2), QPoint(size.width() * 3 / 4, size.height() / 2),
                QPoint(size.width() - 1, size.height() - 1) }) {
            const QColor expected(argb.picture.pixel(at));
            // The planes must agree with the ARGB decode within 6 per channel.
            QVERIFY2(TestSupport::colourNear(planarColour(p, at.x(), at.y()), expected, 6),
                qPrintable(QStringLiteral("at %1,%2: %3 instead of %4")
                               .arg(at.x())
                               .arg(at.y())
                               .arg(planarColour(p, at.x(), at.y()).name(), expected.name())));
        }
    }

    // A file cut short still shows what it holds; the rest stays grey.
    void cutJpegShowsWhatItHolds()
    {
        // The colours are stacked, so kA fills the top half.
        const QByteArray full = encodeImage(TestSupport::twoColourImage(256, 256, kA, kB, true), "JPG");
        // Two thirds of the file still holds the top rows, so y = 32 must be decoded even though
        // the end is missing.
        const QImage img = PictureLoader::loadPicture("cut.jpg", full.left(full.size() * 2 / 3));
        QCOMPARE(img.size(), QSize(256, 256));
        QVERIFY(TestSupport::colourNear(QColor(img.pixel(128, 32)), kA, 24));
    }

    void fitted_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QSize>("box");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("fits") << QSize(100, 50) << QSize(100, 100) << QSize(100, 50);
        QTest::newRow("too wide") << QSize(17000, 600) << QSize(16384, 16384) << QSize(16384, 578);
        QTest::newRow("too tall") << QSize(600, 17000) << QSize(16384, 16384) << QSize(578, 16384);
        // The height limits this fit: 40000 falls to 1000, so the width becomes 20000 × 1000 /
        // 40000 = 500.
        QTest::newRow("both") << QSize(20000, 40000) << QSize(1000, 1000) << QSize(500, 1000);
        // 65535 × 1 scaled to a width of 64 would round its height to 0. The height stays 1.
        QTest::newRow("a line stays a line") << QSize(65535, 1) << QSize(64, 64) << QSize(64, 1);
    }
    void fitted()
    {
        QFETCH(QSize, size);
        QFETCH(QSize, box);
        QFETCH(QSize, expected);
        QCOMPARE(PictureLoader::fitted(size, box), expected);
    }

    void textureLimit()
    {
        QCOMPARE(TextureLimit::maxSize(), TextureLimit::kDefault);
        {
            const LimitScope scope(2048);
            // textureBox is a square with the current limit on each side.
            QCOMPARE(PictureLoader::textureBox(), QSize(2048, 2048));
            // A limit of 0 from a failed query is replaced by kMinimum rather than kept.
            TextureLimit::setMaxSize(0); // a failed query
            QCOMPARE(TextureLimit::maxSize(), TextureLimit::kMinimum);
        }
        // Leaving the scope resets the limit to kDefault, even after the change to 0 inside it.
        QCOMPARE(TextureLimit::maxSize(), TextureLimit::kDefault);
    }
};

TESSERINE_TEST_MAIN_CORE(TestPictureLoader)
#include "tst_pictureloader.moc"
