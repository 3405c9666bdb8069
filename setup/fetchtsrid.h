#pragma once

#include <QString>
#include <functional>

class QWidget;

// Called at most once: status 1 with the stored parameter file (or a list's
// sub-folder), status 0 with no path.
using TsridCompletion = std::function<void(int status, const QString *path)>;

// Resolves `id` through the service of ServiceAddress and stores it in
// "tsrids" on the desktop (TsridFetch). A failure is shown as a critical
// message box titled "Error" ("TSR-ID could not be resolved." or "Could not
// save tsr-file."), parented to `parent` and window-modal when `parent` is
// given, before the completion gets status 0. `parent` (or, when null, the
// application object) owns the exchange: deleting it cancels the exchange
// and the completion is never called. GUI thread only.
void fetchTsrid(const QString &id, QWidget *parent, TsridCompletion completion);
