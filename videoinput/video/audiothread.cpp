/*
 * Runs one AudioOut's playback: work() builds the QAudioOutput from the AudioOut's device and
 * format, sizes its buffer from settings, starts it pulling from `buffer`, derives the buffer's
 * latency offset from the size the output reports, then polls until stopped.
 */
#include "videoinput/video/audiothread.h"

#include "base/settingskeys.h"
#include "videoinput/video/audioout.h"

#include <QAudioOutput>
#include <QCoreApplication>

namespace {
const int kPollMs = 5;
} // namespace

AudioThread::AudioThread(AudioOut *out)
    : m_out(out)
{
    setObjectName(QStringLiteral("AudioThread"));
}

void AudioThread::work()
{
    const QAudioFormat format = m_out->format();
    QAudioOutput *output = new QAudioOutput(m_out->device(), format);
    output->setVolume(1.0);

    // A frame count from settings; 0 or less keeps the device's own size, and 1024 frames in
    // stereo ask for 4096 bytes.
    const int bufferFrames = SettingsKeys::readGlobalInt("audiobufsize", 0);
    if (bufferFrames > 0)
        output->setBufferSize(bufferFrames * format.channelCount() * 2);

    output->start(&buffer);

    // Read after start() so the offset uses the buffer size the output reports once running.
    const double predelay = SettingsKeys::readGlobalDouble("predelay", 0.0);
    buffer.setLatencyOffset(AudioOut::latencyOffsetFor(
        predelay, output->bufferSize(), format.sampleRate(), format.channelCount()));
    m_deviceBufferBytes.store(output->bufferSize());

    // Pausing is applied here because the output, its timers and its backend
    // stream belong to this thread.
    bool suspended = false;
    while (m_running.load()) {
        const bool wanted = m_out->isPlayingWanted();
        if (wanted && suspended) {
            output->resume();
            suspended = false;
        } else if (!wanted && !suspended) {
            output->suspend();
            suspended = true;
        }
        m_deviceError.store(int(output->error()));
        QCoreApplication::processEvents();
        msleep(kPollMs);
    }

    output->stop();
    delete output;
}
