#pragma once

// Records what the PulseAudio null sink plays, through its monitor source,
// with the parec tool, and finds tones in the recording. Header-only so that
// benchmarks can use it without the test library.
//
// Times: recording positions are placed on the wall clock by watching the
// file grow: each observation (wall time, bytes) bounds the wall time of the
// recording's start from above by wall time - bytes / byte rate. The smallest
// bound among the observations within a second of a position maps that
// position, so a stretch that the monitor dropped under load shifts only the
// positions after it. The estimate is late by at most the monitor's delivery
// delay (the recording runs with 20 ms latency).

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

class SoundCapture {
public:
    static constexpr int kRate = 48000;
    static constexpr int kChannels = 2;
    static constexpr double kBytesPerMs = kRate * kChannels * 2 / 1000.0;

    ~SoundCapture() { stop(); }

    // Starts recording `source` into `wavPath`; returns once sound data has
    // arrived (false when parec did not start or nothing arrived in 10 s).
    // A null sink that was idle switches to the recording's short latency
    // only after its current block: the first data can take about 2 s.
    bool start(const QString &wavPath, const QString &source = QStringLiteral("vsink.monitor"))
    {
        m_path = wavPath;
        QFile::remove(wavPath);
        m_process.start(QStringLiteral("parec"),
            { QStringLiteral("--latency-msec=20"), QStringLiteral("-d"), source,
                QStringLiteral("--format=s16le"), QStringLiteral("--rate=%1").arg(kRate),
                QStringLiteral("--channels=%1").arg(kChannels), QStringLiteral("--file-format=wav"),
                wavPath });
        if (!m_process.waitForStarted(5000))
            return false;
        m_watching = true;
        m_watcher = std::thread([this] { watch(); });
        const qint64 deadline = QDateTime::currentMSecsSinceEpoch() + 10000;
        while (!hasData() && QDateTime::currentMSecsSinceEpoch() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return hasData();
    }

    // Ends the recording (parec completes the file on SIGTERM).
    void stop()
    {
        if (m_watching) {
            m_watching = false;
            m_watcher.join();
        }
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000)) {
                m_process.kill();
                m_process.waitForFinished(2000);
            }
        }
    }

    // Wall clock (ms since the epoch) of the recording position `ms`.
    double wallOf(double ms) const { return ms + startNear(ms); }
    // Recording position (ms from the first sample) of wall time `wallMs`.
    double positionOf(double wallMs) const
    {
        const double first = wallMs - startNear(wallMs - startNear(0.0));
        return wallMs - startNear(first);
    }
    // The largest step between the local start estimates: about 0 for an
    // unbroken recording, the length of what the monitor dropped otherwise.
    double droppedMs() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        double first = kUnknown;
        double last = 0.0;
        for (const Observation &o : m_observations) {
            first = std::min(first, o.wallMs - o.positionMs);
            last = o.wallMs - o.positionMs;
        }
        return m_observations.empty() ? 0.0 : std::max(0.0, last - first);
    }

    // RMS of both channels in consecutive windows of `windowMs`, read from
    // the finished recording.
    std::vector<double> levels(double windowMs) const
    {
        QFile f(m_path);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        const QByteArray wav = f.readAll();
        const int data = wav.indexOf("data");
        if (data < 0)
            return {};
        const char *pcm = wav.constData() + data + 8;
        const qint64 frames = (wav.size() - data - 8) / (2 * kChannels);
        const qint64 window = std::max<qint64>(1, qint64(windowMs * kRate / 1000.0));
        std::vector<double> out;
        for (qint64 start = 0; start + window <= frames; start += window) {
            double sum = 0.0;
            for (qint64 i = start * kChannels; i < (start + window) * kChannels; ++i) {
                qint16 v;
                std::memcpy(&v, pcm + 2 * i, 2);
                sum += double(v) * v;
            }
            out.push_back(std::sqrt(sum / double(window * kChannels)));
        }
        return out;
    }

    // Starts (in ms from the first sample) of the stretches at or above
    // `threshold` that follow at least `quietMs` below it.
    static std::vector<double> onsets(
        const std::vector<double> &levels, double windowMs, double threshold, double quietMs)
    {
        std::vector<double> out;
        double quiet = quietMs; // the recording's start counts as quiet
        for (std::size_t i = 0; i < levels.size(); ++i) {
            if (levels[i] >= threshold) {
                if (quiet >= quietMs)
                    out.push_back(double(i) * windowMs);
                quiet = 0.0;
            } else {
                quiet += windowMs;
            }
        }
        return out;
    }

    // Milliseconds of windows at or above `threshold` between `fromMs` and
    // `toMs` (from the first sample).
    static double loudMs(
        const std::vector<double> &levels, double windowMs, double threshold, double fromMs, double toMs)
    {
        double total = 0.0;
        for (std::size_t i = 0; i < levels.size(); ++i) {
            const double t = double(i) * windowMs;
            if (t >= fromMs && t + windowMs <= toMs && levels[i] >= threshold)
                total += windowMs;
        }
        return total;
    }

private:
    static constexpr double kUnknown = std::numeric_limits<double>::max();
    // libsndfile's WAV header for 16-bit PCM.
    static constexpr qint64 kHeaderBytes = 44;
    static constexpr double kNearMs = 1000.0;

    struct Observation {
        double wallMs;
        double positionMs; // recorded so far
    };

    bool hasData() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return !m_observations.empty();
    }

    // The smallest start bound among the observations near position `ms`
    // (the nearest observation when none is that near).
    double startNear(double ms) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        double best = kUnknown;
        double nearestDistance = kUnknown;
        double nearest = 0.0;
        for (const Observation &o : m_observations) {
            const double bound = o.wallMs - o.positionMs;
            const double distance = std::fabs(o.positionMs - ms);
            if (distance <= kNearMs)
                best = std::min(best, bound);
            if (distance < nearestDistance) {
                nearestDistance = distance;
                nearest = bound;
            }
        }
        return best != kUnknown ? best : nearest;
    }

    void watch()
    {
        qint64 previous = 0;
        while (m_watching) {
            const qint64 now = QDateTime::currentMSecsSinceEpoch();
            const qint64 bytes = QFileInfo(m_path).size() - kHeaderBytes;
            if (bytes > 0 && bytes != previous) {
                previous = bytes;
                std::lock_guard<std::mutex> lock(m_mutex);
                m_observations.push_back({ double(now), double(bytes) / kBytesPerMs });
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    QString m_path;
    QProcess m_process;
    std::thread m_watcher;
    std::atomic<bool> m_watching { false };
    mutable std::mutex m_mutex;
    std::vector<Observation> m_observations; // guarded by m_mutex
};
