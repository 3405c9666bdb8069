// test-labels: gl threads
#include "setup/appsettings.h"
#include "videoinput/videoinputdummy.h"
#include "videoinput/videoinputtestimage.h"

#include "tests/support/httptestserver.h"
#include "tests/support/testsupport.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// Fixture size for every generated picture; twoColourImage fills it with two colours, left to
// right in equal widths.
const int W = 64;
const int H = 32;
const QColor kA(220, 30, 30);
const QColor kB(30, 30, 220);
const QColor kC(30, 200, 30);
const QColor kD(230, 220, 30);

// Quality 95 is passed to every format. A failed encode aborts the run, so no fixture is ever
// silently empty.
QByteArray encode(const QImage &img, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!img.save(&buffer, format, 95))
        qFatal("could not encode a %s fixture", format);
    return bytes;
}

// Two JPEGs back to back. The tests expect this to decode as one 2W x H picture showing kA, kB, kC
// and kD from left to right.
QByteArray stereoPair()
{
    return encode(TestSupport::twoColourImage(W, H, kA, kB), "JPG")
        + encode(TestSupport::twoColourImage(W, H, kC, kD), "JPG");
}

// A short write counts as a failure, just like a failed open, and aborts the run.
QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &content)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        qFatal("cannot write fixture %s", qPrintable(path));
    return path;
}

// Snapshot of one videoInputFrameAvailable call. The raw pointer is kept only to compare buffer
// identity across offers; copy holds the pixels themselves.
struct Frame {
    int w = 0;
    int h = 0;
    const quint32 *pixels = nullptr;
    QImage copy; // w x h as reported
    bool onWorker = false;
    // Read inside the slot, so they show whether the description was already updated when the
    // picture was offered.
    int setWidth = 0; // the set's geometry while the picture is handed over
    int setHeight = 0;
    float setAspect = 0;
    bool accepted = false;
};

struct Message {
    QImage copy;
    int red = 0;
    int green = 0;
};

// Counts strongly red or strongly green pixels: the main channel must be above 200 and the other
// two below 80. For example, (220, 30, 30) counts as red but not as green.
int countPixels(const QImage &img, bool red)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c(img.pixel(x, y));
            const int main = red ? c.red() : c.green();
            const int other1 = red ? c.green() : c.red();
            if (main > 200 && other1 < 80 && c.blue() < 80)
                ++n;
        }
    return n;
}

// Stands in for the view: connected directly, so its slots run on the
// input's worker thread, copy the pixels and report whether they were taken.
class Receiver : public QObject {
    Q_OBJECT
public:
    // Declare the receiver before the input, so the input (joining its
    // worker) is destroyed first.
    void attach(VideoInput *input)
    {
        // Direct connections run the slots on the emitting worker thread. This lets onFrame write
        // the success flag before the emitter reads it back.
        connect(input, &VideoInput::videoInputFrameAvailable, this, &Receiver::onFrame,
                Qt::DirectConnection);
        connect(input, &VideoInput::videoInputMsgImgAvailable, this, &Receiver::onMessage,
                Qt::DirectConnection);
    }

    // accept is the value written to the success flag. inSlot counts threads currently inside
    // onFrame, and slotDelayMs stretches the time spent there.
    std::atomic<bool> accept{true};
    std::atomic<int> inSlot{0};
    std::atomic<int> slotDelayMs{0};

    int frameCount() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return int(m_frames.size());
    }
    int messageCount() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return int(m_messages.size());
    }
    Frame frame(int i) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A negative index counts from the end, so -1 is the latest frame; at() throws when the
        // index is out of range.
        return m_frames.at(std::size_t(i < 0 ? int(m_frames.size()) + i : i));
    }
    std::vector<Frame> frames() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_frames;
    }
    Message message(int i) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_messages.at(std::size_t(i < 0 ? int(m_messages.size()) + i : i));
    }
    // Order of arrival: 'f' for a frame, 'm' for a message.
    QByteArray events() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }

