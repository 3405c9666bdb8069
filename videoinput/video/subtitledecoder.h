#pragma once

#include "videoinput/video/assparser.h"
#include "videoinput/video/subtitleentry.h"

#include <QList>
#include <functional>
#include <mutex>

struct AVCodecContext;
struct AVFormatContext;
struct AVPacket;

// The subtitle part of VideoPlayer: decodes one subtitle stream of an open
// input and collects its ASS lines, with their display times, in a list that
// the subtitle layer reads and consumes. Plain texts only go to the log.
//
// Threads: open, close, decode and flush run on the thread that drives the
// player; withSubtitles() on any thread. The list has a lock of its own, held
// only while the list is touched.
class SubtitleDecoder {
public:
    SubtitleDecoder() = default;
    ~SubtitleDecoder();
    SubtitleDecoder(const SubtitleDecoder &) = delete;
    SubtitleDecoder &operator=(const SubtitleDecoder &) = delete;

    // Opens the `selection`-th (from 1) subtitle stream of `format`. Without
    // such a stream or its decoder the decoder stays closed (the log says
    // which was missing).
    void open(AVFormatContext *format, int selection);
    void close();
    bool isOpen() const { return m_streamIndex >= 0; }
    int streamIndex() const { return m_streamIndex; }

    // Decodes one packet of the stream and appends the lines it shows.
    void decode(AVPacket *packet);
    // After a seek: forgets the decoder's state (the list stays).
    void flush();

    // Runs fn on the list of subtitles not yet consumed, under the list's
    // lock (any thread). fn may remove entries; it must not call back into
    // the player.
    void withSubtitles(const std::function<void(QList<SubtitleEntry> &)> &fn);

private:
    // --- driving thread only
    AVFormatContext *m_format = nullptr;
    AVCodecContext *m_codec = nullptr;
    int m_streamIndex = -1;
    AssParser m_assParser;

    std::mutex m_listMutex;
    // --- guarded by m_listMutex
    QList<SubtitleEntry> m_subtitles;
};
