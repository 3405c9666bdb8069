/*
 * Defines the input that captures nothing; start() leaves everything unchanged.
 */
#include "videoinput/videoinputdummy.h"

VideoInputDummy::VideoInputDummy(QObject *parent)
    : VideoInput(parent)
{
}

void VideoInputDummy::start() { }
