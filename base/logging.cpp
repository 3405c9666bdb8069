/*
 * Defines the program's logging categories, each named under "tesserine." with info as its lowest
 * default level, so debug messages stay off until a logging rule enables them.
 */
#include "base/logging.h"

Q_LOGGING_CATEGORY(lcBase, "tesserine.base", QtInfoMsg)
Q_LOGGING_CATEGORY(lcParams, "tesserine.params", QtInfoMsg)
Q_LOGGING_CATEGORY(lcOnline, "tesserine.online", QtInfoMsg)
Q_LOGGING_CATEGORY(lcControl, "tesserine.control", QtInfoMsg)
Q_LOGGING_CATEGORY(lcVideoInput, "tesserine.videoinput", QtInfoMsg)
Q_LOGGING_CATEGORY(lcScene, "tesserine.scene", QtInfoMsg)
Q_LOGGING_CATEGORY(lcView, "tesserine.view", QtInfoMsg)
Q_LOGGING_CATEGORY(lcSetup, "tesserine.setup", QtInfoMsg)
Q_LOGGING_CATEGORY(lcApp, "tesserine.app", QtInfoMsg)
