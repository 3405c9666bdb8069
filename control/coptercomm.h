#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <mutex>
#include <optional>

class CopterCommThread;

// The link to the camera gimbal's board on a USB serial port: 50 times a
// second the worker (CopterCommThread) sends the tilt the camera should take
// and reads back the board's telemetry, from which it keeps a smoothed
// battery voltage. The view writes the tilt once per headset frame and reads
// the voltage for the info screen.
//
// The port: the one the setting "gimbalport" (group "global") names, a device
// name ("ttyACM1") or a path ("/dev/ttyUSB0"); "none" never opens a port;
// empty (the default) takes the first serial port whose name begins with
// "usbmodem" or "ttyACM" (the boards' USB modem names). Without a port no
// worker runs, nothing is sent and the voltage stays 0.
//
// Lifecycle: constructed on the GUI thread, which chooses the port and starts
// the worker; the destructor stops the worker and waits for it (bounded: its
// longest wait is kWriteWaitMs). The tilt and the voltage are guarded by one
// mutex, held only for the copy: any thread may call setTilt() and voltage().
class CopterComm : public QObject {
    Q_OBJECT
public:
    // The value of the port setting that keeps the link closed.
    static constexpr const char *kNoPort = "none";
    // How long the worker waits for a command frame to be written before it
    // gives the port up and opens it again (a board that stopped reading).
    static constexpr int kWriteWaitMs = 100;
    // Pause after a port that would not open.
    static constexpr int kReopenPauseMs = 4000;
    // One exchange every 20 ms.
    static constexpr int kCycleMs = 20;
    static constexpr int kBaudRate = 19200;
    // Payload lengths of the two frames.
    static constexpr int kCommandBytes = 16;
    static constexpr int kTelemetryBytes = 12;

    // Chooses the port from `configuredPort` (the setting, see above) and,
    // when that is empty, from the machine's serial ports; starts the worker
    // when there is one.
    explicit CopterComm(const QString &configuredPort, QObject *parent = nullptr);
    ~CopterComm() override;
    CopterComm(const CopterComm &) = delete;
    CopterComm &operator=(const CopterComm &) = delete;

    // The port the worker uses (a name or a path); empty when there is none.
    QString portName() const { return m_portName; }

    // The target tilt in radians (the view clamps it to -90 .. +30 degrees).
    void setTilt(float radians);
    float tilt() const;
    // The smoothed battery voltage; 0 until telemetry arrived.
    float voltage() const;

    // Worker side: mixes one telemetry sample into the smoothed voltage.
    void addVoltageSample(double volts);

    // The port to open: `configured` when set (nothing for kNoPort), else the
    // first of `available` (port names, as the system lists them) that looks
    // like the gimbal's board. Empty: none.
    static QString choosePort(const QString &configured, const QStringList &available);

    // The tilt command for a tilt in radians: -90 degrees sends 1000, -30
    // degrees 0, +30 degrees -1000; truncated toward zero and clamped to
    // -1000 .. 1000. A tilt that is not a number sends 0.
    static int tiltCommand(float radians);
    // The command frame's payload for a tilt command: 16 bytes, the command
    // as a signed 16-bit little-endian number at bytes 8 and 9, all else 0.
    static QByteArray commandPayload(int command);
    // The battery voltage a telemetry payload reports: the mean of its three
    // signed 16-bit little-endian readings r, as (r - 100) / 740 * 10.862 +
    // 1.518 volts. Nothing for a payload of the wrong size.
    static std::optional<double> telemetryVolts(const QByteArray &payload);
    // The smoothed voltage after one more sample: a tenth of the way from
    // `voltage` toward `sample`.
    static float smoothVoltage(float voltage, double sample);

private:
    QString m_portName;

    mutable std::mutex m_mutex;
    // --- guarded by m_mutex
    float m_tilt = 0.0f;
    float m_voltage = 0.0f;

    // Declared last: it uses the members above until it is joined.
    std::unique_ptr<CopterCommThread> m_thread;
};
