/*
 * Builds the options menu anew from the global settings on each call and shows it at the pointer.
 * Each entry reads its stored value at build time to set its check mark, and its handler writes
 * the new value at once through store. Choice groups are plain checkable actions with no exclusive
 * group. Because the menu is rebuilt next time, the marks then reflect what was stored. A stored
 * value between listed choices is matched to the nearest one for the mark only; the stored value
 * is not rewritten.
 */
#include "setup/optionsmenu.h"

#include "base/appsettings.h"
#include "base/settingskeys.h"

#include <QCursor>
#include <QMenu>
#include <QMessageBox>
#include <QSettings>
#include <QStringList>
#include <cmath>
#include <functional>

namespace {

// Positions match the name lists in build.
const double kPredelays[] = { 0.0, 0.5, 1.0 };
const int kBufferSizes[] = { 0, 2048, 4096 };
const int kMultisamples[] = { 0, 2, 4, 8 };

QVariant stored(Setting key)
{
    return SettingsKeys::readGlobal(appSettings(), key);
}

void store(Setting key, const QVariant &value)
{
    SettingsKeys::writeGlobal(appSettings(), key, value);
    // Syncing at once puts each choice on disk as soon as it is made.
    appSettings().sync();
}

// The action is the handler's context, so the handler lives exactly as long as the action.
QAction *addCheckable(QMenu &menu, const QString &text, bool checked, std::function<void()> triggered)
{
    QAction *action = menu.addAction(text);
    action->setCheckable(true);
    action->setChecked(checked);
    QObject::connect(action, &QAction::triggered, action, std::move(triggered));
    return action;
}

// A separator followed by a disabled action serves as a group heading.
void addCaption(QMenu &menu, const QString &text)
{
    menu.addSeparator();
    menu.addAction(text)->setEnabled(false);
}

} // namespace

// The strict "<" gives ties to the earlier entry. For example, 0.75 is 0.25 from both 0.5 and 1.0,
// so the result is 1. NaN or infinity makes every distance 10000, so the result is 0.
int OptionsMenu::nearestPredelay(double value)
{
    int best = 0;
    double bestDistance = 1e300;
    for (int i = 0; i < 3; ++i) {
        double distance = std::fabs(value - kPredelays[i]);
        // A stored value that is no number, or absurdly far, counts as far.
        if (std::isnan(distance) || distance >= 10000.0)
            distance = 10000.0;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
        }
    }
    return best;
}

// qint64 keeps the subtraction from overflowing for extreme ints. Distances beyond 999999 all
// become 1000000, so such values tie and give 0. 3072 is 1024 from both 2048 and 4096, so the
// result is 1; 1000 gives 0.
int OptionsMenu::nearestBufferSize(int value)
{
    int best = 0;
    qint64 bestDistance = std::numeric_limits<qint64>::max();
    for (int i = 0; i < 3; ++i) {
        qint64 distance = std::abs(qint64(value) - kBufferSizes[i]);
        if (distance > 999999)
            distance = 1000000;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
        }
    }
    return best;
}

