#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

// Stores one parameter document on the TSR-ID service and reports the ID it
// was given. Lifecycle: created on the GUI thread with the caller's object as
// parent; the request goes out at once; `finished` is emitted once (never
// from the constructor), with the ID or, on any failure (no answer,
// unreadable answer, "tsridok" not true, empty ID), with an empty text.
// GUI thread only.
class TsridShare : public QObject {
    Q_OBJECT
public:
    TsridShare(
        const QByteArray &document, const QString &host, QObject *parent, int transferTimeoutMs = 30000);

signals:
    void finished(const QString &id);
};
