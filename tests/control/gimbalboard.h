#pragma once
// The far end of the camera gimbal's serial line for the tests: a plain
// bit-by-bit reference of the 7-bit frames (written apart from the program's
// encoder, so the two check each other), a pseudo-terminal pair made by
// socat, and a small board that reads the program's command frames on its
// end of the pair, checks them and answers each with a telemetry frame.
#include "tests/support/testsupport.h"

#include <QProcess>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QtEndian>
#include <vector>

namespace GimbalReference {

// The frame of `payload`, one bit at a time.
inline QByteArray frame(const QByteArray &payload)
{
    std::vector<int> bits;
    for (const char c : payload) {
        for (int b = 0; b < 8; ++b)
            bits.push_back((static_cast<unsigned char>(c) >> b) & 1);
    }
    QByteArray out(1, char(0x80 | payload.size()));
    for (size_t i = 0; i < bits.size(); i += 7) {
        int byte = 0;
        for (size_t b = 0; b < 7 && i + b < bits.size(); ++b)
            byte |= bits[i + b] << b;
        out.append(char(byte));
    }
    return out;
}

// The payload of a whole frame, or an empty array with `error` set when the
// frame breaks a rule: header, length, bit 7 of a data byte, padding bits.
inline QByteArray payload(const QByteArray &frame, QString *error)
{
    if (frame.isEmpty() || !(static_cast<unsigned char>(frame[0]) & 0x80)) {
        *error = "no header";
        return {};
    }
    const int n = static_cast<unsigned char>(frame[0]) & 0x7f;
    if (frame.size() != 1 + (8 * n + 6) / 7) {
        *error = QStringLiteral("%1 bytes for a payload of %2").arg(frame.size()).arg(n);
        return {};
    }
    std::vector<int> bits;
    for (int i = 1; i < frame.size(); ++i) {
        const int byte = static_cast<unsigned char>(frame[i]);
        if (byte & 0x80) {
            *error = QStringLiteral("bit 7 set in data byte %1").arg(i);
            return {};
        }
        for (int b = 0; b < 7; ++b)
            bits.push_back((byte >> b) & 1);
    }
    for (size_t i = size_t(8 * n); i < bits.size(); ++i) {
        if (bits[i]) {
            *error = "padding bits set";
            return {};
        }
    }
    QByteArray out(n, '\0');
    for (int i = 0; i < 8 * n; ++i)
        out[i / 8] = char(static_cast<unsigned char>(out[i / 8]) | (bits[size_t(i)] << (i % 8)));
    return out;
}

// A telemetry payload with three battery readings.
inline QByteArray telemetry(qint16 a, qint16 b, qint16 c)
{
    QByteArray p(12, '\0');
    qToLittleEndian<qint16>(a, p.data());
    qToLittleEndian<qint16>(b, p.data() + 2);
    qToLittleEndian<qint16>(c, p.data() + 4);
    return p;
}

} // namespace GimbalReference

// Two linked pseudo-terminals, A (the program's) and B (the board's), as
// symbolic links in a temporary folder. kill() takes them away as a pulled
// cable would; start() again brings them back under the same names.
class PtyPair {
public:
    PtyPair() = default;
    ~PtyPair() { kill(); }
    PtyPair(const PtyPair &) = delete;
    PtyPair &operator=(const PtyPair &) = delete;

    QString programEnd() const { return m_dir.filePath("ttyA"); }
    QString boardEnd() const { return m_dir.filePath("ttyB"); }

    // Starts socat and waits until both ends exist.
    bool start()
    {
        m_socat.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_socat.start(
            "socat", { "pty,raw,echo=0,link=" + programEnd(), "pty,raw,echo=0,link=" + boardEnd() });
        if (!m_socat.waitForStarted(5000))
            return false;
        QElapsedTimer timer;
        timer.start();
        while (!(QFileInfo::exists(programEnd()) && QFileInfo::exists(boardEnd()))) {
            if (timer.elapsed() > 5000 || m_socat.state() == QProcess::NotRunning)
                return false;
            QThread::msleep(10);
        }
        return true;
    }

    qint64 pid() const { return m_socat.processId(); }

    // Ends socat; its links go with it.
    void kill()
    {
        if (m_socat.state() == QProcess::NotRunning)
            return;
        m_socat.kill();
        m_socat.waitForFinished(5000);
        QFile::remove(programEnd());
        QFile::remove(boardEnd());
    }

private:
    QTemporaryDir m_dir;
    QProcess m_socat;
};

// The board on its end of a PtyPair, driven by the test's event loop.
class GimbalBoard : public QObject {
public:
    // Tilt commands received in well-formed command frames, in order.
    QList<int> commands;
    // What was wrong with frames that broke a rule (none should).
    QStringList faults;
    // Telemetry frames sent.
    int answers = 0;

    // How the board answers each command frame.
    bool answering = true;
    QByteArray answerPayload = GimbalReference::telemetry(840, 840, 840);
    // Sent in front of each answer (garbage, a frame of another length).
    QByteArray noise;
    // The answer goes out in two writes, a moment apart.
    bool split = false;

    bool open(const QString &path)
    {
        m_port.setPortName(path);
        if (!m_port.open(QIODevice::ReadWrite))
            return false;
        connect(&m_port, &QSerialPort::readyRead, this, &GimbalBoard::read);
        return true;
    }
    void close() { m_port.close(); }

private:
    void read()
    {
        m_received += m_port.readAll();
        for (;;) {
            const int start = m_received.indexOf(char(0x90));
            if (start < 0) {
                if (!m_received.isEmpty())
                    faults << "bytes outside a command frame";
                m_received.clear();
                return;
            }
            if (start > 0)
                faults << "bytes outside a command frame";
            if (m_received.size() - start < 20) {
                m_received.remove(0, start);
                return;
            }
            QString error;
            const QByteArray p = GimbalReference::payload(m_received.mid(start, 20), &error);
            m_received.remove(0, start + 20);
            if (!error.isEmpty()) {
                faults << error;
                continue;
            }
            if (p.left(8) != QByteArray(8, '\0') || p.mid(10) != QByteArray(6, '\0'))
                faults << "unused command bytes set: " + p.toHex();
            const int command = qFromLittleEndian<qint16>(p.constData() + 8);
            if (command < -1000 || command > 1000)
                faults << QStringLiteral("command %1 out of range").arg(command);
            commands << command;
            if (answering)
                answer();
        }
    }

    void answer()
    {
        const QByteArray frame = noise + GimbalReference::frame(answerPayload);
        if (split) {
            const int half = noise.size() + 6;
            m_port.write(frame.left(half));
            m_port.flush();
            QThread::msleep(5);
            m_port.write(frame.mid(half));
        } else {
            m_port.write(frame);
        }
        m_port.flush();
        ++answers;
    }

    QSerialPort m_port;
    QByteArray m_received;
};
