/*
 * Turns the commands bound to a pressed key into changes to the view and to the selected layer's
 * parameter set. run() handles the view-wide toggles first, then resolves a Target with targetOf()
 * and runs the commands that act on it. It resolves the target again after any command that
 * rebuilds the draw entries, because the copied entry and its index may then be stale.
 * layerState() runs the commands that depend on the layer's mode and returns the group mask from
 * activeMask(); that mask goes with the key to the set's keyPressed(). Commands that change the
 * set raise the flag from markParametersChanged(), which the owner reads and clears.
 */
#include "view/layercommands.h"

#include "base/appsettings.h"
#include "base/logging.h"
#include "params/description.h"
#include "videoinput/stills/videoinputslideshow.h"
#include "videoinput/videoinput.h"
#include "view/layerorientation.h"
#include "view/layershare.h"
#include "view/myglwidget.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QWeakPointer>
#include <algorithm>

namespace {

using K = KeyMap;

// The mapping types and the stereo layouts a key steps through; the
// interleaved layouts (10, 11) only come from files.
constexpr int kMappingCount = 5;
constexpr int kSteppedLayouts = 9;
// One press of the delay or filter keys.
constexpr float kDelayStep = 0.01f;
constexpr float kFilterStep = 0.01f;

// Adds `step` and wraps the result into [0, count), including for negative sums, since C++ `%`
// keeps the sign: value 0, step -1, count 5 gives (-1 % 5 + 5) % 5 = 4.
int stepWrapped(int value, int step, int count)
{
    return ((value + step) % count + count) % count;
}

} // namespace

LayerCommands::LayerCommands(MyGLWidget &view)
    : m_view(view)
{
}

LayerCommands::Target LayerCommands::targetOf(MyGLWidget &view)
{
    Target t;
    const std::vector<Layer> &layers = view.layers();
    if (layers.empty())
        return t;
    // Clamped so that a selected index left over from a longer layer list still names an existing
    // layer.
    t.layer = std::clamp(view.currentLayerIndex(), 0, int(layers.size()) - 1);
    t.entryIndex = view.currentDrawEntryIndex();
    if (t.entryIndex >= 0) {
        t.entry = view.drawEntries()[size_t(t.entryIndex)];
        // A synchronised entry follows its left layer's set, so the target moves there even when
        // the right layer is selected.
        if (t.entry->sync)
            t.layer = t.entry->leftLayer;
    }
    // The input may be null; `set` and `slideshow` then stay null, and the commands that need a
    // set are skipped.
    t.input = layers[size_t(t.layer)].input.data();
    if (t.input) {
        t.set = t.input->description();
        t.slideshow = qobject_cast<VideoInputSlideshow *>(t.input);
    }
    return t;
}

