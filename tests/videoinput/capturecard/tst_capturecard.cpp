// test-labels: gl threads
// The capture card input against a simulated card: the calls it makes and
// their order, every frame step, each way starting can fail and what the
// layer then shows every second, a second start, the teardown, and the
// input the layer panel's type makes on a machine without the card's driver.
#include "tests/support/framereceiver.h"
#include "tests/support/logcapture.h"
#include "tests/support/referencemessage.h"
#include "tests/support/simulatedcapturecard.h"
#include "tests/support/testsupport.h"
#include "videoinput/capturecard/videoinputblackmagic.h"
#include "videoinput/videoinputfactory.h"

#include <QElapsedTimer>

namespace {

using Support = CaptureCardDriver::Support;

const quint32 kMode = 0x68703630; // "hp60"
const quint32 kFormat = 0x32767579; // "2vuy"
const QSize kSize(64, 36);

// Nine colours that differ from one another by far more than rounding.
QList<QColor> colours(int n = 9)
{
    QList<QColor> out;
    for (int i = 0; i < n; ++i)
        out << QColor(20 + 25 * i, 230 - 20 * i, (90 * i) % 256);
    return out;
}

// The calls of a start that succeeds, in order.
const QStringList kStartCalls { "createConverter()", "openFirstDevice()", "openInput()",
    "doesSupportVideoMode(hp60,2vuy)", "openOutput()", "createVideoFrame(64x36,256,BGRA)",
    "createVideoFrame(64x36,256,BGRA)", "setCallback()", "enableVideoInput(hp60,2vuy)", "startStreams()" };

// The calls of a start that fails at `failAt`: those before it and itself.
QStringList startCallsUpTo(const QString &failAt)
{
    QStringList out;
    int frames = 0;
    for (const QString &call : kStartCalls) {
        out << call;
        const QString name = call.left(call.indexOf('('));
        if (name == "createVideoFrame")
            ++frames;
        if (name == failAt
            || (name == "createVideoFrame" && failAt == QStringLiteral("createVideoFrame#%1").arg(frames)))
            break;
    }
    return out;
}

struct Card {
    std::shared_ptr<SimulatedCaptureCard::Script> script = std::make_shared<SimulatedCaptureCard::Script>();
    SimulatedCaptureCard *card = nullptr; // owned by the input

    Card() { script->modeSize = kSize; }
    std::unique_ptr<VideoInputBlackmagic> input(int frameStep = 1)
    {
        auto driver = std::make_unique<SimulatedCaptureCard>(script);
        card = driver.get();
        return std::make_unique<VideoInputBlackmagic>(kMode, kFormat, frameStep, std::move(driver));
    }
    // The calls after the first `from`.
    QStringList callsFrom(int from) const { return script->calls().mid(from); }
};

int errorsShown(const FrameReceiver &rx, const QString &text)
{
    const QImage reference = referenceMessage(text, true, 0);
    int n = 0;
    for (int i = 0; i < rx.messageCount(); ++i)
        if (rx.message(i).copy == reference)
            ++n;
    return n;
}

// The colour of the frame's first and last pixel, when both agree and are
// opaque.
std::optional<QColor> frameColour(const ReceivedFrame &f)
{
    const QRgb first = f.copy.pixel(0, 0);
    const QRgb last = f.copy.pixel(f.w - 1, f.h - 1);
    if (first != last || qAlpha(first) != 255)
        return std::nullopt;
    return QColor(first);
}

} // namespace

class TestCaptureCard : public QObject {
    Q_OBJECT
private slots:
    // Every frame-step-th frame arrives in the layer, from the 1st on, on
    // the card's thread, in B, G, R, A and of the mode's size, through the two
    // conversion frames in turn.
    void frameSteps_data()
    {
        QTest::addColumn<int>("step");
        QTest::addColumn<QList<int>>("shown"); // of the nine frames sent
        QTest::newRow("every frame") << 1 << QList<int> { 0, 1, 2, 3, 4, 5, 6, 7, 8 };
        QTest::newRow("every second") << 2 << QList<int> { 0, 2, 4, 6, 8 };
        QTest::newRow("every third") << 3 << QList<int> { 0, 3, 6 };
        QTest::newRow("every fourth") << 4 << QList<int> { 0, 4, 8 };
        QTest::newRow("0 counts as 1") << 0 << QList<int> { 0, 1, 2, 3, 4, 5, 6, 7, 8 };
        QTest::newRow("7 counts as 4") << 7 << QList<int> { 0, 4, 8 };
    }

