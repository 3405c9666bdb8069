#pragma once
// Media fixtures made or altered inside a test, next to the ffmpeg() helper
// of testsupport.h.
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

} // namespace TestSupport