void LayerCommands::run(
    const QVector<KeyMap::Entry> &cmds, int key, Qt::KeyboardModifiers modifiers, bool autoRepeat)
{
    const auto has = [&cmds](int command) { return KeyMap::contains(cmds, command); };
    const bool backwards = modifiers & Qt::ShiftModifier;
    const DisplayPlacement *placement = m_view.placement();
    // While the placement reports a pending fullscreen change, the fullscreen and view toggles are
    // ignored.
    const bool fullscreenPending = placement && placement->fullscreenPending();

    if (has(K::ToggleFullscreen) && !fullscreenPending)
        m_view.toggleFullscreen();
    if (has(K::ToggleHud))
        m_view.setShowHud(!m_view.showHud());
    if (has(K::ToggleView) && !fullscreenPending && m_view.currentDrawEntry())
        toggleView();

    Target t = targetOf(m_view);
    if (has(K::DefaultParams) && t.set) {
        defaultParams(t);
        // defaultParams() rebuilds the draw entries, so the target is read again before later
        // commands use its entry.
        t = targetOf(m_view);
    }
    if (has(K::CamMapping) && t.set) {
        // Shift steps the mapping type backwards, wrapping over the kMappingCount types.
        t.set->setType(stepWrapped(t.set->type(), backwards ? -1 : 1, kMappingCount));
        markParametersChanged();
    }
    if (has(K::StereoMode) && t.entry) {
        stereoMode(t, backwards);
        t = targetOf(m_view);
    }

    // Computed after the mapping and stereo commands, so the key reaches the groups of the state
    // just chosen.
    int mask = 0;
    if (t.set)
        mask = layerState(cmds, t);

    if (has(K::NextLayer))
        nextLayer();
    if (has(K::SoloMute))
        soloMute(t);
    if (has(K::CopyParams) && t.set)
        copyParams(t);
    if (has(K::PasteParams) && t.set)
        pasteParams(t);
    if (has(K::SaveShare) && t.input)
        saveShare(t);
    if (has(K::HighRes) && m_view.renderMode() == MyGLWidget::Rift)
        m_view.setHighRes(!m_view.highRes());

    // Auto-repeated keys and keys pressed with Control never reach the set.
    if (t.set && !autoRepeat && !(modifiers & Qt::ControlModifier))
        t.set->keyPressed(key, modifiers, mask);
}

void LayerCommands::toggleView()
{
    // Cycles Raw to Calib, then Calib to Rift when a headset is present or back to Raw otherwise;
    // any other mode returns to Raw.
    int mode = MyGLWidget::Raw;
    switch (m_view.renderMode()) {
    case MyGLWidget::Raw: mode = MyGLWidget::Calib; break;
    case MyGLWidget::Calib: mode = m_view.hmd() ? MyGLWidget::Rift : MyGLWidget::Raw; break;
    default: mode = MyGLWidget::Raw; break;
    }
    // The flat modes belong in a window on the desktop, not fullscreen on
    // the headset's display; on a single screen there is nowhere else to go.
    if (mode != MyGLWidget::Rift && m_view.isFullScreen() && QGuiApplication::screens().size() > 1)
        m_view.toggleFullscreen();
    m_view.setRenderMode(mode);
    // Calib opens on the left-eye preview; every other mode turns the preview off.
    m_view.setStereoPreview(mode == MyGLWidget::Calib ? MyGLWidget::PreviewLeft : MyGLWidget::PreviewOff);
}

void LayerCommands::defaultParams(const Target &t)
{
    const QString session = m_view.sessionGroup();
    AppSettings &settings = appSettings();
    // Removes the stored "main" group (or "<session>/main" inside a session), so the stored values
    // go together with the values in memory.
    settings.remove(session.isEmpty() ? QStringLiteral("main") : session + QStringLiteral("/main"));
    t.set->resetToDefaults();
    m_view.rebuildDrawEntries();
}

void LayerCommands::stereoMode(const Target &t, bool backwards)
{
    const DrawEntry &entry = *t.entry;
    // An entry drawn from one layer steps through layouts 0 to 8. An entry built from two layers
    // instead toggles stereo sync on the right layer's set.
    if (entry.leftLayer == entry.rightLayer) {
        if (t.set)
            t.set->setStereo(stepWrapped(t.set->stereo(), backwards ? -1 : 1, kSteppedLayouts));
    } else {
        Layer &right = m_view.viewLayers().layers()[size_t(entry.rightLayer)];
        Description *rightSet = right.input->description();
        rightSet->setStereoSync(!rightSet->stereoSync());
        right.chromaDone = false;
    }
    m_view.rebuildDrawEntries();
    markParametersChanged();
}

