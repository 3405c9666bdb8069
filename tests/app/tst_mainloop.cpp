// test-labels: gl slow
// The setup window and the view in turn, and where an open request from
// outside goes: to the setup window while it is shown (a temporary session
// of the path starts), to the running view otherwise (its layers are
// replaced).
#include "app/mainloop.h"
#include "app/openrequest.h"
#include "app/signalwatcher.h"
#include "base/appsettings.h"
#include "setup/setupwidget.h"
#include "tests/support/testsupport.h"
#include "videoinput/stills/videoinputslideshow.h"
#include "view/myglwidget.h"

#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>

namespace {

// The folder the slideshow of the selected layer lists.
QString slideshowFolder(MyGLWidget *view)
{
    if (!view || view->layers().empty())
        return QString();
    auto *show = qobject_cast<VideoInputSlideshow *>(view->layers().front().input.data());
    return show && show->slideCount() > 0 ? show->slideFile(0).absolutePath() : QString();
}

} // namespace

class TestMainLoop : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        appSettings().clear();
        appSettings().setValue(QStringLiteral("global/checkupdates"), 2);
        appSettings().setValue(QStringLiteral("global/showhsw"), false);
        appSettings().setValue(QStringLiteral("global/fullscreen"), false);
        appSettings().sync();
    }

    void routing()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(QDir(dir.path()).mkpath("first"));
        QVERIFY(QDir(dir.path()).mkpath("second"));
        QVERIFY(TestSupport::twoColourImage(32, 24, Qt::red, Qt::blue).save(dir.filePath("first/a.png")));
        QVERIFY(TestSupport::twoColourImage(32, 24, Qt::green, Qt::blue).save(dir.filePath("second/b.png")));

        // What happened, step by step, checked on a timer while the loop runs.
        QStringList seen;
        int step = 0;
        QElapsedTimer clock;
        clock.start();
        QTimer driver;
        driver.setInterval(20);
        QObject::connect(&driver, &QTimer::timeout, [&] {
            SetupWidget *setup = MainLoop::currentSetupWidget();
            MyGLWidget *view = MainLoop::currentView();
            if (clock.elapsed() > 60000) {
                seen << "timed out";
                if (view)
                    view->close();
                if (setup)
                    setup->reject();
                driver.stop();
                return;
            }
            switch (step) {
            case 0: // the setup window shows: a path goes to it
                if (setup && setup->isVisible() && !view) {
                    handleOpenRequest(dir.filePath("first"));
                    seen << "setup window";
                    ++step;
                }
                break;
            case 1: // it started a temporary session of the path
                if (!setup && view && slideshowFolder(view) == dir.filePath("first")) {
                    seen << "view of first";
                    handleOpenRequest(dir.filePath("second"));
                    ++step;
                }
                break;
            case 2: // the running view shows the next path instead
                if (view && slideshowFolder(view) == dir.filePath("second")) {
                    seen << "view of second";
                    view->close();
                    ++step;
                }
                break;
            case 3: // closing the view brings a fresh setup window back
                if (setup && setup->isVisible() && !view) {
                    seen << "setup window again";
                    setup->reject();
                    driver.stop();
                }
                break;
            }
        });
        driver.start();
        SignalWatcher watcher;
        MainLoop::run(QString(), watcher);
        QCOMPARE(
            seen, (QStringList { "setup window", "view of first", "view of second", "setup window again" }));
        QVERIFY(!MainLoop::currentSetupWidget());
        QVERIFY(!MainLoop::currentView());
    }
};

TESSERINE_TEST_MAIN(TestMainLoop)
#include "tst_mainloop.moc"
