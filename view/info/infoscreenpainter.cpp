/*
 * Paints the info screen's pictures on the CPU with QPainter: the table of rows with an optional
 * playback bar, the message with its buttons, and the calib ruler. paintTable and paintMessage
 * both start from background(), which records the picture size and rebuilds the rounded panel
 * template only when that size changes. Each paint returns the image together with hit rectangles
 * in the same pixel coordinates. The static geometry functions (tableHeight, rowRect, knobCentre)
 * are the ones painting uses, so rectangles computed from them match the painted cells.
 */
#include "view/info/infoscreenpainter.h"

#include <QFont>
#include <QPainter>
#include <QPen>
#include <QtMath>
#include <algorithm>
#include <cmath>

namespace {

// The table's three columns within a half: keys, label, value.
constexpr int kKeyWidth = 160;
// The three column widths add up to 160 + 320 + 160 = 640, which is kHalfWidth.
constexpr int kLabelWidth = 320;
constexpr int kValueWidth = 160;
// Margin above the first row, and below the last without a playback bar.
constexpr int kTableMargin = 16;
// A row is 7 % of a half's width high.
constexpr double kRowHeightShare = 0.07;
// Corner radius of the panel in pixels, used for both axes of the rounded rectangle.
constexpr int kPanelRadius = 32;

const QColor kKeyColour(0, 255, 0);
const QColor kLabelColour(255, 255, 255);
const QColor kValueColour(255, 0, 0);
const QColor kErrorColour(255, 0, 0);
const QColor kNoticeColour(0, 255, 255);
const QColor kKnobColour(255, 255, 0);

// Bold, 35-pixel Helvetica with antialiasing, shared by the table and the message.
QFont infoFont()
{
    QFont font(QStringLiteral("Helvetica"));
    font.setWeight(QFont::Bold);
    font.setPixelSize(35);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

// The playback bar's strip: a white frame around a black groove with the
// yellow knob at `fraction` of the way.
QImage playbackBar(int width, double fraction)
{
    // The strip is kBarHeight (64) pixels high: the white frame spans y 12 to 52, the black groove
    // sits 4 pixels inside it, and the 32-pixel knob is centred at y 32.
    QImage bar(width, InfoScreenPainter::kBarHeight, QImage::Format_ARGB32);
    bar.fill(Qt::transparent);
    QPainter painter(&bar);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(QRectF(12, 12, width - 24, 40), 20, 20);
    painter.setBrush(Qt::black);
    painter.drawRoundedRect(QRectF(16, 16, width - 32, 32), 16, 16);
    painter.setBrush(kKnobColour);
    const QPoint centre = InfoScreenPainter::knobCentre(fraction, width);
    painter.drawEllipse(QRectF(centre.x() - 16, centre.y() - 16, 32, 32));
    return bar;
}

// Lays the bar over the bottom of the picture. The bar's green decides how
// much of the panel shows through: its white frame and yellow knob cover the
// panel, its black groove and transparent margin leave the panel's alpha.
void mergeBar(QImage &image, const QImage &bar)
{
    // The bar covers the bottom kBarHeight rows of the image; the image must be at least as tall
    // and as wide as the bar, which paintTable ensures by passing the picture's own width.
    const int top = image.height() - bar.height();
    for (int y = 0; y < bar.height(); ++y) {
        auto *out = reinterpret_cast<QRgb *>(image.scanLine(top + y));
        const auto *in = reinterpret_cast<const QRgb *>(bar.constScanLine(y));
        for (int x = 0; x < bar.width(); ++x) {
            const int a = qAlpha(out[x]);
            const int g = qGreen(in[x]);
            // Where green is 255 (frame, knob) alpha becomes 255; where it is 0 (groove,
            // transparent margin) the panel's alpha stays, e.g. 128. An antialiased edge in
            // between blends: green 128 over alpha 128 gives 255 - 127 * 127 / 255 = 192.
            const int alpha = 255 - (255 - a) * (255 - g) / 255;
            // The colour is always taken from the bar; in the groove and the transparent margin it
            // is black, the same as the panel.
            out[x] = qRgba(qRed(in[x]), g, qBlue(in[x]), alpha);
        }
    }
}

} // namespace

// Nine rows with a bar give 5 rows per column: 5 * 640 * 0.07 = 224, plus 16 on top and 64 for the
// bar, 304 pixels; without the bar the bottom is 16, so 256.
int InfoScreenPainter::tableHeight(int rows, bool playbackBar)
{
    const int bottom = playbackBar ? kBarHeight : kTableMargin;
    return int(rowsPerColumn(rows) * kHalfWidth * kRowHeightShare + kTableMargin + bottom);
}

// Rows fill the left half from top to bottom and then the right half. Row boundaries come from the
// truncated table height, so they are whole pixels without gaps: nine rows with a bar give usable
// 224, and row 6 (right half, j 1) spans y 60 to 105 at x 640.
QRect InfoScreenPainter::rowRect(int row, int rows, bool playbackBar)
{
    const int perColumn = rowsPerColumn(rows);
    // Zero rows give zero rows per column; returning here avoids the division below.
    if (perColumn == 0)
        return QRect();
    const int bottomMargin = playbackBar ? kBarHeight : kTableMargin;
    const int usable = tableHeight(rows, playbackBar) - bottomMargin - kTableMargin;
    const int half = row / perColumn;
    const int j = row % perColumn;
    const int top = j * usable / perColumn + kTableMargin;
    const int bottom = (j + 1) * usable / perColumn + kTableMargin;
    return QRect(half * kHalfWidth, top, kHalfWidth, bottom - top);
}

// The knob's left edge moves from 16 at fraction 0 to width - 48 at fraction 1, so the knob stays
// inside the 16-pixel groove border; with width 1280 and fraction 0.5 the centre is 8 + 616 + 16 =
// 640. Values outside [0, 1] pin the knob to the ends.
QPoint InfoScreenPainter::knobCentre(double fraction, int width)
{
    const double f = std::clamp(fraction, 0.0, 1.0);
    const double left = (1.0 - f) * 16.0 + (width - 48) * f;
    return QPoint(int(left) + 16, 32);
}

QImage InfoScreenPainter::panel(int w, int h)
{
    // Painted grey on black so that the blue channel holds the coverage of
    // the rounded shape (half of it, 128 inside): that becomes the alpha of
    // a black panel with soft edges.
    QImage grey(w, h, QImage::Format_ARGB32_Premultiplied);
    // Filled with zero so that outside the rounded shape blue is 0 and the corners end fully
    // transparent.
    grey.fill(0);
    {
        QPainter painter(&grey);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(QColor(128, 128, 128));
        painter.drawRoundedRect(QRectF(0, 0, w, h), kPanelRadius, kPanelRadius);
    }
    QImage out(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y) {
        const auto *in = reinterpret_cast<const QRgb *>(grey.constScanLine(y));
        auto *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < w; ++x)
            line[x] = qRgba(0, 0, 0, qBlue(in[x]));
    }
    return out;
}

