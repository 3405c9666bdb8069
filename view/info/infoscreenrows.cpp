/*
 * Collects on the GUI thread what the info screen shows, reading the view's message state, render
 * mode, layers and key map into an InfoScreenContent. collect copies the message, then a Table
 * gathers rows in display order: general commands first, then layerRows adds the selected layer's
 * commands, parameters and playback state according to its camera mode, stereo setup, mapping type
 * and the render mode. Each row carries an InfoHitArea kind with a command id or parameter key, so
 * the painter only adds rectangles and a click can be traced back. The calib ruler's inputs are
 * copied last.
 */
#include "view/info/infoscreenrows.h"

#include "control/coptercomm.h"
#include "control/keymap.h"
#include "params/description.h"
#include "videoinput/stills/videoinputslideshow.h"
#include "videoinput/video/videoinputvideo.h"
#include "view/info/infoscreenpainter.h"
#include "view/layercommands.h"
#include "view/layerorientation.h"
#include "view/myglwidget.h"
#include "view/viewcommands.h"
#include "view/vieworientation.h"

#include <algorithm>

namespace {

using K = KeyMap;
using Cam = LayerOrientation;

QString keyText(const KeyMap::Entry &entry, int extraModifiers = 0)
{
    // An unbound command (Key_unknown) shows an empty key column.
    if (entry.key == Qt::Key_unknown)
        return QString();
    return KeyMap::keyName(entry.key, entry.modifiers | extraModifiers);
}

QString onOff(bool on)
{
    return on ? QStringLiteral("on") : QStringLiteral("off");
}

QString twoDecimals(double value)
{
    return QString::number(value, 'f', 2);
}

QString renderModeName(int mode)
{
    switch (mode) {
    case MyGLWidget::Raw: return QStringLiteral("raw");
    case MyGLWidget::Calib: return QStringLiteral("calib");
    // Any mode other than Raw and Calib is named "rift".
    default: return QStringLiteral("rift");
    }
}

QString previewName(int preview)
{
    switch (preview) {
    case MyGLWidget::PreviewLeft: return QStringLiteral("left");
    case MyGLWidget::PreviewRight: return QStringLiteral("right");
    case MyGLWidget::PreviewDifference: return QStringLiteral("diff");
    default: return QStringLiteral("off");
    }
}

// The rows in the order they are added.
class Table {
public:
    explicit Table(const KeyMap &keys)
        : m_keys(keys)
    {
    }

    QVector<InfoRow> rows;

    // A command with its key and name.
    void command(int command, const QString &value = QString())
    {
        const KeyMap::Entry entry = m_keys.entryFor(command);
        InfoRow row;
        row.keyText = keyText(entry);
        row.label = entry.name;
        row.value = value;
        row.hit.kind = InfoHitArea::Command;
        row.hit.command = command;
        rows.append(row);
    }

    // A plain row: nothing to click, no keys.
    void text(const QString &label, const QString &value)
    {
        InfoRow row;
        row.label = label;
        row.value = value;
        row.hit.kind = InfoHitArea::Text;
        rows.append(row);
    }

    // A pair of commands that step one value down and up; a click refers to
    // the first (the right half of the row takes the second).
    void paired(int down, int up, const QString &value, int extraModifiers = 0)
    {
        const KeyMap::Entry first = m_keys.entryFor(down);
        const KeyMap::Entry second = m_keys.entryFor(up);
        InfoRow row;
        row.keyText
            = QStringLiteral("%1 / %2").arg(keyText(first, extraModifiers), keyText(second, extraModifiers));
        row.label = QStringLiteral("- / + %1").arg(first.name);
        row.value = value;
        row.hit.kind = InfoHitArea::Command;
        row.hit.command = down;
        rows.append(row);
    }

    // One row per listed parameter of `set` in the groups of `mask`.
    void parameters(Description &set, int mask)
    {
        // A mask of 0 adds no rows.
        if (mask == 0)
            return;
        for (Parameter *p : set.activeParams(mask)) {
            InfoRow row;
            // Keys are shown only when both the decrease and the increase key are bound; otherwise
            // the key column stays empty.
            if (p->keyDecrease != Qt::Key_unknown && p->keyIncrease != Qt::Key_unknown)
                row.keyText = QStringLiteral("%1 / %2").arg(
                    KeyMap::keyName(p->keyDecrease, 0), KeyMap::keyName(p->keyIncrease, 0));
            row.label = p->label;
            row.value = Description::formatValue(*p);
            row.hit.kind = InfoHitArea::Parameter;
            row.hit.parameter = keyOf(set, p);
            rows.append(row);
        }
    }

private:
    // The key under which `set` holds `p` (the click refers to it by key:
    // the set may be replaced while the picture is shown).
    static QString keyOf(const Description &set, const Parameter *p)
    {
        const QMap<QString, Parameter> &params = set.params();
        for (auto it = params.cbegin(); it != params.cend(); ++it) {
            if (&it.value() == p)
                return it.key();
        }
        return QString();
    }

