#pragma once

#include <QMatrix4x4>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <optional>
#include <qopengl.h>
#include <vector>

class QOpenGLFunctions_4_0_Core;
class ScreenQuad;
class ShaderPrograms;

// What the view draws over the layers besides the inputs' status pictures:
// the info screen with the mouse's highlight and pointer, the calibration
// ruler and line of the "calib" mode, and the media browser with its cursor.
//
// The textures are uploaded by the view before the frame (ViewHud); this
// class only places and draws them, once per eye in the headset and once in
// the window modes.
//
// GUI thread, view's context current.
class Overlays {
public:
    // Everything one frame shows; a texture name of 0 leaves its part out.
    struct Frame {
        // The info screen, `infoSize` pixels; rectangles and points below are
        // in its pixels.
        GLuint info = 0;
        QSize infoSize;
        int sizeFactor = 1;
        std::optional<QRectF> highlight; // the element under the mouse
        std::optional<QPointF> pointer; // the mouse pointer
        GLuint dot = 0; // the pointer's picture (32 x 32)

        // The "calib" mode's ruler (`rulerSize` pixels, marks up to
        // `rulerDegrees`) across the middle and the line down the middle;
        // `halfFov` is the view's half angle (radians).
        bool calib = false;
        bool lineH = false;
        bool lineV = false;
        GLuint ruler = 0;
        QSize rulerSize;
        int rulerDegrees = 0;
        float halfFov = 0.0f;

        // The media browser: `browserWindow` is the part of its picture
        // shown, `browserMarks` cells (picture pixels) lightly marked,
        // `browserCursor` the cell under the cursor.
        GLuint browser = 0;
        QSize browserSize;
        QRect browserWindow;
        std::vector<QRect> browserMarks;
        QRect browserCursor;
    };

    // The media browser shows this much of its picture at most: three
    // folder levels, 24 entries.
    static constexpr int kBrowserWindowWidth = 960;
    static constexpr int kBrowserWindowHeight = 480;

    Overlays(QOpenGLFunctions_4_0_Core *gl, ShaderPrograms &programs, ScreenQuad &quad);

    // The target of the overlay textures (the view's picture target).
    void setTextureTarget(GLenum target) { m_target = target; }
    // The mouse pointer's picture, a soft white dot of 32 x 32 pixels on the
    // texture target: made by createDot() and freed by releaseGL(), with the
    // context current; 0 before and after.
    void createDot();
    void releaseGL();
    GLuint dotTexture() const { return m_dot; }

    // Draws `frame` for one eye of the headset (`eyeMatrix`: projection x
    // view) or into the window (`viewSize`).
    void draw(const Frame &frame, bool headset, const QMatrix4x4 &eyeMatrix, QSize viewSize);

    // Where the info screen's quad goes. The headset's panel keeps the size
    // it had on its first use (`*headsetScale`, 0 until then).
    static QMatrix4x4 infoMatrix(bool headset, const QMatrix4x4 &eyeMatrix, QSize infoSize, int sizeFactor,
        QSize viewSize, float *headsetScale);
    // The part of a quad drawn with `whole` that covers `rect` of a picture
    // of `size` pixels (y down, as painted).
    static QMatrix4x4 within(const QMatrix4x4 &whole, const QRectF &rect, QSizeF size);
    // The part of the browser's picture (`picture` pixels) to show: the
    // column `column` and up to two to its left, and the entries around
    // `cursorY`, never beyond the picture.
    static QRect browserWindow(QSize picture, int column, double cursorY);

private:
    void drawInfo(const Frame &frame, bool headset, const QMatrix4x4 &eyeMatrix, QSize viewSize);
    void drawCalibration(const Frame &frame, QSize viewSize);
    void drawBrowser(const Frame &frame, bool headset, const QMatrix4x4 &eyeMatrix, QSize viewSize);
    // A picture (or part of one) with the basic program.
    void drawPicture(GLuint texture, const QMatrix4x4 &matrix, const QRect &part, QSize size, float alpha);
    void drawSolid(const QMatrix4x4 &matrix, float r, float g, float b, float a);

    QOpenGLFunctions_4_0_Core *m_gl;
    ShaderPrograms &m_programs;
    ScreenQuad &m_quad;
    GLenum m_target = GL_TEXTURE_RECTANGLE;
    float m_headsetScale = 0.0f;
    GLuint m_dot = 0;
};
