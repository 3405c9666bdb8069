#pragma once

#include <QList>
#include <QString>

class MyLineEdit;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class QWidget;

// The type-dependent part of a layer panel: the type list, one page of
// controls per input type in the same order, and the camera-mode list that
// follows the type. Only builds and lays out the controls; the panel reads,
// writes and connects them. Every control is named (QObject::objectName) so
// that it can be found in the panel. GUI thread.
class InputPages {
public:
    struct TypeEntry {
        const char *title;
        int type; // VideoInput::Type, as stored in "input"
        QList<int> camModes; // camera-mode values offered
    };

    // Builds the controls under `owner`; the type list offers "Duplicate
    // Previous Layer" only when `withDuplicate`.
    InputPages(QWidget *owner, bool withDuplicate);

    // Every input type of the type list, "Duplicate Previous Layer" first.
    static const QList<TypeEntry> &types();
    static const TypeEntry *typeEntry(int type);
    // "Fixed", "On Rift", ... for a camera-mode value.
    static QString camModeTitle(int camMode);
    // Refills `list` with the camera modes `type` offers (first selected).
    static void fillCamModes(QComboBox *list, int type);

    QComboBox *typeList;
    QStackedWidget *stack;
    QComboBox *camModeList;

    QLineEdit *url;
    QLineEdit *user;
    QLineEdit *password;
    QLabel *passwordNote;
    QSpinBox *cameraIndex;
    MyLineEdit *photoPath;
    QPushButton *photoBrowse;
    MyLineEdit *slideshowPath;
    QPushButton *slideshowBrowse;
    QPushButton *deleteCalibration;
    MyLineEdit *videoPath;
    QPushButton *videoBrowse;
    QComboBox *audioStream;
    QCheckBox *autostart;
    QCheckBox *loop;
    QComboBox *subtitle;
    QComboBox *displayMode;
    QComboBox *pixelFormat;
    QComboBox *frameStep;

private:
    QWidget *addPage(const QString &title);
};
