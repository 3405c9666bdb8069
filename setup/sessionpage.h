#pragma once

#include <QList>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QStackedLayout;
class SetupInputWidget;

// One session in the setup window: its layers (a list to pick one, a stack
// of layer panels, "+" and "-") and its environment (the scene, whether the
// scene places the layers, "+" and "-" for the user's scenes).
//
// The scene list itself belongs to the setup window, which fills the scene
// box (setSceneTitles) and serves the scene buttons (signals).
//
// GUI thread.
class SessionPage : public QWidget {
    Q_OBJECT
public:
    // Reads the session's layers from the array "layers" at the current
    // position of the settings and adds default layers up to
    // `minimumLayers`; `native` and `scene` as stored.
    SessionPage(int minimumLayers, bool native, QWidget *parent = nullptr);

    QList<SetupInputWidget *> panels() const;
    int layerCount() const;
    int currentLayer() const;
    void selectLayer(int position);
    // Appends a layer panel with default settings.
    SetupInputWidget *addLayer();
    // Removes the selected layer; never the first (the background).
    void removeCurrentLayer();

    QComboBox *sceneBox() const { return m_sceneBox; }
    QCheckBox *placementBox() const { return m_placementBox; }
    // Refills the scene box, keeping its position (limited to the new
    // count).
    void setSceneTitles(const QStringList &titles);

signals:
    void addScenesRequested();
    void removeSceneRequested(int position);

private:
    SetupInputWidget *appendPanel();
    void refreshLayerList();

    QComboBox *m_layerList = nullptr;
    QStackedLayout *m_layerStack = nullptr;
    QComboBox *m_sceneBox = nullptr;
    QCheckBox *m_placementBox = nullptr;
};
