#pragma once

#include <QByteArray>
#include <QString>
#include <array>
#include <functional>
#include <memory>

class QGLShaderProgram;

// The view's ten shader programs. Each links the vertex shader
// ":/rsc/Shader.vert" with one fragment resource, to which build() prepends
// the version, one sampler uniform per texture unit (qt_Texture0, ...), the
// input qt_TexCoord0 and the output colorOut.
//
// GUI thread, with the view's OpenGL context current for build() and for the
// destructor.
class ShaderPrograms {
public:
    enum Program {
        Basic, // the eye's part of a picture with transparency `alpha`
        Equidistant, // panoramic look-ups of the mapping types 1 to 4
        Stereographic,
        Equirectangular,
        Cylindrical,
        Levels, // levels stretch, dark parts transparent (gimbal status bars)
        ChromaKey,
        Difference, // |unit 0 - unit 1|
        HighRes, // luminance in green, from a 2D texture
        Solid, // the uniform `color`
        Count
    };

    // Returns the text of a shader resource such as ":/rsc/Shader.frag";
    // an empty array when there is none.
    using SourceLoader = std::function<QByteArray(const QString &path)>;

    // Reads from the program's compiled-in resources.
    static QByteArray resourceSource(const QString &path);

    explicit ShaderPrograms(SourceLoader loader = &ShaderPrograms::resourceSource);
    ~ShaderPrograms();
    ShaderPrograms(const ShaderPrograms &) = delete;
    ShaderPrograms &operator=(const ShaderPrograms &) = delete;

    // Builds all programs; the picture programs sample rectangle textures
    // when `rectTextures` is set, else 2D textures (high resolution and solid
    // always use 2D). Returns false at the first program that does not
    // compile or link, with `*log` holding the resource name and the
    // compiler's or linker's log; the programs built so far are kept.
    bool build(bool rectTextures, QString *log);
    bool isBuilt() const { return m_built; }

    // Null before build().
    QGLShaderProgram *program(Program p) const { return m_programs[p].get(); }
    QGLShaderProgram *operator[](Program p) const { return m_programs[p].get(); }

    // The fragment source as build() compiles it (exposed for diagnostics).
    QByteArray fragmentSource(Program p, bool rectTextures) const;
    static QString fragmentResource(Program p);
    static int textureUnits(Program p);

private:
    SourceLoader m_loader;
    std::array<std::unique_ptr<QGLShaderProgram>, Count> m_programs;
    bool m_built = false;
};
