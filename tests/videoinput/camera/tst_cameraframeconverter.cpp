// What a camera delivers becomes what the view takes: B, G, R, A bytes,
// opaque, rows packed; pictures of other kinds are refused, not guessed at.
#include "tests/support/testsupport.h"
#include "videoinput/camera/plugin/cameraframeconverter.h"

#include <opencv2/core.hpp>

Q_DECLARE_METATYPE(cv::Mat)

namespace {

// The four bytes of the pixel at (x, y) as they lie in memory.
QByteArray bytesAt(const CameraFrameConverter &c, int x, int y)
{
    const auto *p = reinterpret_cast<const char *>(c.pixels() + y * c.width() + x);
    return QByteArray(p, 4);
}

// A 5 x 3 picture of `type` whose pixel (x, y) has channel k = 10 * x + 3 * y + 50 * k.
cv::Mat ramp(int type)
{
    cv::Mat m(3, 5, type);
    for (int y = 0; y < m.rows; ++y)
        for (int x = 0; x < m.cols; ++x)
            for (int k = 0; k < m.channels(); ++k)
                m.ptr<uchar>(y)[x * m.channels() + k] = uchar(10 * x + 3 * y + 50 * k);
    return m;
}

QByteArray bgra(int b, int g, int r, int a)
{
    const char p[4] = { char(b), char(g), char(r), char(a) };
    return QByteArray(p, 4);
}

} // namespace

class TestCameraFrameConverter : public QObject {
    Q_OBJECT
private slots:
    void converts_data()
    {
        QTest::addColumn<cv::Mat>("frame");
        QTest::addColumn<QByteArray>("at00");
        QTest::addColumn<QByteArray>("at42"); // pixel (4, 2), the last one

        QTest::newRow("BGR") << ramp(CV_8UC3) << bgra(0, 50, 100, 255) << bgra(46, 96, 146, 255);
        QTest::newRow("grey") << ramp(CV_8UC1) << bgra(0, 0, 0, 255) << bgra(46, 46, 46, 255);
        // The fourth channel of a camera is no picture alpha.
        QTest::newRow("BGRA") << ramp(CV_8UC4) << bgra(0, 50, 100, 255) << bgra(46, 96, 146, 255);
        // A part of a larger picture: its rows are not adjacent in memory.
        cv::Mat wide = ramp(CV_8UC3);
        cv::Mat big(7, 9, CV_8UC3, cv::Scalar(1, 2, 3));
        wide.copyTo(big(cv::Rect(2, 1, 5, 3)));
        QTest::newRow("rows with gaps")
            << cv::Mat(big, cv::Rect(2, 1, 5, 3)) << bgra(0, 50, 100, 255) << bgra(46, 96, 146, 255);
    }

    void converts()
    {
        QFETCH(cv::Mat, frame);
        QFETCH(QByteArray, at00);
        QFETCH(QByteArray, at42);
        CameraFrameConverter c;
        QVERIFY(c.convert(frame));
        QCOMPARE(c.width(), 5);
        QCOMPARE(c.height(), 3);
        QCOMPARE(bytesAt(c, 0, 0), at00);
        QCOMPARE(bytesAt(c, 4, 2), at42);
        // Packed rows: pixel (x, y) is at y * width + x, for every pixel.
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x) {
                const QByteArray p = bytesAt(c, x, y);
                QCOMPARE(int(uchar(p[0])), 10 * x + 3 * y);
                QCOMPARE(int(uchar(p[3])), 255);
            }
    }

    void refuses_data()
    {
        QTest::addColumn<cv::Mat>("frame");
        QTest::newRow("empty") << cv::Mat();
        QTest::newRow("16 bits a channel") << cv::Mat(3, 5, CV_16UC3, cv::Scalar(1000, 2000, 3000));
        QTest::newRow("floats") << cv::Mat(3, 5, CV_32FC3, cv::Scalar(0.1, 0.2, 0.3));
        QTest::newRow("two channels") << cv::Mat(3, 5, CV_8UC2, cv::Scalar(1, 2));
    }

    void refuses()
    {
        QFETCH(cv::Mat, frame);
        CameraFrameConverter c;
        QVERIFY(c.convert(ramp(CV_8UC3)));
        const QByteArray before = bytesAt(c, 1, 1);
        QVERIFY(!c.convert(frame));
        // The last good picture is left as it was.
        QCOMPARE(c.width(), 5);
        QCOMPARE(bytesAt(c, 1, 1), before);
    }

    // The buffer stays while the size does, and follows a new size.
    void reusesItsBuffer()
    {
        CameraFrameConverter c;
        QVERIFY(c.convert(ramp(CV_8UC3)));
        const uint32_t *first = c.pixels();
        QVERIFY(c.convert(cv::Mat(3, 5, CV_8UC3, cv::Scalar(7, 8, 9))));
        QCOMPARE(c.pixels(), first);
        QCOMPARE(bytesAt(c, 2, 2), bgra(7, 8, 9, 255));
        QVERIFY(c.convert(cv::Mat(4, 6, CV_8UC1, cv::Scalar(77))));
        QCOMPARE(c.width(), 6);
        QCOMPARE(c.height(), 4);
        QCOMPARE(bytesAt(c, 5, 3), bgra(77, 77, 77, 255));
    }
};

TESSERINE_TEST_MAIN_CORE(TestCameraFrameConverter)
#include "tst_cameraframeconverter.moc"
