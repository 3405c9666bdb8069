#pragma once

#include <QLoggingCategory>

// The sharing service's own category: "tesserine.service". Requests are
// logged by their outcome and size only, never by the stored text.
Q_DECLARE_LOGGING_CATEGORY(lcService)
