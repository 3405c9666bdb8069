#pragma once

#include "params/description.h"
#include "params/descriptionowner.h"
#include "params/layoutdetection.h"
#include "videoinput/planarpicture.h"

#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <atomic>
#include <functional>
#include <mutex>

// A media input: produces the pictures of one layer on a worker thread of its
// own and hands each one to the view through videoInputFrameAvailable.
//
// Lifecycle of every input:
//   - created on the GUI thread (setup panel, slideshow for its slides, view
//     for subtitle layers); `running` is true, no thread runs yet;
//   - the view sets layerIndex, attaches its textures, connects the signals
//     and calls start(), and only then loads the layer's parameter set from
//     the settings (a set that moves into or out of an interleaved layout
//     asks for the picture again, reloadPicture);
//   - the worker loops while isRunning(); every wait inside it is bounded, and
//     an input's stop() wakes a worker that pauses, so a cleared flag is
//     noticed at once or within one step of its work;
//   - stop() clears the flag without waiting for the worker; the destructor of
//     a concrete input stops and joins its worker, so nothing is emitted after
//     destruction.
//
// Threads of the calls:
//   - start(), stop(), reloadPicture(), setDescriptionGroup() and
//     saveDescription(): GUI thread (the view, the setup panel, a slideshow
//     forwarding to its slide's input, and the input's own set when its
//     layout changes);
//   - description() and the other queries: any thread; the worker reads its
//     own set through description();
//   - description()->update(): the worker, before it emits a picture whose
//     size may have changed;
//   - videoInputFrameAvailable: emitted on the worker thread; the view and a
//     slideshow connect directly, so their slots run on the worker. A
//     slideshow re-emits its slide input's pictures as its own, on the slide
//     input's worker thread;
//   - videoInputMsgImgAvailable: emitted by showMessage() on whatever thread
//     calls it (the worker, or the GUI thread for "Loading..." and similar
//     notices); connected directly;
//   - descChanged: emitted by a slideshow on its slide input's worker thread;
//     the view receives it queued, on the GUI thread;
//   - videoInputFrameAvailableGL: emitted on the worker; the view receives it
//     blocking-queued, so the worker waits while the GUI thread fills the
//     texture.
//
// Picture hand-off (videoInputFrameAvailable):
//   - `pixels` is w x h 32-bit pixels, rows top to bottom, stride 4 * w, in
//     B, G, R, A byte order (R, G, B, A when isRgbaOrder()); it belongs to the
//     sender and stays valid and unchanged until emit returns;
//   - an input in an interleaved layout (10, 11) reports 2w x h/2 for a w x h
//     picture, pixels untouched;
//   - `success`, when given, receives whether the view took the picture;
//     inputs that send a picture once repeat it until it was taken;
//   - `metaVar`, when given, is a JSON text with an "orientation" quaternion
//     object {x, y, z, w}, or a QPoint at which the view draws a marker.
//
// YUV hand-off (videoInputPlanesAvailable): a receiver that turns YUV into
// RGB itself says so with setTakesPlanarPictures(true) before start(); an
// input that decodes YUV 4:2:0 then hands such pictures over as they are,
// on the same terms as videoInputFrameAvailable (the same thread, the
// planes valid until emit returns, `success`), and every other picture as
// 32-bit pixels. Inputs that never decode YUV ignore the wish.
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

    // True from construction until stop() (any thread); worker loops poll it.
    bool isRunning() const { return m_running.load(std::memory_order_acquire); }

    // A layout chosen for this run (the command line). It wins over what is
    // detected from the media and, like that, over nothing stored: it only
    // changes the defaults a set falls back to, and is never written. GUI
    // thread, before start().
    void setLayoutOverride(const LayoutDetection::Hint &hint);
    LayoutDetection::Hint layoutOverride() const;
    // What the media's name and content said about its layout so far (any
    // thread); empty for inputs that detect nothing.
    LayoutDetection::Hint detectedLayout() const;

    // Whether the receiver takes YUV pictures (see above). GUI thread,
    // before start(); read by the worker.
    void setTakesPlanarPictures(bool on) { m_takesPlanar.store(on); }
    bool takesPlanarPictures() const { return m_takesPlanar.load(); }

public slots:
    virtual void start() = 0;
    // Clears the running flag; inputs with a worker also wake it from a pause.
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
    // Re-deliver the current picture because its reported geometry changed
    // (GUI thread; the worker sends it on its next pass).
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
    void videoInputPlanesAvailable(VideoInput *vi, const PlanarPicture *picture,
        const QVariant *metaVar = nullptr, bool *success = nullptr);
    void videoInputFrameAvailableGL(VideoInput *vi, int w, int h, std::function<void()> fillTexture);
    void descChanged(VideoInput *vi);
    // The media's layout became known, or changed since (GUI thread).
    // `defaultsChanged`: it differs from what the set's defaults gave until
    // now (the file name's part is known from the start). An input whose set
    // has no parent has then read its set again; the owner of a parent set
    // (a slideshow) reads that one.
    void layoutDetected(VideoInput *vi, bool defaultsChanged);
    void videoInputMsgImgAvailable(
        VideoInput *vi, int w, int h, const quint32 *pixels, bool *success = nullptr);

protected:
    // Draws the 640 x 160 message picture and emits videoInputMsgImgAvailable
    // on the calling thread.
    void showMessage(const QString &text, bool isError);

    // What is known before the media is read (the file name); neither logged
    // nor announced. Constructor of the concrete input.
    void presetLayout(const LayoutDetection::Hint &hint);
    // Worker, once the media is read: ranks what `name`'s metadata, file
    // name and picture size say, logs the result the first time ("layout of
    // NAME: ..." on standard output too) and announces it on the GUI thread
    // (layoutDetected) the first time and whenever it changes.
    void detectLayout(const QString &name, const LayoutDetection::Hint &metadata,
        const LayoutDetection::Hint &fileName, const LayoutDetection::Hint &size);
    // The detected layout, and the override over it, written into a
    // defaults set (defaultDescription of media inputs).
    void applyDetectedLayout(Description &out) const;
    void applyLayoutOverride(Description &out) const;

    Description m_description;

private:
    std::atomic<bool> m_running { true };
    std::atomic<bool> m_takesPlanar { false };

    // Guards the two hints: written on the GUI thread (override) and the
    // worker (detection), read by both. Taken alone, never with another lock.
    mutable std::mutex m_layoutMutex;
    LayoutDetection::Hint m_detectedLayout;
    LayoutDetection::Hint m_layoutOverride;
    bool m_layoutDetected = false; // detectLayout() ran once
};
