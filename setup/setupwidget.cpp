/*
 * Runs the setup window. The window holds a list of sessions, each a SessionPage in a stacked
 * layout that follows the session combo box, plus start-option check boxes that are stored as they
 * change, and buttons to quit, start, open the options menu or enter a TSR-ID. Sessions and the
 * scene list are read from the settings file at construction; scene changes are saved at once,
 * while sessions and layers are written only by storeSessions, which rewrites the whole sessions
 * array and builds the ViewConfig of the current session. Starting creates a MyGLWidget that
 * takeView hands to the caller. A file path or TSR-ID, given at start or entered later, opens a
 * temporary session instead, through the startFile and startTsrid signals.
 */
#include "setup/setupwidget.h"

#include "base/appsettings.h"
#include "base/logging.h"
#include "base/settingskeys.h"
#include "online/tsridprotocol.h"
#include "scene/builtinscenes.h"
#include "scene/fbxscene.h"
#include "setup/fetchtsrid.h"
#include "setup/optionsmenu.h"
#include "setup/sessionpage.h"
#include "setup/setupinputwidget.h"
#include "setup/tempsession.h"
#include "setup/updatequestion.h"
#include "view/myglwidget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QStackedLayout>
#include <QTimer>
#include <algorithm>

namespace {

// A function-local static, so the hook set by setViewPreparer applies to every window and exists
// before any window is created; an empty function means no preparation.
std::function<void(MyGLWidget *)> &viewPreparer()
{
    static std::function<void(MyGLWidget *)> prepare;
    return prepare;
}

QVariant readGlobal(Setting key)
{
    // Global keys are read outside any session group.
    return SettingsKeys::readGlobal(appSettings(), key);
}

} // namespace

void SetupWidget::setViewPreparer(std::function<void(MyGLWidget *)> prepare)
{
    viewPreparer() = std::move(prepare);
}

