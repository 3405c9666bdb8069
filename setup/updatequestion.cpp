/*
 * Decides at start-up whether to ask about the update check or to run it, keeping the answer in
 * the global "checkupdates" setting. schedule() defers run() with a one-shot timer, run() asks or
 * checks depending on the stored choice, and check() starts an UpdateCheck whose answer may open a
 * modal offer box.
 */
#include "setup/updatequestion.h"

#include "base/appsettings.h"
#include "base/logging.h"
#include "base/settingskeys.h"
#include "online/serviceaddress.h"
#include "online/updatecheck.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QPointer>
#include <QSettings>
#include <QTimer>
#include <QWidget>

namespace {

// Set once the check ran from the stored opt-in in this program run.
bool g_checkedThisRun = false;

int storedChoice()
{
    return SettingsKeys::readGlobal(appSettings(), Setting::CheckUpdates).toInt();
}

void storeChoice(int choice)
{
    SettingsKeys::writeGlobal(appSettings(), Setting::CheckUpdates, choice);
}

} // namespace

void UpdateQuestion::schedule(QWidget *window)
{
    // The timer and the lambda's context are both the window, so if the window is destroyed before
    // the 100 ms pass, run() never fires.
    auto *timer = new QTimer(window);
    timer->setSingleShot(true);
    timer->setInterval(100);
    QObject::connect(timer, &QTimer::timeout, window, [window, timer] {
        run(window);
        timer->deleteLater();
    });
    timer->start();
}

void UpdateQuestion::run(QWidget *window)
{
    const int choice = storedChoice();
    // Ok stores 1 and checks at once; No or closing the box stores 2, and after that nothing is
    // ever asked or checked.
    if (choice == 0) {
        QMessageBox box(QMessageBox::Question, QStringLiteral("Check for updates?"),
            QStringLiteral("Automatically check for updates on startup?"), QMessageBox::Ok | QMessageBox::No,
            window);
        box.setWindowModality(Qt::WindowModal);
        if (box.exec() == QMessageBox::Ok) {
            storeChoice(1);
            check(window);
        } else {
            storeChoice(2);
        }
    } else if (choice == 1 && !g_checkedThisRun) {
        g_checkedThisRun = true;
        check(window);
    }
    appSettings().sync();
}

void UpdateQuestion::check(QWidget *window)
{
    const QString host = ServiceAddress::host();

    auto *updateCheck = new UpdateCheck(host, window);
    // If the window is gone when the answer arrives, the guarded pointer yields null and the offer
    // box has no parent.
    const QPointer<QWidget> parent(window);
    // A failed check only deletes itself; the user sees nothing.
    QObject::connect(updateCheck, &UpdateCheck::failed, updateCheck, &QObject::deleteLater);
    QObject::connect(updateCheck, &UpdateCheck::answered, updateCheck,
        [updateCheck, parent](const UpdateCheck::Answer &answer) {
            // Deferred deletion, since this runs inside the object's own signal.
            updateCheck->deleteLater();
            if (!answer.newer)
                return;
            if (answer.updateUrl.isEmpty()) {
                qCWarning(lcSetup, "a newer version was announced without a web page to get it from");
                return;
            }
            QMessageBox box(QMessageBox::Information, QStringLiteral("New version available!"),
                QStringLiteral("A new version of Tesserine is available! Do you want to update?"),
                QMessageBox::Ok | QMessageBox::No, parent.data());
            box.setWindowModality(Qt::WindowModal);
            if (box.exec() == QMessageBox::Ok)
                QDesktopServices::openUrl(answer.updateUrl);
        });
    updateCheck->start();
}
