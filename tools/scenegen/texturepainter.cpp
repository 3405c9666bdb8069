/*
 * Paints each texture into a 256-pixel-square RGB image (the night sky is twice as wide) and
 * returns it encoded as PNG. Most textures are set pixel by pixel, and the wallpaper dots are
 * drawn with QPainter. Pixel colours pass through shade(), which scales the channels by a factor
 * and clamps them, so factors above 1 brighten and any overshoot saturates. The random generators
 * are seeded with fixed numbers, so a call with the same arguments paints the same pixels every
 * time.
 */
#include "tools/scenegen/texturepainter.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QtMath>

namespace {

constexpr int kSize = 256;

QByteArray png(const QImage &image)
{
    // The PNG is encoded into memory; no file is written.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QColor shade(QColor c, double f)
{
    // For example, a factor of 1.2 on a red of 0.9 gives 1.08, which is clamped to 1.
    return QColor::fromRgbF(
        qBound(0.0, c.redF() * f, 1.0), qBound(0.0, c.greenF() * f, 1.0), qBound(0.0, c.blueF() * f, 1.0));
}

} // namespace

QByteArray TexturePainter::curtain(QColor colour)
{
    QImage image(kSize, kSize, QImage::Format_RGB32);
    for (int x = 0; x < kSize; ++x) {
        // sin² repeats every π, so x·π·8/256 makes 8 folds of 32 pixels each. Brightness runs from
        // 0.55 in a fold to 1.0 on a crest, and y adds up to 10% more towards the bottom.
        const double fold = 0.55 + 0.45 * std::pow(std::sin(x * M_PI * 8 / kSize), 2);
        for (int y = 0; y < kSize; ++y)
            image.setPixelColor(x, y, shade(colour, fold * (0.9 + 0.1 * y / kSize)));
    }
    return png(image);
}

QByteArray TexturePainter::speckled(QColor colour, int spread)
{
    QImage image(kSize, kSize, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x)
            image.setPixelColor(x, y, shade(colour, 1.0 + (random.bounded(2 * spread + 1) - spread) / 100.0));
    }
    return png(image);
}

QByteArray TexturePainter::wood(QColor colour)
{
    QImage image(kSize, kSize, QImage::Format_RGB32);
    // 8 planks of 32 pixels each. Each plank's row number shifts its grain, so neighbouring planks
    // do not line up.
    const int plank = kSize / 8;
    for (int y = 0; y < kSize; ++y) {
        const int row = y / plank;
        for (int x = 0; x < kSize; ++x) {
            const double grain
                = 0.85 + 0.15 * std::sin((x + row * 37) * 0.09 + std::sin(y * 0.3 + row) * 2.0);
            // A dark seam runs along the top row of each plank, plus one end joint per plank where
            // x + 97·row is a multiple of 256: at x = 0 in row 0 and x = 159 in row 1.
            const bool seam = y % plank == 0 || (x + row * 97) % kSize == 0;
            image.setPixelColor(x, y, shade(colour, seam ? 0.45 : grain));
        }
    }
    return png(image);
}

QByteArray TexturePainter::wallpaper(QColor base, QColor dots)
{
    QImage image(kSize, kSize, QImage::Format_RGB32);
    image.fill(base);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(dots);
    for (int y = 16; y < kSize; y += 32) {
        // Dots lie every 32 pixels on rows starting at y = 16. Rows where y/32 is odd start at x =
        // 32 and the others at 16, which staggers the pattern.
        for (int x = (y / 32) % 2 ? 32 : 16; x < kSize; x += 32)
            painter.drawEllipse(QPointF(x, y), 4, 6);
    }
    return png(image);
}

QByteArray TexturePainter::plastic(QColor colour)
{
    QImage image(kSize, kSize, QImage::Format_RGB32);
    QRandomGenerator random(11);
    for (int y = 0; y < kSize; ++y) {
        // Brightness is 1.1 at the top and falls to 0.8 at the bottom, with up to 0.04 of noise
        // per pixel.
        const double light = 0.8 + 0.3 * (1.0 - double(y) / kSize);
        for (int x = 0; x < kSize; ++x)
            image.setPixelColor(x, y, shade(colour, light + random.bounded(5) / 100.0));
    }
    return png(image);
}

QByteArray TexturePainter::nightSky()
{
    QImage image(kSize * 2, kSize, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        const double t = double(y) / image.height(); // 0 at the zenith
        // t² keeps the upper sky near black and brightens it mostly towards the horizon.
        const QColor c = QColor::fromRgbF(0.01 + 0.05 * t * t, 0.015 + 0.07 * t * t, 0.04 + 0.16 * t * t);
        for (int x = 0; x < image.width(); ++x)
            image.setPixelColor(x, y, c);
    }
    QRandomGenerator random(3);
    for (int i = 0; i < 600; ++i) {
        const int x = random.bounded(image.width());
        // The 600 stars fall only in the upper three quarters of the image, and two may land on
        // the same pixel. Their grey runs from 120 to 255, with blue 20 higher (at most 255).
        const int y = random.bounded(image.height() * 3 / 4);
        const int b = 120 + random.bounded(136);
        image.setPixelColor(x, y, QColor(b, b, qMin(255, b + 20)));
    }
    return png(image);
}
