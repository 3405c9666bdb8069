#pragma once

#include "params/description.h"
#include "params/descriptionowner.h"

#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <atomic>
#include <functional>

// A media input: produces the pictures of one layer on a worker thread of its
// own and hands each one to the view through videoInputFrameAvailable.
//
// Lifecycle of every input:
//   - created on the GUI thread (setup panel, slideshow, view); `running` is
//     true, no thread runs yet;
//   - the view attaches its textures, connects the signals, sets layerIndex,
//     loads the parameter set and calls start();
//   - the worker loops while isRunning(); every wait inside it is bounded so
//     that a cleared flag is noticed quickly;
//   - stop() clears the flag without waiting; the destructor of a concrete
//     input waits for its worker, so nothing is emitted after destruction.
//
// Picture hand-off (videoInputFrameAvailable), emitted on the worker thread
// and received through a direct connection:
//   - `pixels` is w x h 32-bit pixels, rows top to bottom, stride 4 * w, in
//     B, G, R, A byte order (R, G, B, A when isRgbaOrder()); it belongs to the
//     sender and stays valid and unchanged until emit returns;
//   - before emitting, the input calls description()->update(w, h, a) on its
//     own thread whenever the size may have changed; an input in an interleaved
//     layout (10, 11) reports 2w x h/2 for a w x h picture, pixels untouched;
//   - `success`, when given, receives whether the view took the picture;
//     inputs that send a picture once repeat it until it was taken;
//   - `metaVar`, when given, is a JSON text with an "orientation" quaternion
//     object {x, y, z, w}, or a QPoint at which the view draws a marker.
class VideoInput : public QObject, public DescriptionOwner {
    Q_OBJECT
public:
    // Input type numbers, as stored in the layer's "input" key.
    enum Type {
        NetworkMjpeg = 0,
        OpenCv = 1,
        TestImage = 2,
        Slideshow = 3,
        Video = 4,
        Blackmagic = 5,
        Display = 7,
        Dummy = 100,
    };

    explicit VideoInput(QObject *parent = nullptr);
    ~VideoInput() override;

    // Index of the input's layer; printed on message pictures. Set by the view
    // before start(); read by the worker afterwards.
    std::atomic<int> layerIndex { 0 };

    // True from construction until stop(); worker loops poll it.
    bool isRunning() const { return m_running.load(std::memory_order_acquire); }

public slots:
    virtual void start() = 0;
    virtual void stop();
    virtual bool isRgbaOrder() const;
    virtual bool usesPixelBuffer() const;
    // The set of the picture currently shown (a slideshow answers its current
    // slide's set).
    virtual Description *description();
    virtual void setDescriptionGroup(const QString &group);
    // The input whose pictures are shown; a non-owning handle to this input
    // unless a slideshow forwards another one.
    virtual QSharedPointer<VideoInput> currentInput();
    // Re-deliver the current picture because its reported geometry changed.
    void reloadPicture() override;
    // Fills `out` with the defaults a stored set falls back to.
    void defaultDescription(Description &out) override;
    // Writes the parameter file next to the media (or info<NNN>.tsr on the
    // desktop for remote media); returns its path, or a null string when there
    // is no media or the file cannot be written.
    virtual QString saveDescription(Description *d = nullptr);
    virtual bool hasMedia();
    virtual QUrl mediaUrl();
    virtual bool isRemote();

signals:
    void videoInputFrameAvailable(VideoInput *vi, int w, int h, const quint32 *pixels,
        const QVariant *metaVar = nullptr, bool *success = nullptr);
    void videoInputFrameAvailableGL(VideoInput *vi, int w, int h, std::function<void()> fillTexture);
    void descChanged(VideoInput *vi);
    void videoInputMsgImgAvailable(
        VideoInput *vi, int w, int h, const quint32 *pixels, bool *success = nullptr);

protected:
    // Draws the 640 x 160 message picture and emits videoInputMsgImgAvailable
    // on the calling thread.
    void showMessage(const QString &text, bool isError);

    Description m_description;

private:
    std::atomic<bool> m_running { true };
};
