/*
 * Builds the distortion and overlay shader programs, derives each eye's lens geometry from a
 * device description, and draws both eye images through the barrel warp into the two halves of an
 * output framebuffer. initialize() must succeed before draw(). draw() first uploads any pending
 * overlay, then runs the distortion program once per eye with that eye's source rectangle and lens
 * uniforms, and finally blends the overlay over each half with the second program. release() frees
 * the OpenGL objects and programs. The overlay image itself stays in memory, so a later
 * initialize() marks it for upload again.
 */
#include "view/hmd/lensdistortion.h"

#include "view/hmd/hmddevice.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions_4_0_Core>
#include <QOpenGLShaderProgram>
#include <algorithm>

// Resources of a static library are only linked in when something refers to
// their initialiser; it must be called from the global namespace.
static void initHmdResources()
{
    Q_INIT_RESOURCE(hmd);
}

namespace {

// Pairs the shared vertex shader with the given fragment shader. On any compile or link failure it
// returns null and, when error is given, writes the fragment file name and the program's log
// there; the partly built program is freed with its unique_ptr.
std::unique_ptr<QOpenGLShaderProgram> buildProgram(const QString &fragment, QString *error)
{
    auto program = std::make_unique<QOpenGLShaderProgram>();
    if (!program->addShaderFromSourceFile(QOpenGLShader::Vertex, QStringLiteral(":/rsc/Distortion.vert"))
        || !program->addShaderFromSourceFile(QOpenGLShader::Fragment, fragment) || !program->link()) {
        if (error)
            *error = QStringLiteral("lens distortion shader %1 does not build: %2")
                         .arg(fragment, program->log());
        return nullptr;
    }
    return program;
}

} // namespace

LensDistortion::Settings LensDistortion::settingsFor(const HmdDescription &device, float vignette)
{
    Settings s;
    s.k = device.distortionK;
    s.aberration = device.aberrationK;
    s.vignette = vignette;
    const float halfWidth = float(device.screenSize.width() / 2);
    const float height = float(device.screenSize.height());
    // The negated comparisons also reject NaN sizes; the default Lens values of Settings are then
    // left in place.
    if (!(halfWidth > 0) || !(height > 0))
        return s; // unit halves with centred lenses
    // A missing separation falls back to halfWidth, which makes inner = halfWidth / 2 and centres
    // each lens horizontally in its half; a missing height likewise centres it vertically.
    const float separation = device.lensSeparation > 0 ? device.lensSeparation : halfWidth;
    const float vertical = device.lensVerticalPosition > 0 ? device.lensVerticalPosition : height / 2;
    // Example: halfWidth 0.075 m and separation 0.064 m give inner 0.032, so the left centre x is
    // 0.043 and the right one 0.032. A separation wider than the screen is capped so that each
    // lens sits at its half's outer edge.
    const float inner = std::clamp(separation / 2, 0.0f, halfWidth); // lens centre to the halves' shared edge
    // The left half's shared edge is its right edge, so its lens is measured from its left edge;
    // the right half's shared edge is its left edge, so x is simply inner.
    s.lens[0].centre = QVector2D(halfWidth - inner, vertical);
    s.lens[1].centre = QVector2D(inner, vertical);
    for (Lens &lens : s.lens) {
        lens.viewportSize = QVector2D(halfWidth, height);
        // Using the larger distance makes r = 1 reach the farther vertical edge; in the example
        // warpScale is 0.043.
        lens.warpScale = std::max(inner, halfWidth - inner);
    }
    return s;
}

QRect LensDistortion::eyeViewport(int eye, QSize output)
{
    // An odd width gives the extra column to the right eye: 1921 splits into 960 at x 0 and 961 at
    // x 960.
    const int leftWidth = output.width() / 2;
    return eye == 0 ? QRect(0, 0, leftWidth, output.height())
                    : QRect(leftWidth, 0, output.width() - leftWidth, output.height());
}

LensDistortion::LensDistortion() = default;

LensDistortion::~LensDistortion() = default;

