#pragma once

#include <QObject>
#include <QVector2D>
#include <QVector3D>
#include <QVector>
#include <qopengl.h>

class QOpenGLFunctions_4_0_Core;

// Triangle geometry in one OpenGL vertex buffer: per vertex a position
// (x, y, z, 1) at attribute 0 and a texture coordinate (u, v) at attribute 1,
// drawn as plain triangles (GL_TRIANGLES).
//
// Buffer layout: all positions first (16 bytes each), then all texture
// coordinates (8 bytes each), tightly packed; attribute 1 starts at
// vertexCount() * 16 bytes.
//
// Each mesh carries a key, the numbers it was generated from, so that a holder
// can tell with differsFrom() whether it must generate a new one.
//
// Threads: every operation, including destruction, on the thread whose
// OpenGL context holds the mesh, with that context current.
class GLMesh : public QObject {
    Q_OBJECT
public:
    // `functions` is the holder's OpenGL function table (not owned; must stay
    // valid for the mesh's life). Nothing is created in OpenGL yet.
    explicit GLMesh(QOpenGLFunctions_4_0_Core *functions);
    // Deletes the buffer and the vertex array (context must be current).
    ~GLMesh() override;

    // Appends one vertex at (x, y, z, 1) with texture coordinate (u, v).
    void addVertex(const QVector3D &position, const QVector2D &texCoord);
    // Reserves room for `count` vertices.
    void reserve(int count);

    // Copies the vertices into the vertex buffer and binds the attributes.
    // The first call creates the buffer and the vertex array. Leaves no
    // vertex array bound.
    void upload();
    // Draws all vertices as triangles with whatever program, uniforms,
    // textures and depth / blend state the caller has set.
    void draw();

    // True unless `key` has as many elements as this mesh's key and each
    // compares equal; a NaN in either key always counts as a difference.
    bool differsFrom(const QVector<float> &key) const;
    const QVector<float> &key() const { return m_key; }
    void setKey(const QVector<float> &key) { m_key = key; }

    int vertexCount() const { return m_vertexCount; }
    // 4 floats per vertex.
    const QVector<float> &positions() const { return m_positions; }
    // 2 floats per vertex.
    const QVector<float> &texCoords() const { return m_texCoords; }
    // 0 until the first upload().
    GLuint buffer() const { return m_buffer; }
    GLuint vertexArray() const { return m_vertexArray; }

private:
    QOpenGLFunctions_4_0_Core *m_functions;
    QVector<float> m_positions;
    QVector<float> m_texCoords;
    int m_vertexCount = 0;
    GLuint m_buffer = 0;
    GLuint m_vertexArray = 0;
    QVector<float> m_key;
};