    void frameSteps()
    {
        QFETCH(int, step);
        QFETCH(QList<int>, shown);
        Card card;
        FrameReceiver rx;
        auto input = card.input(step);
        rx.attach(input.get());
        input->start();
        QCOMPARE(card.script->calls(), kStartCalls);
        QVERIFY(card.card->deliver(colours()));
        QCOMPARE(rx.frameCount(), shown.size());
        for (int i = 0; i < shown.size(); ++i) {
            const ReceivedFrame f = rx.frame(i);
            QCOMPARE(QSize(f.w, f.h), kSize);
            QCOMPARE(QSize(f.setWidth, f.setHeight), kSize);
            QVERIFY(f.onWorker);
            QVERIFY(!f.meta.isValid());
            const std::optional<QColor> c = frameColour(f);
            QVERIFY(c);
            QCOMPARE(*c, colours()[shown[i]]);
            // The two conversion frames in turn: never the one just handed over.
            if (i >= 1)
                QVERIFY(f.pixels != rx.frame(i - 1).pixels);
            if (i >= 2)
                QCOMPARE(f.pixels, rx.frame(i - 2).pixels);
        }
        // The count goes on across deliveries: with step 3, the tenth frame
        // is the next shown.
        QVERIFY(card.card->deliver({ Qt::white }));
        QCOMPARE(rx.frameCount(), shown.size() + (9 % qBound(1, step, 4) == 0 ? 1 : 0));
        QCOMPARE(rx.messageCount(), 0);

        // Streams stop before anything is released, the frames go before
        // the output side.
        const int before = card.script->calls().size();
        input.reset();
        QCOMPARE(card.callsFrom(before),
            QStringList({ "stopStreams()", "disableVideoInput()", "closeInput()", "closeOutput()",
                "releaseConverter()", "releaseDevice()" }));
    }

    // A start that fails stops at that call, logs why, shows its text in red
    // every second and releases what it had opened when the input goes.
    void startFails_data()
    {
        QTest::addColumn<QString>("failAt");
        QTest::addColumn<int>("support");
        QTest::addColumn<bool>("returnsMode");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("logged"); // besides "Could not start DeckLink!"
        QTest::addColumn<QStringList>("teardown");

        const QStringList input { "stopStreams()", "disableVideoInput()", "closeInput()" };
        const QStringList both { "releaseConverter()", "releaseDevice()" };
        const int yes = int(Support::Yes);
        QTest::newRow("no converter")
            << "createConverter" << yes << true << "DeckLink error" << QString() << QStringList();
        QTest::newRow("no card") << "openFirstDevice" << yes << true << "DeckLink error"
                                 << "no card found" << QStringList { "releaseConverter()" };
        QTest::newRow("no input side") << "openInput" << yes << true << "DeckLink error"
                                       << "pDLInput == NULL" << both;
        QTest::newRow("mode question fails")
            << "doesSupportVideoMode" << yes << true << "DeckLink error" << QString() << input + both;
        QTest::newRow("mode not supported")
            << "" << int(Support::No) << true << "Mode not supported" << QString() << both;
        QTest::newRow("mode only with conversion") << "" << int(Support::WithConversion) << true
                                                   << "Mode not supported (only conv)" << QString() << both;
        QTest::newRow("supported, but no mode given")
            << "" << yes << false << "Mode not supported" << QString() << both;
        QTest::newRow("no output side") << "openOutput" << yes << true << "DeckLink error"
                                        << "pDLOutput == NULL" << input + both;
        QTest::newRow("first frame not made") << "createVideoFrame#1" << yes << true << "DeckLink error"
                                              << QString() << input + QStringList { "closeOutput()" } + both;
        QTest::newRow("second frame not made") << "createVideoFrame#2" << yes << true << "DeckLink error"
                                               << QString() << input + QStringList { "closeOutput()" } + both;
        QTest::newRow("callback refused") << "setCallback" << yes << true << "DeckLink error"
                                          << "SetCallback" << input + QStringList { "closeOutput()" } + both;
        QTest::newRow("input not enabled")
            << "enableVideoInput" << yes << true << "DeckLink error"
            << "EnableVideoInput" << input + QStringList { "closeOutput()" } + both;
        QTest::newRow("streams do not start")
            << "startStreams" << yes << true << "DeckLink error"
            << "StartStreams" << input + QStringList { "closeOutput()" } + both;
    }

    void startFails()
    {
        QFETCH(QString, failAt);
        QFETCH(int, support);
        QFETCH(bool, returnsMode);
        QFETCH(QString, text);
        QFETCH(QString, logged);
        QFETCH(QStringList, teardown);
        Card card;
        card.script->failAt = failAt;
        card.script->support = Support(support);
        card.script->returnsMode = returnsMode;
        LogCapture log;
        FrameReceiver rx;
        auto input = card.input();
        rx.attach(input.get());
        input->start();

        QStringList calls
            = failAt.isEmpty() ? startCallsUpTo("doesSupportVideoMode") : startCallsUpTo(failAt);
        if (failAt.isEmpty())
            calls << "closeInput()"; // the mode is refused: the input side goes at once
        QCOMPARE(card.script->calls(), calls);
        QCOMPARE(input->errorText(), text);
        QCOMPARE(log.count("Could not start DeckLink!"), 1);
        if (!logged.isEmpty())
            QCOMPARE(log.count(logged), 1);
        QTRY_VERIFY_WITH_TIMEOUT(errorsShown(rx, text) >= 1, 3000);
        QVERIFY(!card.card->deliver(colours()));
        QCOMPARE(rx.frameCount(), 0);

        const int before = card.script->calls().size();
        input.reset();
        QCOMPARE(card.callsFrom(before), teardown);
        QCOMPARE(errorsShown(rx, text), rx.messageCount());
    }

