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

struct ProgramRow {
    const char *resource;
    int units;
    bool followsTextureKind; // false: always 2D textures
};

const ProgramRow kRows[ShaderPrograms::Count] = {
    { ":/rsc/Shader.frag", 1, true },
    { ":/rsc/ShaderEquidistant.frag", 1, true },
    { ":/rsc/ShaderStereographic.frag", 1, true },
    { ":/rsc/ShaderEquirectangular.frag", 1, true },
    { ":/rsc/ShaderCylindrical.frag", 1, true },
    { ":/rsc/ShaderLevelsAlpha.frag", 1, true },
    { ":/rsc/ShaderChromaKey.frag", 1, true },
    { ":/rsc/ShaderDifference.frag", 2, true },
    { ":/rsc/ShaderHighRes.frag", 1, false },
    { ":/rsc/ShaderSolid.frag", 1, false },
};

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

QByteArray ShaderPrograms::fragmentSource(Program p, bool rectTextures) const
{
    const bool rect = rectTextures && kRows[p].followsTextureKind;
    QByteArray source("#version 400\n");
    for (int unit = 0; unit < kRows[p].units; ++unit) {
        QByteArray line(rect ? "uniform sampler2DRect qt_Texture%1;\n" : "uniform sampler2D qt_Texture%1;\n");
        source += line.replace("%1", QByteArray::number(unit));
    }
    source += QByteArray("in vec2 qt_TexCoord%1;\n").replace("%1", "0");
    source += "layout(location=0) out vec4 colorOut;\n";
    source += m_loader(fragmentResource(p));
    return source;
}

bool ShaderPrograms::build(bool rectTextures, QString *log)
{
    const QByteArray vertex = m_loader(QString::fromLatin1(kVertexResource));
    for (int i = 0; i < Count; ++i) {
        const Program p = Program(i);
        auto program = std::make_unique<QGLShaderProgram>();
        const QByteArray fragment = fragmentSource(p, rectTextures);
        QString failedPart;
        if (vertex.isEmpty() || !program->addShaderFromSourceCode(QGLShader::Vertex, vertex))
            failedPart = QString::fromLatin1(kVertexResource);
        else if (!program->addShaderFromSourceCode(QGLShader::Fragment, fragment))
            failedPart = fragmentResource(p);
        else if (!program->link())
            failedPart = fragmentResource(p);
        if (!failedPart.isEmpty()) {
            if (log) {
                const QString compilerLog = program->log().trimmed();
                *log = QStringLiteral("%1: %2").arg(failedPart,
                    compilerLog.isEmpty() ? QStringLiteral("missing or empty source") : compilerLog);
            }
            return false;
        }
        m_programs[i] = std::move(program);
    }
    m_built = true;
    return true;
}
