#pragma once

#include "params/layoutdetection.h"
#include "view/viewconfig.h"

#include <QList>
#include <QString>

// The temporary session: one path (a file, a folder, a URL or a parameter
// file) shown without a stored session, as a single layer whose parameter
// set lives in the settings group "tempsession/desc". Used when a path is
// opened from outside while a view runs, when the setup window is handed
// one, and for the command line's --view. GUI thread.

// The input type (VideoInput::Type) that shows `path` in the temporary
// session:
//   - a remote URL whose path names a still picture (".png", ".jpg", ".mpo",
//     ...; a query may follow): the still picture input, which downloads it;
//   - any other remote URL (a video file, a stream, an online video's page):
//     the video input;
//   - a bare online video ID that names no local file: the video input;
//   - everything else (local files, folders, parameter files): a slideshow,
//     which browses the folder of the path.
int tempSessionInputType(const QString &path);

// What the command line chose for the media of a temporary session: the
// streams a video plays (the video input's selections: sound automatic, no
// subtitles unless chosen), for a video shown directly and for the video
// slides of a slideshow alike, and a layout for this run that wins over the
// detected one (never stored).
struct TempSessionChoices {
    int audioSelection = 1;
    int subtitleSelection = 0;
    LayoutDetection::Hint layout;
};

// The layer list of the temporary session for `path`: one layer whose input
// is a new input of tempSessionInputType() for the path (a video loops and
// starts at once), bound to "tempsession/desc", every other field at its
// zero value; `choices` go to the input.
QList<LayerSpec> buildTempSession(const QString &path, const TempSessionChoices &choices = {});

// Fills the start options of a view's record from the "global" settings
// ("fullscreen", "pacificfullscreen", "showhsw", "showhud", "gamepad",
// "multisample"), for a stored session and a temporary one alike.
void applyStartOptions(ViewConfig &config);

// The view's start record for the temporary session of `path`: the layers of
// buildTempSession(), no session group, no scene, native placement, and the
// start options from the "global" settings ("fullscreen", "pacificfullscreen",
// "showhsw", "showhud", "gamepad", "multisample").
ViewConfig tempSessionConfig(const QString &path, const TempSessionChoices &choices = {});
