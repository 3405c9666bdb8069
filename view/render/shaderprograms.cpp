/*
 * Builds the view's shader programs from a table of fragment resources. fragmentSource() assembles
 * each fragment shader from a generated header, one of two layerTexel functions and the loaded
 * resource text. build() compiles every row with the shared vertex shader: once plainly, and once
 * more with the YUV layerTexel for rows that read layers. The loader given at construction
 * supplies all source text. program() picks the YUV variant when asked for and present, else the
 * plain one.
 */
#include "view/render/shaderprograms.h"

#include <QFile>
#include <QGLShaderProgram>

// Resources of a static library are only linked in when something refers to
// their initialiser; it must be called from the global namespace.
static void initShaderResources()
{
    Q_INIT_RESOURCE(shaders);
}

namespace {

const char *const kVertexResource = ":/rsc/Shader.vert";

// One row per Program value in enum order; kRows is indexed by Program, so the two must stay
// aligned.
struct ProgramRow {
    const char *resource;
    // How many sampler uniforms (qt_Texture0, qt_Texture1, ...) the header declares; only
    // Difference has two.
    int units;
    bool followsTextureKind; // false: always 2D textures
    bool readsLayers; // has a variant for YUV pictures
};

const ProgramRow kRows[ShaderPrograms::Count] = {
    { ":/rsc/Shader.frag", 1, true, true },
    { ":/rsc/ShaderEquidistant.frag", 1, true, true },
    { ":/rsc/ShaderStereographic.frag", 1, true, true },
    { ":/rsc/ShaderEquirectangular.frag", 1, true, true },
    { ":/rsc/ShaderCylindrical.frag", 1, true, true },
    { ":/rsc/ShaderLevelsAlpha.frag", 1, true, true },
    { ":/rsc/ShaderChromaKey.frag", 1, true, true },
    { ":/rsc/ShaderDifference.frag", 2, true, false },
    { ":/rsc/ShaderHighRes.frag", 1, false, false },
    { ":/rsc/ShaderSolid.frag", 1, false, false },
};

// The plain variant reads the layer's texel straight from unit 0, as stored.
const char *const kRgbaTexel = "vec4 layerTexel(vec2 c) { return texture(qt_Texture0, c); }\n";

// `c` is in the picture's coordinates: texels for rectangle textures, 0 to
// 1 for 2D ones. Each plane is read within its own area, so that filtering
// never mixes luma with chroma or U with V.
const char *const kYuvTexel = R"(uniform vec2 lumaSize;
uniform mat4 yuvToRgb;
#ifdef RECT_TEXTURE
vec2 storageSize() { return vec2(textureSize(qt_Texture0)); }
float sampleAt(vec2 p) { return texture(qt_Texture0, p).r; }
vec2 texelsOf(vec2 c) { return c; }
#else
vec2 storageSize() { return vec2(textureSize(qt_Texture0, 0)); }
float sampleAt(vec2 p) { return texture(qt_Texture0, p / storageSize()).r; }
vec2 texelsOf(vec2 c) { return c * lumaSize; }
#endif
vec4 layerTexel(vec2 c)
{
    vec2 p = texelsOf(c);
    vec2 chroma = vec2(storageSize().x * 0.5, storageSize().y - lumaSize.y);
    float y = sampleAt(clamp(p, vec2(0.5), lumaSize - vec2(0.5)));
    vec2 q = clamp(p * 0.5, vec2(0.5), chroma - vec2(0.5));
    float u = sampleAt(vec2(q.x, lumaSize.y + q.y));
    float v = sampleAt(vec2(chroma.x + q.x, lumaSize.y + q.y));
    return vec4(clamp((yuvToRgb * vec4(y, u, v, 1.0)).rgb, 0.0, 1.0), 1.0);
}
)";

} // namespace

QByteArray ShaderPrograms::resourceSource(const QString &path)
{
    initShaderResources();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

ShaderPrograms::ShaderPrograms(SourceLoader loader)
    : m_loader(std::move(loader))
{
}

ShaderPrograms::~ShaderPrograms() = default;

QString ShaderPrograms::fragmentResource(Program p)
{
    return QString::fromLatin1(kRows[p].resource);
}

int ShaderPrograms::textureUnits(Program p)
{
    return kRows[p].units;
}

QGLShaderProgram *ShaderPrograms::program(Program p, bool yuv) const
{
    // Falls back to the plain program both when yuv is false and when the YUV slot is null: rows
    // without readsLayers, or before build().
    return yuv && m_yuvPrograms[p] ? m_yuvPrograms[p].get() : m_programs[p].get();
}

QByteArray ShaderPrograms::fragmentSource(Program p, bool rectTextures, bool yuv) const
{
    // Rows with followsTextureKind false keep sampler2D even when rectTextures is set; e.g.
    // HighRes declares sampler2D qt_Texture0 either way.
    const bool rect = rectTextures && kRows[p].followsTextureKind;
    yuv = yuv && kRows[p].readsLayers;
    QByteArray source("#version 400\n");
    // Only the YUV layerTexel looks at RECT_TEXTURE, to choose rectangle-style textureSize and
    // texel coordinates.
    if (yuv && rect)
        source += "#define RECT_TEXTURE\n";
    for (int unit = 0; unit < kRows[p].units; ++unit) {
        QByteArray line(rect ? "uniform sampler2DRect qt_Texture%1;\n" : "uniform sampler2D qt_Texture%1;\n");
        source += line.replace("%1", QByteArray::number(unit));
    }
    source += QByteArray("in vec2 qt_TexCoord%1;\n").replace("%1", "0");
    source += "layout(location=0) out vec4 colorOut;\n";
    source += yuv ? kYuvTexel : kRgbaTexel;
    // The resource text comes last, so it can use the samplers, qt_TexCoord0, colorOut and
    // layerTexel declared above it.
    source += m_loader(fragmentResource(p));
    return source;
}

bool ShaderPrograms::build(bool rectTextures, QString *log)
{
    const QByteArray vertex = m_loader(QString::fromLatin1(kVertexResource));
    // Indices 0 to Count-1 build the plain programs and Count to 2*Count-1 the YUV ones; e.g. i =
    // 12 with Count 10 builds the YUV Stereographic.
    for (int i = 0; i < 2 * Count; ++i) {
        const Program p = Program(i % Count);
        const bool yuv = i >= Count;
        if (yuv && !kRows[p].readsLayers)
            continue;
        auto program = std::make_unique<QGLShaderProgram>();
        const QByteArray fragment = fragmentSource(p, rectTextures, yuv);
        QString failedPart;
        // An empty vertex source is reported as a vertex failure instead of being handed to the
        // compiler.
        if (vertex.isEmpty() || !program->addShaderFromSourceCode(QGLShader::Vertex, vertex))
            failedPart = QString::fromLatin1(kVertexResource);
        else if (!program->addShaderFromSourceCode(QGLShader::Fragment, fragment))
            failedPart = fragmentResource(p);
        else if (!program->link())
            failedPart = fragmentResource(p);
        // On failure the program being built is freed with its unique_ptr; the slots filled
        // earlier keep their programs.
        if (!failedPart.isEmpty()) {
            if (log) {
                const QString compilerLog = program->log().trimmed();
                *log = QStringLiteral("%1: %2").arg(failedPart,
                    compilerLog.isEmpty() ? QStringLiteral("missing or empty source") : compilerLog);
            }
            return false;
        }
        (yuv ? m_yuvPrograms : m_programs)[p] = std::move(program);
    }
    // Set only after every program has compiled and linked.
    m_built = true;
    return true;
}
