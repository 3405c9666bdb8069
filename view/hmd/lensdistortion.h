#pragma once

#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>
#include <QVector2D>
#include <QVector3D>
#include <QVector4D>
#include <array>
#include <memory>

class QOpenGLFunctions_4_0_Core;
class QOpenGLShaderProgram;
struct HmdDescription;

// The pass that pre-distorts both eye images for the headset's lenses: it
// draws each eye's rectangle of a source texture into that eye's half of an
// output framebuffer, bent by the inverse of the lens's pincushion (a barrel
// warp), with the red and blue channels scaled against green for the lens's
// colour fringes and, optionally, a fade to black at the picture's edge.
//
// Model, per eye and per output pixel at position p in the eye's half of the
// screen (physical units, y up): r = (p - lensCentre) / warpScale,
// m = |r|, the picture is sampled at
//     lensCentre + aberration[channel] * r * (k.x m^3 + k.y m^2 + k.z m + k.w) * warpScale
// taken as a position in the eye's source rectangle that spans the same
// physical area. Output pixels whose green sample falls outside the source
// rectangle are black. k = (0, 0, 0, 1) with aberration (1, 1, 1) copies the
// image unchanged.
//
// All calls on the thread whose OpenGL 4.0 core context is current; the
// object is created and destroyed like any other OpenGL resource holder:
// initialize() before draw(), release() before the context goes away.
class LensDistortion {
public:
    // One eye's lens, in the physical units of its half of the screen.
    struct Lens {
        QVector2D viewportSize { 1, 1 }; // size of the eye's half of the screen
        QVector2D centre { 0.5f, 0.5f }; // lens centre, from the half's lower-left corner
        float warpScale = 0.5f; // the distance that counts as r = 1
    };

    struct Settings {
        QVector4D k { 0, 0, 0, 1 };
        QVector3D aberration { 1, 1, 1 }; // red, green, blue
        // Width of the fade to black at the edge of the picture, as a fraction
        // of the eye's source rectangle; 0 = a hard edge.
        float vignette = 0;
        std::array<Lens, 2> lens; // [0] left, [1] right
    };

    // The lens model of a device: both eyes' halves of its screen, lens
    // centres placed by the lens separation (left lens right of its half's
    // centre, right lens left of it on a typical headset), r = 1 at the
    // larger distance from a lens centre to a vertical edge of its half.
    static Settings settingsFor(const HmdDescription &device, float vignette);

    // One eye's picture: a 2D texture and the eye's rectangle in it (pixels,
    // y up). Both eyes may share a texture.
    struct EyeImage {
        unsigned texture = 0;
        QSize textureSize;
        QRect viewport;
    };

    // The part of an output of the given size that shows an eye: the left
    // half (x from 0) for eye 0, the rest for eye 1.
    static QRect eyeViewport(int eye, QSize output);

    LensDistortion();
    ~LensDistortion(); // does not touch OpenGL; call release() first
    LensDistortion(const LensDistortion &) = delete;
    LensDistortion &operator=(const LensDistortion &) = delete;

    // Builds the shader programs from the resources ":/rsc/Distortion.vert",
    // ":/rsc/Distortion.frag" and ":/rsc/DistortionOverlay.frag". Returns
    // false with `*error` holding the compiler's log when one does not build,
    // or when the current context is not OpenGL 4.0 core or newer.
    bool initialize(QString *error = nullptr);
    bool isInitialized() const { return m_program != nullptr; }
    void release();

    void setSettings(const Settings &settings) { m_settings = settings; }
    const Settings &settings() const { return m_settings; }

    // A picture shown on top of each eye's output, undistorted, centred in
    // the eye's half and scaled to fit 80 % of it (aspect kept), blended by its
    // alpha. A null image removes it. Uploaded on the next draw().
    void setOverlay(const QImage &image);

    // Draws both eyes into `framebuffer` (0 = the window's), whose size is
    // `outputSize`: the left eye into the left half (x from 0), the right eye
    // into the rest. Leaves depth test, blending and scissor test disabled,
    // no program, vertex array or sampler bound, and `framebuffer` bound.
    void draw(const std::array<EyeImage, 2> &eyes, unsigned framebuffer, QSize outputSize);

private:
    void uploadOverlay();

    QOpenGLFunctions_4_0_Core *m_gl = nullptr;
    std::unique_ptr<QOpenGLShaderProgram> m_program;
    std::unique_ptr<QOpenGLShaderProgram> m_overlayProgram;
    unsigned m_vao = 0;
    unsigned m_sampler = 0;
    unsigned m_overlayTexture = 0;
    QSize m_overlaySize;
    QImage m_overlay;
    bool m_overlayDirty = false;
    Settings m_settings;
};