int LayerCommands::activeMask(const MyGLWidget &view, const Target &t)
{
    if (!t.set || t.layer < 0)
        return 0;
    const Layer &layer = view.layers()[size_t(t.layer)];
    int mask = 0;
    if (t.entry && t.entry->stereo)
        mask |= Description::GroupStereo;
    // Camera data brings its own orientation: the set's angles do not apply,
    // only the heading can be lined up with the head.
    if (layer.camMode() != LayerOrientation::CameraData)
        mask |= Description::GroupOrientation;
    if (t.set->type() == Description::Rect)
        mask |= Description::GroupScreen;
    // The mapping's own group sits `type` bits above GroupRect, giving one bit per mapping type.
    mask |= Description::GroupRect << t.set->type();
    // Blending only means something over another picture: never for the
    // first draw entry.
    if (t.entryIndex > 0) {
        mask |= Description::GroupBlend;
        // Alpha type 1 is the keyed mode, the only one that adds the chroma group.
        if (t.set->alphaType() == 1)
            mask |= Description::GroupChroma;
    }
    return mask;
}

int LayerCommands::layerState(const QVector<KeyMap::Entry> &cmds, const Target &t)
{
    const auto has = [&cmds](int command) { return KeyMap::contains(cmds, command); };
    Layer &layer = m_view.viewLayers().layers()[size_t(t.layer)];
    Description &set = *t.set;

    // The preview steps only in Calib and Rift; in Raw this command does nothing.
    if (has(K::StereoPreview)) {
        const int preview = m_view.stereoPreview();
        if (m_view.renderMode() == MyGLWidget::Calib)
            m_view.setStereoPreview(preview % 3 + 1); // left, right, difference, left
        else if (m_view.renderMode() == MyGLWidget::Rift)
            m_view.setStereoPreview((preview + 1) % 4); // off, left, right, difference
    }
    // Only layers that take their orientation from camera data can line their heading up with the
    // current head yaw.
    if (layer.camMode() == LayerOrientation::CameraData && has(K::ResetYaw))
        layer.orientation.resetYaw(m_view.headYaw());

    if (layer.camMode() == LayerOrientation::Gimbal) {
        if (has(K::TogglePitchSync))
            m_view.viewOrientation().togglePitchSync(set);
        if (has(K::PitchDebug))
            m_view.viewOrientation().pitchDebug();
        if (has(K::FilterDown) || has(K::FilterUp)) {
            // When both filter commands are bound to the key, Up wins. The value moves by 0.01 per
            // press and is not clamped here.
            set.setFilter(set.filter() + (has(K::FilterUp) ? kFilterStep : -kFilterStep));
            markParametersChanged();
        }
    }
    // The delay applies to every camera mode except Fixed.
    if (layer.camMode() != LayerOrientation::Fixed && (has(K::DelayDown) || has(K::DelayUp))) {
        set.setDelay(set.delay() + (has(K::DelayUp) ? kDelayStep : -kDelayStep));
        markParametersChanged();
    }

    // Blending exists only above the first entry, where `t.entry` is set. The toggle maps 1 to 0
    // and any other value to 1, and it clears chromaDone on both layers of the entry.
    if (t.entryIndex > 0 && has(K::AlphaMode)) {
        set.setAlphaType(set.alphaType() == 1 ? 0 : 1);
        std::vector<Layer> &layers = m_view.viewLayers().layers();
        layers[size_t(t.entry->leftLayer)].chromaDone = false;
        layers[size_t(t.entry->rightLayer)].chromaDone = false;
        markParametersChanged();
    }
    // After the commands: the alpha mode just chosen decides the chroma group.
    return activeMask(m_view, t);
}

void LayerCommands::nextLayer()
{
    const int count = int(m_view.layers().size());
    // With fewer than two layers there is nothing to step to.
    if (count < 2)
        return;
    // Outside "raw" a synchronised pair is one picture: its right layer
    // follows the left one and has nothing of its own to change.
    const auto syncedRight = [this](int layer) {
        for (const DrawEntry &entry : m_view.drawEntries()) {
            if (entry.sync && entry.rightLayer == layer && entry.leftLayer != layer)
                return true;
        }
        return false;
    };
    // For example, with 3 layers and layer 2 selected, next is 0. If layer 0 is the synchronised
    // right layer of a pair outside Raw, next becomes 1.
    int next = (m_view.currentLayerIndex() + 1) % count;
    if (m_view.renderMode() != MyGLWidget::Raw && syncedRight(next))
        next = (next + 1) % count;
    m_view.setCurrentLayerIndex(next);
}

