#pragma once

#include <QObject>
#include <QTimer>

class MyGLWidget;

// Asks every desktop capture layer of the view to set its capture up again
// 1000 ms after the view's window switched between window and full screen:
// the monitors may have been rearranged meanwhile. GUI thread; a child of
// the view, watching its window state changes.
class DesktopCaptureRestarter : public QObject {
    Q_OBJECT
public:
    static constexpr int DelayMs = 1000;

    explicit DesktopCaptureRestarter(MyGLWidget *view);

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void restartCaptures();

    MyGLWidget *const m_view;
    QTimer m_timer;
};
