#pragma once

#include <cstdint>
#include <vector>

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct SwrContext;
class AudioSink;

// The sound half of VideoPlayer: decodes one audio stream of an open input,
// resamples it to signed 16-bit interleaved PCM (mono stays mono, anything
// else is mixed down to stereo) at the rate its AudioSink asked for, and hands
// each block to the sink with the media time of its first sample.
//
// Threads: owned by its VideoPlayer and used only on the thread that drives
// the player.
class AudioDecoder {
public:
    AudioDecoder() = default;
    ~AudioDecoder();
    AudioDecoder(const AudioDecoder &) = delete;
    AudioDecoder &operator=(const AudioDecoder &) = delete;

    // Opens stream `selection` of `format` (1: the best audio stream, k >= 2:
    // the (k - 1)-th audio stream in stream order) and agrees the output
    // format with `sink`. Without a sink, such a stream, its decoder or a
    // resampler the decoder stays closed (and the log says which was
    // missing).
    void open(AVFormatContext *format, int selection, AudioSink *sink);
    void close();
    bool isOpen() const { return m_streamIndex >= 0; }

    int streamIndex() const { return m_streamIndex; }
    int outChannels() const { return m_outChannels; }
    int outSampleRate() const { return m_outSampleRate; }
    // Media time of the last block handed to the sink (0 after a flush).
    double lastTime() const { return m_lastTime; }

    // Decodes one packet of the stream and hands what results to the sink.
    void decode(AVPacket *packet);
    // After a seek: forgets the decoder's state and the sink's queue.
    void flush();

private:
    AVFormatContext *m_format = nullptr;
    AudioSink *m_sink = nullptr;
    int m_streamIndex = -1;
    AVCodecContext *m_codec = nullptr;
    AVFrame *m_frame = nullptr;
    SwrContext *m_resampler = nullptr;
    std::vector<uint8_t> m_bytes;
    int m_outChannels = 2;
    int m_outSampleRate = 44100;
    double m_lastTime = 0.0;
};