public slots:
    void onFrame(VideoInput *vi, int w, int h, const quint32 *pixels, const QVariant *, bool *success)
    {
        ++inSlot;
        Frame f;
        f.w = w;
        f.h = h;
        f.pixels = pixels;
        // A QImage built on a raw buffer does not own it, so the pixels are deep-copied while the
        // slot still runs.
        f.copy = QImage(reinterpret_cast<const uchar *>(pixels), w, h, 4 * w, QImage::Format_ARGB32).copy();
        // thread() is the receiver's own (test) thread, so the two differ only when the signal is
        // emitted from the worker.
        f.onWorker = QThread::currentThread() != thread();
        const Description::Geometry g = vi->description()->geometry();
        f.setWidth = g.width;
        f.setHeight = g.height;
        f.setAspect = g.aspect;
        f.accepted = accept.load();
        // success can be null; offeredAgainWhenNobodyAnswers checks that the input always passes a
        // flag.
        if (success)
            *success = f.accepted;
        // The sleep happens before the frame is recorded and before inSlot drops, so the worker is
        // seen as inside the slot for the whole delay.
        if (const int ms = slotDelayMs.load())
            QThread::msleep(ms);
        {
            // The lock is needed because the worker appends here while the test thread reads
            // through the accessors.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_frames.push_back(f);
            m_events.append('f');
        }
        --inSlot;
    }
    void onMessage(VideoInput *, int w, int h, const quint32 *pixels, bool *)
    {
        Message m;
        // Both counts are taken right away from the copy, which stays valid after the slot
        // returns.
        m.copy = QImage(reinterpret_cast<const uchar *>(pixels), w, h, 4 * w, QImage::Format_ARGB32).copy();
        m.red = countPixels(m.copy, true);
        m.green = countPixels(m.copy, false);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_messages.push_back(m);
        m_events.append('m');
    }

private:
    // Guards all three containers; mutable so the const accessors can lock it.
    mutable std::mutex m_mutex;
    std::vector<Frame> m_frames;
    std::vector<Message> m_messages;
    // One character per arrival, in the same critical section as the push, so the order matches
    // the vectors.
    QByteArray m_events;
};

// Draws reference message pictures through the same base-class routine.
class MessageProbe : public VideoInput {
    Q_OBJECT
public:
    void start() override {}
    // Renders a message on the calling thread and returns the emitted picture. The result is
    // filled only if showMessage emits before it returns.
    QImage render(const QString &text, bool isError, int index)
    {
        // The layer index is set first because the rendering is compared against inputs that use
        // the same index.
        layerIndex = index;
        QImage result;
        auto c = connect(this, &VideoInput::videoInputMsgImgAvailable, this,
                         [&](VideoInput *, int w, int h, const quint32 *pixels, bool *) {
                             result = QImage(reinterpret_cast<const uchar *>(pixels), w, h, 4 * w,
                                             QImage::Format_ARGB32)
                                          .copy();
                         });
        showMessage(text, isError);
        // Disconnected so that no later emission writes into the local result after render
        // returns.
        disconnect(c);
        return result;
    }
};

// Builds the expected message picture for a text, error flag and layer index, using a throwaway
// probe.
QImage referenceMessage(const QString &text, bool isError, int index = 0)
{
    MessageProbe probe;
    return probe.render(text, isError, index);
}

// Per-channel comparison of one pixel within the given tolerance, delegated to TestSupport.
bool near(const QImage &img, int x, int y, QColor expected, int tolerance)
{
    return TestSupport::colourNear(QColor(img.pixel(x, y)), expected, tolerance);
}

} // namespace

