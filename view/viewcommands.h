#pragma once

#include "control/keymap.h"
#include "view/browsercursor.h"
#include "view/layercommands.h"

#include <QVector>
#include <functional>

class FileBrowser;
class MyGLWidget;
class QKeyEvent;

// The keyboard side of the headset view: every key the view receives (typed,
// or synthesised from gamepad buttons and info-screen clicks as QKeyEvents)
// is looked up in the KeyMap and carried out here, in this order:
//   1. Escape closes the view;
//   2. headset: the first key takes the health-and-safety notice down, R
//      recentres the head and turns tracking back on, Control+R turns
//      tracking on or off, B starts or ends a recording;
//   3. while the in-view message is shown nothing else happens;
//   4. the selected layer's video plays or pauses (Space), its slideshow or
//      media browser moves (Left, Right, Tab, and while the browser is shown
//      Up, Down, Return), its video seeks (Left, Right; Shift, Alt);
//   5. the commands on the view and the selected layer (LayerCommands), and
//      the layer's parameter keys, which move parameters smoothly while
//      held.
// Releasing a key stops the parameters it moved and stores the sets of the
// selected draw entry when anything changed.
//
// The preview view takes no keys: it has no headset and no info screen.
//
// Owned by MyGLWidget, which forwards its key events. GUI thread only.
class ViewCommands {
public:
    explicit ViewCommands(MyGLWidget &view);
    ~ViewCommands();
    ViewCommands(const ViewCommands &) = delete;
    ViewCommands &operator=(const ViewCommands &) = delete;

    const KeyMap &keyMap() const { return m_keyMap; }

    void keyPress(const QKeyEvent &event);
    void keyRelease(const QKeyEvent &event);

    // The "TSR-ID to clipboard" button of "save / share" (see LayerCommands).
    void setShareLayer(std::function<void()> share) { m_layerCommands.setShareLayer(std::move(share)); }
    // While the gamepad's right stick is pressed a seek takes the long step,
    // as with Shift.
    void setFastSeek(bool on) { m_fastSeek = on; }

    // The media browser of the selected slideshow layer.
    const BrowserCursor &browser() const { return m_browser; }
    BrowserCursor &browserCursor() { return m_browser; }
    // Once per painted frame: scrolls the browser's cursor while Up or Down
    // is held.
    void advanceBrowser();

    // Parameters changed by a command or by dragging; the next key release
    // stores the selected draw entry's sets and clears the mark.
    bool parametersChanged() const { return m_layerCommands.parametersChanged(); }
    void markParametersChanged() { m_layerCommands.markParametersChanged(); }

private:
    // Keys the headset takes whatever else is going on; false when the key
    // ends here (a real headset's notice took it).
    bool headsetKeys(const QVector<KeyMap::Entry> &cmds, const QVector<KeyMap::Entry> &exactCmds);
    // Play and pause, slides, the media browser and seeking; true when the
    // browser took the key.
    bool mediaKeys(const QVector<KeyMap::Entry> &cmds, const QKeyEvent &event, Qt::KeyboardModifiers m);
    void seek(const QVector<KeyMap::Entry> &cmds, Qt::KeyboardModifiers m);
    // A key while the browser is shown.
    void browserKey(int key, FileBrowser &browser);

    MyGLWidget &m_view;
    KeyMap m_keyMap;
    BrowserCursor m_browser;
    LayerCommands m_layerCommands;
    bool m_fastSeek = false;
};
