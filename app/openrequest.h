#pragma once

#include <QString>

// Serves a request from outside (a later launch, a "tsrid:" link, the
// system's file-open event) to open `text`: a file path, a URL or a "tsrid:/"
// link (case matters; the ID is the first run of letters and digits after a
// slash). GUI thread; returns at once. The text is written to standard
// output as one line first.
//
// While the setup window is shown it starts a temporary session for the
// path (from the event loop, after the event that brought the request) or
// looks the TSR-ID up; while a view runs, the view's layers are replaced by
// the temporary session of the path.
void handleOpenRequest(const QString &text);
