#pragma once

#include <QString>

// Serves a request from outside (a later launch, a "tsrid:" link, the
// system's file-open event) to open `text`: a file path, a URL or a "tsrid:/"
// link. GUI thread; returns at once.
//
// Until the setup window and the view exist, the request is written to
// standard output as one line, so whoever started the program sees it.
void handleOpenRequest(const QString &text);
