/*
 * Keeps one process-wide flag of whether settings writes are failing, and turns its change from
 * false to true into a warning and a queued writeFailed; clear() resets it with a note.
 */
#include "base/settingswritefailure.h"

#include "base/logging.h"

#include <QCoreApplication>
#include <QMetaObject>

SettingsWriteFailure &SettingsWriteFailure::instance()
{
    static SettingsWriteFailure *failure = [] {
        auto *f = new SettingsWriteFailure;
        // Queued emissions go to the application's thread whoever asked first.
        if (QCoreApplication *app = QCoreApplication::instance())
            f->moveToThread(app->thread());
        return f;
    }();
    return *failure;
}

void SettingsWriteFailure::report(const QString &reason)
{
    // exchange returns the previous value, so of several concurrent failures only the first to set
    // the flag logs and emits.
    if (m_failing.exchange(true))
        return;
    const QString text = message(reason);
    qCWarning(lcBase, "%s", qPrintable(text));
    if (QCoreApplication::instance())
        QMetaObject::invokeMethod(
            this, [this, text] { emit writeFailed(text); }, Qt::QueuedConnection);
}

void SettingsWriteFailure::clear()
{
    if (m_failing.exchange(false))
        qCInfo(lcBase, "the settings are written again");
}

QString SettingsWriteFailure::message(const QString &reason)
{
    QString why = reason.trimmed();
    // E.g. " No space left on device " becomes "no space left on device"; blank text gives the
    // message without parentheses.
    if (!why.isEmpty())
        why[0] = why[0].toLower();
    return why.isEmpty()
        ? QStringLiteral("could not write the settings; the stored settings are kept")
        : QStringLiteral("could not write the settings (%1); the stored settings are kept").arg(why);
}
