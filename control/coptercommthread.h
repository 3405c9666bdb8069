#pragma once

#include "base/workerthread.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <memory>

class CopterComm;
class QSerialPort;

// The camera gimbal link's worker: does all input and output on the serial
// port.
//
// Lifecycle: created and started by its CopterComm on the GUI thread; runs
// until stop(), which clears the running flag, wakes a pause and joins. Every
// wait is bounded: the write wait by CopterComm::kWriteWaitMs, the pauses
// (20 ms between exchanges, 4 s after a port that would not open) end at once
// on stop(). It emits nothing; it writes only the link's voltage (through
// CopterComm::addVoltageSample) and its own figures.
//
// One exchange: open the port when it is not (19200 baud, 8 data bits, no
// parity, 1 stop bit, no flow control), send the command frame with the
// link's tilt, wait until it is written, take at most one telemetry frame
// from what has arrived and mix its voltage into the link's. A failed write
// or write wait, or a port that reports it is gone, drops the port; the next
// exchange opens it again at once.
class CopterCommThread : public WorkerThread {
    Q_OBJECT
public:
    // Received bytes kept while looking for a telemetry frame: the newest
    // ones, so that a board that sends faster than it is read from cannot
    // fill the memory.
    static constexpr int kMaxPending = 256;

    CopterCommThread(CopterComm &link, const QString &portName);
    ~CopterCommThread() override;

    // Ends the worker and waits for it (owner's thread).
    void stop();

    // Figures for the curious (any thread): command frames written, telemetry
    // frames taken, ports opened.
    int framesSent() const { return m_framesSent.load(); }
    int telemetryTaken() const { return m_telemetryTaken.load(); }
    int portsOpened() const { return m_portsOpened.load(); }

protected:
    void work() override;

private:
    // Opens and sets up the port; false (port dropped) when it failed.
    bool open();
    // One exchange on the open port; the error message when it failed.
    QString exchange();
    // Drops the port, discarding what it has not written yet.
    void drop();
    // Logs `message` unless it is the one logged last (a board that stays
    // stalled would otherwise fill the log 10 times a second).
    void report(const QString &message, const QString &detail = QString());

    CopterComm &m_link;
    const QString m_portName;
    std::atomic<bool> m_running { true };
    std::atomic<int> m_framesSent { 0 };
    std::atomic<int> m_telemetryTaken { 0 };
    std::atomic<int> m_portsOpened { 0 };

    // --- worker thread only
    std::unique_ptr<QSerialPort> m_port;
    QByteArray m_pending; // received bytes not yet part of a frame
    QString m_lastReport;
};
