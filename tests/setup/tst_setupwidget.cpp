// test-labels: gl
// The setup window: sessions as stored and shown, what "Start" stores and
// hands to the view, what "Quit" leaves alone, duplicating and deleting
// sessions, the scene list, and the start argument.
#include "base/appsettings.h"
#include "setup/optionsmenu.h"
#include "setup/scenelist.h"
#include "setup/sessionpage.h"
#include "setup/setupinputwidget.h"
#include "setup/setupwidget.h"
#include "tests/support/testsupport.h"
#include "view/myglwidget.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QMenu>
#include <QMessageBox>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <memory>

namespace {

// The store as a fresh settings object reads it from disk.
QVariant stored(const QString &key)
{
    appSettings().sync();
    const QSettings onDisk(appSettings().fileName(), QSettings::IniFormat);
    return onDisk.value(key);
}

void clearStore()
{
    appSettings().clear();
    // No question about updates while the window is shown.
    appSettings().setValue(QStringLiteral("global/checkupdates"), 2);
    appSettings().sync();
}

// Answers the next message box with `button`.
void answerBox(QObject *owner, QMessageBox::StandardButton button)
{
    auto *timer = new QTimer(owner);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, button] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            box->button(button)->click();
            timer->deleteLater();
        }
    });
    timer->start(20);
}

QCheckBox *enabledBox(SetupInputWidget *panel)
{
    for (QCheckBox *box : panel->findChildren<QCheckBox *>())
        if (box->text() == QStringLiteral("Enabled"))
            return box;
    return nullptr;
}

} // namespace