    const KeyMap &m_keys;
};

// The rows of the selected layer, and its video's playback position.
void layerRows(MyGLWidget &view, Table &table, InfoScreenContent &content)
{
    const std::vector<Layer> &layers = view.layers();
    // Without layers no layer rows are added and playbackFraction stays negative, so no playback
    // bar is painted.
    if (layers.empty())
        return;
    const int mode = view.renderMode();
    const std::vector<DrawEntry> &entries = view.drawEntries();

    LayerCommands::Target t;
    // The current layer index is clamped into the layer list before it is used as an index.
    t.layer = std::clamp(view.currentLayerIndex(), 0, int(layers.size()) - 1);
    t.entryIndex = view.currentDrawEntryIndex();
    // A negative draw entry index leaves the target without an entry, and all the entry-dependent
    // flags below are then false.
    if (t.entryIndex >= 0)
        t.entry = entries[size_t(t.entryIndex)];
    // A synchronised pair is one picture outside "raw": it follows its
    // first layer's set, so that is the one to show.
    const bool pairAsOne
        = t.entry && t.entry->sync && t.entry->leftLayer != t.entry->rightLayer && mode != MyGLWidget::Raw;
    if (pairAsOne)
        t.layer = t.entry->leftLayer;
    const Layer &layer = layers[size_t(t.layer)];
    // Held while the rows are built: a slideshow drops its slide's input when
    // it moves on.
    const QSharedPointer<VideoInput> input = layer.input;
    if (!input || !input->description())
        return;
    t.input = input.data();
    t.set = input->description();
    t.slideshow = qobject_cast<VideoInputSlideshow *>(t.input);
    Description &set = *t.set;
    // For a slideshow this is the slide's own input; the cast yields null when that input is not a
    // video, which turns off the seek and playback rows.
    const QSharedPointer<VideoInput> current = input->currentInput();
    auto *video = qobject_cast<VideoInputVideo *>(current.data());

    const int mask = LayerCommands::activeMask(view, t);
    const bool onScreen = t.entry && t.entry->onScreen;
    const bool stereoEntry = t.entry && t.entry->stereo;
    const bool pair = t.entry && t.entry->leftLayer != t.entry->rightLayer;
    const int camMode = layer.camMode();

    // The layer number is shown 1-based; a synchronised pair outside "raw" reads like "1+2".
    if (layers.size() >= 2) {
        table.command(K::NextLayer,
            pairAsOne ? QStringLiteral("%1+%2").arg(t.entry->leftLayer + 1).arg(t.entry->rightLayer + 1)
                      : QString::number(t.layer + 1));
    }
    if (entries.size() > 1) {
        const int soloMute = t.entry ? t.entry->soloMute : DrawEntry::Normal;
        table.command(K::SoloMute,
            soloMute == DrawEntry::Solo       ? QStringLiteral("SOLO")
                : soloMute == DrawEntry::Mute ? QStringLiteral("MUTE")
                                              : QString());
    }
    table.command(K::DefaultParams);
    if (input->hasMedia())
        table.command(K::SaveShare);

    // An on-screen entry skips the camera rows: delay for OnHeadset and Gimbal, yaw reset for
    // CameraData, orientation parameters otherwise.
    if (!onScreen) {
        if (camMode == Cam::OnHeadset || camMode == Cam::Gimbal)
            table.paired(K::DelayDown, K::DelayUp, QStringLiteral("%1 s").arg(twoDecimals(set.delay())));
        if (camMode == Cam::CameraData)
            table.command(K::ResetYaw);
        else if (camMode != Cam::OnHeadset && camMode != Cam::Gimbal)
            table.parameters(set, mask & Description::GroupOrientation);
        if (camMode == Cam::Gimbal) {
            table.command(K::TogglePitchSync,
                view.viewOrientation().pitchSync() ? QStringLiteral("YES") : QStringLiteral("NO"));
            table.paired(K::FilterDown, K::FilterUp, twoDecimals(set.filter()));
            // The battery rows appear only while a gimbal link exists; 11.7 volts reads "11.70 V"
            // and "69 %".
            if (const CopterComm *link = view.viewOrientation().gimbalLink()) {
                const float volts = link->voltage();
                table.text(QStringLiteral("batt. voltage"), QStringLiteral("%1 V").arg(twoDecimals(volts)));
                table.text(QStringLiteral("batt. state"),
                    QStringLiteral("%1 %").arg(
                        QString::number(InfoScreenPainter::batteryCharge(volts) * 100.0, 'f', 0)));
            }
        }
    }

    QString stereo;
    // A single layer shows its set's stereo name, a pair not on screen shows "sync" or "indi", and
    // a pair on screen shows an empty value.
    if (!pair)
        stereo = Description::stereoName(set.stereo());
    else if (!onScreen)
        stereo = t.entry->sync ? QStringLiteral("sync") : QStringLiteral("indi");
    table.command(K::StereoMode, stereo);
    if (!onScreen && stereoEntry) {
        table.parameters(set, mask & Description::GroupStereo);
        if (mode != MyGLWidget::Raw)
            table.command(K::StereoPreview, previewName(view.stereoPreview()));
    }
    if (!onScreen && set.type() == Description::Rect)
        table.parameters(set, mask & Description::GroupScreen);

    if (t.slideshow) {
        table.command(K::MediaBrowser);
        // While a slide plays a video, the arrows seek: Control steps the
        // slides.
        table.paired(K::SlidePrevious, K::SlideNext,
            QStringLiteral("%1 / %2").arg(t.slideshow->currentIndex() + 1).arg(t.slideshow->slideCount()),
            video ? int(Qt::ControlModifier) : 0);
    }
    if (video) {
        const double duration = video->duration();
        const double position = video->position();
        // The playhead row shows the position as h:mm:ss.
        table.paired(K::PlayheadBack, K::PlayheadForward, InfoScreenRows::timeText(position));
        // Built by hand because its label is the playing state instead of the command's name, and
        // its value is the time left in parentheses.
        InfoRow playback;
        playback.keyText = keyText(view.commands().keyMap().entryFor(K::Playback));
        playback.label = video->isPlaying() ? QStringLiteral("playing") : QStringLiteral("paused");
        playback.value = QStringLiteral("(%1)").arg(InfoScreenRows::timeText(duration - position));
        playback.hit.kind = InfoHitArea::Command;
        playback.hit.command = K::Playback;
        table.rows.append(playback);
        // A duration of 0 gives fraction 0; position 30 of 120 seconds gives 0.25.
        content.playbackFraction = duration > 0.0 ? std::clamp(position / duration, 0.0, 1.0) : 0.0;
    }

    if (!onScreen) {
        table.command(K::CamMapping, Description::mappingName(set.type()));
        // The mapping's own parameter group is GroupRect shifted left by the mapping type.
        table.parameters(set, mask & (Description::GroupRect << set.type()));
    }
    // Alpha rows appear only for draw entries after the first.
    if (t.entryIndex > 0) {
        table.command(
            K::AlphaMode, set.alphaType() == 1 ? QStringLiteral("chroma") : QStringLiteral("normal"));
        table.parameters(set, mask & (Description::GroupBlend | Description::GroupChroma));
    }
    table.command(K::ToggleView, renderModeName(mode));
    if (mode == MyGLWidget::Calib) {
        table.command(K::CalibLineH, view.calibLineH() ? QStringLiteral("on") : QString());
        table.command(K::CalibLineV, view.calibLineV() ? QStringLiteral("on") : QString());
    }
}

} // namespace

