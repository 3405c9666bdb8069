#pragma once

#include <QLoggingCategory>

// One logging category per floor. Errors and warnings always show; details
// (debug) are off unless switched on, e.g.
//   QT_LOGGING_RULES="tesserine.videoinput.debug=true" tesserine --view FILE
// Nothing logged may hold a secret (passwords, tokens, URLs with credentials)
// or a whole page or file: log what happened and a short excerpt at most.
Q_DECLARE_LOGGING_CATEGORY(lcBase)
Q_DECLARE_LOGGING_CATEGORY(lcParams)
Q_DECLARE_LOGGING_CATEGORY(lcOnline)
Q_DECLARE_LOGGING_CATEGORY(lcControl)
Q_DECLARE_LOGGING_CATEGORY(lcVideoInput)
Q_DECLARE_LOGGING_CATEGORY(lcScene)
Q_DECLARE_LOGGING_CATEGORY(lcView)
Q_DECLARE_LOGGING_CATEGORY(lcSetup)
Q_DECLARE_LOGGING_CATEGORY(lcApp)
