#pragma once

#include "setup/tempsession.h"
#include "view/hmd/posescript.h"
#include "view/viewrecording.h"

#include <QElapsedTimer>
#include <QObject>
#include <QSet>
#include <QString>
#include <memory>
#include <optional>

class MyGLWidget;

// The view the command line asks for with --view (the temporary session of
// one path) or --session (a stored session), shown without the setup
// window, like a media player.
//
// Lifecycle: main creates it after the application object, calls start(),
// runs the event loop until the view has closed (the last window), then
// destroys it, which destroys the view. GUI thread only. A fatal error of the
// view ends the process at once (ViewFailure).
//
// Closing (by the user, by close() or after --quit-after) first saves the
// view's picture when --screenshot was given, then lets the view close.
//
// With --record the view records from when it is shown until it closes; the
// end prints one line "recording: FILE (...)" on standard output. A recording
// that cannot start closes the view at once; one that fails later leaves it
// open; both make the session fail (succeeded()).
//
// With --stats it prints "stats: ..." (FrameStats::line) every second,
// "stats total: ..." when the view closes, and "first picture: layer N, ..."
// when a layer's first picture is drawn.
class ViewSession : public QObject {
    Q_OBJECT
public:
    struct Options {
        QString path; // what to show: one path, as a temporary session
        TempSessionChoices choices; // its streams and layout
        QString sessionName; // or the stored session of this title
        double quitAfterSeconds = -1; // negative: stay open
        QString screenshotPath; // empty: no screenshot
        QString recordPath; // empty: no recording
        bool stats = false; // print the frame loop's figures every second and at the end
        std::optional<PoseScript> poseScript; // drives the headset's head
        // Environment scene: a built-in scene's name or an FBX file (empty:
        // the session's own), at `sceneScale` (0: its default scale). Its
        // screens take the layers.
        QString scene;
        float sceneScale = 0;
    };

    explicit ViewSession(Options options, QObject *parent = nullptr);
    ~ViewSession() override;

    // Creates, starts and shows the view and starts the quit timer.
    void start();
    // Closes the view (taking the screenshot first); for SIGINT and SIGTERM.
    void close();

    MyGLWidget *view() const { return m_view.get(); }
    // False when a screenshot was asked for and could not be saved, or the
    // recording asked for failed.
    bool succeeded() const { return m_succeeded; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Puts the view into the scene of --scene (a missing file: no scene).
    void placeInScene(ViewConfig &config) const;
    void takeScreenshot();
    void recordingEnded(const ViewRecording::Summary &summary);
    // One line of the frame loop's figures: the last second, or (`total`)
    // everything since the view opened.
    void printStats(bool total);
    void noteFirstPictures();

    Options m_options;
    std::unique_ptr<MyGLWidget> m_view;
    bool m_screenshotTaken = false;
    bool m_statsPrinted = false; // the total, once
    QElapsedTimer m_sinceStart; // with --stats: since the view was shown
    QSet<int> m_firstPictureNoted; // layers whose first picture was reported
    bool m_succeeded = true;
};
