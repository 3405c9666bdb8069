/*
 * Resolves a TSR-ID by starting a TsridFetch against the ServiceAddress host, then reacts to its
 * single finished signal. Status 1 hands the path to the completion. Any other status first shows
 * the message in a critical box and then calls the completion with status 0.
 */
#include "setup/fetchtsrid.h"

#include "online/serviceaddress.h"
#include "online/tsridfetch.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

void fetchTsrid(const QString &id, QWidget *parent, TsridCompletion completion)
{
    // Deleting the owner also deletes the fetch, and with it the connection below, because the
    // fetch is its context object; the lambda then never runs.
    QObject *owner = parent ? static_cast<QObject *>(parent) : QCoreApplication::instance();
    auto *fetch = new TsridFetch(id, ServiceAddress::host(), owner);
    // The QPointer turns null when the parent is destroyed, and `parented` records whether there
    // was a parent at all, so "had no parent" and "parent gone" can be told apart.
    const QPointer<QWidget> boxParent(parent);
    const bool parented = parent != nullptr;
    QObject::connect(fetch, &TsridFetch::finished, fetch,
        [fetch, boxParent, parented, completion](int status, const QString &path, const QString &message) {
            // deleteLater, because the fetch is still emitting its own signal here.
            fetch->deleteLater();
            if (status != 1) {
                // The window the exchange belonged to may have gone while
                // the answer was on its way: then nothing is left to tell.
                if (parented && !boxParent)
                    return;
                QMessageBox box(
                    QMessageBox::Critical, QStringLiteral("Error"), message, QMessageBox::Ok, boxParent);
                if (boxParent)
                    box.setWindowModality(Qt::WindowModal);
                box.exec();
                if (completion)
                    completion(0, nullptr);
                return;
            }
            if (completion)
                completion(1, &path);
        });
    fetch->start();
}
