/*
 * Builds one session's page: a layers group whose combo box and stacked layout of SetupInputWidget
 * panels are kept on the same position, and an environment group with the scene box and the
 * placement check box. The constructor creates one panel per entry of the "layers" array while the
 * settings object sits on that entry, so each panel reads its own keys. It then pads the stack
 * with default panels. After any change to the stack, refreshLayerList rebuilds the combo box with
 * its signals blocked. The scene buttons only emit signals, which the setup window serves.
 */
#include "setup/sessionpage.h"

#include "base/appsettings.h"
#include "base/settingskeys.h"
#include "setup/setupinputwidget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QStackedLayout>
#include <QUrl>
#include <algorithm>

SessionPage::SessionPage(int minimumLayers, bool native, QWidget *parent)
    : QWidget(parent)
{
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    auto *layersBox = new QGroupBox(QStringLiteral("Layers"), this);
    auto *environmentBox = new QGroupBox(QStringLiteral("Environment"), this);
    grid->addWidget(layersBox, 0, 0);
    grid->addWidget(environmentBox, 1, 0);

    auto *layersGrid = new QGridLayout(layersBox);
    layersGrid->addWidget(new QLabel(QStringLiteral("Current Layer:"), layersBox), 0, 0);
    m_layerList = new QComboBox(layersBox);
    layersGrid->addWidget(m_layerList, 0, 1);
    auto *removeLayer = new QPushButton(QStringLiteral("-"), layersBox);
    auto *addLayerButton = new QPushButton(QStringLiteral("+"), layersBox);
    layersGrid->addWidget(removeLayer, 0, 2);
    layersGrid->addWidget(addLayerButton, 0, 3);
    layersGrid->setColumnStretch(1, 1);
    m_layerStack = new QStackedLayout;
    layersGrid->addLayout(m_layerStack, 1, 0, 1, 4);
    // The clamp maps the list's -1 (no current entry) to 0; selectLayer ignores any other position
    // outside the stack.
    connect(m_layerList, &QComboBox::currentTextChanged, this,
        [this] { selectLayer(std::clamp(m_layerList->currentIndex(), 0, std::max(0, layerCount() - 1))); });
    connect(removeLayer, &QPushButton::clicked, this, &SessionPage::removeCurrentLayer);
    // addLayer already makes the new panel current; selectLayer then puts the list on the same
    // position.
    connect(addLayerButton, &QPushButton::clicked, this, [this] {
        addLayer();
        selectLayer(layerCount() - 1);
    });

    // The panels read their keys at the current settings position.
    QSettings &settings = appSettings();
    // Each panel is created while the array index is set, so it reads its keys from entry j of
    // this session's "layers" array.
    const int stored = settings.beginReadArray(QLatin1String(SettingsKeys::kLayers));
    for (int i = 0; i < stored; ++i) {
        settings.setArrayIndex(i);
        appendPanel();
        refreshLayerList();
    }
    settings.endArray();
    // A session stored with no layers and a minimum of 1 gets exactly one panel here, the
    // background layer.
    while (layerCount() < minimumLayers)
        addLayer();

    auto *environmentGrid = new QGridLayout(environmentBox);
    environmentGrid->addWidget(new QLabel(QStringLiteral("Scene:"), environmentBox), 0, 0);
    m_sceneBox = new QComboBox(environmentBox);
    environmentGrid->addWidget(m_sceneBox, 0, 1, 1, 3);
    auto *help = new QPushButton(QStringLiteral("Help"), environmentBox);
    m_placementBox = new QCheckBox(QStringLiteral("Use scene media-placement"), environmentBox);
    m_placementBox->setChecked(native);
    auto *removeScene = new QPushButton(QStringLiteral("-"), environmentBox);
    auto *addScene = new QPushButton(QStringLiteral("+"), environmentBox);
    environmentGrid->addWidget(help, 1, 0);
    environmentGrid->addWidget(m_placementBox, 1, 1);
    environmentGrid->addWidget(removeScene, 1, 2);
    environmentGrid->addWidget(addScene, 1, 3);
    environmentGrid->setColumnStretch(1, 1);
    // Opens the help page through the desktop's URL handler; its result is not checked.
    connect(help, &QPushButton::clicked, this, [] {
        QDesktopServices::openUrl(QUrl(QStringLiteral("https://tesserine.net/tesserine-environment-help")));
    });
    // The position is that of the scene box, which mirrors the setup window's scene list; the
    // window decides what removal does.
    connect(removeScene, &QPushButton::clicked, this,
        [this] { emit removeSceneRequested(m_sceneBox->currentIndex()); });
    connect(addScene, &QPushButton::clicked, this, &SessionPage::addScenesRequested);
}

