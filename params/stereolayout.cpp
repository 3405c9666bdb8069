#include "params/stereolayout.h"

#include "params/description.h"

namespace {

// How a layout divides the picture between the eyes.
enum class Split {
    Mono, // the whole picture to both eyes
    SideBySide, // left and right halves
    TopBottom, // top and bottom halves
};

struct Layout {
    int layout; // Description::Stereo
    const char *name;
    Split split;
    bool leftEyeFirst; // the left eye in the left (top) half
    float aspectFactor; // see StereoLayout::aspectFactor
};

using D = Description;

const Layout kLayouts[] = {
    { D::StereoOff, "off", Split::Mono, true, 1.0f },
    { D::StereoLR, "LR", Split::SideBySide, true, 0.5f },
    { D::StereoRL, "RL", Split::SideBySide, false, 0.5f },
    { D::StereoLRSqueezed, "LR sq", Split::SideBySide, true, 1.0f },
    { D::StereoRLSqueezed, "RL sq", Split::SideBySide, false, 1.0f },
    { D::StereoTB, "TB", Split::TopBottom, true, 2.0f },
    { D::StereoBT, "BT", Split::TopBottom, false, 2.0f },
    { D::StereoTBSqueezed, "TB sq", Split::TopBottom, true, 1.0f },
    { D::StereoBTSqueezed, "BT sq", Split::TopBottom, false, 1.0f },
    // Reported as side by side pictures of twice the width (see isInterleaved).
    { D::StereoInterleavedA, "IntA", Split::SideBySide, true, 0.25f },
    { D::StereoInterleavedB, "IntB", Split::SideBySide, false, 0.25f },
};

// The factor of a layout without arrangement: the eye sees the whole picture.
constexpr float kWholePictureFactor = 1.0f;

const Layout *find(int layout)
{
    for (const Layout &l : kLayouts) {
        if (l.layout == layout)
            return &l;
    }
    return nullptr;
}

} // namespace

QString StereoLayout::name(int layout)
{
    const Layout *l = find(layout);
    return l ? QString::fromLatin1(l->name) : QString();
}

float StereoLayout::aspectFactor(int layout)
{
    const Layout *l = find(layout);
    return l ? l->aspectFactor : kWholePictureFactor;
}

bool StereoLayout::isInterleaved(int layout)
{
    return layout == Description::StereoInterleavedA || layout == Description::StereoInterleavedB;
}

void StereoLayout::cutEyes(int layout, bool fullFrame, int w, int h, QRect &left, QRect &right)
{
    const QRect whole(QPoint(0, 0), QPoint(w - 1, h - 1));
    if (fullFrame) {
        left = whole;
        return;
    }
    const Layout *l = find(layout);
    if (!l)
        return;

    QRect first;
    QRect second;
    switch (l->split) {
    case Split::Mono: left = whole; return;
    case Split::SideBySide: {
        const int hw = w / 2;
        first = QRect(QPoint(0, 0), QPoint(hw - 1, h - 1));
        second = QRect(QPoint(hw, 0), QPoint(2 * hw - 1, h - 1));
        break;
    }
    case Split::TopBottom: {
        const int hh = h / 2;
        first = QRect(QPoint(0, 0), QPoint(w - 1, hh - 1));
        second = QRect(QPoint(0, hh), QPoint(w - 1, 2 * hh - 1));
        break;
    }
    }
    left = l->leftEyeFirst ? first : second;
    right = l->leftEyeFirst ? second : first;
}
