#pragma once

#include <QString>

// Classifies a path or URL by its text alone: no file is opened. Used by the
// slideshow, the media browser and the open-request routing; any thread.
//
// The "extension" of a string is the text after its last "." anywhere in the
// string (not only in the file name), in lower case; a string without "." has
// none, so "my.folder/movie" has the extension "folder/movie".
namespace MediaClassification {

// True when the text before the first "://" is, in any case, one of "http",
// "https", "rtmp", "rtsp" or "ftp". File URLs and plain paths are not remote.
bool isRemoteUrl(const QString &pathOrUrl);

// True when the string ends with ".tsr" in any case.
bool isParameterFile(const QString &pathOrUrl);

// True for the extensions of the still picture formats the image input reads
// (including the stereo formats "jps" and "mpo").
bool isStillImageFile(const QString &pathOrUrl);

// True for the extensions of the video and audio container formats the video
// input is offered.
bool isVideoFile(const QString &pathOrUrl);

// The stereo layout a file name implies: 2 ("RL") for ".jps", 1 ("LR") for
// ".mpo", in any case; 0 otherwise.
int stereoLayoutFromFileName(const QString &pathOrUrl);

// The lower-case extension as described above; empty when there is no ".".
QString extension(const QString &pathOrUrl);

} // namespace MediaClassification
