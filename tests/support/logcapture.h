#pragma once
// Collects what is logged while it lives, one "category: text" line per
// message, as the default message handler writes it to standard error; the
// messages still reach the previous handler. Messages may come from any
// thread. One capture at a time.
#include <QString>
#include <QStringList>
#include <QtGlobal>

class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QStringList lines() const;
    // The lines that contain `text`.
    int count(const QString &text) const;

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &text);

    QtMessageHandler m_previous = nullptr;
};
