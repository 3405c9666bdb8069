// test-labels: gl
#include "scene/glmesh.h"
#include "scene/meshgenerators.h"
#include "tests/support/testsupport.h"

#include <QMatrix4x4>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions_4_0_Core>
#include <QOpenGLShaderProgram>
#include <cmath>
#include <limits>
#include <memory>

namespace {

using Keys = QVector<float>;
using Probes = QVector<QPointF>;

constexpr float kTwoPi = float(2 * M_PI);
constexpr float kPi = float(M_PI);
// Quiet NaN for the key rows of differsFrom_data, where a NaN element must count as different even
// when both keys hold it.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Positions are stored four floats per vertex (x, y, z, w), so vertex 2 starts at float 8; only x,
// y and z are returned.
QVector3D positionOf(const GLMesh &mesh, int vertex)
{
    const float *p = mesh.positions().constData() + vertex * 4;
    return QVector3D(p[0], p[1], p[2]);
}

// Texture coordinates are stored two floats per vertex, so vertex 2 starts at float 4 of
// texCoords().
QVector2D texCoordOf(const GLMesh &mesh, int vertex)
{
    const float *t = mesh.texCoords().constData() + vertex * 2;
    return QVector2D(t[0], t[1]);
}

// Angle of a point around the vertical axis, 0 straight ahead (-z),
// positive to the left (-x) as seen from the origin.
double longitudeOf(const QVector3D &p)
{
    // Swapping and negating the atan2 arguments puts 0 on -z and +pi/2 on -x, so (-1, 0, 0) gives
    // atan2(1, 0) = pi/2. Points on the +z side give values near +pi or -pi depending on the sign
    // of x, which is why the seam checks accept both ends.
    return std::atan2(-double(p.x()), -double(p.z()));
}

// Every triangle with an area must run counter-clockwise seen from the
// origin: its right-hand normal points back at the viewer. Returns the
// number of triangles that do not.
int trianglesFacingAway(const GLMesh &mesh)
{
    int away = 0;
    // Vertices are read as a plain triangle list, three per triangle; one or two vertices left
    // over at the end are ignored.
    for (int v = 0; v + 2 < mesh.vertexCount(); v += 3) {
        const QVector3D a = positionOf(mesh, v);
        const QVector3D b = positionOf(mesh, v + 1);
        const QVector3D c = positionOf(mesh, v + 2);
        const QVector3D n = QVector3D::crossProduct(b - a, c - a);
        // The cross product's length is twice the triangle's area, so a triangle squeezed to a
        // line or a point has no direction to test.
        if (n.length() < 1e-9f) {
            continue; // collapsed at a pole
        }
        // The triangle lies around a, away from the origin, so a normal pointing back at the
        // viewer has a negative dot product with a; zero or more counts as facing away.
        if (QVector3D::dotProduct(n, a) >= 0) {
            ++away;
        }
    }
    return away;
}

// Attribute locations 0 and 1 must match the vertex array that uploadLayout inspects: a
// four-component position and a two-component texture coordinate.
const char *kVertexShader = R"(#version 400
layout(location = 0) in vec4 qt_Vertex;
layout(location = 1) in vec2 qt_MultiTexCoord0;
uniform mat4 mvp;
out vec2 uv;
void main()
{
    gl_Position = mvp * qt_Vertex;
    uv = qt_MultiTexCoord0;
}
)";

// Red and green carry u and v; blue marks covered pixels.
const char *kFragmentShader = R"(#version 400
in vec2 uv;
out vec4 colour;
void main()
{
    colour = vec4(uv.x, uv.y, 1.0, 1.0);
}
)";

} // namespace

class TestGLMesh : public QObject {
    Q_OBJECT
private:
    // Created once in initTestCase and kept current for every test, since each GLMesh is built
    // with m_gl and issues its GL calls through it.
    std::unique_ptr<QOpenGLContext> m_context;
    std::unique_ptr<QOffscreenSurface> m_surface;
    // Function table obtained from m_context; it stays null until initTestCase succeeds.
    QOpenGLFunctions_4_0_Core *m_gl = nullptr;

