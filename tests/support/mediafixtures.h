#pragma once
// Media fixtures made or altered inside a test, next to the ffmpeg() helper
// of testsupport.h.
#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>

namespace TestSupport {

// ffmpeg output options for an H.264 picture stream that is quick to encode
// and in the 4:2:0 layout every decoder takes.
QStringList h264Args();

// Zero-fills the data of every `every`-th picture of an MJPEG AVI file,
// starting with picture `first` (counted from 0), keeping the file's
// structure intact, so that the container plays and those pictures do not
// decode. Returns how many pictures were wiped, or -1 when the file cannot be
// read or written or a picture's size runs past its end.
int wipeAviPictures(const QString &path, int first, int every);

// The colours the sequence fixtures show, one after the other: red, green,
// blue.
QList<QColor> sequenceColours();

// ffmpeg input options for a picture of w x h at `fps` that shows each of
// sequenceColours() for `secondsEach`.
QStringList colourSequenceInput(int w, int h, int fps, double secondsEach);

// The colours of the quadrants picture, in the order top left, top right,
// bottom left, bottom right: red, green, blue, white. No two of them sit in
// mirror or turned places, so the picture tells every turn and flip apart.
QList<QColor> quadrantColours();

// ffmpeg input options for a picture of four quadrants at w x h, `seconds`
// long, in the order of quadrantColours() unless other colours are given.
QStringList quadrantsInput(
    int w, int h, int fps, double seconds, const QList<QColor> &colours = quadrantColours());

// A video format as people's files have it: a codec in a container, with
// the ffmpeg output options that make it and the file name to write.
struct VideoFormat {
    QString row; // "H.264 in MKV, B-frames"
    QString fileName; // its extension picks the container
    QStringList options; // ffmpeg output options of the picture stream
};

// H.264 in MP4, MKV and MPEG-TS, each without and with B-frames; HEVC
// 10-bit in MKV; VP9 and AV1 in WebM; MPEG-4 Part 2 in AVI. Every encoder
// on its fastest setting.
QList<VideoFormat> commonVideoFormats();

// ffmpeg options that copy `in` to `out` (an MP4) with a display matrix that
// turns the picture by `degrees` counterclockwise for display, as a phone
// writes one for a picture taken upright.
QStringList rotatedCopyArgs(const QString &in, const QString &out, int degrees);

} // namespace TestSupport
