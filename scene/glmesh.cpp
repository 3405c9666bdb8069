#include "scene/glmesh.h"

#include <QOpenGLFunctions_4_0_Core>
#include <cstring>

GLMesh::GLMesh(QOpenGLFunctions_4_0_Core *functions)
    : m_functions(functions)
{
}

GLMesh::~GLMesh()
{
    if (m_buffer != 0) {
        m_functions->glDeleteBuffers(1, &m_buffer);
    }
    if (m_vertexArray != 0) {
        m_functions->glDeleteVertexArrays(1, &m_vertexArray);
    }
}

void GLMesh::addVertex(const QVector3D &position, const QVector2D &texCoord)
{
    m_positions << position.x() << position.y() << position.z() << 1.0f;
    m_texCoords << texCoord.x() << texCoord.y();
    ++m_vertexCount;
}

void GLMesh::reserve(int count)
{
    m_positions.reserve(count * 4);
    m_texCoords.reserve(count * 2);
}

void GLMesh::upload()
{
    QOpenGLFunctions_4_0_Core *gl = m_functions;
    if (m_vertexArray == 0) {
        gl->glGenVertexArrays(1, &m_vertexArray);
        gl->glGenBuffers(1, &m_buffer);
    }
    const qsizetype positionBytes = qsizetype(m_vertexCount) * 4 * sizeof(float);
    const qsizetype texCoordBytes = qsizetype(m_vertexCount) * 2 * sizeof(float);

    gl->glBindVertexArray(m_vertexArray);
    gl->glBindBuffer(GL_ARRAY_BUFFER, m_buffer);
    gl->glBufferData(GL_ARRAY_BUFFER, positionBytes + texCoordBytes, nullptr, GL_STATIC_DRAW);
    if (m_vertexCount > 0) {
        auto *mapped = static_cast<char *>(gl->glMapBuffer(GL_ARRAY_BUFFER, GL_WRITE_ONLY));
        if (mapped) {
            std::memcpy(mapped, m_positions.constData(), size_t(positionBytes));
            std::memcpy(mapped + positionBytes, m_texCoords.constData(), size_t(texCoordBytes));
            gl->glUnmapBuffer(GL_ARRAY_BUFFER);
        } else {
            // A buffer that cannot be mapped still gets its data, by the
            // slower copy.
            gl->glBufferSubData(GL_ARRAY_BUFFER, 0, positionBytes, m_positions.constData());
            gl->glBufferSubData(GL_ARRAY_BUFFER, positionBytes, texCoordBytes, m_texCoords.constData());
        }
    }
    gl->glEnableVertexAttribArray(0);
    gl->glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 0, nullptr);
    gl->glEnableVertexAttribArray(1);
    gl->glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 0, reinterpret_cast<const void *>(positionBytes));
    gl->glBindVertexArray(0);
}

void GLMesh::draw()
{
    m_functions->glBindVertexArray(m_vertexArray);
    m_functions->glDrawArrays(GL_TRIANGLES, 0, m_vertexCount);
}

bool GLMesh::differsFrom(const QVector<float> &key) const
{
    if (key.size() != m_key.size()) {
        return true;
    }
    for (int i = 0; i < key.size(); ++i) {
        // Written as "not equal" so that NaN on either side is a difference.
        if (!(key[i] == m_key[i])) {
            return true;
        }
    }
    return false;
}
