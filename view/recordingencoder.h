#pragma once

#include <QSize>
#include <QString>
#include <cstdint>

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct AVStream;
struct SwsContext;

// The video file of a recording: H.264 (Main profile, constant quality 20,
// the "faster" preset) in an MP4 file, fed with window pictures that it
// scales to the file's picture size.
//
// The file is written as a fragmented MP4 (a new fragment about every
// second, each written out when it is cut) so that it plays up to the last
// whole fragment when writing fails half way (a full disk, a removed drive)
// or the program dies: a plain MP4 keeps its index at the end, which such a
// failure never writes. The header waits for the first fragment, so that it
// can say by how much the encoder's picture reordering delays the pictures
// (an edit list): players then show each picture at its own time.
//
// Not thread-safe: one thread at a time. The recorder opens it on the GUI
// thread and then hands it to its worker, which encodes and finishes it.
class RecordingEncoder {
public:
    // A failure: the FFmpeg call that failed (the name the log shows) and
    // FFmpeg's reason.
    struct Error {
        QString call;
        QString reason;
    };

    RecordingEncoder();
    // Closes the file (without finishing it when finish() was not called)
    // and frees everything.
    ~RecordingEncoder();
    RecordingEncoder(const RecordingEncoder &) = delete;
    RecordingEncoder &operator=(const RecordingEncoder &) = delete;

    // Creates `path` and sets the encoder up for pictures of `size` (rounded
    // down to even numbers, as 4:2:0 needs) with a time base of
    // tickNum / tickDen seconds. False, with `*error` set, on a failure;
    // nothing is left open then, and a file that was created is removed.
    bool open(const QString &path, QSize size, int tickNum, int tickDen, Error *error);

    // Encodes `pixels` (`size`.width() x `size`.height() BGRA pixels, bottom
    // row first, as OpenGL reads them) scaled to the file's size, with time
    // stamp `pts` in ticks of the time base, and writes what the encoder
    // gives out. False, with `*error` set, on a failure.
    bool encode(const unsigned char *pixels, QSize size, std::int64_t pts, Error *error);

    // Finishes the file: drains the encoder (unless `afterFailure`: then only
    // what was already encoded is kept), writes the trailer and closes the
    // file. False, with `*error` set, on a failure; the file is closed either
    // way.
    bool finish(bool afterFailure, Error *error);

    // The file's picture size for pictures of `size`.
    static QSize outputSizeFor(QSize size);

    bool isOpen() const { return m_format != nullptr; }
    QSize outputSize() const { return m_outputSize; }
    // Pictures taken by the encoder so far.
    int picturesEncoded() const { return m_picturesEncoded; }

private:
    // Takes every packet the encoder has ready and writes it.
    bool writePackets(const char *encodeCall, const char *writeCall, Error *error);
    void close();

    AVFormatContext *m_format = nullptr;
    AVCodecContext *m_codec = nullptr;
    AVStream *m_stream = nullptr;
    AVFrame *m_yuvFrame = nullptr;
    AVPacket *m_packet = nullptr;
    SwsContext *m_scaler = nullptr;
    QSize m_scalerInput; // the capture size m_scaler was made for
    QSize m_outputSize;
    bool m_fileOpen = false;
    int m_picturesEncoded = 0;
};
