#include "app/openrequest.h"

#include "app/mainloop.h"
#include "base/logging.h"
#include "setup/setupwidget.h"
#include "setup/tempsession.h"
#include "view/myglwidget.h"

#include <QPointer>
#include <QTimer>

void handleOpenRequest(const QString &text)
{
    if (text.startsWith(QLatin1String("tsrid:/"))) {
        const QString tsrid = SetupWidget::tsridOf(text);
        if (tsrid.isEmpty())
            return;
        if (SetupWidget *setup = MainLoop::currentSetupWidget()) {
            emit setup->startTsrid(tsrid);
            return;
        }
        // Parameter sets by ID come with the sharing service.
        qCInfo(lcApp).noquote() << "TSR-ID" << tsrid << "not resolved: no sharing service in this build";
        return;
    }
    if (SetupWidget *setup = MainLoop::currentSetupWidget()) {
        // Served after the event that brought it, by the setup window shown
        // then.
        QTimer::singleShot(0, setup, [text] {
            if (SetupWidget *current = MainLoop::currentSetupWidget())
                emit current->startFile(text);
        });
        return;
    }
    if (MyGLWidget *view = MainLoop::currentView()) {
        view->setLayers(buildTempSession(text));
        return;
    }
    qCWarning(lcApp).noquote() << "nothing to open" << text
                               << "in: neither the setup window nor a view is shown";
}
