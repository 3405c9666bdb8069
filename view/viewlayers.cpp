/*
 * Holds the headset view's layers and draw entries and carries pictures from the inputs' worker
 * threads into the layers' textures. The GUI thread replaces layers with takeAll() and install(),
 * and then rebuildDrawEntries() groups dual-stereo pairs into entries that rendering and solo/mute
 * marks work on. Workers call frameArrived(), planesArrived() and messageArrived(). These find the
 * input's layer under the layer lock and copy the picture into a StreamingTexture outside that
 * lock. At hand-over, under the texture's lock, they update the layer's camera orientation.
 */
#include "view/viewlayers.h"

#include "params/description.h"
#include "scene/scene.h"
#include "videoinput/videoinput.h"
#include "view/framemetadata.h"
#include "view/hmd/latencytester.h"
#include "view/render/layerprojection.h"
#include "view/streamingtexture.h"

#include <cstring>

std::vector<Layer> ViewLayers::takeAll()
{
    std::vector<Layer> old;
    std::lock_guard<std::mutex> layerLock(m_layerMutex);
    // Locks are taken in the documented order: layers first, then draw entries.
    std::lock_guard<std::mutex> entryLock(m_drawEntryMutex);
    // Entries hold layer indices, so they are cleared together with the layers they refer to.
    m_entries.clear();
    old.swap(m_layers);
    return old;
}

void ViewLayers::install(std::vector<Layer> layers)
{
    {
        std::lock_guard<std::mutex> lock(m_layerMutex);
        // After the swap `layers` holds the previous list. The selection falls back to 0 when the
        // new list is shorter: for example, layer 3 selected with two new layers becomes 0.
        m_layers.swap(layers);
        if (m_currentLayer >= int(m_layers.size()))
            m_currentLayer = 0;
    }
    // Layers still installed go out here, after the lock: ending their
    // inputs waits for workers that may be waiting for the layer lock.
}

void ViewLayers::rebuildDrawEntries(const Scene *scene, bool native)
{
    // Entries are built without the lock and swapped in at the end, so a reader under the lock
    // sees either the old list or the complete new one.
    std::vector<DrawEntry> entries;
    const int n = int(m_layers.size());
    for (int i = 0; i < n; ++i) {
        // Layer 0 always starts an entry, since it has no predecessor; any later paired layer is
        // skipped because the iteration before took it as its right eye.
        if (i > 0 && m_layers[size_t(i)].dualStereo)
            continue;
        Description *set = m_layers[size_t(i)].input->description();
        Description *rightSet = set;
        DrawEntry entry;
        entry.leftLayer = i;
        // For layers A, B (dualStereo) and C the result is {left 0, right 1, stereo} and {left 2,
        // right 2}: A's and B's sets get index 0 and C's set gets index 1.
        if (i + 1 < n && m_layers[size_t(i + 1)].dualStereo) {
            rightSet = m_layers[size_t(i + 1)].input->description();
            entry.rightLayer = i + 1;
            entry.rightRect = DrawEntry::EyeRect::Left;
            set->setFullFrame(true);
            rightSet->setFullFrame(true);
            entry.stereo = true;
            // A pair's sync flag comes from the right layer's set.
            entry.sync = rightSet->stereoSync();
        } else {
            entry.rightLayer = i;
            entry.rightRect = DrawEntry::EyeRect::Right;
            // A layer that left its pair shows its stereo layout again.
            if (set->fullFrame())
                set->setFullFrame(false);
            entry.stereo = set->stereo() != Description::StereoOff;
        }
        const int index = int(entries.size());
        set->setLayerIndex(index);
        rightSet->setLayerIndex(index);
        // onScreen needs a scene, native placement and a layer screen for this entry's index.
        entry.onScreen = scene && native && scene->hasLayerScreen(index);
        // Solo/mute marks are carried over from the old entry with the same first layer index; an
        // entry with a new first layer index keeps the default.
        for (const DrawEntry &old : m_entries) {
            if (old.leftLayer == entry.leftLayer)
                entry.soloMute = old.soloMute;
        }
        entries.push_back(entry);
    }
    std::lock_guard<std::mutex> lock(m_drawEntryMutex);
    m_entries.swap(entries);
}

void ViewLayers::setCurrentLayer(int index)
{
    // An index out of range leaves the selection unchanged.
    if (index >= 0 && index < int(m_layers.size()))
        m_currentLayer = index;
}

