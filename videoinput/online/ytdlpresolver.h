#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

class QProcess;
class QTimer;

// What yt-dlp named for one link.
struct YtDlpAnswer {
    QString videoUrl; // null when nothing playable was named
    QString audioUrl; // null for one muxed stream
    QString videoFormat; // "H.264", "VP9", "AV1", "HEVC", or the container ("MP4")
    int refusedUrls = 0; // addresses skipped because they are not http or https
};

// Resolves a link to an online video into direct stream URLs with the
// yt-dlp program, which follows the sites' page formats as they change.
//
// The program runs without a shell, the link after "--" so that it is never
// read as an option, with the user's configuration files ignored and a time
// limit. It is asked for one muxed stream or a video and audio pair of at most
// the preferred height. Only http and https addresses are taken from its
// answer: the answer decides what the decoder opens. Its standard error stays
// in the log as one line, never in the view.
//
// Lifecycle: created on the GUI thread; the constructor starts the program.
// Exactly one of resolved() and failed() follows, from the event loop (never
// from inside the constructor). Deleting the resolver kills a program still
// running and emits nothing.
//
// Threads: GUI thread only (the process is driven by its event loop).
class YtDlpResolver : public QObject {
    Q_OBJECT
public:
    // Settings in the group "youtube" (defaults in brackets):
    //   ytdlp          the program's name or path; empty: never used  ["yt-dlp"]
    //   maxheight      preferred largest picture height                [1080]
    //   ytdlptimeout   seconds the program may take                   [30]
    static constexpr const char *kGroup = "youtube";
    static constexpr const char *kProgramKey = "ytdlp";
    static constexpr const char *kMaxHeightKey = "maxheight";
    static constexpr const char *kTimeoutKey = "ytdlptimeout";

    struct Options {
        QString program = QStringLiteral("yt-dlp");
        int maxHeight = 1080;
        int timeoutMs = 30000;
        static Options fromSettings();
    };

    // The program's full path, or empty when it is switched off or not
    // installed (a bare name is looked up on PATH). Any thread.
    static QString findProgram(const QString &program);

    YtDlpResolver(
        QObject *parent, const QString &programPath, const QUrl &link, int maxHeight, int timeoutMs);
    ~YtDlpResolver() override;

    // The program's arguments for `link`.
    static QStringList arguments(const QUrl &link, int maxHeight);
    // Reads the program's standard output (the lines the arguments ask for).
    // Pure; any input gives a result.
    static YtDlpAnswer parseOutput(const QByteArray &output);
    // One line for the log out of the program's standard error: its last
    // "ERROR:" line, or its last line, at most 200 characters.
    static QString reasonOf(const QByteArray &errors);

signals:
    void resolved(QString videoUrl, QString audioUrl, QString videoFormat);
    // Why nothing came of it, in one line.
    void failed(QString reason);

private:
    void finished(int exitCode, bool crashed);
    void timedOut();
    void fail(const QString &reason);

    // GUI thread
    QProcess *m_process = nullptr; // child
    QTimer *m_timer = nullptr; // child
    QByteArray m_output;
    QByteArray m_errors;
    bool m_done = false;
};