SetupWidget::SetupWidget(const QString &startArgument, QWidget *parent)
    : QDialog(parent)
    , m_scenes(QCoreApplication::applicationDirPath())
{
    setWindowTitle(QStringLiteral("Tesserine v" TESSERINE_VERSION_TEXT));
    QSettings &settings = appSettings();
    m_scenes.load(settings);

    m_grid = new QGridLayout(this);
    auto *top = new QGridLayout;
    top->addWidget(new QLabel(QStringLiteral("Current Session:"), this), 0, 0);
    m_sessionList = new QComboBox(this);
    top->addWidget(m_sessionList, 0, 1);
    auto *rename = new QPushButton(QStringLiteral("rename"), this);
    auto *remove = new QPushButton(QStringLiteral("-"), this);
    auto *add = new QPushButton(QStringLiteral("+"), this);
    auto *duplicate = new QPushButton(QStringLiteral("duplicate"), this);
    top->addWidget(rename, 0, 2);
    top->addWidget(remove, 0, 3);
    top->addWidget(add, 0, 4);
    top->addWidget(duplicate, 0, 5);
    top->setColumnStretch(1, 1);
    m_grid->addLayout(top, 0, 0);

    m_sessionPages = new QStackedLayout;
    m_grid->addLayout(m_sessionPages, 1, 0);
    // Each page is created with the array index set, so its SessionPage reads the layers of
    // session i; every stored session gets at least one layer.
    const int stored = settings.beginReadArray(QLatin1String(SettingsKeys::kSessions));
    for (int i = 0; i < stored; ++i) {
        settings.setArrayIndex(i);
        addSessionPage(SettingsKeys::read(settings, Setting::SessionTitle).toString(), 1,
            SettingsKeys::read(settings, Setting::SessionScene).toInt(),
            SettingsKeys::read(settings, Setting::SessionNative).toBool());
    }
    settings.endArray();
    // At least one session always exists; the clamp below and deleteSession depend on it.
    if (m_pages.isEmpty())
        addSessionPage(QStringLiteral("Default Session"), 1, 0, true);

    connect(m_sessionList, &QComboBox::currentTextChanged, this,
        [this] { m_sessionPages->setCurrentIndex(m_sessionList->currentIndex()); });
    connect(remove, &QPushButton::clicked, this, &SetupWidget::deleteSession);
    connect(add, &QPushButton::clicked, this,
        [this] { newSession(askTitle(QStringLiteral("Enter session title"), {})); });
    connect(rename, &QPushButton::clicked, this, [this] {
        renameSession(askTitle(QStringLiteral("Enter session title"), m_sessionList->currentText()));
    });
    connect(duplicate, &QPushButton::clicked, this, [this] {
        duplicateSession(askTitle(QStringLiteral("Enter session title"),
            QStringLiteral("%1 (copy)").arg(m_sessionList->currentText())));
    });
    // Example: a stored last session of 5 with three sessions selects 2, and a negative one
    // selects 0. The upper bound is never below 0 because a session always exists.
    selectSession(std::clamp(readGlobal(Setting::LastSession).toInt(), 0, int(m_pages.size()) - 1));

    // The start options are stored as they change.
    auto *options = new QGridLayout;
    const struct {
        const char *text;
        Setting key;
    } checks[] = { { "Start in Fullscreen", Setting::Fullscreen },
        { "Pacific Fullscreen", Setting::PacificFullscreen }, { "Show HUD on Startup", Setting::ShowHud },
        { "Show H&&S-Warning", Setting::ShowHsw } };
    for (int i = 0; i < 4; ++i) {
        auto *box = new QCheckBox(QLatin1String(checks[i].text), this);
        const Setting key = checks[i].key;
        box->setChecked(readGlobal(key).toBool());
        connect(box, &QCheckBox::toggled, this,
            [key](bool on) { SettingsKeys::writeGlobal(appSettings(), key, on); });
        // The object name is the key's name, so a box can be found by its key.
        box->setObjectName(QLatin1String(SettingsKeys::name(key)));
        options->addWidget(box, 0, i);
    }
    options->setColumnStretch(4, 1);
    m_grid->addLayout(options, 2, 0);

    m_buttons = new QDialogButtonBox(this);
    m_buttons->addButton(QStringLiteral("Quit"), QDialogButtonBox::RejectRole);
    m_buttons->addButton(QStringLiteral("Start"), QDialogButtonBox::AcceptRole);
    m_buttons->addButton(QStringLiteral("Misc"), QDialogButtonBox::HelpRole);
    QPushButton *openTsrid
        = m_buttons->addButton(QStringLiteral("Open TSR-ID..."), QDialogButtonBox::ActionRole);
    m_grid->addWidget(m_buttons, 3, 0);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Start runs startSession instead of closing the dialog directly.
    connect(m_buttons, &QDialogButtonBox::accepted, this, &SetupWidget::startSession);
    connect(m_buttons, &QDialogButtonBox::helpRequested, this, [this] { OptionsMenu::exec(this); });
    connect(openTsrid, &QPushButton::clicked, this, &SetupWidget::openTsridDialog);

    connect(this, &SetupWidget::startTsrid, this, &SetupWidget::serveTsrid);
    connect(this, &SetupWidget::startFile, this, [this](const QString &path) {
        // The window is disabled so that nothing else can be started while the temporary session
        // opens.
        setEnabled(false);
        startTempSession(path);
    });
    if (!startArgument.isEmpty())
        QTimer::singleShot(0, this, [this, startArgument] { this->startArgument(startArgument); });
}

SetupWidget::~SetupWidget() = default;

MyGLWidget *SetupWidget::takeView()
{
    // Hands the view over and forgets it, so a second call returns null.
    MyGLWidget *view = m_view;
    m_view = nullptr;
    return view;
}

void SetupWidget::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Runs on every show, not only the first.
    UpdateQuestion::schedule(this);
}

void SetupWidget::resizeEvent(QResizeEvent *event)
{
    // The dialog's own handling would move the size grip; nothing to do.
    QWidget::resizeEvent(event);
}

// ---------------------------------------------------------------- sessions

