#pragma once

#include "setup/scenelist.h"
#include "view/viewconfig.h"

#include <QDialog>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

class MyGLWidget;
class QComboBox;
class QDialogButtonBox;
class QGridLayout;
class QStackedLayout;
class SessionPage;

// The window the user sees before the view runs: the sessions (named lists
// of layers with an environment scene), the start options, the "Misc" menu,
// and the ways to start a view: "Start" with the chosen session, or a
// temporary session for one path or TSR-ID handed to it (startFile,
// startTsrid, the start argument, "Open TSR-ID...").
//
// Everything edited stays in the dialog until "Start", which stores every
// session and starts the view of the chosen one; "Quit" drops the edits.
// The main loop takes the view the dialog created (view()) once it returns:
// accepted after "Start", rejected after "Quit" (no view) or after a
// temporary session started (with a view).
//
// GUI thread.
class SetupWidget : public QDialog {
    Q_OBJECT
public:
    // `startArgument`: a path or "tsrid:/" link to start with once the
    // event loop runs (empty: none).
    explicit SetupWidget(const QString &startArgument = QString(), QWidget *parent = nullptr);
    ~SetupWidget() override;

    // The view this dialog started; the caller owns it from then on.
    MyGLWidget *view() const { return m_view; }
    MyGLWidget *takeView();

    // --- what the buttons do, for the main loop and the tests
    void startSession();
    // Stores every session as "Start" does and returns the start record of
    // the selected one.
    ViewConfig storeSessions();
    // Selects the session titled `title` and returns its start record as
    // "Start" would make it (storing the sessions); none when no session has
    // that title.
    std::optional<ViewConfig> sessionConfig(const QString &title);
    QStringList sessionTitles() const;
    // The titles of the sessions as "Start" last stored them.
    static QStringList storedSessionTitles();
    int currentSession() const;
    void selectSession(int position);
    SessionPage *sessionPage(int position) const;
    const SceneList &scenes() const { return m_scenes; }
    // The user's scene files; refreshes the scene boxes.
    void addScenes(const QStringList &paths);
    void removeScene(int position);
    void newSession(const QString &title);
    void renameSession(const QString &title);
    void duplicateSession(const QString &title);
    // Asks "Sure?" first; nothing with one session left.
    void deleteSession();
    // The TSR-ID in a "tsrid:/" link or a bare ID; empty when there is none.
    static QString tsridOf(const QString &text);
    // Runs on every view this window creates, before the view starts (the
    // program connects its fatal errors there). Process-wide; GUI thread.
    static void setViewPreparer(std::function<void(MyGLWidget *)> prepare);

signals:
    void startTsrid(const QString &tsrid);
    void startFile(const QString &path);

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void addSessionPage(const QString &title, int minimumLayers, int scene, bool native);
    void refreshSceneLists();
    void startArgument(const QString &argument);
    void openTsridDialog();
    void startTempSession(const QString &path);
    void serveTsrid(const QString &tsrid);
    void showStartingNotice();
    // Creates and shows the view of `config`.
    void createView(ViewConfig config);
    QString askTitle(const QString &label, const QString &text);

    MyGLWidget *m_view = nullptr;
    QComboBox *m_sessionList = nullptr;
    QStackedLayout *m_sessionPages = nullptr;
    QList<SessionPage *> m_pages;
    SceneList m_scenes;
    QGridLayout *m_grid = nullptr;
    QDialogButtonBox *m_buttons = nullptr;
    QString m_lastSceneFolder;
};
