/*
 * Implements the panel of one layer. The InputPages controls are filled once from the settings
 * object's current group, the user edits them, and applyControls copies them into
 * LayerInputSettings. From those settings, createInput builds a VideoInput through the factory,
 * and makeLayer wraps it into a LayerSpec bound to the layer's "desc" group. saveLayer writes the
 * controls back into whatever group the settings object is on, and the network password passes
 * through SecretStore instead of the settings file. The Test button builds an input the same way
 * and shows it in a modal preview dialog.
 */
#include "setup/setupinputwidget.h"

#include "base/appsettings.h"
#include "base/logging.h"
#include "base/settingskeys.h"
#include "setup/mylineedit.h"
#include "setup/secretstore.h"
#include "videoinput/videoinput.h"
#include "videoinput/videoinputdummy.h"
#include "videoinput/videoinputfactory.h"
#include "view/myglwidget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>

namespace {

using S = Setting;

// A stored list position: past the end means the last entry, a negative one
// leaves the list without a current entry.
void selectPosition(QComboBox *list, int position)
{
    // Example: position 7 in a list of three entries selects entry 2; position -1 selects no
    // entry, which codeOf later reports.
    list->setCurrentIndex(position < 0 ? -1 : qMin(position, list->count() - 1));
}

void selectValue(QComboBox *list, int value)
{
    // Finds the stored value among the entries' data, so the value still matches when the entries
    // differ in order or number; an unknown value falls back to the first entry.
    const int position = list->findData(value);
    list->setCurrentIndex(position < 0 ? 0 : position);
}

// A code of a list entry, or 0 (with a warning) when the list has no current
// entry: the stored position was negative.
quint32 codeOf(const QComboBox *list, const char *what)
{
    bool ok = false;
    // With no current entry, currentData() is an invalid QVariant, which toUInt rejects, so ok
    // stays false.
    const quint32 code = list->currentData().toUInt(&ok);
    if (!ok) {
        qCWarning(lcSetup) << "No capture card" << what
                           << "is chosen for the layer; the card's default is used";
        return 0;
    }
    return code;
}

} // namespace

