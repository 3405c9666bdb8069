#pragma once

#include <QString>

// Where a recording of the view goes when the user did not name a file: the
// folder "video" on the desktop, one new numbered file per recording
// ("0000.mp4", "0001.mp4", ...). An existing file is never overwritten.
//
// Any thread; touches only the file system.
class RecordingPaths {
public:
    // The recordings' folder under `desktop`: "video", or, when an entry of
    // that name is there but is no writable folder, the first of "video1",
    // "video2", ... that does not exist or is a writable folder. Creates it
    // when missing. Empty when it cannot be made; `*failedFolder` then names
    // it.
    static QString folder(const QString &desktop, QString *failedFolder = nullptr);

    // The first "%1.mp4" (the number 0, 1, 2, ... written with at least four
    // digits) that does not exist in `folder`.
    static QString nextFile(const QString &folder);

    // The next recording on the user's (first) desktop; empty when no folder
    // can be made there (`*failedFolder` names it).
    static QString nextRecording(QString *failedFolder = nullptr);
};