bool LensDistortion::initialize(QString *error)
{
    if (isInitialized())
        return true;
    initHmdResources();
    QOpenGLContext *context = QOpenGLContext::currentContext();
    // Null when there is no current context or it cannot supply the 4.0 core functions.
    m_gl = context ? context->versionFunctions<QOpenGLFunctions_4_0_Core>() : nullptr;
    if (!m_gl || !m_gl->initializeOpenGLFunctions()) {
        m_gl = nullptr;
        if (error)
            *error = QStringLiteral("lens distortion needs a current OpenGL 4.0 core context");
        return false;
    }
    // The overlay program is built only after the main one succeeds. If either fails, both are
    // reset, so isInitialized() stays false and `*error` holds the log of the one that failed.
    m_program = buildProgram(QStringLiteral(":/rsc/Distortion.frag"), error);
    if (m_program)
        m_overlayProgram = buildProgram(QStringLiteral(":/rsc/DistortionOverlay.frag"), error);
    if (!m_program || !m_overlayProgram) {
        m_program.reset();
        m_overlayProgram.reset();
        return false;
    }
    // Core profile needs a vertex array bound to draw. draw() submits four vertices without
    // setting up any attribute buffers.
    m_gl->glGenVertexArrays(1, &m_vao);
    // A sampler object overrides the bound texture's own filter and wrap settings, so eye textures
    // from elsewhere are always sampled linearly and clamped to their edge.
    m_gl->glGenSamplers(1, &m_sampler);
    m_gl->glSamplerParameteri(m_sampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    m_gl->glSamplerParameteri(m_sampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    m_gl->glSamplerParameteri(m_sampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    m_gl->glSamplerParameteri(m_sampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Any overlay texture was deleted by release() or never made, so a kept image must be uploaded
    // again on the next draw().
    m_overlayDirty = !m_overlay.isNull();
    return true;
}

void LensDistortion::release()
{
    // Calling it without a successful initialize(), or twice, does nothing.
    if (!m_gl)
        return;
    m_gl->glDeleteVertexArrays(1, &m_vao);
    m_gl->glDeleteSamplers(1, &m_sampler);
    if (m_overlayTexture)
        m_gl->glDeleteTextures(1, &m_overlayTexture);
    // Zeroing the names makes a later uploadOverlay() generate a new texture instead of binding a
    // deleted one.
    m_vao = m_sampler = m_overlayTexture = 0;
    m_program.reset();
    m_overlayProgram.reset();
    m_gl = nullptr;
}

void LensDistortion::setOverlay(const QImage &image)
{
    m_overlay = image;
    m_overlayDirty = true;
}

void LensDistortion::uploadOverlay()
{
    // Cleared first, so removing the overlay also counts as handled.
    m_overlayDirty = false;
    if (m_overlay.isNull()) {
        if (m_overlayTexture)
            m_gl->glDeleteTextures(1, &m_overlayTexture);
        m_overlayTexture = 0;
        return;
    }
    // OpenGL rows run bottom-up; blending below expects premultiplied colour.
    const QImage pixels = m_overlay.convertToFormat(QImage::Format_RGBA8888_Premultiplied).mirrored();
    if (!m_overlayTexture)
        m_gl->glGenTextures(1, &m_overlayTexture);
    m_gl->glBindTexture(GL_TEXTURE_2D, m_overlayTexture);
    m_gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // Gives OpenGL the image's stride in pixels (4 bytes each); it is reset to 0 afterwards so
    // other uploads in this context are not affected.
    m_gl->glPixelStorei(GL_UNPACK_ROW_LENGTH, pixels.bytesPerLine() / 4);
    m_gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, pixels.width(), pixels.height(), 0, GL_RGBA,
        GL_UNSIGNED_BYTE, pixels.constBits());
    m_gl->glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    m_gl->glBindTexture(GL_TEXTURE_2D, 0);
    m_overlaySize = pixels.size();
}

void LensDistortion::draw(const std::array<EyeImage, 2> &eyes, unsigned framebuffer, QSize outputSize)
{
    if (!isInitialized() || outputSize.isEmpty())
        return;
    QOpenGLFunctions_4_0_Core &gl = *m_gl;
    // setOverlay() makes no OpenGL call, so the upload happens here, where the context is current.
    if (m_overlayDirty)
        uploadOverlay();

    gl.glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    // The full-screen warp must not be clipped, culled, depth-tested or blended by state the
    // caller left behind.
    gl.glDisable(GL_DEPTH_TEST);
    gl.glDisable(GL_BLEND);
    gl.glDisable(GL_SCISSOR_TEST);
    gl.glDisable(GL_CULL_FACE);
    gl.glBindVertexArray(m_vao);
    gl.glActiveTexture(GL_TEXTURE0);
    gl.glBindSampler(0, m_sampler);

    m_program->bind();
    m_program->setUniformValue("eyeImage", 0);
    // A quad covering the whole viewport in clip coordinates.
    m_program->setUniformValue("quad", QVector4D(-1, -1, 1, 1));
    m_program->setUniformValue("k", m_settings.k);
    m_program->setUniformValue("aberration", m_settings.aberration);
    m_program->setUniformValue("vignette", m_settings.vignette);
    for (int eye = 0; eye < 2; ++eye) {
        const EyeImage &image = eyes[size_t(eye)];
        // A skipped eye leaves its half of the framebuffer as it was; nothing here clears it.
        if (image.textureSize.isEmpty() || image.viewport.isEmpty())
            continue;
        gl.glBindTexture(GL_TEXTURE_2D, image.texture);
        const float tw = float(image.textureSize.width());
        const float th = float(image.textureSize.height());
        const QRect out = eyeViewport(eye, outputSize);
        const QRect in = image.viewport;
        const Lens &lens = m_settings.lens[size_t(eye)];
        gl.glViewport(out.x(), out.y(), out.width(), out.height());
        // Normalised source rectangle. Example: a 2000 x 1000 texture with viewport (1000, 0,
        // 1000, 1000) gives (0.5, 0, 0.5, 1).
        m_program->setUniformValue(
            "sourceRect", QVector4D(in.x() / tw, in.y() / th, in.width() / tw, in.height() / th));
        // Half a texel in, so filtering never reaches into the other eye.
        m_program->setUniformValue("sourceClamp",
            QVector4D((in.x() + 0.5f) / tw, (in.y() + 0.5f) / th, (in.x() + in.width() - 0.5f) / tw,
                (in.y() + in.height() - 0.5f) / th));
        m_program->setUniformValue("viewportSize", lens.viewportSize);
        m_program->setUniformValue("lensCentre", lens.centre);
        m_program->setUniformValue("warpScale", lens.warpScale);
        gl.glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    }
    m_program->release();

    if (m_overlayTexture) {
        gl.glEnable(GL_BLEND);
        // Premultiplied blending: destination = source + destination * (1 - source alpha).
        gl.glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        gl.glBindTexture(GL_TEXTURE_2D, m_overlayTexture);
        m_overlayProgram->bind();
        m_overlayProgram->setUniformValue("overlay", 0);
        for (int eye = 0; eye < 2; ++eye) {
            const QRect out = eyeViewport(eye, outputSize);
            gl.glViewport(out.x(), out.y(), out.width(), out.height());
            // Example: a 960 x 1080 half and a 400 x 200 overlay give scale 0.8 * min(2.4, 5.4) =
            // 1.92, so hx = 0.8 and hy ≈ 0.356 in clip units, keeping the image's aspect.
            const float scale = 0.8f
                * std::min(
                    out.width() / float(m_overlaySize.width()), out.height() / float(m_overlaySize.height()));
            const float hx = m_overlaySize.width() * scale / out.width();
            const float hy = m_overlaySize.height() * scale / out.height();
            m_overlayProgram->setUniformValue("quad", QVector4D(-hx, -hy, hx, hy));
            gl.glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        }
        m_overlayProgram->release();
        gl.glDisable(GL_BLEND);
    }

    // Unbinding restores the state that draw() promises to leave; the framebuffer stays bound.
    gl.glBindTexture(GL_TEXTURE_2D, 0);
    gl.glBindSampler(0, 0);
    gl.glBindVertexArray(0);
}
