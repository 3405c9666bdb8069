/*
 * Puts the scene read by FbxReader on the GPU and draws it. load() builds the two shader programs
 * first. Only if both link does it read the file and upload each mesh as a vertex array with one
 * buffer and an optional mipmapped texture. draw() renders these meshes, and the destructor
 * deletes what upload() created. The basic program samples the caller's picture, as a rectangle
 * texture when rectTextures is set. The MIP program samples the meshes' own textures.
 */
#include "scene/fbxscene.h"

#include "base/logging.h"
#include "scene/fbxreader.h"

#include <QFile>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLFunctions_4_0_Core>
#include <QOpenGLShaderProgram>
#include <algorithm>

// Resources of a static library are only linked in when something refers to
// their initialiser; it must be called from the global namespace.
static void initSceneResources()
{
    Q_INIT_RESOURCE(scene);
}

namespace {

#ifndef GL_TEXTURE_MAX_ANISOTROPY
#define GL_TEXTURE_MAX_ANISOTROPY 0x84FE
#endif
#ifndef GL_MAX_TEXTURE_MAX_ANISOTROPY
#define GL_MAX_TEXTURE_MAX_ANISOTROPY 0x84FF
#endif

QByteArray resourceText(const char *path)
{
    initSceneResources();
    QFile file(QString::fromLatin1(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Prepends the version, the sampler declaration and the in/out variables, so the resource holds
// only the rest of the shader. The sampler type follows rectTextures.
QByteArray fragmentSource(const char *resource, bool rectTextures)
{
    QByteArray source("#version 400\n");
    source += rectTextures ? "uniform sampler2DRect qt_Texture0;\n" : "uniform sampler2D qt_Texture0;\n";
    source += "in vec2 qt_TexCoord0;\n";
    source += "layout(location=0) out vec4 colorOut;\n";
    source += resourceText(resource);
    return source;
}

// Points qt_Texture0 at texture unit 0, the unit draw() activates. A context must be current,
// since even the error message queries it.
std::unique_ptr<QOpenGLShaderProgram> buildProgram(const char *fragment, bool rectTextures)
{
    auto program = std::make_unique<QOpenGLShaderProgram>();
    if (!program->addShaderFromSourceCode(QOpenGLShader::Vertex, resourceText(":/rsc/SceneShader.vert"))
        || !program->addShaderFromSourceCode(QOpenGLShader::Fragment, fragmentSource(fragment, rectTextures))
        || !program->link()) {
        qCCritical(lcScene).noquote()
            << "scene program" << fragment << "not built; OpenGL"
            << reinterpret_cast<const char *>(
                   QOpenGLContext::currentContext()->functions()->glGetString(GL_VERSION))
            << ":" << program->log();
        return nullptr;
    }
    program->bind();
    program->setUniformValue("qt_Texture0", 0);
    program->release();
    return program;
}

} // namespace

FBXScene::FBXScene(const QString &path, float scale, QObject *parent)
    : Scene(parent)
    , m_path(path)
    , m_scale(scale)
{
}

// Only load() sets m_functions, so without it no GL object exists to delete.
FBXScene::~FBXScene()
{
    if (!m_functions)
        return;
    for (const Mesh &mesh : qAsConst(m_meshes)) {
        if (mesh.texture)
            m_functions->glDeleteTextures(1, &mesh.texture);
        m_functions->glDeleteBuffers(1, &mesh.buffer);
        m_functions->glDeleteVertexArrays(1, &mesh.vertexArray);
    }
}

bool FBXScene::buildPrograms()
{
    // The basic program depends on m_rectTextures, so load() must set it first.
    m_basicProgram = buildProgram(":/rsc/ShaderSceneBasic.frag", m_rectTextures);
    m_mipProgram = buildProgram(":/rsc/ShaderSceneMIP.frag", false);
    // Both programs are kept or neither, so isDrawable() is false after a partial failure.
    if (isDrawable())
        return true;
    m_basicProgram.reset();
    m_mipProgram.reset();
    return false;
}

void FBXScene::load(SceneGLFunctions *functions, const LoadOptions &options)
{
    m_functions = functions;
    m_maxAnisotropy = options.maxAnisotropy;
    m_rectTextures = options.rectTextures;
    if (!buildPrograms()) {
        qCWarning(lcScene).noquote() << "scene" << m_path << "not shown: its programs were refused";
        return;
    }
    upload(FbxReader::readFile(m_path));
}

void FBXScene::upload(const SceneContent &content)
{
    SceneGLFunctions *gl = m_functions;
    // Clearing pending errors lets the check below see only this query's failure. A limit that
    // cannot be queried stays 1, and the anisotropy parameter is then never set.
    while (gl->glGetError() != GL_NO_ERROR) { }
    GLfloat driverAnisotropy = 1.0f;
    gl->glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY, &driverAnisotropy);
    if (gl->glGetError() != GL_NO_ERROR)
        driverAnisotropy = 1.0f;

    m_camera = content.camera;
    m_background = content.background;
    m_layerScreenCount = content.layerScreenCount;
    m_meshes.reserve(content.meshes.size());
    for (const SceneMesh &source : content.meshes) {
        Mesh mesh;
        mesh.transform = source.transform;
        mesh.layerIndex = source.layerIndex;
        mesh.aspect = source.aspect;
        mesh.triangleCount = source.vertexCount / 3;
        if (!source.texture.isNull()) {
            gl->glGenTextures(1, &mesh.texture);
            gl->glBindTexture(GL_TEXTURE_2D, mesh.texture);
            gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
            // Takes the lower of the driver limit and the option: driver 16 with option 4 gives 4.
            if (driverAnisotropy > 1.0f)
                gl->glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY,
                    std::min(driverAnisotropy, float(m_maxAnisotropy)));
            mesh.textureRect = QRect(0, 0, source.texture.width(), source.texture.height());
            // Image rows may be longer than width pixels. Dividing bytesPerLine by 4 bytes per
            // pixel gives the row length. Resetting it to 0 afterwards leaves later uploads
            // unaffected.
            gl->glPixelStorei(GL_UNPACK_ROW_LENGTH, source.texture.bytesPerLine() / 4);
            gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, source.texture.width(), source.texture.height(), 0,
                GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, source.texture.constBits());
            gl->glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
            gl->glGenerateMipmap(GL_TEXTURE_2D);
            gl->glBindTexture(GL_TEXTURE_2D, 0);
        }
        // The buffer holds n positions of four floats (16 bytes each), then n UV pairs (8 bytes
        // each). For n = 3 that is 72 bytes, with UVs from byte 48. vertexCount / 3 drops an
        // incomplete triangle.
        const int n = source.vertexCount;
        gl->glGenVertexArrays(1, &mesh.vertexArray);
        gl->glGenBuffers(1, &mesh.buffer);
        gl->glBindVertexArray(mesh.vertexArray);
        gl->glBindBuffer(GL_ARRAY_BUFFER, mesh.buffer);
        gl->glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(n) * 24, source.vertices.constData(), GL_STATIC_DRAW);
        gl->glEnableVertexAttribArray(0);
        gl->glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 0, nullptr);
        gl->glEnableVertexAttribArray(1);
        gl->glVertexAttribPointer(
            1, 2, GL_FLOAT, GL_FALSE, 0, reinterpret_cast<const void *>(qintptr(n) * 16));
        gl->glBindVertexArray(0);
        gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
        m_meshes.append(mesh);
        // Large scenes upload in pieces rather than in one stall.
        gl->glFinish();
    }
}

