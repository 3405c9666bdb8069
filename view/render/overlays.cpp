/*
 * Draws the overlays (info screen with highlight and pointer dot, calibration line and ruler,
 * media browser with marks and cursor) as textured or solid quads over the current image. In
 * headset mode each overlay's matrix starts from the eye matrix so it hangs in space; otherwise it
 * is placed directly in the view's clip space. draw() sets depth and blend state once, then each
 * overlay sets its own blend function and draws through drawPicture() or drawSolid(), which share
 * the shader programs and the screen quad. within() maps a sub-rectangle of a picture onto that
 * picture's matrix for highlights, marks and the dot. createDot() and releaseGL() create and
 * delete the one texture this class owns, with the OpenGL context current.
 */
#include "view/render/overlays.h"

#include "view/render/layerprojection.h"
#include "view/render/screenquad.h"
#include "view/render/shaderprograms.h"

#include <QGLShaderProgram>
#include <QImage>
#include <QOpenGLFunctions_4_0_Core>
#include <QPainter>
#include <QtMath>
#include <algorithm>
#include <cmath>

namespace {

// The info screen hangs 2 m ahead, tilted 30 degrees up from the line of
// sight, 0.7 m wide per 640 pixels of its picture.
constexpr float kInfoTiltDegrees = 30.0f;
constexpr float kInfoDistance = 2.0f;
constexpr float kInfoScalePer640 = 0.7f;
// The media browser hangs 2 m straight ahead, 0.8 m wide per 480 pixels.
constexpr float kBrowserDistance = 2.0f;
constexpr float kBrowserMetresPerPixel = 0.8f / 480.0f;
// The pointer is 2 % of the info screen's width.
constexpr float kPointerShare = 0.02f;

} // namespace

Overlays::Overlays(QOpenGLFunctions_4_0_Core *gl, ShaderPrograms &programs, ScreenQuad &quad)
    : m_gl(gl)
    , m_programs(programs)
    , m_quad(quad)
{
}

// The negative y scale in both branches makes picture rows run downward, so within() can take
// rectangles in picture pixels.
QMatrix4x4 Overlays::infoMatrix(bool headset, const QMatrix4x4 &eyeMatrix, QSize infoSize, int sizeFactor,
    QSize viewSize, float *headsetScale)
{
    const float a = infoSize.height() > 0 ? float(infoSize.width()) / infoSize.height() : 1.0f;
    QMatrix4x4 m;
    if (headset) {
        // The headset scale is set once, on the first headset draw, and kept afterwards even if
        // sizeFactor changes.
        if (*headsetScale <= 0.0f)
            *headsetScale = kInfoScalePer640 * float(sizeFactor);
        const float s = *headsetScale;
        m = eyeMatrix;
        m.rotate(kInfoTiltDegrees, 1, 0, 0);
        m.translate(0, 0, -kInfoDistance);
        m.scale(s, -s / a);
        return m;
    }
    const float widgetAspect = viewSize.height() > 0 ? float(viewSize.width()) / viewSize.height() : 1.0f;
    // Half-height in clip units that keeps the picture's aspect at a third of the view's width:
    // view 1920x1080 (1.778) and picture 640x360 (1.778) give h = 1/3, so translate(-2/3, -2/3)
    // and scale(1/3, -1/3).
    const float h = widgetAspect / a / 3.0f;
    m.translate(-2.0f / 3.0f, h - 1.0f);
    m.scale(1.0f / 3.0f, -h);
    return m;
}

// Within `whole`'s frame the picture runs from -1 to 1: a rect covering all of `size` gives
// translate 0 and scale 1, so `whole` itself; the left half of an 800 px picture has centre 200,
// giving x translate -0.5 and x scale 0.5.
QMatrix4x4 Overlays::within(const QMatrix4x4 &whole, const QRectF &rect, QSizeF size)
{
    if (size.isEmpty())
        return whole;
    QMatrix4x4 m = whole;
    m.translate(float(2.0 * rect.center().x() / size.width() - 1.0),
        float(2.0 * rect.center().y() / size.height() - 1.0));
    m.scale(float(rect.width() / size.width()), float(rect.height() / size.height()));
    return m;
}