    // Draws the mesh into a size x size picture seen from the origin along
    // -z with a 90 degree field of view; only faces of the given winding
    // survive culling (GL_BACK keeps counter-clockwise ones).
    QImage render(GLMesh &mesh, GLenum cullFace, int size = 64)
    {
        // A fresh framebuffer per call, so a picture never carries pixels from an earlier render.
        QOpenGLFramebufferObject target(size, size);
        QOpenGLShaderProgram program;
        // On a compile or link failure the log is printed and a null image returned, which the
        // callers check with isNull.
        if (!program.addShaderFromSourceCode(QOpenGLShader::Vertex, kVertexShader)
            || !program.addShaderFromSourceCode(QOpenGLShader::Fragment, kFragmentShader)
            || !program.link()) {
            qWarning() << program.log();
            return QImage();
        }
        target.bind();
        m_gl->glViewport(0, 0, size, size);
        m_gl->glClearColor(0, 0, 0, 0);
        m_gl->glClear(GL_COLOR_BUFFER_BIT);
        // Without depth testing every surviving triangle paints its pixels, so coverage depends
        // only on culling and not on draw order.
        m_gl->glDisable(GL_DEPTH_TEST);
        m_gl->glEnable(GL_CULL_FACE);
        // Counter-clockwise in window space is declared front, so GL_BACK culling keeps the
        // triangles trianglesFacingAway accepts, and GL_FRONT drops them.
        m_gl->glFrontFace(GL_CCW);
        m_gl->glCullFace(cullFace);
        program.bind();
        QMatrix4x4 projection;
        // The mesh lies at distance 1 from the origin (0.1 < 1 < 10), and with no view matrix the
        // camera looks down -z. A 90 degree view shows tan(45) = 1 in every direction, so an NDC
        // point (x, y) looks along (x, y, -1).
        projection.perspective(90.0f, 1.0f, 0.1f, 10.0f);
        program.setUniformValue("mvp", projection);
        mesh.draw();
        // Unbinds the vertex array the draw may have left bound, so the next test starts with none
        // bound.
        m_gl->glBindVertexArray(0);
        program.release();
        // Culling is switched off again so no later GL query or draw sees this state.
        m_gl->glDisable(GL_CULL_FACE);
        target.release();
        return target.toImage();
    }

    // Converts a view point in -1..1, y up, into a pixel, row 0 at the top. With a 64-pixel image,
    // (0, 0) gives pixel (32, 32) and (-0.95, 0.95) gives (1, 1); the qBound keeps an edge value
    // of 1 on pixel 63 rather than 64.
    static QRgb pixelAt(const QImage &image, QPointF ndc)
    {
        const int x = qBound(0, int((ndc.x() + 1) / 2 * image.width()), image.width() - 1);
        const int y = qBound(0, int((1 - ndc.y()) / 2 * image.height()), image.height() - 1);
        return image.pixel(x, y);
    }

private slots:
    void initTestCase()
    {
        QSurfaceFormat format;
        // Requests a 4.0 core profile, the version both shaders declare and the function table
        // below requires.
        format.setVersion(4, 0);
        format.setProfile(QSurfaceFormat::CoreProfile);
        m_surface = std::make_unique<QOffscreenSurface>();
        m_surface->setFormat(format);
        m_surface->create();
        m_context = std::make_unique<QOpenGLContext>();
        m_context->setFormat(format);
        QVERIFY2(m_context->create(), "no OpenGL context (is an X display running?)");
        QVERIFY(m_context->makeCurrent(m_surface.get()));
        // The context may be created with a different version than asked for; versionFunctions for
        // 4.0 needs a major version of 4.
        QCOMPARE(m_context->format().majorVersion(), 4);
        m_gl = m_context->versionFunctions<QOpenGLFunctions_4_0_Core>();
        QVERIFY(m_gl);
        QVERIFY(m_gl->initializeOpenGLFunctions());
    }

