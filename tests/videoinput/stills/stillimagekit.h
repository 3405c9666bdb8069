#pragma once
// Fixtures shared by the still-image input tests: encoded pictures in
// known colours, written to files.
#include "tests/support/framereceiver.h"
#include "tests/support/referencemessage.h"
#include "tests/support/testsupport.h"

#include <QFile>
#include <QTemporaryDir>

namespace StillImageKit {

using TestSupport::encodeImage;

constexpr int W = 64;
constexpr int H = 32;
const QColor kA(220, 30, 30);
const QColor kB(30, 30, 220);
const QColor kC(30, 200, 30);
const QColor kD(230, 220, 30);

inline QByteArray stereoPair()
{
    return encodeImage(TestSupport::twoColourImage(W, H, kA, kB), "JPG")
        + encodeImage(TestSupport::twoColourImage(W, H, kC, kD), "JPG");
}

inline QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &content)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        qFatal("cannot write fixture %s", qPrintable(path));
    return path;
}

inline bool near(const QImage &img, int x, int y, QColor expected, int tolerance)
{
    return TestSupport::colourNear(QColor(img.pixel(x, y)), expected, tolerance);
}

} // namespace StillImageKit