QList<SetupInputWidget *> SessionPage::panels() const
{
    QList<SetupInputWidget *> result;
    // The stack holds only panels made by appendPanel, which is what makes the static_cast hold;
    // the list follows the layer order.
    for (int i = 0; i < m_layerStack->count(); ++i)
        result << static_cast<SetupInputWidget *>(m_layerStack->widget(i));
    return result;
}

int SessionPage::layerCount() const
{
    return m_layerStack->count();
}

int SessionPage::currentLayer() const
{
    return m_layerStack->currentIndex();
}

void SessionPage::selectLayer(int position)
{
    // Positions outside the stack, including -1 from an empty list, are ignored.
    if (position < 0 || position >= layerCount())
        return;
    m_layerStack->setCurrentIndex(position);
    // The check skips re-setting the list when the call came from the list's own signal.
    if (m_layerList->currentIndex() != position)
        m_layerList->setCurrentIndex(position);
}

SetupInputWidget *SessionPage::appendPanel()
{
    // The panel's layer index is its position at creation: 0 makes it the background layer, which
    // has no dual-stereo box.
    auto *panel = new SetupInputWidget(this, m_layerStack->count());
    m_layerStack->addWidget(panel);
    return panel;
}

SetupInputWidget *SessionPage::addLayer()
{
    // A new layer finds no keys at the settings root: it takes the defaults.
    SetupInputWidget *panel = appendPanel();
    m_layerStack->setCurrentWidget(panel);
    refreshLayerList();
    return panel;
}

void SessionPage::removeCurrentLayer()
{
    const int position = currentLayer();
    // Position 0 is the background layer and -1 means an empty stack; both are left alone.
    if (position <= 0)
        return;
    QWidget *panel = m_layerStack->widget(position);
    m_layerStack->removeWidget(panel);
    // Deleted once control returns to the event loop, not at once.
    panel->deleteLater();
    // Relabels the entries so that their numbers follow the remaining positions.
    refreshLayerList();
}

void SessionPage::refreshLayerList()
{
    const int position = m_layerStack->currentIndex();
    // Blocked so that clear() and addItem() do not fire currentTextChanged and make selectLayer
    // jump to passing positions.
    const QSignalBlocker blocker(m_layerList);
    m_layerList->clear();
    for (int i = 0; i < m_layerStack->count(); ++i)
        m_layerList->addItem(i == 0 ? QStringLiteral("Layer %1 (Background)").arg(i + 1)
                                    : QStringLiteral("Layer %1").arg(i + 1));
    // The clamp keeps the selection valid after a removal: a position past the new end falls back
    // to the last panel, and -1 becomes 0.
    const int selected = std::clamp(position, 0, std::max(0, m_layerStack->count() - 1));
    m_layerList->setCurrentIndex(selected);
    m_layerStack->setCurrentIndex(selected);
}

void SessionPage::setSceneTitles(const QStringList &titles)
{
    // Read before clear(), which empties the box and drops its current index.
    const int position = m_sceneBox->currentIndex();
    const QSignalBlocker blocker(m_sceneBox);
    m_sceneBox->clear();
    m_sceneBox->addItems(titles);
    // Example: position 4 with three titles becomes 2; position -1 (nothing chosen before) becomes
    // 0.
    m_sceneBox->setCurrentIndex(std::clamp(position, 0, std::max(0, titles.size() - 1)));
}
