#pragma once

#include "view/viewconfig.h"

#include <QList>
#include <QString>

// The temporary session: one path (a file, a folder, a URL or a parameter
// file) shown without a stored session, as a single slideshow layer whose
// parameter set lives in the settings group "tempsession/desc". Used when a
// path is opened from outside while a view runs, when the setup window is
// handed one, and for the command line's --view. GUI thread.

// The layer list of the temporary session for `path`: one layer whose input
// is a new slideshow for the path (bound to "tempsession/desc"), every other
// field at its zero value.
QList<LayerSpec> buildTempSession(const QString &path);

// The view's start record for the temporary session of `path`: the layers of
// buildTempSession(), no session group, no scene, native placement, and the
// start options from the "global" settings ("fullscreen", "pacificfullscreen",
// "showhsw", "showhud", "gamepad", "multisample").
ViewConfig tempSessionConfig(const QString &path);
