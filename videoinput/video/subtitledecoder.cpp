/*
 * Collects the subtitle streams of the input, opens the selection-th one through CodecOpener, and
 * decodes its packets. Each ASS rectangle is parsed into a timed entry on the shared list, while
 * plain text rectangles are only logged. Display times add the decoder's millisecond offsets to
 * the packet timestamp in the stream's time base. The list is reached from other threads only
 * through withSubtitles(), under its mutex.
 */
#include "videoinput/video/subtitledecoder.h"

#include "base/logging.h"
#include "videoinput/video/codecopener.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <vector>

SubtitleDecoder::~SubtitleDecoder()
{
    close();
}

void SubtitleDecoder::open(AVFormatContext *format, int selection)
{
    std::vector<int> subtitles;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        if (format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_SUBTITLE)
            subtitles.push_back(int(i));
    }
    // Selection counts from 1, and 0 or a negative value wraps to a huge size_t, so one comparison
    // rejects both. For example, selection 3 with two subtitle streams gives 2 >= 2 and is
    // refused.
    if (std::size_t(selection - 1) >= subtitles.size()) {
        qCWarning(lcVideoInput, "subtitle-stream not available");
        return;
    }
    const int index = subtitles[std::size_t(selection - 1)];
    if (CodecOpener::open(format->streams[index], "subtitle", &m_codec) != CodecOpener::Opened)
        return;
    // The format and index are stored only after the codec opened, so isOpen() stays false when
    // opening fails.
    m_format = format;
    m_streamIndex = index;
    qCDebug(lcVideoInput, "subtitle opened!");
}

void SubtitleDecoder::close()
{
    avcodec_free_context(&m_codec);
    m_format = nullptr;
    m_streamIndex = -1;
}

void SubtitleDecoder::decode(AVPacket *packet)
{
    AVSubtitle sub;
    int got = 0;
    if (avcodec_decode_subtitle2(m_codec, &sub, &got, packet) < 0 || !got)
        return;

    const double timeBase = av_q2d(m_format->streams[m_streamIndex]->time_base);
    // The dts stands in when the packet has no pts.
    const double base = double(packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts) * timeBase;
    const double start = base + sub.start_display_time / 1000.0;
    // The packet duration gives the end unless the decoder reports an end time; 0 and UINT32_MAX
    // keep this fallback.
    double end = base + double(packet->duration) * timeBase;
    if (sub.end_display_time > 0 && sub.end_display_time != UINT32_MAX)
        end = base + sub.end_display_time / 1000.0;

    for (unsigned i = 0; i < sub.num_rects; ++i) {
        const AVSubtitleRect *rect = sub.rects[i];
        if (rect->type == SUBTITLE_TEXT && rect->text) {
            qCDebug(lcVideoInput, "text: %s", rect->text);
        } else if (rect->type == SUBTITLE_ASS && rect->ass) {
            SubtitleEntry entry;
            // A line the parser rejects is dropped without touching the list.
            if (m_assParser.parse(QByteArray(rect->ass), start, end, &entry)) {
                // The lock is held only for the append, so parsing never blocks the thread that
                // reads the list.
                std::lock_guard<std::mutex> lock(m_listMutex);
                m_subtitles.append(entry);
            }
        }
    }
    avsubtitle_free(&sub);
}

void SubtitleDecoder::flush()
{
    if (m_codec)
        avcodec_flush_buffers(m_codec);
}

// fn runs with the lock held, so it sees and edits the list without interleaving with decode().
void SubtitleDecoder::withSubtitles(const std::function<void(QList<SubtitleEntry> &)> &fn)
{
    std::lock_guard<std::mutex> lock(m_listMutex);
    fn(m_subtitles);
}