void SetupWidget::addSessionPage(const QString &title, int minimumLayers, int scene, bool native)
{
    // The title takes the same position in the list as the page in the stack and in m_pages.
    m_sessionList->addItem(title);
    // The page reads its layers at wherever the caller has put the settings object.
    auto *page = new SessionPage(minimumLayers, native, this);
    m_sessionPages->addWidget(page);
    m_pages.append(page);
    QStringList titles;
    for (const SceneEntry &entry : m_scenes.entries())
        titles << entry.title;
    page->setSceneTitles(titles);
    // Example: stored scene 5 with three scenes selects 2; -1 selects 0.
    page->sceneBox()->setCurrentIndex(std::min(m_scenes.size() - 1, std::max(scene, 0)));
    connect(page, &SessionPage::removeSceneRequested, this, &SetupWidget::removeScene);
    connect(page, &SessionPage::addScenesRequested, this, [this, page] {
        // The dialog opens in the last folder chosen for scenes during this run.
        QFileDialog dialog(this, QString(), m_lastSceneFolder, QStringLiteral("FBX-Files (*.fbx)"));
        dialog.setWindowModality(Qt::WindowModal);
        dialog.setFileMode(QFileDialog::ExistingFiles);
        if (dialog.exec() != QDialog::Accepted)
            return;
        m_lastSceneFolder = dialog.directory().absolutePath();
        addScenes(dialog.selectedFiles());
        // Selects the last entry of this page's refreshed list; the other pages keep their choice.
        page->sceneBox()->setCurrentIndex(page->sceneBox()->count() - 1);
    });
}

QStringList SetupWidget::sessionTitles() const
{
    QStringList titles;
    for (int i = 0; i < m_sessionList->count(); ++i)
        titles << m_sessionList->itemText(i);
    return titles;
}

QStringList SetupWidget::storedSessionTitles()
{
    QSettings &settings = appSettings();
    QStringList titles;
    const int count = settings.beginReadArray(QLatin1String(SettingsKeys::kSessions));
    for (int i = 0; i < count; ++i) {
        settings.setArrayIndex(i);
        titles << SettingsKeys::read(settings, Setting::SessionTitle).toString();
    }
    settings.endArray();
    return titles;
}

int SetupWidget::currentSession() const
{
    return m_sessionList->currentIndex();
}

void SetupWidget::selectSession(int position)
{
    if (position < 0 || position >= m_pages.size())
        return;
    m_sessionList->setCurrentIndex(position);
    m_sessionPages->setCurrentIndex(position);
}

SessionPage *SetupWidget::sessionPage(int position) const
{
    return position >= 0 && position < m_pages.size() ? m_pages[position] : nullptr;
}

QString SetupWidget::askTitle(const QString &label, const QString &text)
{
    QInputDialog dialog(this);
    dialog.setWindowModality(Qt::WindowModal);
    dialog.setLabelText(label);
    dialog.setTextValue(text);
    // A cancel returns an empty text, which every caller treats as no action.
    return dialog.exec() == QDialog::Accepted ? dialog.textValue() : QString();
}

void SetupWidget::newSession(const QString &title)
{
    // Blank or whitespace-only titles are ignored.
    if (title.trimmed().isEmpty())
        return;
    addSessionPage(title, 1, 0, true);
    selectSession(m_pages.size() - 1);
}

void SetupWidget::renameSession(const QString &title)
{
    if (title.trimmed().isEmpty())
        return;
    m_sessionList->setItemText(currentSession(), title);
}

void SetupWidget::duplicateSession(const QString &title)
{
    if (title.trimmed().isEmpty())
        return;
    SessionPage *source = m_pages[currentSession()];
    // The copy's panels are built at the settings root: they start from
    // the defaults and take everything over from the source's panels.
    addSessionPage(
        title, source->layerCount(), source->sceneBox()->currentIndex(), source->placementBox()->isChecked());
    SessionPage *copy = m_pages.last();
    const QList<SetupInputWidget *> from = source->panels();
    const QList<SetupInputWidget *> to = copy->panels();
    // The copy was built with the source's layer count as its minimum; the bound still guards both
    // lists.
    for (int i = 0; i < from.size() && i < to.size(); ++i)
        to[i]->copyFrom(*from[i]);
    selectSession(m_pages.size() - 1);
}

