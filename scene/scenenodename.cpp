#include "scene/scenenodename.h"

#include <QRegularExpression>

bool SceneNodeName::isLayerScreen(const QString &name)
{
    return name.startsWith(QLatin1String("TSR_LAYER"));
}

bool SceneNodeName::isCamera(const QString &name)
{
    return name == QLatin1String("TSR_CAM");
}

float SceneNodeName::aspect(const QString &name)
{
    static const QRegularExpression pattern(QStringLiteral("(?<=aspect)\\d+d\\d+"));
    const QRegularExpressionMatch match = pattern.match(name);
    if (!match.hasMatch())
        return -1.0f;
    bool ok = false;
    const float value = match.captured(0).replace(QLatin1Char('d'), QLatin1Char('.')).toFloat(&ok);
    return ok && value >= 1e-6f && value <= 1e6f ? value : -1.0f;
}

QColor SceneNodeName::background(const QString &name)
{
    static const QRegularExpression pattern(QStringLiteral("(?<=TSR_BG)\\d+d\\d+d\\d+"));
    const QRegularExpressionMatch match = pattern.match(name);
    if (!match.hasMatch())
        return QColor();
    const QStringList parts = match.captured(0).split(QLatin1Char('d'));
    int rgb[3] = {};
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        rgb[i] = parts[i].toInt(&ok);
        if (!ok || rgb[i] > 255)
            return QColor();
    }
    return QColor(rgb[0], rgb[1], rgb[2], 255);
}