SetupInputWidget::SetupInputWidget(QWidget *parent, int layerIndex)
    : QWidget(parent)
    , m_layerIndex(layerIndex)
    , m_pages(this, layerIndex >= 1)
{
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(new QLabel(QStringLiteral("Type"), this), 0, 0);
    grid->addWidget(m_pages.typeList, 0, 1);
    m_pages.stack->setMinimumHeight(120);
    grid->addWidget(m_pages.stack, 1, 0, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Cam-Setup"), this), 3, 0);
    grid->addWidget(m_pages.camModeList, 3, 1);

    auto *bottom = new QGridLayout;
    // The background layer has no layer before it to pair with, so that cell gets an empty label
    // and m_dualStereo stays null; every later use checks for null.
    if (layerIndex >= 1) {
        m_dualStereo = new QCheckBox(QStringLiteral("Dual-Stereo pairing with previous layer"), this);
        m_dualStereo->setObjectName(QStringLiteral("dualStereo"));
        bottom->addWidget(m_dualStereo, 0, 0);
    } else {
        bottom->addWidget(new QLabel(this), 0, 0);
    }
    m_enabled = new QCheckBox(QStringLiteral("Enabled"), this);
    m_enabled->setObjectName(QStringLiteral("enabled"));
    m_enabled->setChecked(true);
    bottom->addWidget(m_enabled, 0, 1);
    m_test = new QPushButton(QStringLiteral("Test"), this);
    m_test->setObjectName(QStringLiteral("test"));
    bottom->addWidget(m_test, 0, 2);
    bottom->setColumnStretch(0, 1);
    grid->addLayout(bottom, 4, 0, 1, 2);
    grid->setColumnStretch(1, 1);

    // Runs before the signals below are connected, so filling the controls does not yet trigger
    // showType or applyEnabled; readSettings calls both itself.
    readSettings();

    connect(m_pages.typeList, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
        [this](int position) { showType(position); });
    connect(m_enabled, &QCheckBox::stateChanged, this, [this] { applyEnabled(); });
    connect(m_test, &QPushButton::clicked, this, [this] { showPreview(); });
    // true asks the dialog for an existing file; the slideshow field passes false, so its dialog
    // accepts any name.
    connect(m_pages.photoBrowse, &QPushButton::clicked, this, [this] { browse(m_pages.photoPath, true); });
    connect(m_pages.slideshowBrowse, &QPushButton::clicked, this,
        [this] { browse(m_pages.slideshowPath, false); });
    connect(m_pages.videoBrowse, &QPushButton::clicked, this, [this] { browse(m_pages.videoPath, true); });
    connect(m_pages.deleteCalibration, &QPushButton::clicked, this, [this] { deleteCalibrationData(); });
}

SetupInputWidget::~SetupInputWidget() = default;

void SetupInputWidget::readSettings()
{
    AppSettings &s = appSettings();
    // Each read goes through SettingsKeys with the layer index and is relative to the settings
    // object's current group.
    const auto read = [&](Setting key) { return SettingsKeys::read(s, key, m_layerIndex); };

    m_pages.url->setText(read(S::Url).toString());
    m_pages.user->setText(read(S::User).toString());
    m_pages.cameraIndex->setValue(read(S::OpenCvIndex).toInt());
    m_pages.photoPath->setText(read(S::TestImagePath).toString());
    m_pages.slideshowPath->setText(read(S::SlideshowDir).toString());
    m_pages.videoPath->setText(read(S::VideoPath).toString());
    m_pages.loop->setChecked(read(S::VideoLooping).toBool());
    m_pages.autostart->setChecked(read(S::VideoAutostart).toBool());
    selectPosition(m_pages.audioStream, read(S::PreferredAudioStream).toInt());
    selectPosition(m_pages.subtitle, read(S::SubtitleIndex).toInt());
    selectPosition(m_pages.displayMode, read(S::BmFormat).toInt());
    selectPosition(m_pages.pixelFormat, read(S::BmPixelFormat).toInt());
    selectPosition(m_pages.frameStep, read(S::BmTimescale).toInt());

    // Passwords belong in the password store; an older version kept them in
    // the file, from where the next save takes them out.
    const QString group = s.group();
    // When the file still holds a copy, that copy wins; the next saveLayer moves it into the
    // store.
    if (s.contains(QLatin1String(SettingsKeys::name(S::Pass)))) {
        m_pages.password->setText(read(S::Pass).toString());
    } else if (!group.isEmpty()) {
        m_pages.password->setText(SecretStore::read(SecretStore::keyFor(group)));
    }
    m_pages.passwordNote->setVisible(!SecretStore::isAvailable());

    selectValue(m_pages.typeList, read(S::LayerInput).toInt());
    // Called here because the type list's signal is not connected yet; it refills the cam-mode
    // list for the type, which has to happen before the stored cam mode is selected.
    showType(m_pages.typeList->currentIndex());
    selectPosition(m_pages.camModeList, read(S::CamMode).toInt());
    if (m_dualStereo)
        m_dualStereo->setChecked(read(S::DualStereo).toBool());
    m_enabled->setChecked(read(S::Enabled).toBool());
    applyEnabled();

    // Every key below desc is kept under its relative path, such as "sub/key", so that saveLayer
    // can write the set into whichever entry the layer is saved to later.
    s.beginGroup(QLatin1String(SettingsKeys::kDesc));
    const QStringList keys = s.allKeys();
    for (const QString &key : keys)
        m_descSnapshot.insert(key, s.value(key));
    s.endGroup();
}

void SetupInputWidget::showType(int position)
{
    m_pages.stack->setCurrentIndex(position);
    // The cam-mode entries depend on the type's data value, so every type change refills that
    // list.
    InputPages::fillCamModes(m_pages.camModeList, m_pages.typeList->itemData(position).toInt());
}

void SetupInputWidget::applyEnabled()
{
    const bool on = m_enabled->isChecked();
    // Direct children only. Windows parented to the panel, such as an open file dialog, are
    // skipped, and the Enabled box stays usable so the layer can be switched back on.
    const QList<QWidget *> children = findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget *child : children) {
        if (child != m_enabled && !child->isWindow())
            child->setEnabled(on);
    }
}

void SetupInputWidget::applyControls()
{
    // Only the fields of the chosen type are refreshed; the other fields keep what an earlier call
    // stored.
    m_settings.camMode = m_pages.camModeList->currentData().toInt();
    if (m_dualStereo)
        m_settings.dualStereo = m_dualStereo->isChecked();
    m_settings.type = m_pages.typeList->currentData().toInt();
    switch (m_settings.type) {
    case VideoInput::NetworkMjpeg:
        m_settings.url = QUrl(m_pages.url->text());
        m_settings.user = m_pages.user->text();
        m_settings.password = m_pages.password->text();
        break;
    case VideoInput::OpenCv: m_settings.cameraIndex = m_pages.cameraIndex->value(); break;
    case VideoInput::TestImage: m_settings.photoPath = m_pages.photoPath->text(); break;
    case VideoInput::Slideshow: m_settings.slideshowPath = m_pages.slideshowPath->text(); break;
    case VideoInput::Video:
        m_settings.videoPath = m_pages.videoPath->text();
        // The audio and subtitle streams are taken as list positions, not as entry data.
        m_settings.audioStream = m_pages.audioStream->currentIndex();
        m_settings.looping = m_pages.loop->isChecked();
        m_settings.subtitleStream = m_pages.subtitle->currentIndex();
        m_settings.autostart = m_pages.autostart->isChecked();
        break;
    case VideoInput::Blackmagic:
        // The capture-card codes come from the entries' data; a list without a current entry gives
        // 0, and codeOf warns about it.
        m_settings.displayMode = codeOf(m_pages.displayMode, "display mode");
        m_settings.pixelFormat = codeOf(m_pages.pixelFormat, "pixel format");
        m_settings.frameStep = m_pages.frameStep->currentData().toInt();
        break;
    // An unknown type leaves every per-type field as it was.
    default: break;
    }
}

