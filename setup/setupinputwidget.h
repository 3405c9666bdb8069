#pragma once

#include "setup/inputpages.h"
#include "setup/layerinputsettings.h"
#include "view/viewconfig.h"

#include <QMap>
#include <QSharedPointer>
#include <QString>
#include <QVariant>
#include <QWidget>

class QCheckBox;
class QPushButton;
class VideoInput;

// The panel of one layer of a session: which input the layer shows and that
// input's settings (one page per input type), the camera set-up, the
// dual-stereo pairing with the layer before, whether the layer is shown at
// all, and a preview of the input ("Test").
//
// Lifecycle: the setup window creates one panel per layer with the settings
// object positioned on the layer's entry (sessions/i/layers/j); the panel
// reads every key and the layer's whole parameter set ("desc") there, once.
// Edits then live in the controls until saveLayer() writes them into the
// entry the settings object is positioned on at that time (the window
// rewrites all sessions on "Start"), together with the parameter set read at
// construction, so a set survives the rewrite and travels with its layer.
// A panel created with the settings object elsewhere (a new layer) starts
// from the defaults.
//
// The network camera's password is never written to the settings file: it
// goes to the desktop's password store (SecretStore), or stays in memory for
// this run where there is none, which the panel says next to the field. A
// "pass" key left by an older version is taken over and removed on the next
// saveLayer().
//
// GUI thread only.
class SetupInputWidget : public QWidget {
public:
    // `layerIndex` is the layer's position in its session (0 for the
    // background layer): it decides the default type, whether the layer may
    // duplicate the previous one and whether it may pair with it.
    SetupInputWidget(QWidget *parent, int layerIndex);
    ~SetupInputWidget() override;

    // Takes the controls' values into inputSettings().
    void applyControls();
    // A new input for the applied settings, or null when the layer is
    // disabled or its type cannot be created in this build.
    QSharedPointer<VideoInput> createInput();
    // The layer for the view: applies the controls, creates the input and
    // binds its parameter set to "desc" below the settings object's current
    // group (which must be the layer's entry).
    LayerSpec makeLayer();
    // Writes the layer into the settings object's current group (an entry of
    // a "layers" array).
    void saveLayer();
    // Takes over every control value and the parameter set of `other` (a
    // duplicated session).
    void copyFrom(const SetupInputWidget &other);

    int layerIndex() const { return m_layerIndex; }
    const LayerInputSettings &inputSettings() const { return m_settings; }
    // The layer's parameter set as read at construction: keys relative to
    // "desc" ("pitch", "sub/key"), with their values.
    const QMap<QString, QVariant> &layerDescSnapshot() const { return m_descSnapshot; }

private:
    void showType(int position);
    void applyEnabled();
    void showPreview();
    void browse(QLineEdit *field, bool existingFile);
    void deleteCalibrationData();
    void readSettings();

    const int m_layerIndex;
    InputPages m_pages;
    QCheckBox *m_dualStereo = nullptr; // layers after the first only
    QCheckBox *m_enabled;
    QPushButton *m_test;
    LayerInputSettings m_settings;
    QMap<QString, QVariant> m_descSnapshot;
};