QString InfoScreenRows::timeText(double seconds)
{
    // Zero, negative and NaN seconds all give 0:00:00; fractions are dropped, and only minutes and
    // seconds are padded: 3725.9 seconds reads 1:02:05.
    const qint64 total = seconds > 0.0 ? qint64(seconds) : 0;
    return QStringLiteral("%1:%2:%3")
        .arg(total / 3600)
        .arg(total / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(total % 60, 2, 10, QLatin1Char('0'));
}

InfoScreenContent InfoScreenRows::collect(MyGLWidget &view)
{
    InfoScreenContent content;
    const MyGLWidget::MessageState message = view.messageState();
    content.messageShown = message.shown;
    content.messageError = message.error;
    content.messageText = message.text;
    for (const MyGLWidget::MessageButton &button : message.buttons)
        content.buttonLabels.append(button.label);

    Table table(view.commands().keyMap());
    // The high resolution row is listed only in the "rift" render mode.
    if (view.renderMode() == MyGLWidget::Rift)
        table.command(K::HighRes, onOff(view.highRes()));
    table.command(K::ResetHmd);
    table.command(K::ToggleRecording, view.isRecording() ? QStringLiteral("rec") : QString());
    table.command(K::ToggleFullscreen);
    table.command(K::ToggleHud);
    layerRows(view, table, content);
    // The rows are copied only after layerRows has appended the layer's rows, so the general
    // commands come first.
    content.rows = table.rows;

    // The ruler's inputs are copied in every mode; the calib flag alone says whether they are
    // used.
    content.calib = view.renderMode() == MyGLWidget::Calib;
    content.rulerHalfFov = view.calibHalfFov();
    content.rulerViewportWidth = view.width();
    return content;
}
