#pragma once

#include <QLineEdit>

// A path field that takes a file dropped on it from a file manager: the
// first dropped URL, when it names a local file, becomes the field's text.
// Web links and other drops are refused, so a field never holds a path the
// user did not see. GUI thread.
class MyLineEdit : public QLineEdit {
public:
    explicit MyLineEdit(const QString &text, QWidget *parent = nullptr);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
};