    void cleanupTestCase()
    {
        // initTestCase may have failed before the context existed.
        if (m_context) {
            m_context->doneCurrent();
        }
    }

    // --- the buffer

    void uploadLayout_data()
    {
        QTest::addColumn<int>("vertices");
        // The empty row checks that upload still creates names and a zero-sized buffer when there
        // are no vertices.
        QTest::newRow("empty") << 0;
        QTest::newRow("one triangle") << 3;
        QTest::newRow("many") << 999;
    }
    void uploadLayout()
    {
        QFETCH(int, vertices);
        GLMesh mesh(m_gl);
        // Buffer and vertex array names are created only by upload, never by construction.
        QCOMPARE(mesh.buffer(), 0u);
        QCOMPARE(mesh.vertexArray(), 0u);
        for (int i = 0; i < vertices; ++i) {
            // Each vertex gets distinct, easily told apart values, so a swap or a shifted offset
            // in the upload shows up in the comparison of the stored bytes.
            mesh.addVertex(QVector3D(i, -2.5f * i, 0.25f + i), QVector2D(i / 1000.0f, 1 - i / 1000.0f));
        }
        QCOMPARE(mesh.vertexCount(), vertices);
        QCOMPARE(mesh.positions().size(), vertices * 4);
        QCOMPARE(mesh.texCoords().size(), vertices * 2);
        // addVertex takes a 3D position but stores four floats, with w set to 1.
        for (int i = 0; i < vertices; ++i) {
            QCOMPARE(mesh.positions()[i * 4 + 3], 1.0f);
        }

        mesh.upload();
        QCOMPARE(m_gl->glGetError(), GLenum(GL_NO_ERROR));
        QVERIFY(mesh.buffer() != 0);
        QVERIFY(mesh.vertexArray() != 0);
        GLint boundArray = -1;
        m_gl->glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &boundArray);
        // upload must leave no vertex array bound behind it.
        QCOMPARE(boundArray, 0);

        m_gl->glBindBuffer(GL_ARRAY_BUFFER, mesh.buffer());
        GLint size = -1;
        m_gl->glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
        // Six floats of 4 bytes per vertex; with 3 vertices that is 72 bytes.
        QCOMPARE(size, vertices * 24);
        QVector<float> stored(vertices * 6);
        m_gl->glGetBufferSubData(GL_ARRAY_BUFFER, 0, vertices * 24, stored.data());
        // QVector's + concatenates, so the buffer is expected to hold all positions first and then
        // all texture coordinates, not interleaved.
        QCOMPARE(stored, mesh.positions() + mesh.texCoords());

