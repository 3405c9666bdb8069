#pragma once

#include <QString>

// One timed subtitle text collected by VideoPlayer. Times are seconds on the
// media's own clock (the same clock as VideoPlayer::videoTime()).
struct SubtitleEntry {
    QString text; // line breaks as "\n"
    double start = 0.0;
    double end = 0.0;
};
