/*
 * Ends the process after a fatal view error. endProcess() logs the message, then flushes both
 * standard streams, since _Exit skips stdio flushing. It then chooses _Exit or exit through
 * duringFrame(), with the code from exitCode().
 */
#include "app/viewfailure.h"

#include "base/logging.h"

#include <cstdio>
#include <cstdlib>

int ViewFailure::exitCode(MyGLWidget::Failure failure)
{
    return failure == MyGLWidget::OpenGLTooOld ? 0 : 1;
}

bool ViewFailure::duringFrame(MyGLWidget::Failure failure)
{
    switch (failure) {
    case MyGLWidget::NoHeadset:
    case MyGLWidget::OpenGLTooOld: return false;
    case MyGLWidget::ShaderFailure:
    case MyGLWidget::UnknownMappingType: return true;
    }
    // Reached only for a value outside the listed cases; such a failure is treated as one inside a
    // frame.
    return true;
}

void ViewFailure::endProcess(MyGLWidget::Failure failure, const QString &message)
{
    if (!message.isEmpty())
        qCCritical(lcApp).noquote() << message;
    std::fflush(stdout);
    std::fflush(stderr);
    if (duringFrame(failure))
        std::_Exit(exitCode(failure));
    std::exit(exitCode(failure));
}

void ViewFailure::connect(MyGLWidget *view)
{
    // endProcess is static, so `view` serves only as the context object; the connection ends with
    // the view.
    QObject::connect(view, &MyGLWidget::fatalError, view, &ViewFailure::endProcess, Qt::DirectConnection);
}
