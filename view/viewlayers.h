#pragma once

#include "videoinput/planarpicture.h"
#include "view/drawentry.h"
#include "view/framestats.h"
#include "view/layer.h"

#include <QQuaternion>
#include <QVariant>
#include <mutex>
#include <optional>
#include <vector>

class Description;
class LatencyTester;
class Scene;
class StreamingTexture;
class VideoInput;

// The view's layers and the draw entries built from them, with their locks,
// and the input side of the picture hand-off.
//
// Threads: the GUI thread owns both lists; it is their only writer and reads
// them without locks. Other threads reach them only under the locks:
//   - the layer lock guards the layer vector's structure and the layers'
//     input pointers; the inputs' workers take it in frameArrived() and
//     messageArrived() to find their layer,
//   - the draw-entry lock guards the draw entries.
// Both locks are private and taken only inside this class, around lookups
// and swaps that call nothing outside it: no input is started, stopped or
// waited for under them. That is what lets a picture slot take the layer
// lock on any thread, the GUI thread included (an input may send a status
// picture from its start()), without ever waiting for a thread that waits
// for it.
// Lock order: a picture texture's mutex, then the layer lock, then the
// draw-entry lock; never the other way round, and no lock is held while
// waiting for anything else. Only the GUI thread holds several texture
// mutexes at once (a frame's FrameLocks, see FrameRenderer); a producer
// holds one.
class ViewLayers {
public:
    ViewLayers() = default;
    ViewLayers(const ViewLayers &) = delete;
    ViewLayers &operator=(const ViewLayers &) = delete;

    // --- GUI thread
    std::vector<Layer> &layers() { return m_layers; }
    const std::vector<Layer> &layers() const { return m_layers; }
    // Pictures each layer's texture received, showed and dropped so far.
    QVector<FrameStats::LayerPictures> pictureCounts() const;
    const std::vector<DrawEntry> &drawEntries() const { return m_entries; }
    bool empty() const { return m_layers.empty(); }

    // Takes every layer out (and clears the draw entries) under both locks.
    // The caller destroys them after the locks are released: destroying a
    // layer may end its input, which waits for the input's worker, which may
    // be waiting for the layer lock.
    std::vector<Layer> takeAll();
    // Puts new layers in under the layer lock; the caller starts their
    // inputs afterwards.
    void install(std::vector<Layer> layers);

    // Recomputes the draw entries: a layer starts an entry unless it is
    // paired with the layer before it (dualStereo); a paired layer is the
    // right eye of its predecessor's entry. Marks paired sets as full-frame
    // pictures, writes each entry's index into its sets, places entries on
    // the scene's layer screens when `native`, and keeps solo and mute marks
    // with the entry of the same first layer.
    void rebuildDrawEntries(const Scene *scene, bool native);

    int currentLayer() const { return m_currentLayer; }
    void setCurrentLayer(int index);
    // The entry that holds the selected layer, else 0; -1 without entries.
    int currentDrawEntry() const;
    void setSoloMute(int entry, int soloMute);
    bool anySolo() const;
    // The set that decides a layer's chroma key: for a synchronised pair the
    // first layer's set, else the layer's own.
    Description *keySetOf(int layer) const;
    // The mapping type of the set an entry is drawn with for `eye` (0 left,
    // 1 right) in `renderMode` with `stereoPreview`.
    int entryType(const DrawEntry &entry, int eye, int renderMode, int stereoPreview) const;
    // Whether `vi` is the input of a layer.
    bool contains(const VideoInput *vi) const;
    // The picture texture of `vi`'s layer; null when no layer has `vi`.
    StreamingTexture *textureOf(const VideoInput *vi) const;

    // --- any thread (the inputs' workers)
    // A picture of `vi`: copied into its texture, `success` tells whether it
    // was taken. Metadata: an orientation becomes the layer's camera data, a
    // point is marked in the copied picture. Latency-test layers sample it.
    // A picture of an input that no layer has counts for the first layer.
    void frameArrived(VideoInput *vi, int w, int h, const quint32 *pixels, const QVariant *meta,
        bool *success, LatencyTester &latencyTester);
    // The same for a YUV picture, which goes into the texture as it is.
    void planesArrived(VideoInput *vi, const PlanarPicture *picture, const QVariant *meta, bool *success);
    // A status picture of `vi`, shown instead of its pictures until the next
    // picture arrives.
    void messageArrived(VideoInput *vi, int w, int h, const quint32 *pixels, bool *success);

private:
    // Index of `vi`'s layer, 0 when no layer has it, -1 without layers.
    // Layer lock held.
    int findLayerLocked(const VideoInput *vi) const;
    // The picture texture of `vi`'s layer (a picture is arriving: the layer
    // no longer shows a message); null when `vi` has no layer.
    QSharedPointer<StreamingTexture> pictureTextureOf(VideoInput *vi);
    // Under the texture's lock, as a picture is handed over: the
    // orientation it came with becomes the layer's camera data, and a
    // latency-test layer samples `pixels` (when given).
    void pictureHandedOver(VideoInput *vi, const std::optional<QQuaternion> &orientation,
        const quint32 *pixels, int w, int h, LatencyTester *latencyTester);

    mutable std::mutex m_layerMutex;
    std::vector<Layer> m_layers;
    int m_currentLayer = 0;

    mutable std::mutex m_drawEntryMutex;
    std::vector<DrawEntry> m_entries;
};