void SetupWidget::deleteSession()
{
    if (m_pages.size() <= 1)
        return;
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Sure?"),
        QStringLiteral("Are you sure to delete this session?"), QMessageBox::Yes | QMessageBox::Cancel, this);
    box.setWindowModality(Qt::WindowModal);
    if (box.exec() != QMessageBox::Yes)
        return;
    const int position = currentSession();
    // The page leaves m_pages and the stack before its list item, so the list's change signal maps
    // onto the remaining pages.
    SessionPage *page = m_pages.takeAt(position);
    m_sessionPages->removeWidget(page);
    page->deleteLater();
    m_sessionList->removeItem(position);
    // Example: deleting the last of three sessions (position 2) selects position 1.
    selectSession(std::min(position, int(m_pages.size()) - 1));
}

// ---------------------------------------------------------------- scenes

void SetupWidget::addScenes(const QStringList &paths)
{
    for (const QString &path : paths)
        m_scenes.add(path);
    // The scene list is saved at once, not together with the sessions.
    m_scenes.save(appSettings());
    refreshSceneLists();
}

void SetupWidget::removeScene(int position)
{
    // When the scene list refuses the removal, the settings and the boxes stay unchanged.
    if (!m_scenes.remove(position))
        return;
    m_scenes.save(appSettings());
    refreshSceneLists();
}

void SetupWidget::refreshSceneLists()
{
    QStringList titles;
    for (const SceneEntry &entry : m_scenes.entries())
        titles << entry.title;
    // Every page gets the same titles, and each keeps its own position.
    for (SessionPage *page : qAsConst(m_pages))
        page->setSceneTitles(titles);
}

// ---------------------------------------------------------------- starting

void SetupWidget::startSession()
{
    // The sessions are written and the current one's configuration is built before the window
    // changes.
    ViewConfig config = storeSessions();
    setEnabled(false);
    showStartingNotice();
    createView(std::move(config));
    accept();
}

ViewConfig SetupWidget::storeSessions()
{
    QSettings &settings = appSettings();
    ViewConfig config;
    const int current = currentSession();
    // The whole array is removed first: beginWriteArray only sets the new size, so keys of deleted
    // sessions, or of layers past the new counts, would otherwise remain.
    settings.remove(QLatin1String(SettingsKeys::kSessions));
    settings.beginWriteArray(QLatin1String(SettingsKeys::kSessions), m_pages.size());
    for (int i = 0; i < m_pages.size(); ++i) {
        settings.setArrayIndex(i);
        SessionPage *page = m_pages[i];
        settings.setValue(
            QLatin1String(SettingsKeys::name(Setting::SessionTitle)), m_sessionList->itemText(i));
        settings.setValue(
            QLatin1String(SettingsKeys::name(Setting::SessionScene)), page->sceneBox()->currentIndex());
        settings.setValue(
            QLatin1String(SettingsKeys::name(Setting::SessionNative)), page->placementBox()->isChecked());
        // Only the current session becomes the view's configuration; the other sessions are only
        // saved.
        if (i == current) {
            config.sessionGroup = settings.group();
            config.native = page->placementBox()->isChecked();
            const int scene = page->sceneBox()->currentIndex();
            // A position out of range, or an entry with an empty path, gives no scene.
            if (scene >= 0 && scene < m_scenes.size() && !m_scenes.entries()[scene].path.isEmpty()) {
                const SceneEntry &entry = m_scenes.entries()[scene];
                // For a built-in entry only the file name is kept, and it is resolved under the
                // executable's folder.
                const QString path = entry.builtIn
                    ? BuiltinScenes::resolve(
                        QCoreApplication::applicationDirPath(), QFileInfo(entry.path).fileName())
                    : entry.path;
                config.scene = new FBXScene(path, entry.scale);
            }
        }
        const QList<SetupInputWidget *> panels = page->panels();
        settings.beginWriteArray(QLatin1String(SettingsKeys::kLayers), panels.size());
        for (int j = 0; j < panels.size(); ++j) {
            settings.setArrayIndex(j);
            // saveLayer writes into the entry selected just above, layer j of session i.
            panels[j]->saveLayer();
            if (i != current)
                continue;
            // makeLayer runs after saveLayer and still on the layer's entry, so the input's desc
            // group lies below that entry.
            const LayerSpec layer = panels[j]->makeLayer();
            // Disabled layers and types that cannot be built give no input and are left out of the
            // configuration.
            if (layer.input)
                config.layers.append(layer);
        }
        settings.endArray();
    }
    settings.endArray();

    SettingsKeys::writeGlobal(settings, Setting::LastSession, current);
    // Flushed so that the file holds the sessions before the view starts.
    settings.sync();
    applyStartOptions(config);
    return config;
}

