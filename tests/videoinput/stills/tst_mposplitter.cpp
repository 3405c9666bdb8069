/*
 * Tests how MpoSplitter finds two JPEG images laid end to end in one buffer and joins them into a
 * single side-by-side ARGB picture, and how PictureLoader falls back to the ordinary decoder when
 * no pair is found or it is refused. The fixtures are small two-colour JPEGs, with thumbnail
 * segments inserted after the start marker or a false frame size written into the header.
 * GuardedBytes copies every input so it ends against a no-access page, and any read past the data
 * crashes the test. The tests check found offsets row by row, the joined picture's size, format
 * and quarter colours, and refusals of pairs and files. A truncation loop and a seeded fuzz loop
 * then check that no input is read past its end.
 */
#include "tests/support/testsupport.h"
#include "videoinput/stills/mposplitter.h"
#include "videoinput/stills/pictureloader.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// Each half is 64 × 48, so a joined pair is 128 × 48 and each quarter is 32 pixels wide.
const int W = 64;
const int H = 48;
// Quarters of the joined picture, left to right.
const QColor kLeftA(220, 30, 30);
// The tests sample the left part of each image for its first colour, so kLeftA and kRightA sit at
// a quarter of each image's width and kLeftB and kRightB at three quarters.
const QColor kLeftB(30, 200, 30);
const QColor kRightA(30, 30, 220);
const QColor kRightB(230, 220, 30);
// This allows for JPEG compression shifting each channel.
const int kTolerance = 24;

using TestSupport::encodeImage;

// The width and height can be changed so that a row can build a pair whose halves differ in size.
QByteArray leftJpeg(int w = W, int h = H)
{
    return encodeImage(TestSupport::twoColourImage(w, h, kLeftA, kLeftB), "JPG");
}

QByteArray rightJpeg(int w = W, int h = H)
{
    return encodeImage(TestSupport::twoColourImage(w, h, kRightA, kRightB), "JPG");
}

// A small, differently sized JPEG of its own: what cameras embed as preview.
QByteArray thumbnailJpeg()
{
    // At 16 × 16 it differs from both halves, so a scan that takes it for the second image gives a
    // wrong range or size.
    return encodeImage(TestSupport::twoColourImage(16, 16, Qt::white, Qt::black), "JPG");
}

// Inserts a marker segment (FF marker, length, payload) right after SOI.
QByteArray withSegment(const QByteArray &jpeg, uchar marker, const QByteArray &payload)
{
    // A JPEG segment length counts its own two bytes, so a 6-byte tag plus a thumbnail of n bytes
    // gives n + 8.
    const int length = payload.size() + 2;
    // The length must fit in the two bytes written below.
    Q_ASSERT(length <= 0xFFFF);
    QByteArray segment;
    segment.append(char(0xFF)).append(char(marker));
    segment.append(char(length >> 8)).append(char(length & 0xFF));
    segment.append(payload);
    // jpeg.left(2) is the start-of-image marker, so the new segment becomes the first segment of
    // the file.
    return jpeg.left(2) + segment + jpeg.mid(2);
}

QByteArray firstWithThumbnail(uchar marker, const QByteArray &tag)
{
    // The payload is a complete JPEG with its own start and end markers. A scan that looks for the
    // next start marker instead of skipping the segment by its length would stop inside this
    // thumbnail.
    return withSegment(leftJpeg(), marker, tag + thumbnailJpeg());
}

// Sets the frame size in the SOF0 segment, so the file declares a size
// different from what its data holds.
QByteArray withDeclaredSize(QByteArray jpeg, int w, int h)
{
    // Only a baseline (SOF0) header is searched for, so the input must be a baseline JPEG.
    const int sof = jpeg.indexOf(QByteArray("\xFF\xC0", 2));
    Q_ASSERT(sof > 0);
    // After the marker (2 bytes), length (2) and precision (1) come height and then width, each as
    // two big-endian bytes. For example, 60000 is written as 0xEA, 0x60.
    jpeg[sof + 5] = char(h >> 8);
    jpeg[sof + 6] = char(h & 0xFF);
    jpeg[sof + 7] = char(w >> 8);
    jpeg[sof + 8] = char(w & 0xFF);
    return jpeg;
}

QColor at(const QImage &img, int x, int y)
{
    return QColor(img.pixel(x, y));
}

