#include "app/openrequest.h"

#include "app/mainloop.h"
#include "base/logging.h"
#include "setup/fetchtsrid.h"
#include "setup/setupwidget.h"
#include "setup/tempsession.h"
#include "view/myglwidget.h"

#include <QPointer>
#include <QTimer>
#include <cstdio>

void handleOpenRequest(const QString &text)
{
    // Whoever started the program sees what it was asked to open: one line,
    // in the local encoding the text was decoded from on the command line,
    // so a file name's bytes come out as they went in.
    const QByteArray line = text.toLocal8Bit() + '\n';
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
    std::fflush(stdout);

    if (text.startsWith(QLatin1String("tsrid:/"))) {
        const QString tsrid = SetupWidget::tsridOf(text);
        if (tsrid.isEmpty())
            return;
        if (SetupWidget *setup = MainLoop::currentSetupWidget()) {
            emit setup->startTsrid(tsrid);
            return;
        }
        // A view runs: the fetched set replaces its layers; a failure
        // changes nothing in it.
        fetchTsrid(tsrid, nullptr, [](int status, const QString *path) {
            if (status != 1 || !path)
                return;
            if (MyGLWidget *view = MainLoop::currentView())
                view->setLayers(buildTempSession(*path));
        });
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
