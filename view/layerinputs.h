#pragma once

#include "videoinput/planarpicture.h"
#include "view/layer.h"
#include "view/viewconfig.h"

#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <qopengl.h>
#include <vector>

class LatencyTester;
class QGLWidget;
class QOpenGLFunctions_4_0_Core;
class QVariant;
class FileBrowser;
class FrameDemand;
class StreamingTexture;
class VideoInput;
class ViewLayers;

// The view's side of its media inputs: builds the layers for a list of
// inputs, gives them their picture textures, connects the inputs' picture
// hand-off to the layers, and starts, stops and releases the inputs.
//
// Lifecycle: the view creates one on the GUI thread and keeps it for its
// life. replaceLayers() (or showPreview()) installs layers and starts their
// inputs; shutDown(), from the view's destructor, stops and disconnects every
// input and then waits (at most kSlotWait) until no picture slot runs any
// more; after it returns nothing reaches the layers from an input. disable()
// ends the OpenGL hand-off for good (the view after a fatal error).
//
// Threads: everything on the GUI thread, except frameAvailable() and
// messageAvailable(), which the inputs call on their worker threads (direct
// connections); the OpenGL hand-off arrives as a blocking queued call and
// runs on the GUI thread, layout changes arrive queued.
//
// Locks: the slot-call mutex only counts running picture slots; it is taken
// alone (no other lock is taken or held with it). The layer and texture
// locks are ViewLayers' and StreamingTexture's (ViewLayers gives the order).
class LayerInputs : public QObject {
    Q_OBJECT
public:
    // Longest wait in shutDown() for picture slots still running.
    static constexpr std::chrono::milliseconds kSlotWait { 2000 };

    // `widget` owns the OpenGL context the textures belong to (and the thread
    // they are deleted on), `gl` is its function table. Pictures go to
    // `layers`; `latencyTester` samples those of latency-test layers.
    // `rebuildDrawEntries` is called whenever the layers or an input's layout
    // changed.
    LayerInputs(QGLWidget *widget, QOpenGLFunctions_4_0_Core *gl, ViewLayers &layers,
        LatencyTester &latencyTester, std::function<void()> rebuildDrawEntries);
    ~LayerInputs() override;

    // --- GUI thread
    // Texture target of textures created from now on.
    void setTextureTarget(GLenum target) { m_target = target; }
    // Textures created from now on ask `demand` for a frame when a picture
    // arrives.
    void setFrameDemand(std::shared_ptr<FrameDemand> demand) { m_demand = std::move(demand); }
    // Ends the OpenGL hand-off: inputs that fill their texture with OpenGL
    // calls are no longer served.
    void disable() { m_disabled = true; }

    // Replaces all layers, with the context current: stops and releases the
    // old inputs, gives the new ones textures (those an input already had,
    // else new ones), connects and starts them, loads their parameter sets
    // and rebuilds the draw entries. A video with subtitles gets a subtitle
    // layer right after it; a dummy input shows the picture of the layer
    // before it through its own set.
    void replaceLayers(const QList<LayerSpec> &specs);
    // The preview's single layer, with the context current: `input` shown
    // flat and opaque, connected and started.
    void showPreview(const QSharedPointer<VideoInput> &input);
    // The media browser's picture for `layer` (GUI thread, context current):
    // on first use gives the layer a browser texture and has `browser`'s
    // renderer copy its pictures into it. The renderer keeps its own
    // reference to the texture until the browser is gone.
    void attachBrowser(Layer &layer, FileBrowser &browser);
    // Stops and disconnects every input, saves its parameter set, and waits
    // (bounded) for picture slots still running on worker threads. The
    // layers stay in place for the caller to destroy.
    void shutDown();

private slots:
    void frameAvailable(
        VideoInput *vi, int w, int h, const quint32 *pixels, const QVariant *metaVar, bool *success);
    void planesAvailable(
        VideoInput *vi, const PlanarPicture *picture, const QVariant *metaVar, bool *success);
    void messageAvailable(VideoInput *vi, int w, int h, const quint32 *pixels, bool *success);
    void frameAvailableGL(VideoInput *vi, int w, int h, std::function<void()> fillTexture);
    void descChanged(VideoInput *vi);

private:
    // Counts a picture slot while it runs on a worker thread.
    class SlotCall;

    // A picture texture for the view, deleted on the GUI thread whoever
    // drops the last reference.
    QSharedPointer<StreamingTexture> createTexture(GLenum pixelFormat, bool withPixelBuffer);
    // Gives `layer` its textures: those its input had among `previousLayers`,
    // else new ones.
    void attachTextures(Layer &layer, const std::vector<Layer> &previousLayers);
    void connectInput(VideoInput *input, bool withMessages);
    // Stops and disconnects every input and takes the layers out; the caller
    // destroys them outside the layer locks (see ViewLayers::takeAll).
    std::vector<Layer> releaseLayers();

    // --- fixed at construction
    QGLWidget *const m_widget;
    QOpenGLFunctions_4_0_Core *const m_gl;
    ViewLayers &m_layers;
    LatencyTester &m_latencyTester;
    const std::function<void()> m_rebuildDrawEntries;

    // --- GUI thread
    GLenum m_target = GL_TEXTURE_2D;
    std::shared_ptr<FrameDemand> m_demand; // GUI thread
    bool m_disabled = false;

    // --- guarded by m_slotMutex: picture slots running right now; the last
    // one to leave wakes shutDown().
    std::mutex m_slotMutex;
    std::condition_variable m_slotsDone;
    int m_slotCalls = 0;
};
