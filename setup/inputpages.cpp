/*
 * Builds the type-dependent controls of a layer panel: a type list, a stack with one grid page per
 * listed type, and a camera-mode list filled from the type table. kTypes drives all of it. Its
 * order fixes both the type-list order and the page order, so type-list position i and stack page
 * i name the same type, and each entry's camModes feeds fillCamModes. The constructor first
 * creates the field controls without a parent, then places them; a page's grid reparents each
 * control it takes.
 */
#include "setup/inputpages.h"

#include "setup/decklinkmodes.h"
#include "setup/mylineedit.h"
#include "videoinput/videoinput.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStandardPaths>

namespace {

// These are the values the camera-mode list stores as item data, and the ints in kTypes' camModes
// refer to them.
enum CamMode { Fixed = 0, OnRift = 1, CamData = 2, Gimbal = 3 };

// Every entry offers Fixed first, so fillCamModes, which selects position 0, always starts on
// Fixed.
const QList<InputPages::TypeEntry> kTypes {
    { "Duplicate Previous Layer", VideoInput::Dummy, { Fixed } },
    { "Network MJPEG", VideoInput::NetworkMjpeg, { Fixed, OnRift, CamData } },
    { "OpenCV", VideoInput::OpenCv, { Fixed, OnRift } },
    { "Photo", VideoInput::TestImage, { Fixed, OnRift, Gimbal } },
    { "Slideshow / Mediabrowsing", VideoInput::Slideshow, { Fixed } },
    { "Video", VideoInput::Video, { Fixed } },
    { "Blackmagic DeckLink", VideoInput::Blackmagic, { Fixed, OnRift, Gimbal } },
    { "Display", VideoInput::Display, { Fixed } },
};

// Sets the object name and returns the same pointer, so a control can be created, named and stored
// in one expression; the panel finds controls by these names.
template <typename T> T *named(T *widget, const char *name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

QLabel *label(const char *text)
{
    return new QLabel(QLatin1String(text));
}

// The cast holds only for pages made by addPage, which installs a QGridLayout on each.
QGridLayout *gridOf(QWidget *page)
{
    return static_cast<QGridLayout *>(page->layout());
}

} // namespace

const QList<InputPages::TypeEntry> &InputPages::types()
{
    return kTypes;
}

// Linear search; the pointer refers into the static table and stays valid for the program's
// lifetime. A type value not in the table gives nullptr.
const InputPages::TypeEntry *InputPages::typeEntry(int type)
{
    for (const TypeEntry &entry : kTypes) {
        if (entry.type == type)
            return &entry;
    }
    return nullptr;
}

// Values outside 0 to 3 give an empty title.
QString InputPages::camModeTitle(int camMode)
{
    switch (camMode) {
    case Fixed: return QStringLiteral("Fixed");
    case OnRift: return QStringLiteral("On Rift");
    case CamData: return QStringLiteral("Cam-Data (iPCamera-app)");
    case Gimbal: return QStringLiteral("H3-3D (Arduino)");
    default: return QString();
    }
}

void InputPages::fillCamModes(QComboBox *list, int type)
{
    list->clear();
    const TypeEntry *entry = typeEntry(type);
    // An unknown type falls back to Fixed alone, so the list is never left empty. For example,
    // OpenCV gives "Fixed" (data 0) and "On Rift" (data 1).
    const QList<int> modes = entry ? entry->camModes : QList<int> { Fixed };
    for (int mode : modes)
        list->addItem(camModeTitle(mode), mode);
    list->setCurrentIndex(0);
}

QWidget *InputPages::addPage(const QString &title)
{
    // Giving the grid the page as its parent installs it as the page's layout, which gridOf relies
    // on. The page's stack index is the order of addPage calls.
    auto *page = new QGroupBox(title);
    new QGridLayout(page);
    stack->addWidget(page);
    return page;
}

InputPages::InputPages(QWidget *owner, bool withDuplicate)
{
    typeList = named(new QComboBox(owner), "typeList");
    stack = named(new QStackedWidget(owner), "pages");
    camModeList = named(new QComboBox(owner), "camModeList");

    url = named(new QLineEdit(QStringLiteral("http://")), "url");
    user = named(new QLineEdit, "user");
    password = named(new QLineEdit, "password");
    password->setEchoMode(QLineEdit::Password);
    passwordNote
        = named(new QLabel(QStringLiteral("not stored: no password store on this desktop")), "passwordNote");
    passwordNote->setVisible(false);
    cameraIndex = named(new QSpinBox, "cameraIndex");
    cameraIndex->setRange(0, 99);

    const QStringList desktops = QStandardPaths::standardLocations(QStandardPaths::DesktopLocation);
    photoPath = named(new MyLineEdit(QString()), "photoPath");
    // The slideshow field starts at the first desktop folder, or empty when the platform reports
    // none.
    slideshowPath = named(new MyLineEdit(desktops.isEmpty() ? QString() : desktops.first()), "slideshowPath");
    videoPath = named(new MyLineEdit(QString()), "videoPath");
    // Accepting drops lets MyLineEdit take a local file dragged onto these fields.
    for (MyLineEdit *field : { photoPath, slideshowPath, videoPath })
        field->setAcceptDrops(true);
    photoBrowse = named(new QPushButton(QStringLiteral("...")), "photoBrowse");
    slideshowBrowse = named(new QPushButton(QStringLiteral("...")), "slideshowBrowse");
    videoBrowse = named(new QPushButton(QStringLiteral("...")), "videoBrowse");
    deleteCalibration
        = named(new QPushButton(QStringLiteral("Delete calibration data")), "deleteCalibration");

    loop = named(new QCheckBox(QStringLiteral("Loop")), "loop");
    autostart = named(new QCheckBox(QStringLiteral("Autostart")), "autostart");
    autostart->setChecked(true);
    audioStream = named(new QComboBox, "audioStream");
    // The audio list is "Off", "Auto", "1" … "8", and the subtitle list is "Off", "1" … "8".
    // Stream 3 is therefore audio position 4 but subtitle position 3; LayerInputSettings stores
    // these positions.
    audioStream->addItems({ QStringLiteral("Off"), QStringLiteral("Auto") });
    subtitle = named(new QComboBox, "subtitle");
    subtitle->addItem(QStringLiteral("Off"));
    for (int i = 1; i <= 8; ++i) {
        audioStream->addItem(QStringLiteral("%1").arg(i));
        subtitle->addItem(QStringLiteral("%1").arg(i));
    }
    // Position 1 is "Auto".
    audioStream->setCurrentIndex(1);

    displayMode = named(new QComboBox, "displayMode");
    for (int i = 0; i < DeckLinkModes::displayModeCount(); ++i) {
        const DeckLinkModes::Entry &e = DeckLinkModes::displayMode(i);
        // The item data is the driver's code, so the panel can pass currentData on unchanged.
        displayMode->addItem(QLatin1String(e.title), e.code);
    }
    // Position 18 is "720p 60"; this depends on the order of DeckLinkModes' table.
    displayMode->setCurrentIndex(18);
    pixelFormat = named(new QComboBox, "pixelFormat");
    for (int i = 0; i < DeckLinkModes::pixelFormatCount(); ++i) {
        const DeckLinkModes::Entry &e = DeckLinkModes::pixelFormat(i);
        pixelFormat->addItem(QLatin1String(e.title), e.code);
    }
    // Position 4 is "10Bit RGB".
    pixelFormat->setCurrentIndex(4);
    frameStep = named(new QComboBox, "frameStep");
    for (int i = 0; i < DeckLinkModes::frameStepCount(); ++i) {
        const DeckLinkModes::Entry &e = DeckLinkModes::frameStep(i);
        frameStep->addItem(QLatin1String(e.title), e.code);
    }
    // Position 1 is the second step entry, whose item data is the step 2.
    frameStep->setCurrentIndex(1);

    const Qt::Alignment centred = Qt::AlignVCenter;
    for (const TypeEntry &entry : kTypes) {
        // Both the list item and the page are skipped, so type list and stack stay index-aligned.
        if (entry.type == VideoInput::Dummy && !withDuplicate)
            continue;
        typeList->addItem(QLatin1String(entry.title), entry.type);
        QWidget *page = addPage(QLatin1String(entry.title));
        // Names the page after the numeric type value, so the panel can find a type's page by
        // name.
        page->setObjectName(QStringLiteral("page%1").arg(entry.type));
        QGridLayout *grid = gridOf(page);
        switch (entry.type) {
        case VideoInput::NetworkMjpeg:
            grid->addWidget(label("Stream-URL"), 0, 0, centred);
            grid->addWidget(url, 0, 1, centred);
            grid->addWidget(label("Username"), 1, 0, centred);
            grid->addWidget(user, 1, 1, centred);
            grid->addWidget(label("Password"), 2, 0, centred);
            grid->addWidget(password, 2, 1, centred);
            // The note sits beside the password field, hidden until the panel shows it.
            grid->addWidget(passwordNote, 2, 2, centred);
            break;
        case VideoInput::OpenCv:
            grid->addWidget(label("Cam-Index"), 0, 0, centred);
            grid->addWidget(cameraIndex, 0, 1, centred);
            break;
        case VideoInput::TestImage:
            grid->addWidget(label("Path/URL"), 0, 0, centred);
            grid->addWidget(photoPath, 0, 1, centred);
            grid->addWidget(photoBrowse, 0, 2, centred);
            // Column 1 takes the spare width, so the path grows and the browse button stays
            // narrow.
            grid->setColumnStretch(1, 1);
            break;
        case VideoInput::Slideshow:
            grid->addWidget(label("Directory/File"), 0, 0, centred);
            grid->addWidget(slideshowPath, 0, 1, centred);
            grid->addWidget(slideshowBrowse, 0, 2, centred);
            // The calibration button sits under the path field, on the slideshow page only.
            grid->addWidget(deleteCalibration, 1, 1, centred);
            grid->setColumnStretch(1, 1);
            break;
        case VideoInput::Video:
            grid->addWidget(label("Path/URL/YouTube"), 0, 0, centred);
            // The path spans columns 1 to 3 so that the browse button in column 4 lies beyond the
            // audio, autostart and loop row.
            grid->addWidget(videoPath, 0, 1, 1, 3, centred);
            grid->addWidget(videoBrowse, 0, 4, centred);
            grid->addWidget(label("Audio-Stream"), 1, 0, centred);
            grid->addWidget(audioStream, 1, 1, centred);
            grid->addWidget(autostart, 1, 2, centred);
            grid->addWidget(loop, 1, 3, centred);
            grid->addWidget(label("Subtitle-Stream"), 2, 0, centred);
            grid->addWidget(subtitle, 2, 1, centred);
            grid->setColumnStretch(3, 1);
            break;
        case VideoInput::Blackmagic:
            grid->addWidget(label("Display-Mode"), 0, 0, centred);
            grid->addWidget(displayMode, 0, 1, centred);
            grid->addWidget(label("Pixel-Format"), 1, 0, centred);
            grid->addWidget(pixelFormat, 1, 1, centred);
            grid->addWidget(label("Grab each ... frame"), 2, 0, centred);
            grid->addWidget(frameStep, 2, 1, centred);
            break;
        default: break; // "Duplicate Previous Layer" and "Display" have nothing to set
        }
    }
}