int ViewLayers::currentDrawEntry() const
{
    if (m_layers.empty() || m_entries.empty())
        return -1;
    for (size_t i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].leftLayer == m_currentLayer || m_entries[i].rightLayer == m_currentLayer)
            return int(i);
    }
    // Falls back to entry 0 when no entry holds the selected layer.
    return 0;
}

void ViewLayers::setSoloMute(int entry, int soloMute)
{
    // The bounds check reads the list without the lock, since only the GUI thread changes it; the
    // write is locked for other threads' reads.
    if (entry < 0 || entry >= int(m_entries.size()))
        return;
    std::lock_guard<std::mutex> lock(m_drawEntryMutex);
    m_entries[size_t(entry)].soloMute = soloMute;
}

bool ViewLayers::anySolo() const
{
    for (const DrawEntry &entry : m_entries) {
        if (entry.soloMute == DrawEntry::Solo)
            return true;
    }
    return false;
}

Description *ViewLayers::keySetOf(int layer) const
{
    for (const DrawEntry &entry : m_entries) {
        if (entry.sync && (entry.leftLayer == layer || entry.rightLayer == layer))
            return m_layers[size_t(entry.leftLayer)].input->description();
    }
    return m_layers[size_t(layer)].input->description();
}

int ViewLayers::entryType(const DrawEntry &entry, int eye, int renderMode, int stereoPreview) const
{
    // Raw mode draws every entry as mono. The right layer is taken for eye 1 or a right preview
    // unless the preview is forced left or the entry is not stereo: eye 1 on a stereo entry picks
    // the right layer, but in Raw mode picks the left. Synchronised pairs always use the left
    // layer's set.
    const bool stereo = renderMode != LayerProjection::Raw && entry.stereo;
    const bool left = !((eye == 1 || stereoPreview == LayerProjection::PreviewRight)
        && stereoPreview != LayerProjection::PreviewLeft && stereo);
    const int layer = entry.sync ? entry.leftLayer : entry.layer(left);
    return m_layers[size_t(layer)].input->description()->type();
}

bool ViewLayers::contains(const VideoInput *vi) const
{
    for (const Layer &layer : m_layers) {
        if (layer.input.data() == vi)
            return true;
    }
    return false;
}

StreamingTexture *ViewLayers::textureOf(const VideoInput *vi) const
{
    for (const Layer &layer : m_layers) {
        if (layer.input.data() == vi)
            return layer.texture.data();
    }
    return nullptr;
}

int ViewLayers::findLayerLocked(const VideoInput *vi) const
{
    // -1 means there are no layers; an unknown input yields 0, and callers then compare that
    // layer's input with `vi`.
    if (m_layers.empty())
        return -1;
    for (size_t i = 0; i < m_layers.size(); ++i) {
        if (m_layers[i].input.data() == vi)
            return int(i);
    }
    return 0;
}

QSharedPointer<StreamingTexture> ViewLayers::pictureTextureOf(VideoInput *vi)
{
    // The texture is used outside the layer lock (lock order); the reference
    // keeps it alive should the layer go meanwhile.
    std::lock_guard<std::mutex> lock(m_layerMutex);
    const int index = findLayerLocked(vi);
    if (index < 0)
        return {};
    Layer &layer = m_layers[size_t(index)];
    // The found layer's message flag is cleared, which for an unknown input is the first layer's,
    // before the input match is checked.
    layer.showsMessage.value = false;
    return layer.input.data() == vi ? layer.texture : QSharedPointer<StreamingTexture>();
}

void ViewLayers::pictureHandedOver(VideoInput *vi, const std::optional<QQuaternion> &orientation,
    const quint32 *pixels, int w, int h, LatencyTester *latencyTester)
{
    std::lock_guard<std::mutex> lock(m_layerMutex);
    const int index = findLayerLocked(vi);
    if (index < 0)
        return;
    Layer &layer = m_layers[size_t(index)];
    // A picture without an orientation clears the earlier camera data, so no earlier orientation
    // stays with it.
    if (orientation)
        layer.orientation.setCameraData(*orientation);
    else
        layer.orientation.clearCameraData();
    // Sampling needs pixels and a tester, which planesArrived never passes, and a layer in
    // LatencyTest mode.
    if (pixels && latencyTester && layer.camMode() == LayerOrientation::LatencyTest)
        latencyTester->samplePicture(pixels, w, h);
}