    // The error text comes again every second, and nothing else; destroying
    // the input ends the pause at once.
    void errorRepeats()
    {
        Card card;
        card.script->support = Support::No;
        FrameReceiver rx;
        auto input = card.input();
        rx.attach(input.get());
        input->start();
        QTRY_VERIFY_WITH_TIMEOUT(rx.messageCount() >= 1, 3000);
        QElapsedTimer sinceFirst;
        sinceFirst.start();
        QTRY_VERIFY_WITH_TIMEOUT(rx.messageCount() >= 3, 5000);
        QVERIFY2(sinceFirst.elapsed() >= 2 * VideoInputBlackmagic::ErrorRepeatMs - 100,
            qPrintable(QString::number(sinceFirst.elapsed())));
        QCOMPARE(errorsShown(rx, "Mode not supported"), rx.messageCount());
        QElapsedTimer t;
        t.start();
        input.reset();
        QVERIFY(t.elapsed() < 500);
    }

    // A second start does nothing: not after a start that worked, nor after
    // one that failed.
    void secondStart_data()
    {
        QTest::addColumn<QString>("failAt");
        QTest::newRow("streaming") << "";
        QTest::newRow("failed") << "openFirstDevice";
    }

    void secondStart()
    {
        QFETCH(QString, failAt);
        Card card;
        card.script->failAt = failAt;
        LogCapture log;
        FrameReceiver rx;
        auto input = card.input();
        rx.attach(input.get());
        input->start();
        const QStringList calls = card.script->calls();
        input->start();
        QCOMPARE(card.script->calls(), calls);
        QCOMPARE(log.count("Could not start DeckLink!"), failAt.isEmpty() ? 0 : 1);
        if (failAt.isEmpty()) {
            QVERIFY(card.card->deliver(colours(2)));
            QCOMPARE(rx.frameCount(), 2);
        }
    }

    // A changed format is noted and the mode kept: frames of another size
    // are skipped, frames of the mode's size still shown.
    void formatChange()
    {
        Card card;
        LogCapture log;
        FrameReceiver rx;
        auto input = card.input();
        rx.attach(input.get());
        input->start();
        QVERIFY(card.card->formatChange());
        QCOMPARE(log.count("Format Changed"), 1);
        QVERIFY(card.card->deliver(colours(2), QSize(1920, 1080)));
        QCOMPARE(rx.frameCount(), 0);
        QVERIFY(card.card->deliver(colours(1)));
        QCOMPARE(rx.frameCount(), 1);
        QCOMPARE(QSize(rx.frame(0).w, rx.frame(0).h), kSize);
        QCOMPARE(card.script->calls(), kStartCalls);
    }

    // After stop() frames still arrive until the input goes; none is shown.
    void nothingAfterStop()
    {
        Card card;
        FrameReceiver rx;
        auto input = card.input();
        rx.attach(input.get());
        input->start();
        QVERIFY(card.card->deliver(colours(1)));
        input->stop();
        QVERIFY(card.card->deliver(colours(3)));
        QCOMPARE(rx.frameCount(), 1);
    }

    // Until the mode is known the set is 1280 x 720; a card's layer is a
    // fisheye with a little delay by default.
    void defaults()
    {
        Card card;
        auto input = card.input();
        QCOMPARE(input->description()->width(), 1280);
        QCOMPARE(input->description()->height(), 720);
        Description d;
        input->defaultDescription(d);
        QCOMPARE(d.type(), 1);
        QCOMPARE(d.param("hequir"), 1.1f);
        QCOMPARE(d.delay(), 0.4f);
        Description base;
        QCOMPARE(d.param("dfov"), base.param("dfov"));
    }

    // The layer panel's type on this machine, where no card driver is
    // installed: the layer says "DeckLink error", and the log says why.
    void withoutDriver()
    {
        LogCapture log;
        FrameReceiver rx;
        InputArgs args;
        args.deckLinkMode = kMode;
        args.deckLinkPixelFormat = kFormat;
        args.deckLinkStep = 2;
        QSharedPointer<VideoInput> input = VideoInputFactory::create(VideoInput::Blackmagic, args);
        auto *card = qobject_cast<VideoInputBlackmagic *>(input.data());
        QVERIFY(card);
        QCOMPARE(card->displayMode(), kMode);
        QCOMPARE(card->frameStep(), 2);
        rx.attach(card);
        card->start();
        QTRY_VERIFY_WITH_TIMEOUT(errorsShown(rx, "DeckLink error") >= 1, 3000);
        QCOMPARE(log.count("Could not start DeckLink!"), 1);
        QCOMPARE(log.count("the capture card driver is not installed"), 1);
        input.reset();
    }
};

TESSERINE_TEST_MAIN(TestCaptureCard)
#include "tst_capturecard.moc"
