#pragma once
// Helpers for the layer panel's tests: the settings object positioned on a
// layer entry as the setup window positions it, and the panel's controls
// read and set by their names.

#include "base/appsettings.h"
#include "tests/support/testsupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QSpinBox>
#include <QVariant>
#include <QtTest>

namespace PanelKit {

// appSettings() on sessions/<session>/layers/<layer> (positions from 1) while
// it lives, entered as arrays for writing (saveLayer) or reading (the panel's
// constructor).
class LayerEntry {
public:
    enum Mode { Read, Write };
    LayerEntry(int session, int layer, Mode mode)
    {
        AppSettings &s = appSettings();
        if (mode == Write) {
            s.beginWriteArray(QStringLiteral("sessions"));
            s.setArrayIndex(session - 1);
            s.beginWriteArray(QStringLiteral("layers"));
            s.setArrayIndex(layer - 1);
        } else {
            s.beginReadArray(QStringLiteral("sessions"));
            s.setArrayIndex(session - 1);
            s.beginReadArray(QStringLiteral("layers"));
            s.setArrayIndex(layer - 1);
        }
    }
    ~LayerEntry()
    {
        AppSettings &s = appSettings();
        s.endArray();
        s.endArray();
    }
};

inline QWidget *control(QWidget *panel, const QString &name)
{
    auto *w = panel->findChild<QWidget *>(name);
    if (!w)
        qWarning("no control named %s", qPrintable(name));
    return w;
}

template <typename T> T *control(QWidget *panel, const QString &name)
{
    return qobject_cast<T *>(control(panel, name));
}

// Sets a line edit's text, a spin box's value, a check box's state or a
// list's position.
inline bool setControl(QWidget *panel, const QString &name, const QVariant &value)
{
    QWidget *w = control(panel, name);
    if (auto *edit = qobject_cast<QLineEdit *>(w))
        edit->setText(value.toString());
    else if (auto *spin = qobject_cast<QSpinBox *>(w))
        spin->setValue(value.toInt());
    else if (auto *box = qobject_cast<QCheckBox *>(w))
        box->setChecked(value.toBool());
    else if (auto *list = qobject_cast<QComboBox *>(w))
        list->setCurrentIndex(value.toInt());
    else
        return false;
    return true;
}

// The value setControl() sets, as the control shows it now.
inline QVariant controlValue(QWidget *panel, const QString &name)
{
    QWidget *w = control(panel, name);
    if (auto *edit = qobject_cast<QLineEdit *>(w))
        return edit->text();
    if (auto *spin = qobject_cast<QSpinBox *>(w))
        return spin->value();
    if (auto *box = qobject_cast<QCheckBox *>(w))
        return box->isChecked();
    if (auto *list = qobject_cast<QComboBox *>(w))
        return list->currentIndex();
    return QVariant();
}

inline QStringList listTexts(const QComboBox *list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->itemText(i);
    return texts;
}

// Selects the type list's entry of input type `type`.
inline bool selectType(QWidget *panel, int type)
{
    auto *list = control<QComboBox>(panel, QStringLiteral("typeList"));
    const int position = list ? list->findData(type) : -1;
    if (position < 0)
        return false;
    list->setCurrentIndex(position);
    return true;
}

// The settings file as it is on disk now.
inline QByteArray settingsFileBytes()
{
    appSettings().sync();
    QFile file(appSettings().fileName());
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// Keeps the tests away from the desktop's password store (and the
// developer's own passwords): the session bus is a socket that does not exist.
inline void withoutPasswordStore()
{
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tesserine-test-bus");
}

} // namespace PanelKit

// TESSERINE_TEST_MAIN without a password store.
#define TESSERINE_PANEL_TEST_MAIN(TestObject)                                                                \
    int main(int argc, char **argv)                                                                          \
    {                                                                                                        \
        PanelKit::withoutPasswordStore();                                                                    \
        TestSupport::isolateEnvironment();                                                                   \
        QApplication app(argc, argv);                                                                        \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                             \
        TestObject tc;                                                                                       \
        QTEST_SET_MAIN_SOURCE_PATH                                                                           \
        return QTest::qExec(&tc, argc, argv);                                                                \
    }
