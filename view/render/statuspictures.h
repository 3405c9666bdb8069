#pragma once

#include <QMatrix4x4>
#include <QSize>
#include <vector>

class QOpenGLFunctions_4_0_Core;
class ScreenQuad;
class ShaderPrograms;
class StreamingTexture;

// The inputs' status pictures ("Loading...", errors), drawn over the layers
// in place of the pictures an input cannot deliver: in the headset as a fan
// of panels 2 m ahead, each 15 degrees below the one before; in the window
// stacked downwards from the centre at their own pixel size.
//
// GUI thread, view's context current.
class StatusPictures {
public:
    StatusPictures(QOpenGLFunctions_4_0_Core *gl, ShaderPrograms &programs, ScreenQuad &quad);

    // Draws the message textures of `textures` (those that have a picture)
    // for one eye. `eyeMatrix` is the eye's projection x view in the headset;
    // in the window modes `viewSize` is the window's size and the matrix is
    // not used.
    void draw(const std::vector<StreamingTexture *> &textures, bool headset, const QMatrix4x4 &eyeMatrix,
        QSize viewSize);

    static constexpr float kAlpha = 0.95f;
    static constexpr float kHeadsetStepDegrees = -15.0f;
    static constexpr float kHeadsetDistance = 2.0f;

private:
    QOpenGLFunctions_4_0_Core *m_gl;
    ShaderPrograms &m_programs;
    ScreenQuad &m_quad;
};
