#pragma once

// One picture the view draws: a single layer, or a dual-stereo pair of two
// layers (one per eye). Built by MyGLWidget::rebuildDrawEntries() from the
// layer list; GUI thread, read by other threads only under the view's
// draw-entry lock.
struct DrawEntry {
    // Which of a set's two eye rectangles a side of the entry shows. The
    // rectangles themselves live in the layer's Description and change on the
    // input's thread when the picture size changes, so the entry names the
    // rectangle and the view reads it when it draws.
    enum class EyeRect { Left, Right };

    int leftLayer = 0; // index into the view's layers
    EyeRect leftRect = EyeRect::Left;
    int rightLayer = 0;
    EyeRect rightRect = EyeRect::Right;
    // Left and right eyes see different parts (or layers) of the picture.
    bool stereo = false;
    // A dual-stereo pair whose right layer follows the left layer's
    // parameters (the right layer's stereo-sync setting).
    bool sync = false;
    // Drawn by the scene on its layer screen with this entry's index.
    bool onScreen = false;
    enum SoloMute { Normal = 0, Solo = 1, Mute = 2 };
    int soloMute = Normal;

    int layer(bool left) const { return left ? leftLayer : rightLayer; }
    EyeRect rect(bool left) const { return left ? leftRect : rightRect; }
};
