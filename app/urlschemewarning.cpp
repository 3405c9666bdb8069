/*
 * Shows the startup warning about the tsrid registration and turns the answer into an outcome.
 * ask() runs a modal box and maps every answer except Abort and Ignore to Ok. apply() quits on
 * Abort; on Ignore it stores the NoTsrUrlScheme setting and continues.
 */
#include "app/urlschemewarning.h"

#include "base/settingskeys.h"

#include <QSettings>

QString UrlSchemeWarning::title()
{
    return QStringLiteral("Tesserine - Error");
}

QString UrlSchemeWarning::text()
{
    return QStringLiteral("Could not register custom URL-scheme for Tesserine.\n"
                          "Please run Tesserine for one time as administrator.");
}

QMessageBox::StandardButton UrlSchemeWarning::ask()
{
    QMessageBox box(QMessageBox::Warning, title(), text(),
        QMessageBox::Ok | QMessageBox::Abort | QMessageBox::Ignore, nullptr,
        Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    // Without this the box would treat Escape and the close button as Abort,
    // its only "reject" button, and closing it would end the program.
    box.setEscapeButton(QMessageBox::Ok);
    // Enter then also chooses Ok, never Abort.
    box.setDefaultButton(QMessageBox::Ok);
    const int answer = box.exec();
    // Any return value other than Abort or Ignore, including one from closing the box, is reported
    // as Ok.
    switch (answer) {
    case QMessageBox::Abort:
    case QMessageBox::Ignore: return static_cast<QMessageBox::StandardButton>(answer);
    default: return QMessageBox::Ok;
    }
}

UrlSchemeWarning::Outcome UrlSchemeWarning::apply(QMessageBox::StandardButton answer, QSettings &settings)
{
    switch (answer) {
    case QMessageBox::Abort: return Outcome::Quit;
    case QMessageBox::Ignore:
        settings.setValue(QLatin1String(SettingsKeys::name(Setting::NoTsrUrlScheme)), true);
        // sync() writes the choice to storage now instead of waiting for a later write.
        settings.sync();
        return Outcome::Continue;
    default: return Outcome::Continue;
    }
}