class TestTestImage : public QObject {
    Q_OBJECT
private:
    // Shared by every test, so each fixture gets its own file name.
    QTemporaryDir m_dir;

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // The picture arrives once, with its size reported to the set first.
    void pictureArrives_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QVector<QColor>>("colours"); // left to right, equal widths
        QTest::addColumn<int>("tolerance");
        const QImage two = TestSupport::twoColourImage(W, H, kA, kB);
        // PNG is lossless, so tolerance 0. The JPEG-based rows allow 24 per channel for
        // compression noise.
        QTest::newRow("png") << "a.png" << encode(two, "PNG") << QSize(W, H)
                             << QVector<QColor>{kA, kB} << 0;
        QTest::newRow("jpeg") << "b.jpg" << encode(two, "JPG") << QSize(W, H)
                              << QVector<QColor>{kA, kB} << 24;
        // A .jps file still arrives at its stored size; only the default stereo layout depends on
        // the name.
        QTest::newRow("jps") << "c.jps" << encode(two, "JPG") << QSize(W, H)
                             << QVector<QColor>{kA, kB} << 24;
        // The MPO pair arrives as one double-width frame with four colour strips.
        QTest::newRow("mpo") << "d.mpo" << stereoPair() << QSize(2 * W, H)
                             << QVector<QColor>{kA, kB, kC, kD} << 24;
    }
    void pictureArrives()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QSize, size);
        QFETCH(QVector<QColor>, colours);
        QFETCH(int, tolerance);

        Receiver rx;
        // The second argument is the continuous flag, which is off here, so the picture is sent
        // until it is taken once.
        VideoInputTestImage input(writeFile(m_dir, name, content), false);
        rx.attach(&input);
        input.start();
        QTRY_VERIFY_WITH_TIMEOUT(rx.frameCount() >= 1, 5000);
        const Frame f = rx.frame(0);
        QCOMPARE(QSize(f.w, f.h), size);
        QVERIFY(f.onWorker);
        QCOMPARE(f.setWidth, size.width());
        QCOMPARE(f.setHeight, size.height());
        // Aspect is width over height: 64/32 = 2.0 for the single pictures and 128/32 = 4.0 for
        // the MPO pair.
        QCOMPARE(f.setAspect, float(size.width()) / size.height());
        // Samples the centre of each strip. For the MPO, part = 128 / 4 = 32, so x = 16, 48, 80
        // and 112 at y = 16.
        const int part = size.width() / colours.size();
        for (int i = 0; i < colours.size(); ++i) {
            const QColor c(f.copy.pixel(i * part + part / 2, size.height() / 2));
            QVERIFY2(TestSupport::colourNear(c, colours[i], tolerance),
                     qPrintable(QString("part %1 is %2").arg(i).arg(c.name())));
        }
        // A picture that decodes produces no message at all.
        QCOMPARE(rx.messageCount(), 0);
    }

    // A picture the view could not take is offered again; once taken it is
    // not sent again.
    void offeredUntilTaken()
    {
        Receiver rx;
        VideoInputTestImage input(writeFile(m_dir, "offer.png", encode(TestSupport::twoColourImage(W, H, kA, kB), "PNG")), false);
        rx.attach(&input);
        // Every offer is refused until accept is set back to true.
        rx.accept = false;
        input.start();
        // At least four refused offers; they come about every 100 ms.
        QTRY_VERIFY_WITH_TIMEOUT(rx.frameCount() >= 4, 2000); // ~every 100 ms
        rx.accept = true;
        QTRY_VERIFY_WITH_TIMEOUT(rx.frame(-1).accepted, 2000);
        // Waits long enough for several more offers, so any resend after acceptance would show up.
        QTest::qWait(600);
        const std::vector<Frame> frames = rx.frames();
        QVERIFY(frames.back().accepted);
        int acceptedCount = 0;
        for (const Frame &f : frames) {
            acceptedCount += f.accepted ? 1 : 0;
            // Every offer points to the same buffer, so the file is not decoded again between
            // offers.
            QCOMPARE(f.pixels, frames.front().pixels); // decoded once
        }
        QCOMPARE(acceptedCount, 1);
    }

    // Without a receiver the success flag stays false: offered again and again.
    void offeredAgainWhenNobodyAnswers()
    {
        VideoInputTestImage input(writeFile(m_dir, "nobody.png", encode(TestSupport::twoColourImage(W, H, kA, kB), "PNG")), false);
        std::atomic<int> count{0};
        std::atomic<bool> noFlag{false};
        // The lambda runs directly on the worker and never sets the flag, so every offer stays
        // untaken.
        connect(&input, &VideoInput::videoInputFrameAvailable, &input,
                [&](VideoInput *, int, int, const quint32 *, const QVariant *, bool *success) {
                    // Records whether the input ever passed a null success pointer.
                    if (!success)
                        noFlag = true;
                    ++count;
                },
                Qt::DirectConnection);
        input.start();
        QTRY_VERIFY_WITH_TIMEOUT(count.load() >= 3, 2000);
        QVERIFY(!noFlag.load());
    }

    void continuousResendsTakenPicture()
    {
        Receiver rx;
        // With the continuous flag on, an accepted picture keeps being sent.
        VideoInputTestImage input(writeFile(m_dir, "cont.png", encode(TestSupport::twoColourImage(W, H, kA, kB), "PNG")), true);
        QVERIFY(input.isContinuous());
        rx.attach(&input);
        input.start();
        QTRY_VERIFY_WITH_TIMEOUT(rx.frameCount() >= 4, 2000);
        for (const Frame &f : rx.frames()) {
            QVERIFY(f.accepted);
            QCOMPARE(QSize(f.w, f.h), QSize(W, H));
        }
    }

    void reloadResendsOnce()
    {
        Receiver rx;
        VideoInputTestImage input(writeFile(m_dir, "reload.png", encode(TestSupport::twoColourImage(W, H, kA, kB), "PNG")), false);
        rx.attach(&input);
        input.start();
        QTRY_COMPARE_WITH_TIMEOUT(rx.frameCount(), 1, 2000);
        // The pause proves that no second frame follows once the first one is taken.
        QTest::qWait(300);
        QCOMPARE(rx.frameCount(), 1);
        // reloadPicture must produce exactly one more offer, which the test expects to reuse the
        // same buffer address.
        input.reloadPicture();
        QTRY_COMPARE_WITH_TIMEOUT(rx.frameCount(), 2, 2000);
        QTest::qWait(300);
        QCOMPARE(rx.frameCount(), 2);
        QCOMPARE(rx.frame(1).pixels, rx.frame(0).pixels);
    }

    // Interleaved layouts: the same memory reported as 2w x h/2, and back.
    void interleavedLayout_data()
    {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<int>("layout");
        QTest::addColumn<QSize>("reported");
        // Layouts 10 and 11 report the same memory as twice the width and half the height: 64x32
        // becomes 128x16.
        QTest::newRow("IntA") << QSize(W, H) << 10 << QSize(2 * W, H / 2);
        QTest::newRow("IntB") << QSize(W, H) << 11 << QSize(2 * W, H / 2);
        // With an odd height the last row does not fit a pair: 64x33 is reported as 128x16.
        QTest::newRow("odd height") << QSize(W, H + 1) << 10 << QSize(2 * W, H / 2);
        // A single row cannot be paired, so 64x1 is reported unchanged.
        QTest::newRow("single row stays") << QSize(W, 1) << 10 << QSize(W, 1);
    }
    void interleavedLayout()
    {
        QFETCH(QSize, picture);
        QFETCH(int, layout);
        QFETCH(QSize, reported);
        // Rows alternate between two colours: a double-width row then holds
        // one row of each.
        QImage img(picture, QImage::Format_ARGB32);
        // Even rows are kA and odd rows are kB.
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                img.setPixel(x, y, (y % 2 ? kB : kA).rgba());
        Receiver rx;
        VideoInputTestImage input(writeFile(m_dir, QString("rows%1x%2.png").arg(picture.width()).arg(picture.height()), encode(img, "PNG")), false);
        rx.attach(&input);
        input.start();
        QTRY_COMPARE_WITH_TIMEOUT(rx.frameCount(), 1, 2000);
        QCOMPARE(QSize(rx.frame(0).w, rx.frame(0).h), picture);

        // Changing the stereo layout must lead to exactly one new offer with the new geometry.
        input.description()->setStereo(layout); // asks the input to reload
        QTRY_COMPARE_WITH_TIMEOUT(rx.frameCount(), 2, 2000);
        const Frame f = rx.frame(1);
        QCOMPARE(QSize(f.w, f.h), reported);
        QCOMPARE(QSize(f.setWidth, f.setHeight), reported);
        // The new geometry is a reinterpretation of the existing buffer, not a new decode.
        QCOMPARE(f.pixels, rx.frame(0).pixels);
        // Only checked when rows were paired. Pixel (1,0) lies in original row 0 (kA), and pixel
        // (W+1,0) lies in original row 1 (kB).
        if (reported.width() == 2 * picture.width()) {
            QCOMPARE(QColor(f.copy.pixel(1, 0)), kA);
            QCOMPARE(QColor(f.copy.pixel(picture.width() + 1, 0)), kB);
        }

        // Switching back to layout 0 restores the file's own size, both in the frame and in the
        // description.
        input.description()->setStereo(0);
        QTRY_COMPARE_WITH_TIMEOUT(rx.frameCount(), 3, 2000);
        QCOMPARE(QSize(rx.frame(2).w, rx.frame(2).h), picture);
        QCOMPARE(QSize(rx.frame(2).setWidth, rx.frame(2).setHeight), picture);
    }

    void defaultLayout_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("byName");
        QTest::addColumn<int>("expected");
        // The default layout comes from the file name without regard to case: .jps gives 2, .mpo
        // gives 1 and anything else 0.
        QTest::newRow("jps") << "x.jps" << QVariant() << 2 << 2;
        QTest::newRow("JPS") << "x.JPS" << QVariant() << 2 << 2;
        QTest::newRow("mpo") << "x.mpo" << QVariant() << 1 << 1;
        QTest::newRow("Mpo") << "x.Mpo" << QVariant() << 1 << 1;
        QTest::newRow("jpg") << "x.jpg" << QVariant() << 0 << 0;
        // Only the final suffix counts, so "x.jps.png" is treated as a plain picture.
        QTest::newRow("jps.png") << "x.jps.png" << QVariant() << 0 << 0;
        // A stored setting overrides the name default, including a stored 0 over the 1 that .mpo
        // would give.
        QTest::newRow("stored wins over jps") << "y.jps" << QVariant(5) << 2 << 5;
        QTest::newRow("stored wins over mpo") << "y.mpo" << QVariant(0) << 1 << 0;
        QTest::newRow("stored on a plain picture") << "y.png" << QVariant(1) << 0 << 1;
    }
    void defaultLayout()
    {
        QFETCH(QString, name);
        QFETCH(QVariant, stored);
        QFETCH(int, byName);
        QFETCH(int, expected);
        // One settings group per data row, with spaces replaced, e.g.
        // "layerstored_wins_over_jps/desc".
        const QString group = QString("layer%1/desc").arg(QTest::currentDataTag()).replace(' ', '_');
        // Cleared first so that values from an earlier run cannot leak into this row.
        appSettings().remove(group);
        if (stored.isValid())
            appSettings().setValue(group + "/stereo", stored);

        VideoInputTestImage input(m_dir.filePath(name), false);
        // defaultDescription fills a fresh Description from the file name alone, before any
        // settings are read.
        Description defaults;
        input.defaultDescription(defaults);
        QCOMPARE(defaults.stereo(), byName);

        // Loading from the group is what applies the stored value on top of the default.
        input.setDescriptionGroup(group);
        input.description()->loadFromSettings();
        QCOMPARE(input.description()->stereo(), expected);
    }

    // A local file that does not decode: the red "invalid image" message,
    // repeated, and never a picture.
    void invalidFile_data()
    {
        QTest::addColumn<QString>("path");
        // Each path either fails to decode or does not exist; the missing file is never written.
        QTest::newRow("text named .jpg") << writeFile(m_dir, "bad.jpg", "this is not a picture");
        QTest::newRow("empty .mpo") << writeFile(m_dir, "empty.mpo", QByteArray());
        QTest::newRow("broken .mpo") << writeFile(m_dir, "broken.mpo", QByteArray("\xFF\xD8\xFF\xE0\x00\x01", 6));
        QTest::newRow("missing file") << m_dir.filePath("missing.png");
    }
    void invalidFile()
    {
        QFETCH(QString, path);
        Receiver rx;
        VideoInputTestImage input(path, false);
        // Layer 2 is matched by the reference rendering below.
        input.layerIndex = 2;
        rx.attach(&input);
        input.start();
        // At least two messages within 3.5 s, because the failure is reported again about once a
        // second.
        QTRY_VERIFY_WITH_TIMEOUT(rx.messageCount() >= 2, 3500); // about once a second
        const Message m = rx.message(0);
        // The message picture is 640x160 and contains red text with no green.
        QCOMPARE(m.copy.size(), QSize(640, 160));
        QVERIFY2(m.red > 100, qPrintable(QString("%1 red pixels").arg(m.red)));
        QCOMPARE(m.green, 0);
        // An exact pixel comparison against what the base class draws for the same text and layer.
        QCOMPARE(m.copy, referenceMessage("invalid image", true, 2));
        QCOMPARE(rx.frameCount(), 0);
    }

    // Remote pictures: green "Loading..." until the download is there, then
    // the picture; data that does not decode ends in "invalid image".
    void url_data()
    {
        QTest::addColumn<QByteArray>("route");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        // An invalid size marks rows where the error message is expected instead of a picture.
        QTest::addColumn<QSize>("size"); // invalid: the error message is expected
        // The empty answer's request count is left unchecked.
        QTest::addColumn<int>("requests"); // -1: not checked
        const QImage two = TestSupport::twoColourImage(W, H, kA, kB);
        QTest::newRow("png") << QByteArray("/pic.png") << encode(two, "PNG") << 200 << QSize(W, H) << 1;
        QTest::newRow("jps") << QByteArray("/pic.jps") << encode(two, "JPG") << 200 << QSize(W, H) << 1;
        QTest::newRow("mpo") << QByteArray("/pic.mpo") << stereoPair() << 200 << QSize(2 * W, H) << 1;
        QTest::newRow("html answer") << QByteArray("/pic.jpg") << QByteArray("<html>gone</html>") << 404
                                     << QSize() << 1;
        QTest::newRow("empty answer") << QByteArray("/empty.jpg") << QByteArray() << 200 << QSize() << -1;
    }
    void url()
    {
        QFETCH(QByteArray, route);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QSize, size);
        QFETCH(int, requests);
        HttpTestServer server;
        QVERIFY2(server.isListening(), qPrintable(server.errorString()));
        HttpTestServer::Response response;
        response.status = status;
        response.body = body;
        response.headers = {{"Content-Type", "application/octet-stream"}};
        // The 500 ms delay keeps the download pending long enough for the loading message to
        // appear.
        response.delayMs = 500; // long enough to be seen loading
        server.setResponse(route, response);
        const QUrl url = server.url(QString::fromLatin1(route));

        Receiver rx;
        VideoInputTestImage input(url.toString(), false);
        // An http URL counts as remote, and mediaUrl returns it unchanged.
        QVERIFY(input.isRemote());
        QVERIFY(input.hasMedia());
        QCOMPARE(input.mediaUrl(), url);
        rx.attach(&input);
        input.start();

        if (size.isValid()) {
            QTRY_VERIFY_WITH_TIMEOUT(rx.frameCount() >= 1, 15000);
            const Frame f = rx.frame(0);
            QCOMPARE(QSize(f.w, f.h), size);
            QVERIFY(near(f.copy, W / 4, H / 2, kA, 24));
            // The right-hand sample is at x = 48 for a 64-wide picture (kB) and at x = 112 for the
            // 128-wide MPO (kD).
            QVERIFY(near(f.copy, size.width() - W / 4, H / 2, size.width() > W ? kD : kB, 24));
        } else {
            // The loading message has no red, so waiting for a red last message waits for the
            // error itself.
            QTRY_VERIFY_WITH_TIMEOUT(rx.messageCount() >= 1 && rx.message(-1).red > 0, 15000);
            QCOMPARE(rx.message(-1).copy, referenceMessage("invalid image", true));
            // The pause confirms that no frame follows the error.
            QTest::qWait(300);
            QCOMPARE(rx.frameCount(), 0);
        }
        // Loading came first, in green, and only before the data arrived.
        const QByteArray events = rx.events();
        // At least two messages arrive before anything else; the first one must be the green
        // loading message.
        QVERIFY2(events.startsWith("mm"), events.constData());
        const Message loading = rx.message(0);
        QVERIFY(loading.green > 100);
        QCOMPARE(loading.red, 0);
        QCOMPARE(loading.copy, referenceMessage("Loading...", false));
        if (requests >= 0)
            QCOMPARE(server.requestCount(route), requests);
    }

    void localPathIsNotRemote()
    {
        // The file need not exist; a plain path is never treated as remote.
        const QString path = m_dir.filePath("local.png");
        VideoInputTestImage input(path, false);
        QVERIFY(!input.isRemote());
        QVERIFY(input.hasMedia());
        QCOMPARE(input.mediaUrl(), QUrl::fromLocalFile(path));
    }

    // stop() ends the loop within a cycle even in the 1 s retry pause, and
    // the destructor returns only after the worker has left the view's slot.
    void stopAndDestroy()
    {
        {
            Receiver rx;
            // Text content named .jpg fails to decode, which sends the input into its one-second
            // retry pause.
            auto input = std::make_unique<VideoInputTestImage>(writeFile(m_dir, "stop.txt.jpg", "nope"), false);
            rx.attach(input.get());
            input->start();
            QTRY_VERIFY_WITH_TIMEOUT(rx.messageCount() >= 1, 3000);
            QElapsedTimer timer;
            timer.start();
            input.reset(); // the worker has just begun its one-second pause
            // Destruction must stop the input within 700 ms, which is well inside the pause.
            QVERIFY2(timer.elapsed() < 700, qPrintable(QString("%1 ms").arg(timer.elapsed())));
        }
        {
            Receiver rx;
            auto input = std::make_unique<VideoInputTestImage>(writeFile(m_dir, "stop.png", encode(TestSupport::twoColourImage(W, H, kA, kB), "PNG")), true);
            rx.attach(input.get());
            input->start();
            QTRY_VERIFY_WITH_TIMEOUT(rx.frameCount() >= 2, 3000);
            // After stop, 300 ms are allowed for an offer that is already under way, and then no
            // more frames may arrive.
            input->stop();
            QTest::qWait(300);
            const int afterStop = rx.frameCount();
            QTest::qWait(400);
            QCOMPARE(rx.frameCount(), afterStop);
            input.reset();
        }
        {
            Receiver rx;
            auto input = std::make_unique<VideoInputTestImage>(writeFile(m_dir, "join.png", encode(TestSupport::twoColourImage(W, H, kA, kB), "PNG")), true);
            rx.attach(input.get());
            // Each offer now spends 150 ms inside the slot.
            rx.slotDelayMs = 150; // the view copying slowly
            input->start();
            // Waits until the worker is inside the slot, so the destructor runs while it is busy
            // there.
            QTRY_VERIFY_WITH_TIMEOUT(rx.inSlot.load() == 1, 3000);
            input.reset();
            // Zero here means the destructor returned only after the worker left the slot.
            QCOMPARE(rx.inSlot.load(), 0);
            const int count = rx.frameCount();
            QTest::qWait(300);
            // No frame arrives once the input has been destroyed.
            QCOMPARE(rx.frameCount(), count);
        }
    }

    void dummyProducesNothing()
    {
        Receiver rx;
        VideoInputDummy dummy;
        rx.attach(&dummy);
        dummy.start();
        // The dummy stays silent even while running.
        QTest::qWait(300);
        QCOMPARE(rx.frameCount(), 0);
        QCOMPARE(rx.messageCount(), 0);
        QVERIFY(!dummy.hasMedia());
        // It reports running after start and stops reporting it after stop, without having any
        // media.
        QVERIFY(dummy.isRunning());
        dummy.stop();
        QVERIFY(!dummy.isRunning());
    }
};

TESSERINE_TEST_MAIN(TestTestImage)
#include "tst_testimage.moc"
