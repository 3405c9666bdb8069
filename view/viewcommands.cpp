#include "view/viewcommands.h"

#include "control/filebrowser.h"
#include "params/description.h"
#include "videoinput/stills/videoinputslideshow.h"
#include "videoinput/video/videoinputvideo.h"
#include "view/myglwidget.h"

#include <QKeyEvent>

namespace {

using K = KeyMap;

// The modifiers commands are told apart by. The keypad flag only says where
// a key sits: a keypad digit is the digit.
constexpr Qt::KeyboardModifiers kCommandModifiers
    = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

// Seek steps in seconds: normal, fine (Alt), long (Shift, or the gamepad's
// right stick held), longest (Shift and Alt).
constexpr double kSeekStep = 10.0;
constexpr double kFineSeekStep = 1.0;
constexpr double kLongSeekStep = 60.0;
constexpr double kLongestSeekStep = 300.0;

} // namespace

ViewCommands::ViewCommands(MyGLWidget &view)
    : m_view(view)
    , m_layerCommands(view)
{
}

ViewCommands::~ViewCommands() = default;

void ViewCommands::keyPress(const QKeyEvent &event)
{
    if (!m_view.hmd())
        return;
    const int key = event.key();
    const Qt::KeyboardModifiers m = event.modifiers() & kCommandModifiers;
    const QVector<K::Entry> cmds = m_keyMap.commandsFor(key, int(m), false);
    const QVector<K::Entry> exactCmds = m_keyMap.commandsFor(key, int(m), true);

    if (K::contains(cmds, K::Quit)) {
        m_view.close();
        return;
    }
    if (!headsetKeys(cmds, exactCmds))
        return;
    // The message's buttons are clicked; keys would act behind its back.
    if (m_view.messageShown())
        return;

    const int selectedBefore = m_view.currentLayerIndex();
    if (mediaKeys(cmds, event, m))
        return;
    m_layerCommands.run(cmds, key, m, event.isAutoRepeat());
    // The browser belongs to the layer it was opened for.
    if (m_view.currentLayerIndex() != selectedBefore)
        m_browser.close();
}

bool ViewCommands::headsetKeys(const QVector<K::Entry> &cmds, const QVector<K::Entry> &exactCmds)
{
    Hmd *hmd = m_view.hmd();
    // The notice asks for any key. A real headset's wearer cannot see what
    // else the key would do, so there it only takes the notice down; the
    // simulated one is looked at on the desktop, where the key also acts.
    if (!m_view.hswDone()) {
        if (hmd->hswState().displayed) {
            hmd->dismissHsw();
            if (!hmd->isSimulated())
                return false;
        } else {
            m_view.setHswDone(true);
        }
    }
    // Exactly R: Control+R only switches tracking.
    if (K::contains(exactCmds, K::ResetHmd)) {
        m_view.setTracking(true);
        hmd->recenterPose();
    }
    if (K::contains(cmds, K::ToggleTracking))
        m_view.setTracking(!m_view.tracking());
    if (K::contains(cmds, K::ToggleRecording))
        m_view.toggleRecording();
    return true;
}

bool ViewCommands::mediaKeys(const QVector<K::Entry> &cmds, const QKeyEvent &event, Qt::KeyboardModifiers m)
{
    const LayerCommands::Target t = LayerCommands::targetOf(m_view);
    if (!t.slideshow)
        m_browser.close();
    if (!t.input)
        return false;
    const bool control = m & Qt::ControlModifier;

    // A slideshow's current slide may be a video: it plays, pauses and seeks
    // like a video layer of its own.
    bool video = false;
    {
        // Held only here: a slideshow ends the slide's input when it moves
        // on, and must then hold its last reference, so that the input's
        // worker has ended before the next slide starts.
        const QSharedPointer<VideoInput> current = t.input->currentInput();
        if (auto *player = qobject_cast<VideoInputVideo *>(current.data())) {
            video = true;
            if (K::contains(cmds, K::Playback))
                player->setPlaying(!player->isPlaying());
        }
    }

    if (t.slideshow) {
        FileBrowser *browser = t.slideshow->browser();
        if (browser && K::contains(cmds, K::MediaBrowser)) {
            if (m_browser.isShown())
                m_browser.close();
            else
                m_browser.open(*browser);
        }
        // While shown, the browser takes every key that gets this far.
        if (browser && m_browser.isShown()) {
            browserKey(event.key(), *browser);
            return true;
        }
        // With Control, Left and Right change the slide even on a video.
        if (!video || control) {
            if (K::contains(cmds, K::SlidePrevious))
                t.slideshow->prev();
            else if (K::contains(cmds, K::SlideNext))
                t.slideshow->next();
            return false;
        }
    }
    if (video)
        seek(cmds, m);
    return false;
}