void LayerCommands::soloMute(const Target &t)
{
    const std::vector<DrawEntry> &entries = m_view.drawEntries();
    // Solo and mute act only with at least two entries and a current entry.
    if (entries.size() < 2 || t.entryIndex < 0)
        return;
    // Steps through three states. When this entry becomes Solo, any other soloed entry goes back
    // to Normal, so at most one entry is solo.
    const int state = (entries[size_t(t.entryIndex)].soloMute + 1) % 3;
    if (state == DrawEntry::Solo) {
        for (int i = 0; i < int(entries.size()); ++i) {
            if (i != t.entryIndex && entries[size_t(i)].soloMute == DrawEntry::Solo)
                m_view.setSoloMute(i, DrawEntry::Normal);
        }
    }
    m_view.setSoloMute(t.entryIndex, state);
}

void LayerCommands::copyParams(const Target &t)
{
    // Without the media: the text is meant for another layer's media.
    const QJsonDocument document(t.set->toJson(QUrl()));
    // Indented JSON text, which reads back through pasteParams().
    QGuiApplication::clipboard()->setText(QString::fromUtf8(document.toJson(QJsonDocument::Indented)));
}

void LayerCommands::pasteParams(const Target &t)
{
    const QJsonDocument document
        = QJsonDocument::fromJson(QGuiApplication::clipboard()->text().toLocal8Bit());
    if (!document.isObject()) {
        qCDebug(lcView, "paste params: the clipboard holds no parameter set");
        return;
    }
    t.set->fromJson(document.object());
    // Rebuilt because the pasted values may change the layer's layout.
    m_view.rebuildDrawEntries();
}

void LayerCommands::saveShare(const Target &t)
{
    // The buttons run later, when clicked: by then the layers may have been
    // replaced, so they hold the input weakly.
    const QWeakPointer<VideoInput> input = m_view.layers()[size_t(t.layer)].input.toWeakRef();
    MyGLWidget *view = &m_view;
    const auto hide = [view] { view->showMessage(QString(), {}, false); };
    const auto save = [view, input, hide] {
        const QSharedPointer<VideoInput> in = input.toStrongRef();
        // A vanished input and an empty path are both reported as a failed save.
        const QString path = in ? in->saveDescription() : QString();
        if (path.isEmpty())
            view->showMessage(
                QStringLiteral("Could not save to file."), { { QStringLiteral("Ok"), hide } }, true);
        else
            view->showMessage(
                QStringLiteral("Saved to:\n%1").arg(path), { { QStringLiteral("Ok"), hide } }, false);
    };

    QList<MyGLWidget::MessageButton> buttons { { QStringLiteral("Cancel"), hide } };
    QString text;
    // Only remote inputs offer a clipboard share. That button uses m_shareLayer when one is set,
    // and LayerShare::shareLayer() otherwise.
    if (t.input->isRemote()) {
        text = QStringLiteral(
            "Do you want to save the current layer-settings to a file or to the clipboard as TSR-ID?");
        std::function<void()> share = m_shareLayer;
        if (!share)
            share = [view] { LayerShare::shareLayer(*view); };
        buttons.append({ QStringLiteral("TSR-ID to clipboard"), share });
        buttons.append({ QStringLiteral("Save to file"), save });
    } else {
        text = QStringLiteral("Are you sure to save the current layer-settings to a file?");
        buttons.append({ QStringLiteral("Save"), save });
    }
    m_view.showMessage(text, buttons, false);
    // Turns the info screen on together with the question.
    m_view.setShowHud(true);
}
