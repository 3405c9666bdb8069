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
// input qt_TexCoord0, the output colorOut and the function
// `vec4 layerTexel(vec2)` through which a program reads a layer's picture.
// The programs that read layer pictures come twice: as they are, and with a
// layerTexel that reads a YUV 4:2:0 picture packed into one single-channel
// texture (luma on top, the chroma rows below, U left of V) and turns it
// into RGB with the uniforms `yuvToRgb` (a 4 x 4 matrix applied to
// (y, u, v, 1) as sampled) and `lumaSize` (the picture's size in texels).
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
    // The program for a YUV picture when `yuv` and p has such a variant,
    // else program(p).
    QGLShaderProgram *program(Program p, bool yuv) const;

    // The fragment source as build() compiles it (exposed for diagnostics).
    QByteArray fragmentSource(Program p, bool rectTextures, bool yuv = false) const;
    static QString fragmentResource(Program p);
    static int textureUnits(Program p);

private:
    SourceLoader m_loader;
    std::array<std::unique_ptr<QGLShaderProgram>, Count> m_programs;
    std::array<std::unique_ptr<QGLShaderProgram>, Count> m_yuvPrograms;
    bool m_built = false;
};
