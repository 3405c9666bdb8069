#include "setup/mylineedit.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

namespace {

const QString kUriList = QStringLiteral("text/uri-list");

} // namespace

MyLineEdit::MyLineEdit(const QString &text, QWidget *parent)
    : QLineEdit(text, parent)
{
}

void MyLineEdit::dragEnterEvent(QDragEnterEvent *event)
{
    // Only file drops: a dragged text would otherwise be inserted into the
    // middle of a path.
    if (event->mimeData()->hasFormat(kUriList))
        event->acceptProposedAction();
}

void MyLineEdit::dropEvent(QDropEvent *event)
{
    const QMimeData *data = event->mimeData();
    if (!data->hasFormat(kUriList))
        return;
    const QList<QUrl> urls = data->urls();
    if (urls.isEmpty() || !urls.first().isLocalFile())
        return;
    setText(urls.first().toLocalFile());
    event->acceptProposedAction();
}
