#pragma once

#include "view/info/infoscreencontent.h"

#include <QImage>
#include <QRect>
#include <QVector>

// Paints the pictures of the info screen from an InfoScreenContent: the
// table of commands and parameters (with the playback bar of a video layer),
// the in-view message with its buttons, and the degree ruler of the "calib"
// mode. Every picture is QImage::Format_ARGB32 (B, G, R, A bytes on a
// little-endian machine, as the info textures take them), not premultiplied.
//
// The info picture is a black panel at alpha 128 with rounded corners; its
// template is built once per picture size and copied for every paint.
//
// The painter keeps the picture size between paints: a message is as wide as
// the last table (640 pixels until a table was painted, 1280 from then on).
//
// No thread of its own and no OpenGL: one thread uses an object at a time
// (InfoScreenThread's worker); the static functions are free to call from
// any thread.
class InfoScreenPainter {
public:
    // A painted info picture and its clickable areas, in the picture's
    // pixels, in the order a click looks them up.
    struct Picture {
        QImage image;
        QVector<InfoHitArea> hits;
    };

    // Width of one half of the table (and of the picture before any table).
    static constexpr int kHalfWidth = 640;
    static constexpr int kMessageHeight = 256;
    // Height of the playback bar's strip at the bottom of the table.
    static constexpr int kBarHeight = 64;
    static constexpr int kRulerHeight = 64;
    // The ruler never reaches 90 degrees, where the tangent has no end.
    static constexpr int kMaxRulerDegrees = 89;

    // The message of `content` with its buttons (hit kind MessageButton).
    Picture paintMessage(const InfoScreenContent &content);
    // The rows of `content`, and the playback bar when it has a playback
    // fraction (hit kind PlaybackBar, after the rows).
    Picture paintTable(const InfoScreenContent &content);

    // Size of the last painted picture; 640 x 256 before the first.
    int width() const { return m_width; }
    int height() const { return m_height; }
    // The width in units of 640 pixels: 1 until a table was painted, 2 after.
    int sizeFactor() const { return m_sizeFactor; }

    // The table's geometry for `rows` rows: rows per column, the picture's
    // height, and the rectangle of row `row` (the hit rectangle; its three
    // cells are 160, 320 and 160 pixels wide).
    static int rowsPerColumn(int rows) { return (rows + 1) / 2; }
    static int tableHeight(int rows, bool playbackBar);
    static QRect rowRect(int row, int rows, bool playbackBar);
    // Centre of the playback bar's knob, in the bar's strip (y from the
    // strip's top), for a fraction in [0, 1] on a picture `width` wide.
    static QPoint knobCentre(double fraction, int width);

    // The highest degree mark of the ruler for a half angle (radians) of the
    // view: whole degrees rounded up, at most kMaxRulerDegrees.
    static int rulerDegrees(double halfFovRadians);
    // The ruler: `width` x 64, ticks every degree up to `degrees` either side
    // of the centre, placed by the tangent so that they meet the angles of a
    // view whose half angle is `degrees`.
    static QImage paintRuler(int width, int degrees);
    // Horizontal offset of degree `degree`'s tick from the ruler's centre.
    static int rulerOffset(int degree, int degrees, int width);

    // The charge left in the gimbal's battery, in [0, 1], for its voltage
    // (three cells in series): the cells' discharge curve, flat near full and
    // steep near empty.
    static double batteryCharge(double volts);

    // The empty panel of a picture of `w` x `h` pixels (the template every
    // paint starts from).
    static QImage panel(int w, int h);

private:
    // Makes the picture `w` x `h` and fills it with the panel.
    QImage background(int w, int h);

    QImage m_template; // the panel of the current size
    int m_width = kHalfWidth;
    int m_height = kMessageHeight;
    int m_sizeFactor = 1;
};
