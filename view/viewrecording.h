#pragma once

#include "view/render/windowreadback.h"
#include "view/viewrecorder.h"

#include <QElapsedTimer>
#include <QSize>
#include <QString>
#include <memory>
#include <optional>

class QOpenGLFunctions_4_0_Core;

// The view's side of a recording: every second frame shown in the window is
// read back (without waiting, WindowReadback) and handed a frame later to
// the ViewRecorder, with its time since the first recorded frame.
//
// GUI thread, with the view's context current for start(), stop(),
// beforePresent() and release().
class ViewRecording {
public:
    // How a recording went.
    struct Summary {
        QString path; // the file
        int framesShown = 0; // frames shown in the window while it ran
        int captured = 0; // pictures taken (every second frame shown)
        int dropped = 0; // of those, lost because the encoder was behind
        int written = 0; // pictures encoded: those in the file, unless it failed
        // Empty when all went well; else why the recording did not start or
        // ended early, in the user's words (the log has the details).
        QString error;
    };

    explicit ViewRecording(QOpenGLFunctions_4_0_Core *gl);
    ~ViewRecording();

    bool isRecording() const { return bool(m_recorder); }
    // Starts recording pictures of `size` at half of `refreshRate` into
    // `file` (empty: the next numbered file on the desktop). False, with the
    // reason in `*failed`, when it cannot start.
    bool start(QSize size, int refreshRate, const QString &file, Summary *failed);
    // Hands over the picture still being read, finishes the file and tells
    // how it went. Nothing happens when no recording runs.
    std::optional<Summary> stop();
    // Just before the window's back buffer of `windowSize` is shown: takes
    // the picture read a frame ago and reads this one every second frame. A
    // recording that failed is ended here; its summary is returned.
    std::optional<Summary> beforePresent(QSize windowSize);
    // Frees the OpenGL buffer; stop() first.
    void release();

    // The refresh rate a recording is made for: the primary screen's,
    // truncated to whole hertz; 60 when the screen does not say.
    static int screenRefreshRate();

private:
    void handOver();
    Summary summary() const;

    WindowReadback m_readback;
    std::unique_ptr<ViewRecorder> m_recorder;
    QElapsedTimer m_sinceFirst; // started with the first picture
    double m_pendingElapsed = -1; // of the picture being read
    bool m_captureThisFrame = false; // toggled every frame
    int m_framesShown = 0;
};