std::unique_ptr<QMenu> OptionsMenu::build(QWidget *window)
{
    auto menu = std::make_unique<QMenu>();
    menu->addAction(QStringLiteral("About..."), menu.get(), [window] { showAbout(window); });
    // The setting counts as on only when it is 1. A click writes 2 when it is 1, and 1 otherwise,
    // so an unset or other value counts as off and the click turns it on. The handler reads the
    // stored value, not the check state.
    addCheckable(*menu, QStringLiteral("Check for updates on startup"),
        stored(Setting::CheckUpdates).toInt() == 1,
        [] { store(Setting::CheckUpdates, stored(Setting::CheckUpdates).toInt() == 1 ? 2 : 1); });

    menu->addSeparator();
    addCheckable(*menu, QStringLiteral("Use Gamepad"), stored(Setting::Gamepad).toBool(),
        [] { store(Setting::Gamepad, !stored(Setting::Gamepad).toBool()); });
    menu->addAction(QStringLiteral("Gamepad-Help..."), menu.get(), [window] { showGamepadHelp(window); });

    addCaption(*menu, QStringLiteral("Multisampling:"));
    // An exact match is required, so a stored value other than 0, 2, 4 or 8 leaves no
    // multisampling entry checked.
    const int multisample = stored(Setting::Multisample).toInt();
    const QStringList samplingNames { QStringLiteral("Off"), QStringLiteral("2x"), QStringLiteral("4x"),
        QStringLiteral("8x") };
    for (int i = 0; i < 4; ++i) {
        const int value = kMultisamples[i];
        addCheckable(
            *menu, samplingNames[i], multisample == value, [value] { store(Setting::Multisample, value); });
    }

    addCaption(*menu, QStringLiteral("Audio Pre-Delay:"));
    const int predelay = nearestPredelay(stored(Setting::Predelay).toDouble());
    const QStringList predelayNames { QStringLiteral("Off"), QStringLiteral("1/2 Buffer"),
        QStringLiteral("1 Buffer") };
    for (int i = 0; i < 3; ++i) {
        const double value = kPredelays[i];
        addCheckable(*menu, predelayNames[i], predelay == i, [value] { store(Setting::Predelay, value); });
    }

    addCaption(*menu, QStringLiteral("Audio Buffer-Size:"));
    const int bufferSize = nearestBufferSize(stored(Setting::AudioBufSize).toInt());
    for (int i = 0; i < 3; ++i) {
        const int value = kBufferSizes[i];
        // For example, "2048 samples".
        const QString name = i == 0 ? QStringLiteral("Default") : QStringLiteral("%1 samples").arg(value);
        addCheckable(*menu, name, bufferSize == i, [value] { store(Setting::AudioBufSize, value); });
    }
    return menu;
}

void OptionsMenu::exec(QWidget *window)
{
    // The menu is destroyed when exec returns, taking its actions and connections with it.
    const std::unique_ptr<QMenu> menu = build(window);
    menu->exec(QCursor::pos());
}

void OptionsMenu::showAbout(QWidget *window)
{
    QMessageBox box(QMessageBox::Information, QStringLiteral("About"),
        QStringLiteral("Tesserine v" TESSERINE_VERSION_TEXT "<br>"
                       "Live and recorded pictures in your head-mounted display.<br><br>"
                       "<a href=\"https://tesserine.net\">tesserine.net</a>"),
        QMessageBox::Ok, window);
    // Rich text, so the markup in the text renders as line breaks and a link.
    box.setTextFormat(Qt::RichText);
    box.setWindowModality(Qt::WindowModal);
    box.exec();
}

// Empty strings become blank lines when joined.
QString OptionsMenu::gamepadHelpText()
{
    return QStringList {
        QStringLiteral("Works at least with PS3-controllers on Mac and Xbox One-controllers on Windows."),
        QString(),
        QStringLiteral("Assignment of buttons:"),
        QString(),
        QStringLiteral("X - toggle hud"),
        QStringLiteral("Y - stereo mode"),
        QStringLiteral("B - cam mapping"),
        QStringLiteral("A - select file / high-res mode"),
        QString(),
        QStringLiteral("L1/R1 - stereo convergence"),
        QStringLiteral("L2/R2 - cam mapping parameter"),
        QString(),
        QStringLiteral("Select - mediabrowser"),
        QStringLiteral("Start - toggle playback"),
        QString(),
        QStringLiteral("Digital left/right - seeking / slide"),
        QStringLiteral("Digital up/down - slide"),
        QString(),
        QStringLiteral("Analog-Left left/right - yaw"),
        QStringLiteral("Analog-Left up/down - pitch"),
        QStringLiteral("Analog-Right left/right - screen distance"),
        QStringLiteral("Analog-Right up/down - y-offset"),
        QString(),
        QStringLiteral("Left stick-button - reset hmd / default params with pressed right stick-button"),
        QString(),
        QStringLiteral("Right stick-button - faster value-changing and seeking while pressed"),
    }
        .join(QLatin1Char('\n'));
}

void OptionsMenu::showGamepadHelp(QWidget *window)
{
    QMessageBox box(
        QMessageBox::Information, QStringLiteral("Gamepad-Help"), gamepadHelpText(), QMessageBox::Ok, window);
    box.setWindowModality(Qt::WindowModal);
    box.exec();
}
