// The camera gimbal's serial frames and values without a port: the 7-bit
// encoder against a bit-by-bit reference, the decoder on whole, cut-off,
// foreign and noisy input, the tilt command, the battery voltage and its
// smoothing, and the choice of port.
#include "control/coptercomm.h"
#include "control/gimbalframe.h"
#include "tests/control/gimbalboard.h"

#include <QtTest>
#include <cmath>

namespace {

// Builds bytes from hex text, so payloads and expected frames read as the bytes on the wire.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// A payload of n bytes whose bytes all differ from their neighbours.
QByteArray pattern(int n, int seed)
{
    // Byte i is (i * 73 + seed * 151 + 17) mod 256, so neighbours differ by 73 mod 256 and never
    // match; seed 0 starts 0x11, 0x5a, 0xa3.
    QByteArray p(n, '\0');
    for (int i = 0; i < n; ++i)
        p[i] = char((i * 73 + seed * 151 + 17) & 0xff);
    return p;
}

// The reference's telemetry payload for the readings 840, -3 and 32767; the decoder rows below
// must recover exactly these bytes from its frames.
const QByteArray kTelemetry = GimbalReference::telemetry(840, -3, 32767);

} // namespace

class TestGimbalFrame : public QObject {
    Q_OBJECT

private slots:
    // The rows pin the format: a header of 0x80 plus the payload length, then seven payload bits
    // per data byte, lowest bit of the first byte first. Two 0xff bytes are 16 bits, split 7, 7
    // and 2, giving 7f 7f 03.
    void encodesKnownFrames_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QByteArray>("frame");
        QTest::newRow("empty") << QByteArray() << hex("80");
        QTest::newRow("bit 0 of byte 0 comes first") << hex("01") << hex("810100");
        QTest::newRow("bit 7 of byte 0 goes to the next data byte") << hex("80") << hex("810001");
        QTest::newRow("two full bytes: 16 bits in 3 data bytes") << hex("ffff") << hex("827f7f03");
        QTest::newRow("seven bytes fill eight data bytes exactly")
            << hex("ffffffffffffff") << hex("877f7f7f7f7f7f7f7f");
    }
    void encodesKnownFrames()
    {
        QFETCH(QByteArray, payload);
        QFETCH(QByteArray, frame);
        QCOMPARE(GimbalFrame::encode(payload).toHex(), frame.toHex());
    }

    // Every length the header can carry, against the bit-by-bit reference,
    // and back through the decoder.
    void roundTripsEveryLength()
    {
        // Each length up to kMaxPayload is tried with two patterned payloads and one of all 0xff,
        // whose data bytes each carry seven set bits; each frame must match the reference, be one
        // header plus dataBytes(n) long, and decode back whole.
        for (int n = 0; n <= GimbalFrame::kMaxPayload; ++n) {
            for (int seed = 0; seed < 3; ++seed) {
                const QByteArray payload = seed == 2 ? QByteArray(n, char(0xff)) : pattern(n, seed);
                const QByteArray frame = GimbalFrame::encode(payload);
                QCOMPARE(frame.toHex(), GimbalReference::frame(payload).toHex());
                QCOMPARE(frame.size(), 1 + GimbalFrame::dataBytes(n));
                // A frame of length 0 is one byte: the decoder needs a second.
                QByteArray pending = frame + (n == 0 ? hex("00") : QByteArray());
                // The length asked for is n, the frame's own, so take must find and consume this
                // frame.
                const std::optional<QByteArray> decoded = GimbalFrame::take(pending, n);
                QVERIFY2(decoded.has_value(), qPrintable(QString::number(n)));
                QCOMPARE(decoded->toHex(), payload.toHex());
                QCOMPARE(pending.size(), n == 0 ? 1 : 0);
            }
        }
        // A payload of 128 bytes gets no frame at all: encode returns an empty array.
        QVERIFY(GimbalFrame::encode(QByteArray(128, 'x')).isEmpty());
    }

    // The decoder on what has arrived so far: what it returns, and what it
    // leaves for the next call.
    void takesTelemetry_data()
    {
        // t is the telemetry frame to find; other is a well-formed command frame whose header
        // gives a 16-byte length, which take must pass over when asked for telemetry.
        const QByteArray t = GimbalReference::frame(kTelemetry);
        const QByteArray other = GimbalReference::frame(CopterComm::commandPayload(500));
        QTest::addColumn<QByteArray>("received");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QByteArray>("left");

        // Each row gives the bytes received, whether a telemetry payload comes out, and exactly
        // what stays pending; when nothing is found, pending keeps an unfinished frame from its
        // header, or else only the last byte.
        QTest::newRow("nothing") << QByteArray() << false << QByteArray();
        QTest::newRow("a lone header waits") << t.left(1) << false << t.left(1);
        QTest::newRow("a lone data byte waits") << hex("05") << false << hex("05");
        QTest::newRow("a whole frame") << t << true << QByteArray();
        QTest::newRow("garbage in front") << hex("0102037f") + t << true << QByteArray();
        QTest::newRow("only garbage: the last byte stays") << hex("01020304") << false << hex("04");
        QTest::newRow("a frame of another length in front") << other + t << true << QByteArray();
        QTest::newRow("headers of other lengths in front") << hex("8d8b80ff") + t << true << QByteArray();
        QTest::newRow("cut short: waits with its header") << t.left(9) << false << t.left(9);
        QTest::newRow("garbage, then a frame cut short") << hex("1122") + t.left(9) << false << t.left(9);
        // The next frame's header, arriving where the first frame's missing tail should be, ends
        // the unfinished frame, and decoding starts again at it.
        QTest::newRow("cut short by the next frame") << t.left(9) + t << true << QByteArray();
        QTest::newRow("cut short by a frame of another length, then a frame")
            << t.left(5) + other + t << true << QByteArray();
        // Byte 4 of the frame, a data byte, is replaced by 0xff; a set bit 7 inside the data
        // spoils that frame, and the whole frame after it is still taken.
        QTest::newRow("bit 7 set in a data byte, frame follows")
            << t.left(4) + hex("ff") + t.mid(5) + t << true << QByteArray();
        QTest::newRow("two frames: the second stays") << t + t << true << t;
        QTest::newRow("garbage between two frames: it stays with the second")
            << t + hex("0a0b") + t << true << hex("0a0b") + t;
        QTest::newRow("a frame of another length alone") << other << false << other.right(1);
    }
    void takesTelemetry()
    {
        QFETCH(QByteArray, received);
        QFETCH(bool, found);
        QFETCH(QByteArray, left);
        QByteArray pending = received;
        const std::optional<QByteArray> payload = GimbalFrame::take(pending, CopterComm::kTelemetryBytes);
        QCOMPARE(payload.has_value(), found);
        if (found)
            QCOMPARE(payload->toHex(), kTelemetry.toHex());
        QCOMPARE(pending.toHex(), left.toHex());
    }

    // Arriving byte by byte, with noise between the frames, every frame is
    // taken once all its bytes are there, and only then.
    void takesFramesAsTheyArrive()
    {
        const QByteArray t = GimbalReference::frame(kTelemetry);
        // Three telemetry frames, three noise bytes after the first and a frame with a two-byte
        // payload before the last, which must not be taken as telemetry.
        const QByteArray stream = t + hex("00ff7f") + t + GimbalReference::frame(hex("0102")) + t;
        // Index of each telemetry frame's last byte: the second ends at t.size() + 3 + t.size() -
        // 1, that is 2 * t.size() + 2, and the third at the stream's end.
        const QList<int> completing { int(t.size()) - 1, 2 * int(t.size()) + 2, int(stream.size()) - 1 };
        QByteArray pending;
        QList<int> takenAt;
        for (int i = 0; i < stream.size(); ++i) {
            pending += stream[i];
            if (const std::optional<QByteArray> p = GimbalFrame::take(pending, CopterComm::kTelemetryBytes)) {
                QCOMPARE(p->toHex(), kTelemetry.toHex());
                takenAt << i;
            }
        }
        QCOMPARE(takenAt, completing);
    }

    // The rows follow command = 2000 * (1 - (radians + pi/2) / (2pi/3)) - 1000, truncated: -pi/2
    // gives 1000, -pi/6 gives 0, 0 gives -500 and pi/6 gives -1000; tilts beyond those ends clamp,
    // and NaN gives 0.
    void tiltCommand_data()
    {
        QTest::addColumn<float>("radians");
        QTest::addColumn<int>("command");
        // The inverse of the mapping, for commands between whole numbers.
        const auto tiltFor = [](double command) {
            return float((1.0 - (command + 1000.0) / 2000.0) * (2.0 * M_PI / 3.0) - M_PI / 2.0);
        };
        QTest::newRow("-90 degrees") << float(-M_PI / 2) << 1000;
        QTest::newRow("the view's lowest tilt") << -1.5707964f << 1000;
        QTest::newRow("+30 degrees, the view's highest tilt") << 0.5235988f << -1000;
        QTest::newRow("-30 degrees") << float(-M_PI / 6) << 0;
        QTest::newRow("level") << 0.0f << -500;
        // Tilts whose exact command lies between integers: -0.6 giving 0 rather than -1, and 999.6
        // giving 999 rather than 1000, show truncation, not flooring or rounding.
        QTest::newRow("-0.6 truncates toward zero") << tiltFor(-0.6) << 0;
        QTest::newRow("999.6 truncates toward zero") << tiltFor(999.6) << 999;
        QTest::newRow("-500.5 truncates toward zero") << tiltFor(-500.5) << -500;
        QTest::newRow("far below") << -3.0f << 1000;
        QTest::newRow("far above") << 2.0f << -1000;
        QTest::newRow("huge") << 1e30f << -1000;
        QTest::newRow("not a number") << std::nanf("") << 0;
    }
    void tiltCommand()
    {
        QFETCH(float, radians);
        QFETCH(int, command);
        QCOMPARE(CopterComm::tiltCommand(radians), command);
    }

    // The payload is 16 bytes, all zero but bytes 8 and 9, which hold the command low byte first
    // in two's complement: 1000 is 0x03e8, so e8 03, and -1000 is 0xfc18, so 18 fc.
    void commandPayload_data()
    {
        QTest::addColumn<int>("command");
        QTest::addColumn<QByteArray>("bytes89");
        QTest::newRow("1000") << 1000 << hex("e803");
        QTest::newRow("-1000") << -1000 << hex("18fc");
        QTest::newRow("0") << 0 << hex("0000");
        QTest::newRow("-1") << -1 << hex("ffff");
    }
    void commandPayload()
    {
        QFETCH(int, command);
        QFETCH(QByteArray, bytes89);
        const QByteArray p = CopterComm::commandPayload(command);
        QCOMPARE(p.toHex(), (QByteArray(8, '\0') + bytes89 + QByteArray(6, '\0')).toHex());
        // The whole command frame: 20 bytes, header 0x90.
        const QByteArray frame = GimbalFrame::encode(p);
        QCOMPARE(frame.size(), 20);
        QCOMPARE(static_cast<unsigned char>(frame[0]), 0x90u);
    }

    // Volts come from the mean m of the three readings as 1.518 + (m - 100) / 740 * 10.862: 840
    // gives 12.38, 100 gives 1.518. Only a 12-byte payload yields a reading, and only its first
    // six bytes count.
    void telemetryVolts_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<double>("volts"); // NaN: no reading
        QTest::newRow("three of 840") << GimbalReference::telemetry(840, 840, 840) << 12.38;
        QTest::newRow("their mean counts") << GimbalReference::telemetry(800, 840, 880) << 12.38;
        QTest::newRow("a mean between whole numbers")
            << GimbalReference::telemetry(100, 100, 101) << 1.518 + 10.862 / 740.0 / 3.0;
        QTest::newRow("100 is the floor of the scale") << GimbalReference::telemetry(100, 100, 100) << 1.518;
        QTest::newRow("readings are signed")
            << GimbalReference::telemetry(-100, -100, -100) << (-200.0 / 740.0 * 10.862 + 1.518);
        QTest::newRow("the unused bytes do not count")
            << GimbalReference::telemetry(840, 840, 840).left(6) + QByteArray(6, char(0x55)) << 12.38;
        QTest::newRow("too short") << QByteArray(11, '\0') << qQNaN();
        QTest::newRow("too long") << QByteArray(13, '\0') << qQNaN();
    }
    void telemetryVolts()
    {
        QFETCH(QByteArray, payload);
        QFETCH(double, volts);
        const std::optional<double> got = CopterComm::telemetryVolts(payload);
        // A NaN in the table means no reading, so presence is checked first and the value only
        // when there is one.
        QCOMPARE(got.has_value(), !qIsNaN(volts));
        if (got)
            QVERIFY2(std::abs(*got - volts) < 1e-9, qPrintable(QString::number(*got, 'g', 12)));
    }

    // A steady reading moves the voltage a tenth of the rest of the way per
    // frame.
    void smoothsTheVoltage_data()
    {
        QTest::addColumn<float>("from");
        QTest::addColumn<double>("sample");
        QTest::addColumn<int>("frames");
        QTest::addColumn<float>("expected");
        // Each step is v + (sample - v) / 10, so after n steps v is sample + (from - sample) *
        // 0.9^n: from 0 toward 12.38 one step gives 1.238, and 12 falling toward 11 gives 11.729
        // after three.
        QTest::newRow("first frame from 0") << 0.0f << 12.38 << 1 << 1.238f;
        QTest::newRow("ten frames from 0") << 0.0f << 12.38 << 10 << float(12.38 * (1 - std::pow(0.9, 10)));
        QTest::newRow("falling") << 12.0f << 11.0 << 3 << float(11.0 + 1.0 * std::pow(0.9, 3));
        QTest::newRow("steady") << 11.1f << 11.1 << 5 << 11.1f;
    }
    void smoothsTheVoltage()
    {
        QFETCH(float, from);
        QFETCH(double, sample);
        QFETCH(int, frames);
        QFETCH(float, expected);
        float v = from;
        for (int i = 0; i < frames; ++i)
            v = CopterComm::smoothVoltage(v, sample);
        QVERIFY2(std::abs(v - expected) < 1e-4f, qPrintable(QString::number(v, 'g', 9)));
    }

    // With an empty setting the first name in list order that looks like ttyACM0 or usbmodem1411,
    // matched with case, is chosen; otherwise the setting is trimmed and returned as given, even a
    // path not in the list, and "none" yields an empty name.
    void choosesThePort_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QStringList>("available");
        QTest::addColumn<QString>("chosen");
        const QStringList machine { "ttyS0", "ttyUSB0", "ttyACM0", "ttyACM1" };
        QTest::newRow("the first USB modem") << "" << machine << "ttyACM0";
        QTest::newRow("the macOS name")
            << "" << QStringList { "ttyS0", "usbmodem1411", "ttyACM0" } << "usbmodem1411";
        QTest::newRow("names are case-sensitive") << "" << QStringList { "USBMODEM1", "ttyacm0" } << "";
        QTest::newRow("no modem: none") << "" << QStringList { "ttyS0", "ttyUSB0" } << "";
        QTest::newRow("the setting names a path") << "/dev/ttyUSB0" << machine << "/dev/ttyUSB0";
        QTest::newRow("the setting names a device") << " ttyACM1 " << machine << "ttyACM1";
        QTest::newRow("the setting keeps the link closed") << "none" << machine << "";
    }
    void choosesThePort()
    {
        QFETCH(QString, setting);
        QFETCH(QStringList, available);
        QFETCH(QString, chosen);
        QCOMPARE(CopterComm::choosePort(setting, available), chosen);
    }
};

TESSERINE_TEST_MAIN_CORE(TestGimbalFrame)
#include "tst_gimbalframe.moc"
