#pragma once

#include "control/keymap.h"
#include "view/drawentry.h"

#include <QVector>
#include <Qt>
#include <functional>
#include <optional>

class Description;
class MyGLWidget;
class VideoInput;
class VideoInputSlideshow;

// The commands of the headset view that act on the view itself and on the
// selected layer: fullscreen, info screen, render mode, the layer's mapping,
// stereo layout, orientation, delay, filter and blending, layer selection,
// solo and mute, default parameters, copying, pasting and saving the set,
// high resolution, and the parameter keys with the groups they reach.
//
// ViewCommands decides when these run (not while the in-view message is
// shown, not for keys the media browser took) and calls run(). Commands
// that change the selected set mark the parameters as changed; ViewCommands
// stores the sets on the next key release.
//
// GUI thread only; the view owns it through ViewCommands.
class LayerCommands {
public:
    // The layer the commands act on: the selected layer, or the left layer
    // of a synchronised pair that holds it, since the pair follows that set.
    struct Target {
        int layer = -1; // index into the view's layers; -1 without layers
        int entryIndex = -1; // its draw entry, -1 without entries
        std::optional<DrawEntry> entry; // a copy: commands rebuild the entries
        Description *set = nullptr;
        VideoInput *input = nullptr;
        VideoInputSlideshow *slideshow = nullptr; // the input, when a slideshow
    };
    static Target targetOf(MyGLWidget &view);
    // The parameter groups of `t`'s set that its keys reach (and that the
    // info screen lists): stereo on a stereo entry, orientation unless the
    // camera sends its own, the flat screen's and the mapping's own, blending
    // (and the chroma key when keyed) above the first entry. 0 without a set.
    static int activeMask(const MyGLWidget &view, const Target &t);

    explicit LayerCommands(MyGLWidget &view);

    // Runs the commands in `cmds` (all commands of the pressed key whose
    // modifiers are held) and hands the key to the target's parameter set,
    // unless it repeats automatically or Control is held.
    void run(const QVector<KeyMap::Entry> &cmds, int key, Qt::KeyboardModifiers modifiers, bool autoRepeat);

    // The "TSR-ID to clipboard" button of "save / share". Until one is set the
    // button shares through the program's service (LayerShare::shareLayer).
    void setShareLayer(std::function<void()> share) { m_shareLayer = std::move(share); }

    bool parametersChanged() const { return m_changed; }
    void markParametersChanged() { m_changed = true; }
    void clearParametersChanged() { m_changed = false; }

private:
    void toggleView();
    void defaultParams(const Target &t);
    void stereoMode(const Target &t, bool backwards);
    // Steps the stereo preview and returns the groups of `t` the parameter
    // keys reach; runs the orientation, gimbal, delay and alpha commands on
    // the way, as they depend on the same layer state.
    int layerState(const QVector<KeyMap::Entry> &cmds, const Target &t);
    void nextLayer();
    void soloMute(const Target &t);
    void copyParams(const Target &t);
    void pasteParams(const Target &t);
    void saveShare(const Target &t);

    MyGLWidget &m_view;
    std::function<void()> m_shareLayer;
    bool m_changed = false;
};
