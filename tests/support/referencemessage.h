#pragma once
#include <QImage>
#include <QString>

// The message picture an input at layer `layerIndex` shows for `text`, drawn
// by the same routine every input uses, to compare received messages with.
// Red text when `isError`, green otherwise. GUI thread.
QImage referenceMessage(const QString &text, bool isError, int layerIndex = 0);
