#pragma once

#include "view/layerorientation.h"
#include "view/streamingtexture.h"

#include <QGLFramebufferObject>
#include <QSharedPointer>
#include <atomic>
#include <memory>
#include <qopengl.h>

class VideoInput;

// One shown layer of the view, in draw order (rearmost first).
//
// Threads: the view's GUI thread owns the record. An input's worker thread
// touches only `showsMessage` (atomic) and the camera data inside
// `orientation` (guarded there), and reaches the record only under the
// view's layer lock. Moved only while the view replaces its layers.
// Destroy with the view's OpenGL context current (chroma target).
struct Layer {
    // A bool that can sit in a movable record.
    struct Flag {
        std::atomic<bool> value { false };
        Flag() = default;
        Flag(Flag &&other) noexcept
            : value(other.value.load())
        {
        }
        Flag &operator=(Flag &&other) noexcept
        {
            value = other.value.load();
            return *this;
        }
    };

    Layer() = default;
    Layer(Layer &&) noexcept = default;
    Layer &operator=(Layer &&) noexcept = default;

    QSharedPointer<VideoInput> input;
    // The textures the input's pictures and status pictures go to. A dummy
    // layer shares the picture texture of the layer before it; a subtitle
    // layer has no message texture. Replaced only while the view installs
    // new layers; a worker takes a reference under the layer lock.
    QSharedPointer<StreamingTexture> texture;
    QSharedPointer<StreamingTexture> messageTexture;
    // Camera set-up, gimbal flag, current and latched orientation, camera
    // data, yaw correction and head pose history.
    LayerOrientation orientation;
    // The input currently shows a status picture instead of frames.
    Flag showsMessage;
    // Chroma-key result of the newest picture (rectangle texture of the
    // picture's size) and whether it holds the key of that picture.
    std::unique_ptr<QGLFramebufferObject> chromaTarget;
    bool chromaDone = false;
    // The newest picture in RGB, for a YUV picture shown on a scene's
    // screen (the scene's programs read RGB), and whether it is that one.
    std::unique_ptr<QGLFramebufferObject> rgbTarget;
    bool rgbDone = false;
    bool dualStereo = false;
    // The media browser's picture, created on first use (GUI thread), and
    // the browser's entry row at the top of the picture last handed over
    // (written with the picture, under the texture's lock).
    QSharedPointer<StreamingTexture> browserTexture;
    std::shared_ptr<std::atomic<int>> browserFirstRow;

    // --- GUI thread, valid during one frame
    GLuint frameTexture = 0; // the picture texture, 0 when it has no content
    bool newFrame = false; // a new picture was uploaded in this frame

    int camMode() const { return orientation.camMode(); }
    // Whether the picture texture holds a YUV picture (GUI thread).
    bool holdsYuv() const { return texture && texture->holdsYuv(); }
};