std::optional<ViewConfig> SetupWidget::sessionConfig(const QString &title)
{
    // The first session whose title matches exactly is used.
    const int position = sessionTitles().indexOf(title);
    if (position < 0)
        return std::nullopt;
    // Selecting the session makes it the current one that storeSessions builds the configuration
    // from; it is also stored as the last session.
    selectSession(position);
    return storeSessions();
}

void SetupWidget::showStartingNotice()
{
    // A second call finds the buttons gone and does nothing.
    if (!m_buttons)
        return;
    auto *notice = new QLabel(QStringLiteral("Starting, please wait..."), this);
    notice->setAlignment(Qt::AlignCenter);
    // The notice takes the buttons' cell and size, so the window keeps its shape.
    notice->setFixedSize(m_buttons->size());
    m_grid->addWidget(notice, 3, 0);
    m_buttons->deleteLater();
    m_buttons = nullptr;
    // Painted before the view is built, which takes a while.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 500);
}

void SetupWidget::createView(ViewConfig config)
{
    // The view has no parent; it stays in m_view until takeView hands it out.
    m_view = new MyGLWidget(config);
    // The hook sees the view before start().
    if (viewPreparer())
        viewPreparer()(m_view);
    m_view->start();
    m_view->resize(m_view->preferredWindowSize());
    m_view->show();
}

void SetupWidget::startTempSession(const QString &path)
{
    ViewConfig config = tempSessionConfig(path);
    showStartingNotice();
    createView(std::move(config));
    // Closed, not accepted: the main loop takes the view all the same.
    reject();
}

// ---------------------------------------------------------------- TSR-IDs

QString SetupWidget::tsridOf(const QString &text)
{
    return TsridProtocol::extractTsrid(text);
}

void SetupWidget::startArgument(const QString &argument)
{
    if (argument.startsWith(QLatin1String("tsrid:/"))) {
        // Only a non-empty id is started; a tsrid text from which no id can be taken does nothing.
        const QString tsrid = tsridOf(argument);
        if (!tsrid.isEmpty())
            emit startTsrid(tsrid);
        return;
    }
    // Anything else is taken as a path for a temporary session.
    emit startFile(argument);
}

void SetupWidget::openTsridDialog()
{
    QString text = askTitle(QStringLiteral("Enter TSR-ID"), QString()).trimmed();
    if (text.isEmpty())
        return;
    // Both a bare id and a full "tsrid:/" text are accepted.
    if (text.startsWith(QLatin1String("tsrid:/")))
        text = tsridOf(text);
    if (!text.isEmpty())
        emit startTsrid(text);
}

void SetupWidget::serveTsrid(const QString &tsrid)
{
    // The stored file (or a list's folder) opens as a temporary session,
    // like a path handed to the window.
    const QPointer<SetupWidget> self(this);
    // The QPointer makes the callback do nothing when the window is gone before the fetch ends;
    // only status 1 together with a path starts a session.
    fetchTsrid(tsrid, this, [self](int status, const QString *path) {
        if (status == 1 && path && self)
            emit self->startFile(*path);
    });
}