class TestSetupWidget : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    void init() { clearStore(); }

    // An empty store shows one session with one layer; "Start" stores it
    // and hands its layer to the view.
    void emptyStore()
    {
        SetupWidget setup;
        QCOMPARE(setup.sessionTitles(), QStringList { "Default Session" });
        SessionPage *page = setup.sessionPage(0);
        QVERIFY(page);
        QCOMPARE(page->layerCount(), 1);
        const auto lists = page->findChildren<QComboBox *>();
        QVERIFY(std::any_of(lists.begin(), lists.end(),
            [](QComboBox *box) { return box->currentText() == QStringLiteral("Layer 1 (Background)"); }));

        setup.startSession();
        QCOMPARE(setup.result(), int(QDialog::Accepted));
        std::unique_ptr<MyGLWidget> view(setup.takeView());
        QVERIFY(view);
        QCOMPARE(int(view->layers().size()), 1);
        QCOMPARE(view->sessionGroup(), QStringLiteral("sessions/1"));
        QCOMPARE(stored("sessions/size").toInt(), 1);
        QCOMPARE(stored("sessions/1/title").toString(), QStringLiteral("Default Session"));
        QCOMPARE(stored("sessions/1/layers/size").toInt(), 1);
        QCOMPARE(stored("global/lastsession").toInt(), 0);
    }

    // "lastsession" beyond the sessions selects the last one.
    void lastSessionLimited()
    {
        QSettings &settings = appSettings();
        settings.beginWriteArray("sessions");
        for (int i = 0; i < 3; ++i) {
            settings.setArrayIndex(i);
            settings.setValue("title", QStringLiteral("S%1").arg(i));
        }
        settings.endArray();
        settings.setValue("global/lastsession", 7);
        settings.sync();
        SetupWidget setup;
        QCOMPARE(setup.sessionTitles(), (QStringList { "S0", "S1", "S2" }));
        QCOMPARE(setup.currentSession(), 2);
    }

    // Closing without "Start" leaves the store as it was.
    void quitDiscards()
    {
        {
            SetupWidget setup;
            setup.startSession();
            delete setup.takeView();
        }
        {
            SetupWidget setup;
            setup.newSession(QStringLiteral("Trip"));
            setup.sessionPage(0)->addLayer();
            setup.reject();
        }
        QCOMPARE(stored("sessions/size").toInt(), 1);
        QCOMPARE(stored("sessions/1/layers/size").toInt(), 1);
        SetupWidget again;
        QCOMPARE(again.sessionTitles(), QStringList { "Default Session" });
    }

    // A duplicate has the same layers with the same settings; a title of
    // blanks changes nothing; a disabled layer is left out of the view.
    void duplicateAndDisable()
    {
        SetupWidget setup;
        SessionPage *source = setup.sessionPage(0);
        source->addLayer();
        QCOMPARE(source->layerCount(), 2);
        setup.duplicateSession(QStringLiteral("   "));
        QCOMPARE(setup.sessionTitles().size(), 1);
        setup.duplicateSession(QStringLiteral("Trip (copy)"));
        QCOMPARE(setup.sessionTitles(), (QStringList { "Default Session", "Trip (copy)" }));
        QCOMPARE(setup.currentSession(), 1);
        SessionPage *copy = setup.sessionPage(1);
        QCOMPARE(copy->layerCount(), 2);

        QCheckBox *enabled = enabledBox(copy->panels().at(1));
        QVERIFY(enabled);
        enabled->setChecked(false);
        setup.startSession();
        std::unique_ptr<MyGLWidget> view(setup.takeView());
        QVERIFY(view);
        QCOMPARE(int(view->layers().size()), 1);
        for (const char *key : { "input", "cammode", "videopath", "slideshowdir" })
            QCOMPARE(stored(QStringLiteral("sessions/2/layers/2/%1").arg(key)),
                stored(QStringLiteral("sessions/1/layers/2/%1").arg(key)));
        QCOMPARE(stored("sessions/2/layers/2/enabled").toBool(), false);
        QCOMPARE(stored("global/lastsession").toInt(), 1);
    }

    // Deleting asks first and never removes the last session.
    void deleteSession()
    {
        SetupWidget setup;
        setup.deleteSession();
        QCOMPARE(setup.sessionTitles().size(), 1);
        setup.newSession(QStringLiteral("Second"));
        answerBox(&setup, QMessageBox::Cancel);
        setup.deleteSession();
        QCOMPARE(setup.sessionTitles().size(), 2);
        answerBox(&setup, QMessageBox::Yes);
        setup.deleteSession();
        QCOMPARE(setup.sessionTitles(), QStringList { "Default Session" });
    }

    void sceneTitles_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("name");
        QTest::addColumn<float>("scale");
        QTest::newRow("tagged") << "/data/Hall [scale=0.02].fbx"
                                << "Hall" << 0.02f;
        QTest::newRow("scale out of range") << "/data/Hall [scale=0].fbx"
                                            << "Hall" << 1.0f;
        QTest::newRow("no tag") << "/data/my.room.fbx"
                                << "my.room" << 1.0f;
    }
    void sceneTitles()
    {
        QFETCH(QString, file);
        QFETCH(QString, name);
        QFETCH(float, scale);
        const SceneEntry entry = SceneList::userEntry(file);
        QCOMPARE(entry.title, QStringLiteral("%1 - (%2)").arg(name, file));
        QCOMPARE(entry.scale, scale);
        QVERIFY(!entry.builtIn);
    }

    // The user's scenes follow the five built in; removing one moves the
    // sessions that chose a later one to the entry that followed theirs.
    void scenes()
    {
        SetupWidget setup;
        QCOMPARE(setup.scenes().size(), SceneList::kBuiltIn);
        setup.addScenes({ "/data/a.fbx", "/data/b.fbx", "/data/a.fbx" });
        QCOMPARE(setup.scenes().size(), SceneList::kBuiltIn + 2);
        QCOMPARE(stored("scenes/size").toInt(), 2);
        setup.newSession(QStringLiteral("Second"));
        setup.sessionPage(0)->sceneBox()->setCurrentIndex(6);
        setup.sessionPage(1)->sceneBox()->setCurrentIndex(3);
        setup.removeScene(1); // built in: stays
        QCOMPARE(setup.scenes().size(), SceneList::kBuiltIn + 2);
        setup.removeScene(5);
        QCOMPARE(setup.scenes().size(), SceneList::kBuiltIn + 1);
        QCOMPARE(setup.sessionPage(0)->sceneBox()->currentIndex(), 5);
        QCOMPARE(setup.sessionPage(0)->sceneBox()->currentText(), QStringLiteral("b - (/data/b.fbx)"));
        QCOMPARE(setup.sessionPage(1)->sceneBox()->currentIndex(), 3);
        QCOMPARE(stored("scenes/size").toInt(), 1);
        QCOMPARE(stored("scenes/1/path").toString(), QStringLiteral("/data/b.fbx"));
    }

    // Pictures of the window and of its "Misc" menu, for review (into the
    // folder named by TESSERINE_SCREENSHOTS, or the working folder); the
    // menu shows the stored choices checked.
    void pictures()
    {
        QString folder = qEnvironmentVariable("TESSERINE_SCREENSHOTS");
        if (folder.isEmpty())
            folder = QDir::currentPath();
        QVERIFY(QDir().mkpath(folder));
        SetupWidget setup;
        setup.resize(720, 520);
        QVERIFY(setup.grab().toImage().save(QDir(folder).filePath("setup-window.png")));
        const std::unique_ptr<QMenu> menu = OptionsMenu::build(&setup);
        menu->popup(QPoint(0, 0));
        QVERIFY(QTest::qWaitForWindowExposed(menu.get()));
        const QImage shown = menu->grab().toImage();
        menu->close();
        QVERIFY(!shown.isNull());
        QVERIFY(shown.save(QDir(folder).filePath("options-menu.png")));
    }

    // The start argument: a link with an ID, a link without one, a path.
    void startArgument_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("tsrid");
        QTest::addColumn<QString>("file");
        QTest::newRow("link") << "tsrid:/Ab3"
                              << "Ab3"
                              << "";
        QTest::newRow("link with slashes") << "tsrid://abc123/"
                                           << "abc123"
                                           << "";
        QTest::newRow("empty link") << "tsrid:/"
                                    << ""
                                    << "";
        QTest::newRow("upper case is a path") << "TSRID:/abc"
                                              << ""
                                              << "TSRID:/abc";
        QTest::newRow("path") << "/media/film.mp4"
                              << ""
                              << "/media/film.mp4";
    }
    void startArgument()
    {
        QFETCH(QString, argument);
        QFETCH(QString, tsrid);
        QFETCH(QString, file);
        SetupWidget setup(argument);
        QSignalSpy tsrids(&setup, &SetupWidget::startTsrid);
        QSignalSpy files(&setup, &SetupWidget::startFile);
        // A TSR-ID lookup that fails (no service here) says so in a box.
        answerBox(&setup, QMessageBox::Ok);
        QTRY_VERIFY_WITH_TIMEOUT(
            tsrids.size() + files.size() > 0 || (tsrid.isEmpty() && file.isEmpty()), 5000);
        QCoreApplication::processEvents();
        QCOMPARE(tsrids.size(), tsrid.isEmpty() ? 0 : 1);
        QCOMPARE(files.size(), file.isEmpty() ? 0 : 1);
        if (!tsrid.isEmpty())
            QCOMPARE(tsrids.first().first().toString(), tsrid);
        if (!file.isEmpty()) {
            QCOMPARE(files.first().first().toString(), file);
            // A temporary session started: the window closed itself with a
            // view of the path.
            std::unique_ptr<MyGLWidget> view(setup.takeView());
            QVERIFY(view);
            QCOMPARE(setup.result(), int(QDialog::Rejected));
            QVERIFY(view->sessionGroup().isEmpty());
            QCOMPARE(int(view->layers().size()), 1);
        }
    }
};

TESSERINE_TEST_MAIN(TestSetupWidget)
#include "tst_setupwidget.moc"
