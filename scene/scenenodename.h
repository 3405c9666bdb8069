#pragma once

#include <QColor>
#include <QString>

// What a scene's node names tell the view:
// - a mesh whose name begins with "TSR_LAYER" (case-sensitive) is a screen
//   for the view's layers, numbered in the order the node tree is walked;
//   "aspect" followed by digits "d" digits in the name gives the screen's
//   width over height ("TSR_LAYER_aspect1d778" is 1.778);
// - the node named exactly "TSR_CAM" places the viewer;
// - "TSR_BG" followed by three numbers joined by "d" in any node's name is
//   the background colour ("TSR_BG20d24d30" is red 20, green 24, blue 30).
class SceneNodeName {
public:
    static bool isLayerScreen(const QString &name);
    static bool isCamera(const QString &name);
    // The screen aspect the name carries, or -1 when it carries none in
    // [1e-6, 1e6].
    static float aspect(const QString &name);
    // The background colour the name carries; invalid when it carries none
    // or a component is above 255.
    static QColor background(const QString &name);
};
