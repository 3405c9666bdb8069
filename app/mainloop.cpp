/*
 * Runs the setup dialog and the view in turn, publishing whichever is on screen through two
 * guarded pointers that open requests read. Each pass builds a fresh dialog, takes the view it
 * made and runs the event loop until that view closes.
 */
#include "app/mainloop.h"

#include "app/signalwatcher.h"
#include "app/viewfailure.h"
#include "setup/setupwidget.h"
#include "view/myglwidget.h"

#include <QApplication>
#include <QPointer>
#include <memory>

namespace {

QPointer<SetupWidget> g_setupWidget;
QPointer<MyGLWidget> g_view;

} // namespace

SetupWidget *MainLoop::currentSetupWidget()
{
    return g_setupWidget.data();
}

MyGLWidget *MainLoop::currentView()
{
    return g_view.data();
}

void MainLoop::run(const QString &startArgument, const SignalWatcher &watcher)
{
    // A view that cannot go on ends the program.
    SetupWidget::setViewPreparer([](MyGLWidget *view) { ViewFailure::connect(view); });
    QString argument = startArgument;
    while (!watcher.received()) {
        std::unique_ptr<MyGLWidget> view;
        {
            SetupWidget setup(argument);
            argument.clear();
            g_setupWidget = &setup;
            const int result = setup.exec();
            g_setupWidget = nullptr;
            view.reset(setup.takeView());
            // A dialog that was not accepted but handed over a view still runs that view; only no
            // view at all ends the loop.
            if (result != QDialog::Accepted && !view)
                return;
        }
        g_view = view.get();
        if (!watcher.received() && view->isVisible())
            QApplication::exec();
        g_view = nullptr;
        view.reset();
    }
}