// A picture narrower than the window gives w = picture width and an x range of just 0; y centres
// the window on the cursor row, clamped inside the picture.
QRect Overlays::browserWindow(QSize picture, int column, double cursorY)
{
    if (picture.isEmpty())
        return QRect();
    const int columnWidth = kBrowserWindowWidth / 3;
    const int w = std::min(picture.width(), kBrowserWindowWidth);
    const int h = std::min(picture.height(), kBrowserWindowHeight);
    // The selected column is the rightmost shown, as far as there are
    // columns to its left.
    const int x = std::clamp((column + 1) * columnWidth - w, 0, picture.width() - w);
    const int y = std::clamp(int(std::lround(cursorY)) - h / 2, 0, picture.height() - h);
    return QRect(x, y, w, h);
}

void Overlays::draw(const Frame &frame, bool headset, const QMatrix4x4 &eyeMatrix, QSize viewSize)
{
    // Blending stays enabled for all overlays and is switched off at the end; each overlay sets
    // its own blend function.
    m_gl->glDisable(GL_DEPTH_TEST);
    m_gl->glEnable(GL_BLEND);
    // Calibration is drawn only in window mode.
    if (frame.calib && !headset)
        drawCalibration(frame, viewSize);
    if (frame.info)
        drawInfo(frame, headset, eyeMatrix, viewSize);
    if (frame.browser)
        drawBrowser(frame, headset, eyeMatrix, viewSize);
    m_gl->glDisable(GL_BLEND);
}

void Overlays::drawInfo(const Frame &frame, bool headset, const QMatrix4x4 &eyeMatrix, QSize viewSize)
{
    if (frame.infoSize.isEmpty())
        return;
    const QMatrix4x4 m
        = infoMatrix(headset, eyeMatrix, frame.infoSize, frame.sizeFactor, viewSize, &m_headsetScale);
    // The painter leaves the colour of transparent pixels black: adding it
    // whole keeps the soft edges of the text.
    m_gl->glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    drawPicture(frame.info, m, QRect(QPoint(0, 0), frame.infoSize), frame.infoSize, 1.0f);

    // Highlight and dot use ordinary alpha blending, unlike the picture above.
    m_gl->glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    if (frame.highlight)
        drawSolid(within(m, *frame.highlight, frame.infoSize), 1, 1, 1, 0.2f);
    if (frame.pointer && frame.dot) {
        // Pointer side in info-picture pixels, e.g. 640 px wide gives a 12.8 px dot centred on the
        // pointer.
        const float side = kPointerShare * frame.infoSize.width();
        const QRectF dot(frame.pointer->x() - side / 2, frame.pointer->y() - side / 2, side, side);
        drawPicture(frame.dot, within(m, dot, frame.infoSize), QRect(0, 0, 32, 32), QSize(32, 32), 1.0f);
    }
}

void Overlays::drawCalibration(const Frame &frame, QSize viewSize)
{
    if (viewSize.isEmpty())
        return;
    m_gl->glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    if (frame.lineV) {
        // One pixel wide, down the middle.
        QMatrix4x4 m;
        m.scale(1.0f / viewSize.width(), 1.0f);
        drawSolid(m, 0.5f, 0.5f, 0.0f, 0.5f);
    }
    if (frame.lineH && frame.ruler && !frame.rulerSize.isEmpty() && frame.halfFov > 0.0f) {
        // The ruler's outermost mark lands where that angle is in the view.
        QMatrix4x4 m;
        // halfFov is in radians, rulerDegrees in degrees: a 30 degree ruler in a 45 degree half
        // view gives x scale tan 30 / tan 45 = 0.577. The y scale keeps the ruler at its own pixel
        // height, flipped.
        m.scale(float(std::tan(qDegreesToRadians(double(frame.rulerDegrees))) / std::tan(frame.halfFov)),
            -float(frame.rulerSize.height()) / viewSize.height());
        drawPicture(frame.ruler, m, QRect(QPoint(0, 0), frame.rulerSize), frame.rulerSize, 1.0f);
    }
}