void ViewLayers::planesArrived(
    VideoInput *vi, const PlanarPicture *picture, const QVariant *meta, bool *success)
{
    const QSharedPointer<StreamingTexture> texture = pictureTextureOf(vi);
    if (!texture || !picture) {
        if (success)
            *success = false;
        return;
    }
    const std::optional<QQuaternion> orientation = FrameMetadata::orientation(meta);
    // More than 8 bits per sample selects 16-bit samples; for example, a 10-bit picture goes in as
    // Yuv16.
    const QSize storage = StreamingTexture::planarStorage(picture->width, picture->height);
    uchar *buffer = texture->acquire(storage.width(), storage.height(),
        picture->bits > 8 ? StreamingTexture::Samples::Yuv16 : StreamingTexture::Samples::Yuv8);
    // A null buffer means the texture did not take the picture; success reports that, and
    // release() still runs and hands over the orientation.
    if (buffer) {
        StreamingTexture::packPlanar(*picture, buffer);
        texture->setPictureYuv(
            { QSize(picture->width, picture->height), picture->matrix, picture->fullRange, picture->bits });
    }
    if (success)
        *success = buffer != nullptr;
    texture->release([&] { pictureHandedOver(vi, orientation, nullptr, 0, 0, nullptr); });
}

void ViewLayers::frameArrived(VideoInput *vi, int w, int h, const quint32 *pixels, const QVariant *meta,
    bool *success, LatencyTester &latencyTester)
{
    const QSharedPointer<StreamingTexture> texture = pictureTextureOf(vi);
    const std::optional<QQuaternion> orientation = FrameMetadata::orientation(meta);
    if (!texture || !pixels) {
        if (success)
            *success = false;
        return;
    }
    uchar *buffer = texture->acquire(w, h);
    if (buffer) {
        // Four bytes per pixel: a 1920x1080 picture copies 8294400 bytes.
        std::memcpy(buffer, pixels, size_t(w) * size_t(h) * 4);
        texture->setPictureFormat(vi->isRgbaOrder() ? GL_RGBA : GL_BGRA);
        // The marker is drawn into the texture's copy, so the caller's pixels stay unchanged.
        if (const std::optional<QPoint> marker = FrameMetadata::markerPoint(meta))
            FrameMetadata::drawMarker(buffer, w, h, *marker);
    }
    if (success)
        *success = buffer != nullptr;
    // Under the texture's lock, as the picture is handed over: a frame sees
    // the picture and the orientation it came with together.
    texture->release([&] { pictureHandedOver(vi, orientation, pixels, w, h, &latencyTester); });
}

void ViewLayers::messageArrived(VideoInput *vi, int w, int h, const quint32 *pixels, bool *success)
{
    // The message texture is looked up under the layer lock but filled after the lock is released,
    // so the layer lock is never held while the texture's own lock is taken.
    QSharedPointer<StreamingTexture> texture;
    {
        std::lock_guard<std::mutex> lock(m_layerMutex);
        const int index = findLayerLocked(vi);
        if (index >= 0) {
            Layer &layer = m_layers[size_t(index)];
            // The message flag is set on the found layer even when that is only the fallback first
            // layer; the message texture is taken only for a matching input.
            layer.showsMessage.value = true;
            if (layer.input.data() == vi)
                texture = layer.messageTexture;
        }
    }
    if (!texture || !pixels) {
        if (success)
            *success = false;
        return;
    }
    // The picture lock tests false when no buffer is available; nothing is copied then and success
    // reports false.
    StreamingTexture::PictureLock picture = texture->acquirePicture(w, h);
    if (picture)
        std::memcpy(picture.data(), pixels, size_t(w) * size_t(h) * 4);
    if (success)
        *success = bool(picture);
}

QVector<FrameStats::LayerPictures> ViewLayers::pictureCounts() const
{
    QVector<FrameStats::LayerPictures> list;
    // One entry per layer in layer order; a layer without a picture texture reports zero counts.
    for (const Layer &layer : m_layers) {
        const StreamingTexture::Counts c
            = layer.texture ? layer.texture->counts() : StreamingTexture::Counts();
        list.push_back({ c.received, c.shown, c.dropped });
    }
    return list;
}
