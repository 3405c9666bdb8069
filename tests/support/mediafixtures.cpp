/*
 * Builds ffmpeg command-line pieces for test videos and edits AVI files in place. The input
 * helpers compose a lavfi filter graph from colour sources, each made rgb24 and labelled, then
 * joined by concat or hstack/vstack into the single output pad [out0]. The format list pairs
 * output options with file names whose extension picks the container. wipeAviPictures reads a
 * whole AVI into memory, zeroes chosen picture chunks between "movi" and "idx1", and writes the
 * same number of bytes back, so every size and offset in the file stays as it was.
 */
#include "tests/support/mediafixtures.h"

#include <QFile>
#include <QtEndian>
#include <cstring>

namespace TestSupport {

QStringList h264Args()
{
    return { "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p" };
}

QList<QColor> sequenceColours()
{
    return { QColor(255, 0, 0), QColor(0, 255, 0), QColor(0, 0, 255) };
}

QStringList colourSequenceInput(int w, int h, int fps, double secondsEach)
{
    QStringList parts;
    QString labels;
    const QList<QColor> colours = sequenceColours();
    // QColor::name() gives "#rrggbb" and the lavfi colour option takes "0xrrggbb", so red becomes
    // "0xff0000"; each colour is its own source of secondsEach, and three colours of 2 s make a 6
    // s stream.
    for (int i = 0; i < colours.size(); ++i) {
        // Made in RGB, so that the encoder's own conversion gives the YUV.
        parts << QString("color=c=%1:s=%2x%3:r=%4:d=%5,format=rgb24[c%6]")
                     .arg(colours[i].name().replace('#', "0x"))
                     .arg(w)
                     .arg(h)
                     .arg(fps)
                     .arg(secondsEach)
                     .arg(i);
        labels += QString("[c%1]").arg(i);
    }
    // labels is "[c0][c1][c2]", so this reads "[c0][c1][c2]concat=n=3[out0]"; n has to match the
    // number of labelled sources.
    parts << QString("%1concat=n=%2[out0]").arg(labels).arg(colours.size());
    // All chains are joined with ';' into one graph, passed as a single -i argument.
    return { "-f", "lavfi", "-i", parts.join(';') };
}

QList<QColor> quadrantColours()
{
    return { QColor(255, 0, 0), QColor(0, 255, 0), QColor(0, 0, 255), QColor(255, 255, 255) };
}

// Each quadrant is w/2 x h/2, so an odd size loses a pixel: w = 321 gives two 160-wide halves, 320
// in all. The graph names only q0 to q3, so four colours are expected.
QStringList quadrantsInput(int w, int h, int fps, double seconds, const QList<QColor> &colours)
{
    QStringList parts;
    for (int i = 0; i < colours.size(); ++i) {
        parts << QString("color=c=%1:s=%2x%3:r=%4:d=%5,format=rgb24[q%6]")
                     .arg(colours[i].name().replace('#', "0x"))
                     .arg(w / 2)
                     .arg(h / 2)
                     .arg(fps)
                     .arg(seconds)
                     .arg(i);
    }
    // q0 beside q1 on top, q2 beside q3 below, matching the order top left, top right, bottom
    // left, bottom right.
    parts << "[q0][q1]hstack[top]"
          << "[q2][q3]hstack[bottom]"
          << "[top][bottom]vstack[out0]";
    return { "-f", "lavfi", "-i", parts.join(';') };
}

QList<VideoFormat> commonVideoFormats()
{
    // -g 25 caps the distance between keyframes at 25 pictures.
    const QStringList h264 = h264Args() + QStringList { "-g", "25" };
    // ultrafast has no B-frames; these are what a default encode has.
    const QStringList h264B = h264 + QStringList { "-x264-params", "bframes=3:b-adapt=0" };
    return {
        { "H.264 in MP4", "h264.mp4", h264 },
        { "H.264 in MP4, B-frames", "h264-bframes.mp4", h264B },
        { "H.264 in MKV", "h264.mkv", h264 },
        { "H.264 in MKV, B-frames", "h264-bframes.mkv", h264B },
        { "H.264 in MPEG-TS", "h264.ts", h264 },
        { "H.264 in MPEG-TS, B-frames", "h264-bframes.ts", h264B },
        { "HEVC 10-bit in MKV", "hevc10.mkv",
            { "-c:v", "libx265", "-preset", "ultrafast", "-pix_fmt", "yuv420p10le", "-x265-params",
                "log-level=error" } },
        { "VP9 in WebM", "vp9.webm",
            { "-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-pix_fmt", "yuv420p" } },
        { "AV1 in WebM", "av1.webm",
            { "-c:v", "libaom-av1", "-usage", "realtime", "-cpu-used", "8", "-pix_fmt", "yuv420p" } },
        { "MPEG-4 Part 2 in AVI", "mpeg4.avi", { "-c:v", "mpeg4", "-q:v", "3", "-pix_fmt", "yuv420p" } },
    };
}

QStringList rotatedCopyArgs(const QString &in, const QString &out, int degrees)
{
    // This ffmpeg writes a "rotate" tag of the stream as its display matrix,
    // and reads it back as the same angle counterclockwise.
    return { "-i", in, "-c", "copy", "-metadata:s:v:0", QString("rotate=%1").arg(degrees), out };
}

// The search starts at the "movi" list and stops at the "idx1" index, so index entries naming
// "00dc" are not taken for chunks.
int wipeAviPictures(const QString &path, int first, int every)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite))
        return -1;
    QByteArray data = f.readAll();
    const int movi = data.indexOf("movi");
    const int index = data.indexOf("idx1", movi);
    int picture = 0;
    int wiped = 0;
    // Each picture is a "00dc" chunk: tag, little-endian size, data.
    for (int at = data.indexOf("00dc", movi);
         at >= 0 && at + 8 <= data.size() && (index < 0 || at < index);) {
        // The size is the 4 bytes after the tag; the data follows at at + 8.
        const quint32 size = qFromLittleEndian<quint32>(data.constData() + at + 4);
        // Summed as qint64 so that a huge size cannot wrap; a chunk running past the end returns
        // -1 before anything is written.
        if (at + 8 + qint64(size) > data.size())
            return -1;
        // With first = 2 and every = 3, pictures 2, 5, 8, ... are zeroed.
        if (picture >= first && (picture - first) % every == 0) {
            std::memset(data.data() + at + 8, 0, size);
            ++wiped;
        }
        ++picture;
        // The next search starts past this chunk's data, so the bytes "00dc" inside picture data
        // are skipped.
        at = data.indexOf("00dc", at + 8 + int(size));
    }
    f.seek(0);
    // The buffer kept its length, so writing from offset 0 overwrites the file byte for byte; a
    // short write gives -1.
    return f.write(data) == data.size() ? wiped : -1;
}

} // namespace TestSupport