// Copies bytes so that they end exactly at an inaccessible page: any read
// past the end faults at once, also in builds without AddressSanitizer.
class GuardedBytes {
public:
    // With a 4096-byte page and 10 bytes, m_mapped = ((10 + 4095) / 4096 + 1) × 4096 = 8192. The
    // last page is made no-access, and m_data = base + 4086, so the data ends at byte 4096. For
    // empty input only one page is mapped, and data() points at the protected page itself.
    explicit GuardedBytes(const QByteArray &bytes)
    {
        const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
        m_size = std::size_t(bytes.size());
        m_mapped = ((m_size + page - 1) / page + 1) * page;
        void *base = mmap(nullptr, m_mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base == MAP_FAILED)
            qFatal("mmap failed");
        m_base = static_cast<uchar *>(base);
        // The data must end exactly at this page, so that a read of even one byte past the end
        // faults.
        if (mprotect(m_base + m_mapped - page, page, PROT_NONE) != 0)
            qFatal("mprotect failed");
        m_data = m_base + m_mapped - page - m_size;
        if (m_size)
            std::memcpy(m_data, bytes.constData(), m_size);
    }
    // A single munmap of the whole mapping also frees the protected page.
    ~GuardedBytes() { munmap(m_base, m_mapped); }
    GuardedBytes(const GuardedBytes &) = delete;
    GuardedBytes &operator=(const GuardedBytes &) = delete;
    const uchar *data() const { return m_data; }
    std::size_t size() const { return m_size; }

private:
    uchar *m_base = nullptr;
    uchar *m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_mapped = 0;
};

using Range = MpoSplitter::Range;

// The JPEG decoder warns about every broken stream; for corrupted input that
// is expected and would bury the test log.
class QuietDecoder {
public:
    // A handler that ignores every message is installed. The one it replaces is kept so the
    // destructor can put it back.
    QuietDecoder()
        : m_previous(qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {}))
    {
    }
    ~QuietDecoder() { qInstallMessageHandler(m_previous); }
    QuietDecoder(const QuietDecoder &) = delete;
    QuietDecoder &operator=(const QuietDecoder &) = delete;

private:
    QtMessageHandler m_previous;
};

} // namespace

// This lets QVector<int> be a data column for QTest.
Q_DECLARE_METATYPE(QVector<int>)

class TestMpoSplitter : public QObject {
    Q_OBJECT
private slots:
    // Rows: the data, and the expected (offset, length) of both images, or an
    // empty list when no split must be found.
    void findImages_data()
    {
        QTest::addColumn<QByteArray>("data");
        // The list holds the first offset, first length, second offset and second length, or
        // nothing when no pair must be found.
        QTest::addColumn<QVector<int>>("expected");

        const QByteArray a = leftJpeg();
        const QByteArray b = rightJpeg();
        // Each tag is followed by a complete thumbnail JPEG, inside an APP2 or APP1 segment of the
        // first image.
        const QByteArray thumbA = firstWithThumbnail(0xE2, "MPF\0");
        const QByteArray exifA = firstWithThumbnail(0xE1, QByteArray("Exif\0\0", 6));
        // This adds a marker without a length segment right after the start marker. The scan must
        // not read a length for it.
        const QByteArray tem = a.left(2) + QByteArray("\xFF\x01", 2) + a.mid(2);
        // The noise holds an end marker and a stuffed FF 00, but no start marker, so the scan must
        // not begin an image in it.
        const QByteArray noise("\x12\xFF\x00\xFF\xD9garbage", 12);
        const int na = a.size();
        const int nb = b.size();

        QTest::newRow("two images") << a + b << QVector<int> { 0, na, na, nb };
        QTest::newRow("noise before, between and after")
            << noise + a + noise + b + noise << QVector<int> { noise.size(), na, 2 * noise.size() + na, nb };
        QTest::newRow("thumbnail in APP2 of the first")
            << thumbA + b << QVector<int> { 0, int(thumbA.size()), int(thumbA.size()), nb };
        QTest::newRow("thumbnail in APP1 of the first")
            << exifA + b << QVector<int> { 0, int(exifA.size()), int(exifA.size()), nb };
        // Both images carry an embedded thumbnail, and each must still be reported as one whole
        // image.
        QTest::newRow("thumbnails in both") << thumbA
                + exifA << QVector<int> { 0, int(thumbA.size()), int(thumbA.size()), int(exifA.size()) };
        QTest::newRow("stand-alone marker")
            << tem + b << QVector<int> { 0, int(tem.size()), int(tem.size()), nb };
        // Only the first two images count, and the third is ignored.
        QTest::newRow("three images: first two") << a + b + a << QVector<int> { 0, na, na, nb };

        QTest::newRow("empty") << QByteArray() << QVector<int>();
        QTest::newRow("one byte") << QByteArray("\xFF", 1) << QVector<int>();
        QTest::newRow("start marker only") << QByteArray("\xFF\xD8", 2) << QVector<int>();
        QTest::newRow("marker without length") << QByteArray("\xFF\xD8\xFF\xE0", 4) << QVector<int>();
        QTest::newRow("half a length") << QByteArray("\xFF\xD8\xFF\xE0\x00", 5) << QVector<int>();
        QTest::newRow("single image") << a << QVector<int>();
        // A thumbnail nested in a segment is not a second image.
        QTest::newRow("thumbnail only inside a single image") << thumbA << QVector<int>();
        QTest::newRow("second image cut before its end") << a + b.left(nb - 1) << QVector<int>();
        // A length below 2 is smaller than the length field itself. The whole input is refused,
        // even though a valid pair follows it.
        QTest::newRow("segment length 0")
            << QByteArray("\xFF\xD8\xFF\xE0\x00\x00", 6) + a + b << QVector<int>();
        QTest::newRow("segment length 1")
            << QByteArray("\xFF\xD8\xFF\xE0\x00\x01", 6) + a + b << QVector<int>();
        // The length 0xFFFF reaches far past the 8 bytes, and the scan must stop at the end of the
        // data.
        QTest::newRow("segment longer than the data")
            << QByteArray("\xFF\xD8\xFF\xE0\xFF\xFF\x00\x00", 8) << QVector<int>();
        QTest::newRow("plain text") << QByteArray("not a picture at all") << QVector<int>();
    }
    void findImages()
    {
        QFETCH(QByteArray, data);
        QFETCH(QVector<int>, expected);
        // Every input goes through the guard page, so the rows also check that the scan stays
        // inside the data.
        const GuardedBytes bytes(data);
        Range first, second;
        const bool found = MpoSplitter::findImages(bytes.data(), bytes.size(), &first, &second);
        QCOMPARE(found, !expected.isEmpty());
        if (found) {
            QCOMPARE(int(first.offset), expected[0]);
            QCOMPARE(int(first.length), expected[1]);
            QCOMPARE(int(second.offset), expected[2]);
            QCOMPARE(int(second.length), expected[3]);
        }
    }