void Overlays::drawBrowser(const Frame &frame, bool headset, const QMatrix4x4 &eyeMatrix, QSize viewSize)
{
    const QRect window = frame.browserWindow;
    if (window.isEmpty())
        return;
    QMatrix4x4 m;
    if (headset) {
        const float halfWidth = kBrowserMetresPerPixel * window.width() / 2;
        m = eyeMatrix;
        m.translate(0, 0, -kBrowserDistance);
        m.scale(halfWidth, -halfWidth * window.height() / window.width());
    } else if (!viewSize.isEmpty()) {
        // Pixel for pixel, smaller when the window is too small for it.
        const float fit = std::min(
            { 1.0f, 0.9f * viewSize.width() / window.width(), 0.9f * viewSize.height() / window.height() });
        // Half-scale fit*width/viewWidth spans fit*width pixels, because clip space is 2 units
        // across the view. With an empty view size m stays identity.
        m.scale(fit * window.width() / viewSize.width(), -fit * window.height() / viewSize.height());
    }
    m_gl->glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    drawPicture(frame.browser, m, window, frame.browserSize, 1.0f);

    const QSizeF size = window.size();
    for (const QRect &mark : frame.browserMarks) {
        // Marks are clipped to the shown window and moved into its coordinates; any mark wholly
        // outside it is skipped.
        const QRectF shown = QRectF(mark.intersected(window)).translated(-window.topLeft());
        if (!shown.isEmpty())
            drawSolid(within(m, shown, size), 1, 1, 1, 0.1f);
    }
    const QRectF cursor = QRectF(frame.browserCursor.intersected(window)).translated(-window.topLeft());
    if (!cursor.isEmpty())
        drawSolid(within(m, cursor, size), 1, 1, 0, 0.3f);
}

void Overlays::drawPicture(
    GLuint texture, const QMatrix4x4 &matrix, const QRect &part, QSize size, float alpha)
{
    QGLShaderProgram *program = m_programs[ShaderPrograms::Basic];
    program->bind();
    program->setUniformValue("alpha", alpha);
    program->setUniformValue("qt_ModelViewProjectionMatrix", matrix);
    // Rectangle textures are addressed in pixels, hence the flag passed to the eye-rect uniform.
    program->setUniformValue("eyeRect",
        LayerProjection::eyeRectUniform(part, size.width(), size.height(), m_target == GL_TEXTURE_RECTANGLE));
    m_gl->glActiveTexture(GL_TEXTURE0);
    m_gl->glBindTexture(m_target, texture);
    m_quad.draw();
    m_gl->glBindTexture(m_target, 0);
}

void Overlays::drawSolid(const QMatrix4x4 &matrix, float r, float g, float b, float a)
{
    QGLShaderProgram *program = m_programs[ShaderPrograms::Solid];
    program->bind();
    program->setUniformValue("qt_ModelViewProjectionMatrix", matrix);
    program->setUniformValue("color", r, g, b, a);
    m_quad.draw();
}

void Overlays::createDot()
{
    // Built once; releaseGL() zeroes m_dot so the next call builds it again.
    if (m_dot)
        return;
    QImage dot(32, 32, QImage::Format_ARGB32);
    dot.fill(QColor(0, 0, 0));
    {
        QPainter painter(&dot);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(128, 128, 128));
        painter.drawEllipse(QRectF(0, 0, 32, 32));
    }
    // The painted grey is the dot's coverage: white, with that as alpha.
    for (int y = 0; y < dot.height(); ++y) {
        // Full coverage paints grey 128, so the dot's alpha is at most 128 (about half opaque),
        // falling toward 0 on the antialiased edge.
        QRgb *line = reinterpret_cast<QRgb *>(dot.scanLine(y));
        for (int x = 0; x < dot.width(); ++x)
            line[x] = qRgba(255, 255, 255, qGreen(line[x]));
    }
    m_gl->glGenTextures(1, &m_dot);
    m_gl->glBindTexture(m_target, m_dot);
    m_gl->glTexParameteri(m_target, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    m_gl->glTexParameteri(m_target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    m_gl->glTexParameteri(m_target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    m_gl->glTexParameteri(m_target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // ARGB32 pixels sit in memory as B, G, R, A bytes on a little-endian machine, which matches
    // GL_BGRA with GL_UNSIGNED_BYTE.
    m_gl->glTexImage2D(
        m_target, 0, GL_RGBA, dot.width(), dot.height(), 0, GL_BGRA, GL_UNSIGNED_BYTE, dot.constBits());
    m_gl->glBindTexture(m_target, 0);
}

void Overlays::releaseGL()
{
    if (m_dot)
        m_gl->glDeleteTextures(1, &m_dot);
    m_dot = 0;
}
