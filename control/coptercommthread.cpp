/*
 * Runs the gimbal link's serial loop on its own thread: work() repeats opening the port when
 * needed, one exchange and a short pause until the running flag clears. The port, the receive
 * buffer and the last logged message are touched only by the worker. The tilt comes from the link
 * through its locked getter, and voltages go back the same way. The three counters are atomics
 * that any thread may read. A failure at any step leaves m_port null, and that is what makes the
 * next pass of the loop open the port again.
 */
#include "control/coptercommthread.h"

#include "base/logging.h"
#include "control/coptercomm.h"
#include "control/gimbalframe.h"

#include <QSerialPort>

CopterCommThread::CopterCommThread(CopterComm &link, const QString &portName)
    : m_link(link)
    , m_portName(portName)
{
    setObjectName(QStringLiteral("CopterCommThread"));
}

CopterCommThread::~CopterCommThread()
{
    stop();
}

void CopterCommThread::stop()
{
    // The flag is cleared before the wake, so once the pause returns the loop sees it false and
    // starts no further exchange.
    m_running.store(false);
    wakeUp();
    join();
}

void CopterCommThread::work()
{
    const auto running = [this] { return m_running.load(); };
    while (running()) {
        // open() runs only when there is no port; a failed open waits the reopen pause, or until
        // stop, before the next try.
        if (!m_port && !open()) {
            pauseWhile(CopterComm::kReopenPauseMs, running);
            continue;
        }
        const QString error = exchange();
        if (!error.isEmpty()) {
            // The port's error text is read before drop() resets m_port.
            report(error, m_port->errorString());
            // After a drop the loop skips the cycle pause, so the next pass reopens the port at
            // once.
            drop();
            continue;
        }
        pauseWhile(CopterComm::kCycleMs, running);
    }
    // Closes the port on the thread that opened it, however the loop ended.
    drop();
}

bool CopterCommThread::open()
{
    m_port = std::make_unique<QSerialPort>();
    m_port->setPortName(m_portName);
    const bool ok = m_port->open(QIODevice::ReadWrite) && m_port->setBaudRate(CopterComm::kBaudRate)
        && m_port->setDataBits(QSerialPort::Data8) && m_port->setParity(QSerialPort::NoParity)
        && m_port->setStopBits(QSerialPort::OneStop) && m_port->setFlowControl(QSerialPort::NoFlowControl);
    if (!ok) {
        report(QStringLiteral("Could not open Serial."),
            m_portName + QStringLiteral(": ") + m_port->errorString());
        // Reset to null so that work() sees no port and tries again after the pause.
        m_port->close();
        m_port.reset();
        return false;
    }
    // Bytes left from an earlier connection must not be joined to the new connection's frames.
    m_pending.clear();
    m_portsOpened.fetch_add(1);
    qCInfo(lcControl).noquote() << "Camera gimbal port open:" << m_portName;
    return true;
}

QString CopterCommThread::exchange()
{
    const QByteArray frame
        = GimbalFrame::encode(CopterComm::commandPayload(CopterComm::tiltCommand(m_link.tilt())));
    // A short write counts as a failure, just as -1 does.
    if (m_port->write(frame) != frame.size())
        return QStringLiteral("Writing to Serial error.");
    if (!m_port->waitForBytesWritten(CopterComm::kWriteWaitMs))
        return QStringLiteral("Waiting for Serial-write error.");
    m_framesSent.fetch_add(1);

    // Without an event loop the port reads from the device only inside a
    // wait; a wait of 0 takes what has arrived.
    m_port->waitForReadyRead(0);
    // ResourceError is how QSerialPort reports a device that went away; the timeout error that an
    // empty zero wait sets is cleared below, so it does not carry into the next exchange.
    if (m_port->error() == QSerialPort::ResourceError)
        return QStringLiteral("Reading from Serial error.");
    m_port->clearError();
    m_pending += m_port->readAll();
    // Keeps the newest bytes: with 300 pending, the first 44 are removed.
    if (m_pending.size() > kMaxPending)
        m_pending.remove(0, m_pending.size() - kMaxPending);

    if (const std::optional<QByteArray> payload = GimbalFrame::take(m_pending, CopterComm::kTelemetryBytes)) {
        // telemetryVolts rejects any length other than kTelemetryBytes, so such a payload adds no
        // sample and is not counted.
        if (const std::optional<double> volts = CopterComm::telemetryVolts(*payload)) {
            m_link.addVoltageSample(*volts);
            m_telemetryTaken.fetch_add(1);
        }
    }
    // A good exchange: the next failure is news again.
    m_lastReport.clear();
    return QString();
}

void CopterCommThread::drop()
{
    // Does nothing without a port, so work() may call it on exit whether or not a port is open.
    if (!m_port)
        return;
    // Unwritten bytes could keep a real serial device's close waiting for
    // them to drain.
    m_port->clear(QSerialPort::Output);
    m_port->close();
    m_port.reset();
    m_pending.clear();
}

void CopterCommThread::report(const QString &message, const QString &detail)
{
    // Only the message is compared, so the same failure with a different detail is not logged
    // again.
    if (message == m_lastReport)
        return;
    m_lastReport = message;
    if (detail.isEmpty())
        qCWarning(lcControl).noquote() << message;
    else
        qCWarning(lcControl).noquote() << message << "(" + detail + ")";
}