QImage InfoScreenPainter::background(int w, int h)
{
    m_width = w;
    m_height = h;
    // The template is rebuilt only on a size change; repeated paints of the same size reuse it.
    if (m_template.width() != w || m_template.height() != h)
        m_template = panel(w, h);
    // Shares the template's pixels until the first paint copies them.
    return m_template;
}

InfoScreenPainter::Picture InfoScreenPainter::paintMessage(const InfoScreenContent &content)
{
    Picture picture;
    // The message takes m_width from the last picture, and background() sets m_height to
    // kMessageHeight, so h below is 256.
    picture.image = background(m_width, kMessageHeight);
    const int w = m_width;
    const int h = m_height;

    QPainter painter(&picture.image);
    painter.setFont(infoFont());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(
        content.messageError ? kErrorColour : kNoticeColour, 5, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.setBrush(Qt::NoBrush);

    // A margin of 3 % of the width on each side leaves 94 % for the text; at 1280 pixels that is
    // 38 and 1203.
    const int margin = int(w * 0.03);
    painter.drawText(QRect(margin, margin, int(w * 0.94), kMessageHeight),
        Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, content.messageText);

    const int n = content.buttonLabels.size();
    for (int i = 0; i < n; ++i) {
        // The width is split into n equal slots with 1 % of the width kept free at each slot edge,
        // and the buttons take the bottom quarter. With w 640 and two buttons, button 0 is at x
        // 6.4, y 192 and is 307.2 by 57.6. No buttons means no hits.
        const double x = (double(i) / n + 0.01) * w;
        const double y = h * 3 / 4;
        const double bw = (double(i + 1) / n - 0.01) * w - x;
        const double bh = h - y - w * 0.01;
        const QRectF rect(x, y, bw, bh);
        painter.drawRoundedRect(rect, w * 0.015, w * 0.015);
        painter.drawText(rect, Qt::AlignCenter, content.buttonLabels[i]);
        InfoHitArea hit;
        hit.kind = InfoHitArea::MessageButton;
        hit.rect = rect;
        hit.button = i;
        picture.hits.append(hit);
    }
    return picture;
}

InfoScreenPainter::Picture InfoScreenPainter::paintTable(const InfoScreenContent &content)
{
    const int n = content.rows.size();
    const bool bar = content.playbackFraction >= 0.0;
    // Once a table has been painted the picture stays 1280 wide, and later messages take that
    // width too.
    m_sizeFactor = 2;
    Picture picture;
    picture.image = background(2 * kHalfWidth, tableHeight(n, bar));

    {
        // The painter lives in its own scope so that it is ended before mergeBar writes the
        // image's pixels directly.
        QPainter painter(&picture.image);
        painter.setFont(infoFont());
        painter.setRenderHint(QPainter::Antialiasing);
        for (int k = 0; k < n; ++k) {
            const InfoRow &row = content.rows[k];
            const QRect rect = rowRect(k, n, bar);
            const int x0 = rect.x();
            painter.setPen(kKeyColour);
            painter.drawText(QRect(x0, rect.y(), kKeyWidth, rect.height()), Qt::AlignCenter, row.keyText);
            painter.setPen(kLabelColour);
            painter.drawText(
                QRect(x0 + kKeyWidth, rect.y(), kLabelWidth, rect.height()), Qt::AlignCenter, row.label);
            painter.setPen(kValueColour);
            painter.drawText(QRect(x0 + kKeyWidth + kLabelWidth, rect.y(), kValueWidth, rect.height()),
                Qt::AlignCenter, row.value);
            // The copy keeps the row's kind and its command or parameter key; only the rectangle
            // is filled in here.
            InfoHitArea hit = row.hit;
            hit.rect = QRectF(rect);
            picture.hits.append(hit);
        }
    }

    if (bar) {
        mergeBar(picture.image, playbackBar(m_width, content.playbackFraction));
        InfoHitArea hit;
        hit.kind = InfoHitArea::PlaybackBar;
        // The bar's hit covers the whole strip across the picture and is appended after the rows.
        hit.rect = QRectF(0, m_height - kBarHeight, m_width, kBarHeight);
        picture.hits.append(hit);
    }
    return picture;
}

int InfoScreenPainter::rulerDegrees(double halfFovRadians)
{
    // A hair below the whole degree counts as that degree: a half angle of
    // exactly 60 degrees must not become 61 through rounding in radians.
    const double degrees = std::ceil(qRadiansToDegrees(halfFovRadians) - 1e-9);
    // A half angle of 0 still gives a 1-degree ruler; 60.3 degrees gives 61; anything from 89
    // degrees upwards gives 89.
    return int(std::clamp(degrees, 1.0, double(kMaxRulerDegrees)));
}

int InfoScreenPainter::rulerOffset(int degree, int degrees, int width)
{
    // The offset is tan(degree) / tan(degrees) of half the width, so the highest degree lands at
    // the edge; with width 1280 and degrees 45, degree 30 is 369 pixels from the centre.
    const int m = width / 2;
    return int(
        std::tan(qDegreesToRadians(double(degree))) * m / std::tan(qDegreesToRadians(double(degrees))));
}

// Ticks rise from y 32 on a translucent black ground: 32 pixels long every 10 degrees, 16 every 5,
// 8 otherwise. Each is mirrored to the left except degree 0, and numbers are drawn below the line
// every 10 degrees except at the highest degree.
QImage InfoScreenPainter::paintRuler(int width, int degrees)
{
    QImage ruler(width, kRulerHeight, QImage::Format_ARGB32);
    ruler.fill(QColor(0, 0, 0, 64));
    QPainter painter(&ruler);
    painter.setPen(QPen(QColor(0, 255, 0), 1, Qt::SolidLine));
    QFont font(QStringLiteral("Helvetica"));
    font.setWeight(QFont::Normal);
    font.setPixelSize(21);
    painter.setFont(font);

    const int m = width / 2;
    for (int i = 0; i <= degrees; ++i) {
        const int x = rulerOffset(i, degrees, width);
        const int length = i % 10 == 0 ? 32 : (i % 5 == 0 ? 16 : 8);
        painter.drawLine(m + x, 32, m + x, 32 - length);
        if (i > 0)
            painter.drawLine(m - x, 32, m - x, 32 - length);
        if (i % 10 == 0 && i < degrees) {
            const QString number = QString::number(i);
            painter.drawText(QRect(QPoint(m + x - 16, 32), QPoint(m + x + 15, 63)), Qt::AlignCenter, number);
            if (i > 0)
                painter.drawText(
                    QRect(QPoint(m - x - 16, 32), QPoint(m - x + 15, 63)), Qt::AlignCenter, number);
        }
    }
    // A faint cyan baseline at alpha 8 runs along the ticks' foot.
    painter.setPen(QColor(0, 255, 255, 8));
    painter.drawLine(0, 32, width - 1, 32);
    return ruler;
}

double InfoScreenPainter::batteryCharge(double volts)
{
    // The voltage of three cells is divided by 3, and 3.6 to 4.2 volts per cell map to s in 0 to
    // 1; the logarithm then gives 0 at s 0 and 1 at s 1. 11.7 volts (3.9 per cell) gives s 0.5 and
    // a charge of about 0.69.
    const double s = std::clamp((volts / 3.0 - 3.6) / 0.5999999, 0.0, 1.0);
    return (std::log(s + 0.236) - std::log(0.236)) / (std::log(1.236) - std::log(0.236));
}
