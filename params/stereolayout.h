#pragma once

#include <QRect>
#include <QString>

// The stereo layouts of a parameter set (Description::Stereo) as one table:
// the name the info screen shows, the per-eye aspect factor and where each
// eye lies in the picture. Layouts outside the table (9, unknown numbers)
// have no arrangement: no name, factor 1, eye rectangles left as they are.
//
// Pure functions of their arguments; any thread.
class StereoLayout {
public:
    // "off", "LR", "RL", "LR sq", ..., "IntA", "IntB"; empty for a layout
    // without arrangement.
    static QString name(int layout);
    // What an eye's aspect is, relative to the whole picture's: a half of a
    // side-by-side picture is half as wide (0.5), a half of a top-and-bottom
    // one half as high (2). Squeezed layouts keep the picture's aspect (1);
    // interleaved pictures are reported twice as wide and half as high, so
    // their halves have a quarter of the reported aspect (0.25).
    static float aspectFactor(int layout);
    // True for the row-interleaved layouts, whose inputs report a w x h
    // picture as 2w x h/2.
    static bool isInterleaved(int layout);
    // Cuts a w x h picture into the eyes' rectangles (inclusive). A full
    // frame (two inputs combined into one stereo pair) gives the left eye the
    // whole picture whatever the layout. Only the rectangles a layout defines
    // are written: a mono picture leaves `right` unchanged, a layout without
    // arrangement leaves both. Halves are w/2 and h/2, so an odd last column
    // or row belongs to neither eye.
    static void cutEyes(int layout, bool fullFrame, int w, int h, QRect &left, QRect &right);
};