        m_gl->glBindVertexArray(mesh.vertexArray());
        GLint enabled0 = 0, enabled1 = 0, size0 = 0, size1 = 0, type1 = 0, normalized1 = 1, stride1 = -1;
        m_gl->glGetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled0);
        m_gl->glGetVertexAttribiv(1, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled1);
        m_gl->glGetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_SIZE, &size0);
        m_gl->glGetVertexAttribiv(1, GL_VERTEX_ATTRIB_ARRAY_SIZE, &size1);
        m_gl->glGetVertexAttribiv(1, GL_VERTEX_ATTRIB_ARRAY_TYPE, &type1);
        m_gl->glGetVertexAttribiv(1, GL_VERTEX_ATTRIB_ARRAY_NORMALIZED, &normalized1);
        m_gl->glGetVertexAttribiv(1, GL_VERTEX_ATTRIB_ARRAY_STRIDE, &stride1);
        // offset0 and the values below start as non-zero or wrong sentinels, so a query that
        // leaves its output untouched makes the comparison fail instead of passing by accident.
        void *offset0 = reinterpret_cast<void *>(1);
        void *offset1 = nullptr;
        m_gl->glGetVertexAttribPointerv(0, GL_VERTEX_ATTRIB_ARRAY_POINTER, &offset0);
        m_gl->glGetVertexAttribPointerv(1, GL_VERTEX_ATTRIB_ARRAY_POINTER, &offset1);
        m_gl->glBindVertexArray(0);
        QCOMPARE(enabled0, 1);
        QCOMPARE(enabled1, 1);
        QCOMPARE(size0, 4);
        QCOMPARE(size1, 2);
        QCOMPARE(type1, GL_FLOAT);
        QCOMPARE(normalized1, 0);
        QCOMPARE(stride1, 0);
        QCOMPARE(reinterpret_cast<quintptr>(offset0), quintptr(0));
        // Texture coordinates start right after the position block, 16 bytes per vertex: byte 48
        // for 3 vertices. A stride of 0 means each attribute is tightly packed.
        QCOMPARE(reinterpret_cast<quintptr>(offset1), quintptr(vertices * 16));
        QCOMPARE(m_gl->glGetError(), GLenum(GL_NO_ERROR));
    }

    void reuploadKeepsTheNamesAndGrows()
    {
        GLMesh mesh(m_gl);
        mesh.addVertex(QVector3D(1, 2, 3), QVector2D(0.5f, 0.25f));
        mesh.upload();
        const GLuint buffer = mesh.buffer();
        const GLuint vertexArray = mesh.vertexArray();
        mesh.addVertex(QVector3D(4, 5, 6), QVector2D(0.75f, 1));
        // A second upload reuses both names rather than generating new ones; the stored data shows
        // the buffer was resized to two vertices.
        mesh.upload();
        QCOMPARE(mesh.buffer(), buffer);
        QCOMPARE(mesh.vertexArray(), vertexArray);

        m_gl->glBindBuffer(GL_ARRAY_BUFFER, buffer);
        QVector<float> stored(12);
        m_gl->glGetBufferSubData(GL_ARRAY_BUFFER, 0, 48, stored.data());
        // Two positions (8 floats, 32 bytes) precede the two texture coordinates, so the texture
        // block has moved from byte 16 to byte 32.
        QCOMPARE(stored, (QVector<float> { 1, 2, 3, 1, 4, 5, 6, 1, 0.5f, 0.25f, 0.75f, 1 }));
    }

    void destructionFreesTheNames()
    {
        // The generators return an owning raw pointer that the caller deletes.
        auto *mesh = makeCylinderSectionMesh(m_gl, 1.0f, 2.0f);
        const GLuint buffer = mesh->buffer();
        const GLuint vertexArray = mesh->vertexArray();
        QVERIFY(m_gl->glIsBuffer(buffer));
        QVERIFY(m_gl->glIsVertexArray(vertexArray));
        // Deleting the mesh must delete both GL objects, after which glIsBuffer and
        // glIsVertexArray report false for their names.
        delete mesh;
        QVERIFY(!m_gl->glIsBuffer(buffer));
        QVERIFY(!m_gl->glIsVertexArray(vertexArray));

        // A mesh that was never uploaded has nothing to free.
        {
            // Destroying a mesh whose names are still 0 must not raise a GL error, which
            // glGetError checks below.
            GLMesh never(m_gl);
        }
        QCOMPARE(m_gl->glGetError(), GLenum(GL_NO_ERROR));
    }

    // --- keys

    void differsFrom_data()
    {
        QTest::addColumn<Keys>("stored");
        QTest::addColumn<Keys>("given");
        QTest::addColumn<bool>("differs");
        QTest::newRow("same") << Keys { 1, 6.2831855f, 3.1415927f } << Keys { 1, 6.2831855f, 3.1415927f }
                              << false;
        QTest::newRow("both empty") << Keys {} << Keys {} << false;
        // Elements are compared as floats, not bit patterns: -0 equals 0.
        QTest::newRow("minus zero equals zero") << Keys { 2, 0.0f, 1 } << Keys { 2, -0.0f, 1 } << false;
        // 3.0000002f is the smallest float above 3, so the comparison has no tolerance.
        QTest::newRow("last element") << Keys { 1, 2, 3 } << Keys { 1, 2, 3.0000002f } << true;
        QTest::newRow("kind") << Keys { 1, 2, 3 } << Keys { 2, 2, 3 } << true;
        QTest::newRow("given shorter") << Keys { 1, 2, 3 } << Keys { 1, 2 } << true;
        QTest::newRow("given longer") << Keys { 1, 2, 3 } << Keys { 1, 2, 3, 0 } << true;
        QTest::newRow("stored empty") << Keys {} << Keys { 1, 2, 3 } << true;
        QTest::newRow("NaN given") << Keys { 1, 2, 3 } << Keys { 1, kNaN, 3 } << true;
        QTest::newRow("NaN stored") << Keys { 1, kNaN, 3 } << Keys { 1, 2, 3 } << true;
        // NaN never compares equal, so identical keys holding NaN still differ and would always
        // cause a rebuild.
        QTest::newRow("NaN in both") << Keys { 1, 2, kNaN } << Keys { 1, 2, kNaN } << true;
        QTest::newRow("sphere and cylinder keys")
            << sphereSectionKey(1.5f, 0.5f) << cylinderSectionKey(1.5f, 0.5f) << true;
    }
    void differsFrom()
    {
        QFETCH(Keys, stored);
        QFETCH(Keys, given);
        QFETCH(bool, differs);
        GLMesh mesh(m_gl);
        mesh.setKey(stored);
        QCOMPARE(mesh.differsFrom(given), differs);
    }

    void keys()
    {
        // A key is {kind, first size, second size}, kind 1 for a sphere section and 2 for a
        // cylinder section, so the two kinds never match even with equal sizes.
        QCOMPARE(sphereSectionKey(6.2831855f, 3.1415927f), (Keys { 1.0f, 6.2831855f, 3.1415927f }));
        QCOMPARE(cylinderSectionKey(1.5f, 1.7777778f), (Keys { 2.0f, 1.5f, 1.7777778f }));
        std::unique_ptr<GLMesh> sphere(makeSphereSectionMesh(m_gl, 2.0f, 1.0f));
        std::unique_ptr<GLMesh> cylinder(makeCylinderSectionMesh(m_gl, 2.0f, 1.0f));
        QCOMPARE(sphere->key(), sphereSectionKey(2.0f, 1.0f));
        QCOMPARE(cylinder->key(), cylinderSectionKey(2.0f, 1.0f));
        QVERIFY(!sphere->differsFrom(sphereSectionKey(2.0f, 1.0f)));
        QVERIFY(sphere->differsFrom(sphereSectionKey(2.0f, 1.01f)));
        QVERIFY(cylinder->differsFrom(sphereSectionKey(2.0f, 1.0f)));
    }

    // --- generated surfaces

    void sphereSection_data()
    {
        QTest::addColumn<float>("h");
        QTest::addColumn<float>("v");
        QTest::newRow("complete sphere") << kTwoPi << kPi;
        QTest::newRow("quarter by sixth") << kPi / 2 << kPi / 3;
        QTest::newRow("wide and low") << 3.0f << 1.0f;
        QTest::newRow("one degree") << 0.01745f << 0.01745f;
    }
    void sphereSection()
    {
        QFETCH(float, h);
        QFETCH(float, v);
        std::unique_ptr<GLMesh> mesh(makeSphereSectionMesh(m_gl, h, v));
        // The vertex count is the same for every row: the tessellation does not depend on the
        // section's size.
        QCOMPARE(mesh->vertexCount(), 15552);
        QCOMPARE(mesh->key(), sphereSectionKey(h, v));

        // At a full turn the left and right edges meet behind the viewer, where u may take either
        // end value.
        const bool closed = h > kTwoPi - 1e-4f;
        double minLon = 10, maxLon = -10, minLat = 10, maxLat = -10;
        for (int i = 0; i < mesh->vertexCount(); ++i) {
            const QVector3D p = positionOf(*mesh, i);
            const QVector2D t = texCoordOf(*mesh, i);
            QVERIFY2(std::abs(p.length() - 1.0f) < 1e-5f, qPrintable(QString::number(p.length())));
            QCOMPARE(mesh->positions()[i * 4 + 3], 1.0f);
            // Rounding can put y slightly past ±1, and asin would return NaN there; the clamp
            // avoids that.
            const double lat = std::asin(qBound(-1.0, double(p.y()), 1.0));
            minLat = std::min(minLat, lat);
            maxLat = std::max(maxLat, lat);
            // v: 0 at the top edge, 1 at the bottom.
            QVERIFY2(std::abs(t.y() - (0.5 - lat / v)) < 1e-3,
                qPrintable(QString("v %1 at latitude %2").arg(t.y()).arg(lat)));
            // Near a pole x and z are almost 0 and atan2 gives an arbitrary angle, so these
            // vertices are left out of the longitude checks.
            if (std::hypot(p.x(), p.z()) < 1e-4) {
                continue; // a pole has no longitude
            }
            const double lon = longitudeOf(p);
            minLon = std::min(minLon, lon);
            maxLon = std::max(maxLon, lon);
            // u: 0 at the left edge, 1 at the right, as seen from the origin.
            const double expectedU = 0.5 - lon / h;
            // Seam vertices must have u near 0 or 1: abs(abs(u - 0.5) - 0.5) is the distance to
            // the nearer of the two.
            const bool onSeam = closed && std::abs(std::abs(lon) - M_PI) < 1e-3;
            QVERIFY2(std::abs(t.x() - expectedU) < 1e-3
                    || (onSeam && std::abs(std::abs(t.x() - 0.5) - 0.5) < 1e-3),
                qPrintable(QString("u %1 at longitude %2").arg(t.x()).arg(lon)));
        }
        // The section must be centred straight ahead: for h = pi/2 longitudes run from -pi/4 to
        // pi/4.
        QVERIFY2(std::abs(minLon + h / 2) < 1e-4 && std::abs(maxLon - h / 2) < 1e-4,
            qPrintable(QString("longitude %1 .. %2").arg(minLon).arg(maxLon)));
        // The latitude tolerance is looser because asin changes steeply near ±1, so a tiny error
        // in y at a pole becomes a larger error in angle.
        QVERIFY2(std::abs(minLat + v / 2) < 1e-3 && std::abs(maxLat - v / 2) < 1e-3,
            qPrintable(QString("latitude %1 .. %2").arg(minLat).arg(maxLat)));
        QCOMPARE(trianglesFacingAway(*mesh), 0);
    }

    void cylinderSection_data()
    {
        QTest::addColumn<float>("a");
        QTest::addColumn<float>("aspect");
        QTest::newRow("closed band, 16:9") << kTwoPi << 16.0f / 9.0f;
        QTest::newRow("quarter, 4:3") << kPi / 2 << 4.0f / 3.0f;
        QTest::newRow("tall picture") << 3.0f << 0.5f;
        QTest::newRow("one degree") << 0.01745f << 1.0f;
    }
    void cylinderSection()
    {
        QFETCH(float, a);
        QFETCH(float, aspect);
        std::unique_ptr<GLMesh> mesh(makeCylinderSectionMesh(m_gl, a, aspect));
        // As with the sphere, the count is fixed for every row.
        QCOMPARE(mesh->vertexCount(), 864);
        QCOMPARE(mesh->key(), cylinderSectionKey(a, aspect));

        // Unrolled, the surface is a wide and a / aspect high.
        const double halfHeight = a / aspect / 2;
        const bool closed = a > kTwoPi - 1e-4f;
        double minLon = 10, maxLon = -10;
        int top = 0;
        for (int i = 0; i < mesh->vertexCount(); ++i) {
            const QVector3D p = positionOf(*mesh, i);
            const QVector2D t = texCoordOf(*mesh, i);
            QVERIFY(std::abs(std::hypot(p.x(), p.z()) - 1.0) < 1e-5);
            // Only two rings exist, top and bottom, so every vertex sits at ±halfHeight. For 16:9
            // round a full turn, halfHeight = 2 pi / (16/9) / 2 = 1.767.
            QVERIFY2(std::abs(std::abs(p.y()) - halfHeight) < 1e-5, qPrintable(QString::number(p.y())));
            // Top vertices take v = 0 and bottom ones v = 1 exactly, with no rounding allowed.
            QCOMPARE(t.y(), p.y() > 0 ? 0.0f : 1.0f);
            top += p.y() > 0;
            const double lon = longitudeOf(p);
            minLon = std::min(minLon, lon);
            maxLon = std::max(maxLon, lon);
            const bool onSeam = closed && std::abs(std::abs(lon) - M_PI) < 1e-3;
            QVERIFY2(std::abs(t.x() - (0.5 - lon / a)) < 1e-3
                    || (onSeam && std::abs(std::abs(t.x() - 0.5) - 0.5) < 1e-3),
                qPrintable(QString("u %1 at longitude %2").arg(t.x()).arg(lon)));
        }
        // Top and bottom rings must share the vertices evenly, 432 each.
        QCOMPARE(top, 864 / 2);
        QVERIFY2(std::abs(minLon + a / 2) < 1e-4 && std::abs(maxLon - a / 2) < 1e-4,
            qPrintable(QString("longitude %1 .. %2").arg(minLon).arg(maxLon)));
        QCOMPARE(trianglesFacingAway(*mesh), 0);
    }

    void generatedMeshesAreUploaded()
    {
        std::unique_ptr<GLMesh> meshes[] = {
            std::unique_ptr<GLMesh>(makeSphereSectionMesh(m_gl, 1.0f, 0.5f)),
            std::unique_ptr<GLMesh>(makeCylinderSectionMesh(m_gl, 1.0f, 0.5f)),
        };
        for (const auto &mesh : meshes) {
            // The generators must have uploaded on their own; a zero name would mean no buffer
            // exists yet.
            QVERIFY(mesh->buffer() != 0);
            m_gl->glBindBuffer(GL_ARRAY_BUFFER, mesh->buffer());
            QVector<float> stored(mesh->vertexCount() * 6);
            // stored.size() floats of 4 bytes each make up the full buffer, positions then texture
            // coordinates.
            m_gl->glGetBufferSubData(GL_ARRAY_BUFFER, 0, stored.size() * 4, stored.data());
            QCOMPARE(stored, mesh->positions() + mesh->texCoords());
        }
    }

    // --- drawn

    void coverage_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<float>("first");
        QTest::addColumn<float>("second");
        QTest::addColumn<Probes>("covered"); // points of the view, -1..1
        QTest::addColumn<Probes>("uncovered");
        // The view's centre and four points just inside its corners; a complete sphere around the
        // viewer must cover them all.
        const Probes everywhere { { 0, 0 }, { -0.95, 0.95 }, { 0.95, -0.95 }, { 0.95, 0.95 },
            { -0.95, -0.95 } };
        QTest::newRow("complete sphere") << 1 << kTwoPi << kPi << everywhere << Probes {};
        // +-45 degrees wide fills the 90 degree view across; +-22.5 degrees
        // high reaches tan(22.5) = 0.41 of the way up.
        QTest::newRow("sphere band") << 1 << kPi / 2 << kPi / 4
                                     << Probes { { 0, 0 }, { -0.9, 0 }, { 0.9, 0 }, { 0, 0.3 } }
                                     << Probes { { 0, 0.6 }, { 0, -0.6 }, { 0.9, 0.9 } };
        // 0.5 radians each way means ±0.25 radians from the centre, reaching tan(0.25) = 0.26 of
        // the view, so points at 0.2 are covered and points at 0.4 are not.
        QTest::newRow("narrow sphere section") << 1 << 0.5f << 0.5f << Probes { { 0, 0 }, { 0.2, 0.2 } }
                                               << Probes { { 0.4, 0 }, { -0.4, 0 }, { 0, 0.4 }, { 0, -0.4 } };
        // Half height (pi/2) / (4/3) / 2 = 0.59 at the centre.
        QTest::newRow("cylinder section")
            << 2 << kPi / 2 << 4.0f / 3.0f << Probes { { 0, 0 }, { 0, 0.5 }, { 0, -0.5 } }
            << Probes { { 0, 0.7 }, { 0, -0.7 } };
        // Half height 2 pi / 8 / 2 = 0.39, all the way round.
        QTest::newRow("closed cylinder band")
            << 2 << kTwoPi << 8.0f << Probes { { 0, 0 }, { -0.95, 0 }, { 0.95, 0 }, { 0, 0.3 } }
            << Probes { { 0, 0.5 }, { 0.9, 0.9 } };
    }
    void coverage()
    {
        QFETCH(int, kind);
        QFETCH(float, first);
        QFETCH(float, second);
        QFETCH(Probes, covered);
        QFETCH(Probes, uncovered);
        // Kind 1 builds a sphere section and any other value a cylinder section, with first and
        // second passed as the two sizes.
        std::unique_ptr<GLMesh> mesh(kind == 1 ? makeSphereSectionMesh(m_gl, first, second)
                                               : makeCylinderSectionMesh(m_gl, first, second));
        // Covered pixels come out with blue 255 from the fragment shader; cleared pixels have blue
        // 0.
        const QImage front = render(*mesh, GL_BACK);
        QVERIFY(!front.isNull());
        for (const QPointF &p : covered) {
            QVERIFY2(qBlue(pixelAt(front, p)) == 255,
                qPrintable(QString("(%1, %2) not covered").arg(p.x()).arg(p.y())));
        }
        for (const QPointF &p : uncovered) {
            QVERIFY2(
                qBlue(pixelAt(front, p)) == 0, qPrintable(QString("(%1, %2) covered").arg(p.x()).arg(p.y())));
        }
        // Every triangle faces the viewer, so culling front faces leaves
        // nothing.
        const QImage back = render(*mesh, GL_FRONT);
        for (const QPointF &p : covered) {
            QCOMPARE(qBlue(pixelAt(back, p)), 0);
        }
        QCOMPARE(m_gl->glGetError(), GLenum(GL_NO_ERROR));
    }

    void pictureIsUpright()
    {
        // A section pi wide and pi/2 high spans ±90 degrees across and ±45 degrees up, so it fills
        // the whole 90 degree view.
        std::unique_ptr<GLMesh> mesh(makeSphereSectionMesh(m_gl, kPi, kPi / 2));
        const QImage image = render(*mesh, GL_BACK);
        QVERIFY(!image.isNull());
        // Centre of the view: centre of the picture.
        const QRgb centre = pixelAt(image, { 0, 0 });
        // At the centre u and v are 0.5, which becomes 127.5 of 255 in the colour channels; a few
        // steps of rounding are allowed.
        QVERIFY2(std::abs(qRed(centre) - 128) <= 3 && std::abs(qGreen(centre) - 128) <= 3,
            qPrintable(QString("u %1 v %2").arg(qRed(centre)).arg(qGreen(centre))));
        // Left of the view: left of the picture; top: top.
        QVERIFY(qRed(pixelAt(image, { -0.8, 0 })) < 100);
        QVERIFY(qRed(pixelAt(image, { 0.8, 0 })) > 156);
        // At y = 0.8 the latitude is 0.675, so v = 0.5 - 0.675 / (pi/2) = 0.07, about 18 in green;
        // below the centre v rises toward 1.
        QVERIFY(qGreen(pixelAt(image, { 0, 0.8 })) < 100);
        QVERIFY(qGreen(pixelAt(image, { 0, -0.8 })) > 156);
    }
};

TESSERINE_TEST_MAIN(TestGLMesh)
#include "tst_glmesh.moc"
