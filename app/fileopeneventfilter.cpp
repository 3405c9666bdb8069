#include "app/fileopeneventfilter.h"

#include "app/openrequest.h"

#include <QFileOpenEvent>
#include <QUrl>

FileOpenEventFilter::FileOpenEventFilter(QObject *parent)
    : QObject(parent)
{
}

bool FileOpenEventFilter::eventFilter(QObject *watched, QEvent *event)
{
    Q_UNUSED(watched);
    if (event->type() != QEvent::FileOpen)
        return false;
    const auto *open = static_cast<QFileOpenEvent *>(event);
    // A link of the URL scheme arrives with a URL and no local file.
    QString text = open->file();
    if (text.isEmpty())
        text = open->url().toString();
    if (!text.isEmpty())
        handleOpenRequest(text);
    return true;
}