// Stretches the rectangle on one axis around its centre. Picture aspect 2 on screen aspect 1 with
// (0,0,1,1) gives (0,-0.5,1,2). Picture aspect 1 on screen aspect 2 gives (-0.5,0,2,1).
QRectF FBXScene::fittedRect(const QRectF &pictureRect, float pictureAspect, float screenAspect)
{
    if (pictureAspect <= 0 || screenAspect <= 0)
        return pictureRect;
    const qreal x = pictureRect.x(), y = pictureRect.y(), w = pictureRect.width(), h = pictureRect.height();
    if (pictureAspect > screenAspect) {
        const qreal f = qreal(pictureAspect) / screenAspect;
        return QRectF(x, y + (1 - f) * h / 2, w, f * h);
    }
    const qreal f = qreal(screenAspect) / pictureAspect;
    return QRectF(x + (1 - f) * w / 2, y, f * w, h);
}

void FBXScene::draw(
    const QMatrix4x4 &eyeMatrix, int layer, std::optional<QRectF> pictureRect, float pictureAspect)
{
    if (!m_functions || !isDrawable() || m_meshes.isEmpty())
        return;
    SceneGLFunctions *gl = m_functions;
    gl->glEnable(GL_DEPTH_TEST);
    gl->glDisable(GL_BLEND);
    gl->glEnable(GL_CULL_FACE);
    QMatrix4x4 base = eyeMatrix;
    base.scale(m_scale);
    base *= m_camera;
    gl->glActiveTexture(GL_TEXTURE0);

    for (const Mesh &mesh : qAsConst(m_meshes)) {
        // Layer -2 draws every mesh; any other value draws only the meshes whose layerIndex equals
        // it.
        if (layer != -2 && layer != mesh.layerIndex)
            continue;
        const QMatrix4x4 matrix = base * mesh.transform;
        gl->glBindVertexArray(mesh.vertexArray);
        // Negative layers draw each mesh with its own texture. Non-negative ones draw the caller's
        // already bound picture on that layer's screens.
        if (layer < 0) {
            gl->glBindTexture(GL_TEXTURE_2D, mesh.texture);
            m_mipProgram->bind();
            m_mipProgram->setUniformValue("qt_ModelViewProjectionMatrix", matrix);
            gl->glDrawArrays(GL_TRIANGLES, 0, mesh.triangleCount * 3);
            continue;
        }
        // Without a picture rectangle, both rectangles span the texture's pixel size.
        QRectF eyeRect = mesh.textureRect;
        QRectF clipRect = mesh.textureRect;
        if (pictureRect) {
            clipRect = *pictureRect;
            eyeRect = fittedRect(*pictureRect, pictureAspect, mesh.aspect);
        }
        m_basicProgram->bind();
        m_basicProgram->setUniformValue(
            "eyeRect", QVector4D(eyeRect.x(), eyeRect.y(), eyeRect.width(), eyeRect.height()));
        m_basicProgram->setUniformValue(
            "clipRect", QVector4D(clipRect.x(), clipRect.y(), clipRect.width(), clipRect.height()));
        m_basicProgram->setUniformValue("qt_ModelViewProjectionMatrix", matrix);
        gl->glDrawArrays(GL_TRIANGLES, 0, mesh.triangleCount * 3);
        if (!mesh.texture)
            continue;
        // The screen's own texture over the picture; the caller's picture
        // is bound again afterwards for the next screen of the same layer.
        GLint picture = 0;
        // A rectangle-texture picture sits on another target, so binding the mesh texture to
        // GL_TEXTURE_2D leaves it alone. Texture 0 is then bound back on GL_TEXTURE_2D.
        if (!m_rectTextures)
            gl->glGetIntegerv(GL_TEXTURE_BINDING_2D, &picture);
        gl->glBindTexture(GL_TEXTURE_2D, mesh.texture);
        gl->glEnable(GL_BLEND);
        gl->glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_COLOR);
        // GL_EQUAL limits the overlay to the pixels just drawn at the same depth. The depth
        // function is then set back to GL_LESS.
        gl->glDepthFunc(GL_EQUAL);
        m_mipProgram->bind();
        m_mipProgram->setUniformValue("qt_ModelViewProjectionMatrix", matrix);
        gl->glDrawArrays(GL_TRIANGLES, 0, mesh.triangleCount * 3);
        gl->glDepthFunc(GL_LESS);
        gl->glDisable(GL_BLEND);
        gl->glBindTexture(GL_TEXTURE_2D, GLuint(picture));
    }
    gl->glBindVertexArray(0);
    gl->glUseProgram(0);
    gl->glDisable(GL_CULL_FACE);
}