void ViewCommands::browserKey(int key, FileBrowser &browser)
{
    switch (key) {
    case Qt::Key_Return: m_browser.activate(browser); break;
    case Qt::Key_Left: m_browser.moveSelection(browser, -1); break;
    case Qt::Key_Right: m_browser.moveSelection(browser, 1); break;
    case Qt::Key_Up: m_browser.startScrolling(-1); break;
    case Qt::Key_Down: m_browser.startScrolling(1); break;
    default: break;
    }
}

void ViewCommands::seek(const QVector<K::Entry> &cmds, Qt::KeyboardModifiers m)
{
    const bool back = K::contains(cmds, K::PlayheadBack);
    if (!back && !K::contains(cmds, K::PlayheadForward))
        return;
    const LayerCommands::Target t = LayerCommands::targetOf(m_view);
    QSharedPointer<VideoInput> current = t.input->currentInput();
    auto *video = qobject_cast<VideoInputVideo *>(current.data());
    if (!video)
        return;

    const bool shift = m & Qt::ShiftModifier;
    const bool alt = m & Qt::AltModifier;
    double step = kSeekStep;
    if (shift && alt)
        step = kLongestSeekStep;
    else if (shift || m_fastSeek)
        step = kLongSeekStep;
    else if (alt)
        step = kFineSeekStep;
    const double target = video->position() + (back ? -step : step);
    if (!t.slideshow || (target >= 0.0 && target < video->duration())) {
        video->requestSeek(target);
        return;
    }
    // In a slideshow, seeking past either end of a video moves on to the
    // neighbouring slide; the slideshow must hold the video's last reference
    // when it lets go of it.
    current.reset();
    if (target < 0.0)
        t.slideshow->prev();
    else
        t.slideshow->next();
}

void ViewCommands::keyRelease(const QKeyEvent &event)
{
    if (event.isAutoRepeat() || !m_view.hmd())
        return;
    bool moved = false;
    for (const Layer &layer : m_view.layers()) {
        if (layer.input && layer.input->description()->keyReleased(event.key()))
            moved = true;
    }
    if (moved || m_layerCommands.parametersChanged()) {
        if (const DrawEntry *entry = m_view.currentDrawEntry()) {
            const std::vector<Layer> &layers = m_view.layers();
            Description *left = layers[size_t(entry->leftLayer)].input->description();
            Description *right = layers[size_t(entry->rightLayer)].input->description();
            left->saveToSettings(true);
            if (right != left)
                right->saveToSettings(true);
        }
        m_layerCommands.clearParametersChanged();
    }
    if (m_browser.isShown()) {
        if (event.key() == Qt::Key_Up || event.key() == Qt::Key_Down)
            m_browser.stopScrolling();
        else if (event.key() == Qt::Key_Left || event.key() == Qt::Key_Right)
            m_browser.setHorizontalMotion(false);
    }
}

void ViewCommands::advanceBrowser()
{
    if (!m_browser.isShown())
        return;
    const LayerCommands::Target t = LayerCommands::targetOf(m_view);
    if (t.slideshow && t.slideshow->browser())
        m_browser.advance(*t.slideshow->browser());
}
