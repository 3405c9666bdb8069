#pragma once

#include <QObject>

// Application event filter that turns the system's file-open events into open
// requests (handleOpenRequest). Installed on the application object by the
// start-up; GUI thread.
class FileOpenEventFilter : public QObject {
    Q_OBJECT
public:
    explicit FileOpenEventFilter(QObject *parent = nullptr);

    // For QEvent::FileOpen: passes the event's file (or, for a link without a
    // local file, its URL) to handleOpenRequest and returns true, so nobody
    // else handles it. Returns false for every other event.
    bool eventFilter(QObject *watched, QEvent *event) override;
};
