/*
 * Reads what an input attaches to a picture and draws a marker into the picture's pixels.
 * orientation() accepts a string or byte array holding JSON and turns its orientation object into
 * a unit quaternion, and markerPoint() accepts only point values. drawMarker() paints through a
 * QImage laid over the caller's buffer, so the pixels change in place.
 */
#include "view/framemetadata.h"

#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QVariant>
#include <cmath>

namespace FrameMetadata {

std::optional<QQuaternion> orientation(const QVariant *meta)
{
    if (!meta || !meta->isValid())
        return std::nullopt;
    const int type = meta->userType();
    // Other variant types are refused, even those that could convert to text.
    if (type != QMetaType::QString && type != QMetaType::QByteArray)
        return std::nullopt;
    const QByteArray text = type == QMetaType::QByteArray ? meta->toByteArray() : meta->toString().toUtf8();
    if (text.isEmpty())
        return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(text);
    if (!doc.isObject())
        return std::nullopt;
    const QJsonValue o = doc.object().value(QStringLiteral("orientation"));
    if (!o.isObject())
        return std::nullopt;
    const QJsonObject q = o.toObject();
    // Each member must be a JSON number. A quoted "0.5" refuses the whole value instead of
    // counting as zero.
    for (const char *name : { "x", "y", "z", "w" }) {
        if (!q.value(QLatin1String(name)).isDouble())
            return std::nullopt;
    }
    const double w = q.value(QLatin1String("w")).toDouble();
    const double x = q.value(QLatin1String("x")).toDouble();
    const double y = q.value(QLatin1String("y")).toDouble();
    const double z = q.value(QLatin1String("z")).toDouble();
    // Rotations are unit quaternions; rounded values are scaled back, and
    // what no rotation can be scaled to is no orientation.
    const double length = std::sqrt(w * w + x * x + y * y + z * z);
    if (!std::isfinite(length) || length < 1e-6)
        return std::nullopt;
    // Example: x 0, y 0.38, z 0, w 0.92 have length about 0.9954 and become about 0.3818 and
    // 0.9243. QQuaternion takes the scalar first.
    return QQuaternion(float(w / length), float(x / length), float(y / length), float(z / length));
}

std::optional<QPoint> markerPoint(const QVariant *meta)
{
    if (!meta || !meta->isValid())
        return std::nullopt;
    const int type = meta->userType();
    if (type != QMetaType::QPoint && type != QMetaType::QPointF)
        return std::nullopt;
    // toPoint() rounds a QPointF, so (0.4, 0.3) becomes (0, 0) and is refused like the origin.
    const QPoint p = meta->toPoint();
    if (p.isNull())
        return std::nullopt;
    return p;
}

void drawMarker(uchar *pixels, int w, int h, QPoint p)
{
    if (!pixels || w <= 0 || h <= 0)
        return;
    // Black and white read the same in B, G, R, A and R, G, B, A order.
    QImage picture(pixels, w, h, w * 4, QImage::Format_ARGB32);
    QPainter painter(&picture);
    painter.fillRect(QRect(QPoint(p.x() - 3, p.y() - 3), QPoint(p.x() + 2, p.y() + 2)), QColor(0, 0, 0, 255));
    painter.setPen(QPen(QColor(255, 255, 255, 255), 4));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRect(QPoint(p.x() - 5, p.y() - 5), QPoint(p.x() + 4, p.y() + 4)));
}

} // namespace FrameMetadata