QSharedPointer<VideoInput> SetupInputWidget::createInput()
{
    // A disabled layer yields null, which makeLayer and storeSessions treat as no layer to show.
    if (!m_enabled->isChecked())
        return {};
    // Works from the settings last taken by applyControls, not from the controls themselves, so
    // callers apply first.
    const int type = m_settings.type;
    InputArgs args;
    args.url = m_settings.url.toString();
    args.user = m_settings.user;
    args.password = m_settings.password;
    args.cameraIndex = m_settings.cameraIndex;
    args.path = m_settings.photoPath;
    // A photo that follows the head (on the headset or on the gimbal) must
    // be drawn again every frame.
    args.continuous = m_settings.camMode == 1 || m_settings.camMode == 3;
    args.slideshowPath = m_settings.slideshowPath;
    args.videoPath = m_settings.videoPath;
    args.audioStream = m_settings.audioStream;
    args.subtitleStream = m_settings.subtitleStream;
    args.looping = m_settings.looping;
    args.autostart = m_settings.autostart;
    args.deckLinkMode = m_settings.displayMode;
    args.deckLinkPixelFormat = m_settings.pixelFormat;
    args.deckLinkStep = m_settings.frameStep;
    // The factory returns null for a type it cannot build, and showPreview reports that to the
    // user.
    return VideoInputFactory::create(type, args);
}

LayerSpec SetupInputWidget::makeLayer()
{
    applyControls();
    LayerSpec spec;
    spec.input = createInput();
    if (spec.input) {
        AppSettings &s = appSettings();
        // Entering and leaving the group only computes its full path without writing anything,
        // e.g. "sessions/0/layers/2/desc" when the settings object is on that entry.
        s.beginGroup(QLatin1String(SettingsKeys::kDesc));
        const QString group = s.group();
        s.endGroup();
        spec.input->setDescriptionGroup(group);
    }
    spec.camMode = m_settings.camMode;
    spec.panelIndex = m_layerIndex;
    spec.dualStereo = m_settings.dualStereo;
    return spec;
}

void SetupInputWidget::saveLayer()
{
    AppSettings &s = appSettings();
    const auto write = [&](Setting key, const QVariant &value) {
        s.setValue(QLatin1String(SettingsKeys::name(key)), value);
    };
    // The snapshot's keys are relative to desc, so each one is written back with this prefix below
    // the current group.
    const QString desc = QLatin1String(SettingsKeys::kDesc) + QLatin1Char('/');
    for (auto it = m_descSnapshot.cbegin(); it != m_descSnapshot.cend(); ++it)
        s.setValue(desc + it.key(), it.value());

    // The type is stored by its data value and read back with selectValue; the list positions
    // below are stored as positions and read back with selectPosition.
    write(S::LayerInput, m_pages.typeList->currentData());
    write(S::CamMode, m_pages.camModeList->currentIndex());
    if (m_dualStereo)
        write(S::DualStereo, m_dualStereo->isChecked());
    write(S::Url, m_pages.url->text());
    write(S::User, m_pages.user->text());
    // The password goes to the password store under this entry's group; an
    // older file's plain copy goes away.
    SecretStore::write(SecretStore::keyFor(s.group()), m_pages.password->text());
    s.remove(QLatin1String(SettingsKeys::name(S::Pass)));
    write(S::OpenCvIndex, m_pages.cameraIndex->value());
    write(S::TestImagePath, m_pages.photoPath->text());
    write(S::SlideshowDir, m_pages.slideshowPath->text());
    write(S::VideoPath, m_pages.videoPath->text());
    write(S::PreferredAudioStream, m_pages.audioStream->currentIndex());
    write(S::VideoLooping, m_pages.loop->isChecked());
    write(S::SubtitleIndex, m_pages.subtitle->currentIndex());
    write(S::VideoAutostart, m_pages.autostart->isChecked());
    write(S::BmFormat, m_pages.displayMode->currentIndex());
    write(S::BmPixelFormat, m_pages.pixelFormat->currentIndex());
    write(S::BmTimescale, m_pages.frameStep->currentIndex());
    write(S::Enabled, m_enabled->isChecked());
}

