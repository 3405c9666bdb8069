/*
 * Defines the service's logging category; debug messages stay off unless enabled.
 */
#include "service/servicelogging.h"

Q_LOGGING_CATEGORY(lcService, "tesserine.service", QtInfoMsg)
