/*
 * Chooses the gimbal's serial port, starts the worker on it, and holds the tilt and voltage that
 * the GUI thread and the worker share. Each access to the tilt or the voltage takes m_mutex only
 * for the copy. The static helpers touch no members: they turn a tilt into a command payload and a
 * telemetry payload into volts.
 */
#include "control/coptercomm.h"

#include "base/logging.h"
#include "control/coptercommthread.h"

#include <QSerialPortInfo>
#include <QtEndian>
#include <algorithm>
#include <cmath>

CopterComm::CopterComm(const QString &configuredPort, QObject *parent)
    : QObject(parent)
{
    QStringList available;
    // Ports are listed only when the setting is empty; a configured name is used as given, and
    // whether it opens only shows in the worker.
    if (configuredPort.isEmpty()) {
        const QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
        for (const QSerialPortInfo &port : ports) {
            qCInfo(lcControl).noquote() << "port:" << port.portName();
            available << port.portName();
        }
    }
    m_portName = choosePort(configuredPort, available);
    if (m_portName.isEmpty()) {
        qCInfo(lcControl, "No serial port for the camera gimbal: its tilt is not sent.");
        return;
    }
    qCInfo(lcControl).noquote() << "Camera gimbal on serial port" << m_portName;
    // The worker keeps a reference to this object, so the destructor stops it before any member it
    // reads is destroyed.
    m_thread = std::make_unique<CopterCommThread>(*this, m_portName);
    m_thread->start();
}

CopterComm::~CopterComm()
{
    if (m_thread)
        m_thread->stop();
}

void CopterComm::setTilt(float radians)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_tilt = radians;
}

float CopterComm::tilt() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_tilt;
}

float CopterComm::voltage() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_voltage;
}

void CopterComm::addVoltageSample(double volts)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_voltage = smoothVoltage(m_voltage, volts);
}

QString CopterComm::choosePort(const QString &configured, const QStringList &available)
{
    const QString setting = configured.trimmed();
    // The comparison is made after trimming and is case-sensitive, so only that exact word selects
    // no port.
    if (setting == QLatin1String(kNoPort))
        return QString();
    if (!setting.isEmpty())
        return setting;
    for (const QString &name : available) {
        if (name.startsWith(QLatin1String("usbmodem")) || name.startsWith(QLatin1String("ttyACM")))
            return name;
    }
    return QString();
}

int CopterComm::tiltCommand(float radians)
{
    if (std::isnan(radians))
        return 0;
    constexpr double kPi = 3.14159265358979323846;
    // The mapping is linear over a 120-degree span: -pi/2 gives (1 - 0) * 2000 - 1000 = 1000, and
    // 0 rad gives (1 - 0.75) * 2000 - 1000 = -500.
    const double t = (1.0 - (double(radians) + kPi / 2.0) / (2.0 * kPi / 3.0)) * 2000.0 - 1000.0;
    // Clamped before the truncation, so that no value overflows the int.
    return int(std::clamp(t, -1000.0, 1000.0));
}

QByteArray CopterComm::commandPayload(int command)
{
    QByteArray payload(kCommandBytes, '\0');
    // The clamp is repeated so that a command not made by tiltCommand still fits the qint16
    // without wrapping.
    qToLittleEndian<qint16>(qint16(std::clamp(command, -1000, 1000)), payload.data() + 8);
    return payload;
}

std::optional<double> CopterComm::telemetryVolts(const QByteArray &payload)
{
    if (payload.size() != kTelemetryBytes)
        return std::nullopt;
    double sum = 0.0;
    // The readings are summed as a double, so three readings near the 16-bit limit cannot
    // overflow.
    for (int i = 0; i < 3; ++i)
        sum += qFromLittleEndian<qint16>(payload.constData() + 2 * i);
    const double r = sum / 3.0;
    // A mean reading of 100 gives 1.518 V; one of 840 gives 740 / 740 * 10.862 + 1.518 = 12.38 V.
    return (r - 100.0) / 740.0 * 10.862 + 1.518;
}

float CopterComm::smoothVoltage(float voltage, double sample)
{
    // From 0 V, a steady 12 V sample gives 1.2 V, then 2.28 V; about 22 samples bring it within
    // 10% of 12 V.
    return float(voltage * 0.9 + sample * 0.1);
}
