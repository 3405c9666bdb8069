/*
 * Fixes the output format for AudioOut and starts its audio thread: acceptFormat() and
 * chooseSampleRate() settle device, channels and rate on the video worker, and start() turns them
 * into a 16-bit little-endian PCM format and a byte rate for the buffer before the thread reads
 * them.
 */
#include "videoinput/video/audioout.h"

#include "base/logging.h"

AudioOut::AudioOut(QObject *parent)
    : QObject(parent)
    , m_thread(this)
{
}

AudioOut::~AudioOut()
{
    // Stop before join: the thread's loop runs until its running flag is cleared.
    m_thread.stop();
    m_thread.join();
}

int AudioOut::acceptFormat(int channels, int streamRate)
{
    m_device = QAudioDeviceInfo::defaultOutputDevice();
    qCDebug(lcVideoInput, "using device %s", qPrintable(m_device.deviceName()));
    setChannels(channels);
    return chooseSampleRate(streamRate);
}

void AudioOut::setChannels(int channels)
{
    m_channels = channels;
}

int AudioOut::chooseSampleRate(int rate)
{
    if (m_device.supportedSampleRates().contains(rate)) {
        m_sampleRate = rate;
    } else {
        const int preferred = m_device.preferredFormat().sampleRate();
        m_sampleRate = preferred > 0 ? preferred : rate;
    }
    return m_sampleRate;
}

void AudioOut::start()
{
    if (m_started)
        return;
    m_started = true;
    m_format.setSampleRate(m_sampleRate);
    m_format.setChannelCount(m_channels);
    m_format.setSampleSize(16);
    m_format.setSampleType(QAudioFormat::SignedInt);
    m_format.setByteOrder(QAudioFormat::LittleEndian);
    m_format.setCodec(QStringLiteral("audio/pcm"));
    m_thread.buffer.setBytesPerSecond(16.0 * m_sampleRate * m_channels / 8.0);
    m_thread.start(QThread::InheritPriority);
}

double AudioOut::latencyOffsetFor(double predelay, int bufferBytes, int sampleRate, int channels)
{
    if (sampleRate <= 0 || channels <= 0)
        return 0.0;
    // Duration of the device buffer at 2 bytes per sample and channel, scaled by predelay;
    // predelay 0.5 with 17640 bytes at 44100 Hz stereo gives 0.5 x 0.1 = 0.05 s.
    return predelay * double(bufferBytes) / (double(sampleRate) * channels * 2.0);
}
