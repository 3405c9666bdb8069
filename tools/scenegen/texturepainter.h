#pragma once

#include <QByteArray>
#include <QColor>

// Procedurally painted texture pictures for the built-in scenes, as PNG
// bytes. Deterministic: the same build writes the same files.
class TexturePainter {
public:
    // Vertical folds of a stage curtain in `colour`.
    static QByteArray curtain(QColor colour);
    // A low-pile carpet or grass: `colour` with fine speckles.
    static QByteArray speckled(QColor colour, int spread);
    // Planks of wood running along u, with grain.
    static QByteArray wood(QColor colour);
    // Wallpaper: `base` with rows of small dots in `dots`.
    static QByteArray wallpaper(QColor base, QColor dots);
    // Brushed, slightly shaded plastic or metal.
    static QByteArray plastic(QColor colour);
    // Night sky: dark blue to black upwards with stars; v = 0 at the top.
    static QByteArray nightSky();
};