    void splitJoinsLeftAndRight_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("plain pair") << leftJpeg() + rightJpeg();
        QTest::newRow("thumbnail in the first") << firstWithThumbnail(0xE2, "MPF\0") + rightJpeg();
        QTest::newRow("thumbnail in the second")
            << leftJpeg() + withSegment(rightJpeg(), 0xE1, QByteArray("Exif\0\0", 6) + thumbnailJpeg());
    }
    void splitJoinsLeftAndRight()
    {
        QFETCH(QByteArray, data);
        const GuardedBytes bytes(data);
        // With the default pixel budget, none of these rows is refused for its size.
        const QImage img = MpoSplitter::split(bytes.data(), bytes.size(), PictureLoader::kDefaultMaxPixels);
        QCOMPARE(img.size(), QSize(2 * W, H));
        // The picture is tested at the centre of each quarter, at x = q × 32 + 16 and y = 24. This
        // keeps every sample away from colour borders and the seam.
        QCOMPARE(img.format(), QImage::Format_ARGB32);
        const QColor expected[4] = { kLeftA, kLeftB, kRightA, kRightB };
        for (int q = 0; q < 4; ++q) {
            const QColor c = at(img, q * W / 2 + W / 4, H / 2);
            QVERIFY2(TestSupport::colourNear(c, expected[q], kTolerance),
                qPrintable(QString("quarter %1 is %2").arg(q).arg(c.name())));
        }
    }

    // Rows where the split must refuse and loading must fall back to the
    // ordinary decoder (which shows the first image of the file).
    void fallsBackToOrdinaryDecoding_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<qint64>("maxPixels");
        QTest::addColumn<QSize>("expectedSize");
        const qint64 dflt = PictureLoader::kDefaultMaxPixels;
        QTest::newRow("single image") << leftJpeg() << dflt << QSize(W, H);
        // The halves are 64 × 48 and 64 × 64. Halves of different sizes are not joined.
        QTest::newRow("different sizes") << leftJpeg() + rightJpeg(W, H + 16) << dflt << QSize(W, H);
        QTest::newRow("second does not decode")
            << leftJpeg() + QByteArray("\xFF\xD8\xFF\xDA\x01\x02\x03\xFF\xD9", 9) << dflt << QSize(W, H);
        QTest::newRow("pair above the pixel limit")
            << leftJpeg() + rightJpeg() << qint64(W * H) << QSize(W, H);
        QTest::newRow("second declares a gigantic size")
            << leftJpeg() + withDeclaredSize(rightJpeg(), 60000, 60000) << dflt << QSize(W, H);
        QTest::newRow("first declares a gigantic size")
            << withDeclaredSize(leftJpeg(), 60000, 60000) + rightJpeg() << dflt << QSize();
    }
    void fallsBackToOrdinaryDecoding()
    {
        QFETCH(QByteArray, data);
        QFETCH(qint64, maxPixels);
        QFETCH(QSize, expectedSize);
        const GuardedBytes bytes(data);
        // The split is checked to refuse first, so that the result of loadPicture below must come
        // from the ordinary decoder.
        QVERIFY(MpoSplitter::split(bytes.data(), bytes.size(), maxPixels).isNull());

        // The .mpo suffix makes loadPicture try the split, which must refuse here as well.
        const QImage img = PictureLoader::loadPicture("pair.mpo", data, maxPixels);
        if (!expectedSize.isValid()) {
            QVERIFY(img.isNull());
            return;
        }
        QCOMPARE(img.size(), expectedSize);
        // Only the first image's colours appear, which shows that the fallback decodes the first
        // image in the file.
        QVERIFY(TestSupport::colourNear(at(img, W / 4, H / 2), kLeftA, kTolerance));
        QVERIFY(TestSupport::colourNear(at(img, 3 * W / 4, H / 2), kLeftB, kTolerance));
    }

    // Every prefix of a stereo file: the scan must stay inside the data (the
    // guard page turns an over-read into a crash), and loading shows the first
    // image alone once it is complete.
    void truncatedAtEveryCut()
    {
        // The scan may see truncated JPEGs that the decoder warns about, and these warnings are
        // kept out of the log.
        const QuietDecoder quiet;
        const QByteArray first = firstWithThumbnail(0xE2, "MPF\0");
        const QByteArray full = first + rightJpeg();
        // The cut stays below full.size(), so the second image always lacks at least its last
        // byte. No prefix may ever be taken for a pair.
        for (int cut = 0; cut < full.size(); ++cut) {
            const QByteArray part = full.left(cut);
            const GuardedBytes bytes(part);
            Range a, b;
            QVERIFY2(!MpoSplitter::findImages(bytes.data(), bytes.size(), &a, &b),
                qPrintable(QString("cut %1").arg(cut)));
            // Decoding every prefix is slow; every 7th and all past the first
            // image are enough to cover the fallback.
            if (cut % 7 != 0 && cut < first.size())
                continue;
            const QImage img = PictureLoader::loadPicture("cut.mpo", part);
            // Once the first image is complete, the fallback must show exactly it. Shorter cuts
            // may decode as a partial picture or give a null one.
            if (cut >= first.size()) {
                QCOMPARE(img.size(), QSize(W, H));
                QVERIFY(TestSupport::colourNear(at(img, W / 4, H / 2), kLeftA, kTolerance));
            } else if (!img.isNull()) {
                QCOMPARE(img.size(), QSize(W, H)); // never a joined picture
            }
        }
    }

    // Corrupted stereo files and noise: no crash, no read past the end, and a
    // result that is either null or a well-formed picture.
    void garbage()
    {
        const QuietDecoder quiet;
        // The fixed seed makes every run use the same inputs, so a failure can be reproduced.
        QRandomGenerator rng(20240611);
        const QByteArray base = firstWithThumbnail(0xE2, "MPF\0") + rightJpeg();
        for (int round = 0; round < 300; ++round) {
            QByteArray data;
            switch (round % 3) {
            case 0: // random bytes flipped in a valid file
                data = base;
                // Rounds flip from 1 to 13 bytes, as round % 13 cycles.
                for (int i = 0; i < 1 + round % 13; ++i)
                    data[int(rng.bounded(data.size()))] = char(rng.bounded(256));
                break;
            case 1: // pure noise, rich in markers
                data.resize(int(rng.bounded(2, 600)));
                for (char &c : data)
                    c = rng.bounded(3) == 0 ? char(0xFF) : char(rng.bounded(256));
                break;
            default: // marker skeletons with random lengths
                data = QByteArray("\xFF\xD8", 2);
                for (int i = 0; i < 6; ++i) {
                    // Markers run from 0xC0 to 0xFF. This covers frame, table, start, end,
                    // application and other segments, each given a random two-byte length.
                    const uchar marker = uchar(0xC0 + rng.bounded(0x40));
                    data.append(char(0xFF)).append(char(marker));
                    data.append(char(rng.bounded(256))).append(char(rng.bounded(256)));
                }
                // The truncation can cut anywhere, even in the middle of a marker or a length.
                data.truncate(int(rng.bounded(data.size() + 1)));
                break;
            }
            const GuardedBytes bytes(data);
            Range a, b;
            if (MpoSplitter::findImages(bytes.data(), bytes.size(), &a, &b)) {
                // Any range that is found must come in order, must not overlap, and must lie
                // inside the buffer.
                QVERIFY(a.offset + a.length <= b.offset);
                QVERIFY(b.offset + b.length <= bytes.size());
            }
            const QImage img
                = MpoSplitter::split(bytes.data(), bytes.size(), PictureLoader::kDefaultMaxPixels);
            if (!img.isNull())
                QCOMPARE(img.format(), QImage::Format_ARGB32);
        }
    }

    // Files: the suffix decides whether a split is tried, in any case.
    void loadPictureFromFiles_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QSize>("expectedSize");
        const QByteArray pair = leftJpeg() + rightJpeg();
        QTest::newRow(".mpo") << "a.mpo" << pair << QSize(2 * W, H);
        QTest::newRow(".MPO") << "b.MPO" << pair << QSize(2 * W, H);
        QTest::newRow(".Mpo") << "c.Mpo" << pair << QSize(2 * W, H);
        // The suffix alone decides: stereo content named .jpg is not split, and only the first
        // image is shown.
        QTest::newRow("stereo content named .jpg") << "d.jpg" << pair << QSize(W, H);
        // A .jps file is not split. Its single image comes out unchanged.
        QTest::newRow(".jps") << "e.jps" << leftJpeg() << QSize(W, H);
        QTest::newRow(".png") << "f.png"
                              << encodeImage(TestSupport::twoColourImage(W, H, kLeftA, kLeftB), "PNG")
                              << QSize(W, H);
        QTest::newRow("text named .jpg") << "g.jpg" << QByteArray("hello") << QSize();
        QTest::newRow("empty .mpo") << "h.mpo" << QByteArray() << QSize();
        QTest::newRow("gigantic declared size")
            << "i.jpg" << withDeclaredSize(leftJpeg(), 60000, 60000) << QSize();
    }
    void loadPictureFromFiles()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QSize, expectedSize);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(name);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();

        // Each row is loaded twice, once from the file and once from the same bytes in memory.
        for (const QByteArray &data : { QByteArray(), content }) {
            // A null array reads the file; a non-null one decodes the bytes.
            if (!data.isNull() && data.isEmpty())
                continue;
            const QImage img = PictureLoader::loadPicture(path, data);
            if (!expectedSize.isValid()) {
                QVERIFY(img.isNull());
                continue;
            }
            QCOMPARE(img.size(), expectedSize);
            QCOMPARE(img.format(), QImage::Format_ARGB32);
            QVERIFY(TestSupport::colourNear(at(img, W / 4, H / 2), kLeftA, kTolerance));
            // Only a joined picture has a right half, and its left quarter should show kRightA.
            if (expectedSize.width() == 2 * W)
                QVERIFY(TestSupport::colourNear(at(img, W + W / 4, H / 2), kRightA, kTolerance));
        }
    }

    void missingFile()
    {
        // splitFile and both suffix paths must give a null image for a path that cannot be opened.
        QVERIFY(MpoSplitter::splitFile("/nonexistent/x.mpo", PictureLoader::kDefaultMaxPixels).isNull());
        QVERIFY(PictureLoader::loadPicture("/nonexistent/x.mpo", QByteArray()).isNull());
        QVERIFY(PictureLoader::loadPicture("/nonexistent/x.jpg", QByteArray()).isNull());
    }

    void pixelLimitForOrdinaryPictures()
    {
        const QByteArray png = encodeImage(TestSupport::twoColourImage(W, H, kLeftA, kLeftB), "PNG");
        // The PNG has exactly W × H = 2048 pixels. A budget one pixel lower refuses it, and a
        // budget equal to the count accepts it.
        QVERIFY(PictureLoader::loadPicture("x.png", png, qint64(W) * H - 1).isNull());
        QCOMPARE(PictureLoader::loadPicture("x.png", png, qint64(W) * H).size(), QSize(W, H));
    }
};

TESSERINE_TEST_MAIN_CORE(TestMpoSplitter)
#include "tst_mposplitter.moc"
