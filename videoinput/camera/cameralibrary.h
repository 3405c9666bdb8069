#pragma once

#include <QString>
#include <QStringList>

struct CameraPluginApi;

// Loads the camera plugin (OpenCV's video capture behind a small C table,
// see plugin/cameraplugin.h) the first time a camera layer needs it, so a
// program that shows no camera never loads OpenCV.
//
// The plugin is looked for next to the program, then where this build put
// it. Any thread; the first load() happens once for the whole process and
// later calls return its result.
class CameraLibrary {
public:
    // The plugin's file name.
    static QString fileName();
    // Where load() looks, in order.
    static QStringList searchPaths();

    // The plugin's table, or null with the reason in `why` (logged once per
    // process as well).
    static const CameraPluginApi *load(QString *why = nullptr);

    // Loads the plugin at `path` itself, without the process-wide cache:
    // null with the reason when the file is missing, is no plugin or one of
    // another version. The library stays loaded once it is taken.
    static const CameraPluginApi *loadFrom(const QString &path, QString *why);
};