void SetupInputWidget::copyFrom(const SetupInputWidget &other)
{
    const InputPages &from = other.m_pages;
    m_pages.url->setText(from.url->text());
    m_pages.user->setText(from.user->text());
    m_pages.password->setText(from.password->text());
    m_pages.photoPath->setText(from.photoPath->text());
    m_pages.slideshowPath->setText(from.slideshowPath->text());
    m_pages.videoPath->setText(from.videoPath->text());
    m_pages.cameraIndex->setValue(from.cameraIndex->value());
    m_pages.loop->setChecked(from.loop->isChecked());
    m_pages.autostart->setChecked(from.autostart->isChecked());
    m_pages.audioStream->setCurrentIndex(from.audioStream->currentIndex());
    m_pages.subtitle->setCurrentIndex(from.subtitle->currentIndex());
    m_pages.displayMode->setCurrentIndex(from.displayMode->currentIndex());
    m_pages.pixelFormat->setCurrentIndex(from.pixelFormat->currentIndex());
    m_pages.frameStep->setCurrentIndex(from.frameStep->currentIndex());
    // By value: a background layer's list has no "Duplicate Previous Layer"
    // entry, so the positions of two panels' lists may differ.
    selectValue(m_pages.typeList, from.typeList->currentData().toInt());
    // The cam-mode list is copied entry by entry after selectValue, because the type change there
    // runs showType, which refills the list for the type; the copy then overwrites that refill.
    m_pages.camModeList->clear();
    for (int i = 0; i < from.camModeList->count(); ++i)
        m_pages.camModeList->addItem(from.camModeList->itemText(i), from.camModeList->itemData(i));
    m_pages.camModeList->setCurrentIndex(from.camModeList->currentIndex());
    m_enabled->setChecked(other.m_enabled->isChecked());
    if (m_dualStereo && other.m_dualStereo)
        m_dualStereo->setChecked(other.m_dualStereo->isChecked());
    // The parameter set travels with the copy, so saving the duplicate writes the same desc keys.
    m_descSnapshot = other.m_descSnapshot;
}

void SetupInputWidget::browse(QLineEdit *field, bool existingFile)
{
    // The dialog starts at the field's current text; a cancel or an empty selection leaves the
    // field unchanged.
    QFileDialog dialog(this, QString(), field->text());
    dialog.setWindowModality(Qt::WindowModal);
    dialog.setFileMode(existingFile ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    field->setText(dialog.selectedFiles().first());
}

void SetupInputWidget::deleteCalibrationData()
{
    QMessageBox box(QMessageBox::Question, QStringLiteral("Delete calibration data"),
        QStringLiteral("Are you sure to delete the calibration data of all known pictures?"),
        QMessageBox::Yes | QMessageBox::Cancel);
    box.setWindowModality(Qt::ApplicationModal);
    if (box.exec() != QMessageBox::Yes)
        return;
    // The slideshows' sets live at the root, where the settings object is
    // while the window waits for the user.
    AppSettings &s = appSettings();
    s.remove(QLatin1String(SettingsKeys::kSlideDescs));
    // Flushed at once, without waiting for the window's own save.
    s.sync();
}

void SetupInputWidget::showPreview()
{
    // Builds the input along the same path as makeLayer, but the input is not bound to a desc
    // group.
    applyControls();
    QSharedPointer<VideoInput> input = createInput();
    if (!input) {
        QMessageBox::information(this, QStringLiteral("Test"),
            QStringLiteral("The input type \"%1\" is not available in this build.")
                .arg(m_pages.typeList->currentText()));
        return;
    }
    // A dummy input has nothing to show, so no dialog opens.
    if (qobject_cast<VideoInputDummy *>(input.data()))
        return;

    QDialog dialog(window());
    dialog.setWindowModality(Qt::WindowModal);
    dialog.resize(1024, 768);
    auto *grid = new QGridLayout(&dialog);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    // The view holds the last reference: destroying it ends the input.
    auto *view = new MyGLWidget(std::move(input), &dialog);
    grid->addWidget(view, 0, 0);
    auto *buttons = new QDialogButtonBox(&dialog);
    buttons->addButton(QStringLiteral("Ok"), QDialogButtonBox::AcceptRole);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    grid->addWidget(buttons, 1, 0);
    bool failed = false;
    // The connection lasts only as long as the dialog, so the captured locals are used only while
    // this method runs; an error raised inside start() sets failed before exec() can begin.
    connect(view, &MyGLWidget::fatalError, &dialog,
        [&dialog, &failed](MyGLWidget::Failure, const QString &message) {
            qCWarning(lcSetup).noquote() << "The preview cannot be shown:" << message;
            failed = true;
            // reject() also ends exec() when the error comes while the dialog is open.
            dialog.reject();
        });
    view->start();
    if (!failed)
        dialog.exec();
    // Deleted explicitly before the dialog goes out of scope, which ends the input here.
    delete view;
}
