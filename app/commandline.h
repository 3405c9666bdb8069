#pragma once

#include "params/layoutdetection.h"

#include <QString>
#include <QStringList>

// The program's command line: options and the one optional start argument (a
// path, a URL or a "tsrid:/" link). Parsed before any application object
// exists, so a second launch and --version stay cheap.
//
// Every option the program knows is one row of the table in commandline.cpp;
// the help text is made from that table. Qt's own GUI options (-platform,
// -display, ...) are accepted without being listed, so that they and their
// values reach the GUI library instead of being taken for the start argument.
class CommandLine {
public:
    enum class Action {
        Run, // start (or hand the start argument to the running instance)
        ShowVersion, // print versionText() and exit with 0
        ShowHelp, // print helpText() and exit with 0
        Fail, // print errorText() and exit with 1
    };

    // Parses `arguments`, whose first entry is the program as it was called.
    static CommandLine parse(const QStringList &arguments);

    // The process arguments as texts (decoded like file names).
    static QStringList fromArgv(int argc, char **argv);

    Action action() const { return m_action; }
    // The first positional argument; empty when there is none.
    QString startArgument() const { return m_startArgument; }
    // What was wrong with the command line (Action::Fail).
    QString errorText() const { return m_error; }

    // --view PATH: show PATH in the view at once, without the setup window;
    // closing the view ends the program. Empty when not given.
    QString viewPath() const { return m_viewPath; }
    // --session NAME: start the stored session of that title in the view at
    // once, without the setup window. Empty when not given.
    QString sessionName() const { return m_sessionName; }
    // Whether the view runs alone (--view or --session): closing it ends
    // the program.
    bool viewOnly() const { return !m_viewPath.isEmpty() || !m_sessionName.isEmpty(); }
    // --quit-after SECONDS (with --view or --session): close the view after that time;
    // negative when not given.
    double quitAfterSeconds() const { return m_quitAfterSeconds; }
    // --screenshot FILE (with --view): save the view's picture there just
    // before it closes. Empty when not given.
    QString screenshotPath() const { return m_screenshotPath; }
    // --record FILE (with --view): record the view into FILE from when it
    // opens until it closes. Empty when not given.
    QString recordPath() const { return m_recordPath; }
    // --stats (with --view or --session): print the frame loop's figures
    // every second and when the view closes.
    bool stats() const { return m_stats; }
    // --pose-script FILE: drive the headset's head from this script (see
    // PoseScript). Empty when not given.
    QString poseScriptPath() const { return m_poseScriptPath; }

    // --audio N (with --view): the sound of videos, as the video input's
    // selection: 0 none, 1 automatic (not given), k >= 2 the (k - 1)-th
    // audio stream (given as N = k - 1).
    int audioSelection() const { return m_audioSelection; }
    // --subtitles N (with --view): 0 none (not given), k >= 1 the k-th
    // subtitle stream.
    int subtitleSelection() const { return m_subtitleSelection; }
    // --stereo LAYOUT and --mapping TYPE (with --view): the layout for this
    // run, by the info screen's names; unset fields when not given.
    LayoutDetection::Hint layoutChoice() const { return m_layoutChoice; }
    // --scene NAME|FILE[:SCALE] (with --view or --session): a built-in
    // scene's name (BuiltinScenes) or an FBX file; empty when not given.
    QString scene() const { return m_scene; }
    // The SCALE of --scene; 0 when not given.
    float sceneScale() const { return m_sceneScale; }

    // --service URL: the sharing and update service of this run (checked
    // to be an http or https address with a host). Empty when not given.
    QString serviceHost() const { return m_serviceHost; }

    // "Tesserine v<version>".
    static QString versionText();
    // Usage, the visible options and the start argument, one per line.
    static QString helpText(const QString &programName);

private:
    Action m_action = Action::Run;
    QString m_startArgument;
    QString m_serviceHost;
    QString m_error;
    QString m_viewPath;
    QString m_sessionName;
    double m_quitAfterSeconds = -1;
    QString m_screenshotPath;
    QString m_recordPath;
    bool m_stats = false;
    QString m_poseScriptPath;
    int m_audioSelection = 1;
    int m_subtitleSelection = 0;
    LayoutDetection::Hint m_layoutChoice;
    QString m_scene;
    float m_sceneScale = 0;
};
