/*
 * Turns the program's argument list into a CommandLine value and builds the help text, both from
 * one table of option rows. parse() registers every program row as a visible option and each GUI
 * library row as a hidden one, so QCommandLineParser consumes their values instead of leaving them
 * as positional arguments. It then checks in a fixed order: repeated or empty values, the service
 * address, numbers, layout names, which options need --view or --session, and the scene's scale.
 * The first failed check returns an Action::Fail result carrying its message. helpText() formats
 * the program rows itself and does not ask the parser.
 */
#include "app/commandline.h"

#include "scene/builtinscenes.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <cmath>
#include <vector>

namespace {

// Lets descriptionOf() pick the row whose %1 it fills; every GUI library row shares QtGui.
enum class Option {
    Help,
    Version,
    View,
    Session,
    QuitAfter,
    Screenshot,
    Record,
    Stats,
    PoseScript,
    Audio,
    Subtitles,
    Stereo,
    Mapping,
    Service,
    Scene,
    QtGui
};

// One option. Names of one character print as "-x" in the help text and longer ones as "--name".
struct OptionRow {
    Option id;
    QStringList names;
    const char *valueName; // nullptr: a switch
    const char *description;
};

// Options of the program, in the order of the help text.
const std::vector<OptionRow> &programOptions()
{
    // Built once on the first call as a function-local static, then shared by parse() and
    // helpText().
    static const std::vector<OptionRow> rows {
        { Option::Help, { QStringLiteral("h"), QStringLiteral("help") }, nullptr,
            "Displays help on the command-line options." },
        { Option::Version, { QStringLiteral("v"), QStringLiteral("version") }, nullptr,
            "Displays version information." },
        { Option::View, { QStringLiteral("view") }, "path",
            "Shows a media file or folder in the view at once, without the setup window; closing the "
            "view ends the program." },
        { Option::Session, { QStringLiteral("session") }, "name",
            "Starts the stored session of this name in the view at once, without the setup window; "
            "closing the view ends the program." },
        { Option::QuitAfter, { QStringLiteral("quit-after") }, "seconds",
            "Closes the view after this many seconds (with --view or --session)." },
        { Option::Screenshot, { QStringLiteral("screenshot") }, "file",
            "Saves the view's picture to this file just before the view closes, and prints its path "
            "(with --view or --session)." },
        { Option::Record, { QStringLiteral("record") }, "file",
            "Records the view into this MP4 file (H.264, half the display's refresh rate, no sound) from "
            "when it opens until it closes, and prints a summary (with --view or --session)." },
        { Option::Stats, { QStringLiteral("stats") }, nullptr,
            "Prints the view's frame rate, its frame intervals (median, 99th percentile, maximum) and each "
            "layer's pictures received, shown and dropped, every second and when the view closes (with "
            "--view or --session)." },
        { Option::PoseScript, { QStringLiteral("pose-script") }, "file",
            "Moves the headset's view by a script of timed head orientations (lines: time qx qy qz qw)." },
        { Option::Audio, { QStringLiteral("audio") }, "n",
            "Plays the n-th audio stream of videos, 0 for none (with --view; default: the best one)." },
        { Option::Subtitles, { QStringLiteral("subtitles") }, "n",
            "Shows the n-th subtitle stream of videos, 0 for none (with --view; default: none)." },
        { Option::Stereo, { QStringLiteral("stereo") }, "layout",
            "Shows the media in this stereo layout for this run instead of the one detected (with --view): "
            "%1. A set stored for the media still wins." },
        { Option::Mapping, { QStringLiteral("mapping") }, "type",
            "Projects the media with this mapping for this run instead of the one detected (with --view): "
            "%1. A set stored for the media still wins." },
        { Option::Service, { QStringLiteral("service") }, "url",
            "Uses the sharing and update service at this address (http:// or https://, host and port) for "
            "this run instead of the one in the settings." },
        { Option::Scene, { QStringLiteral("scene") }, "name|file[:scale]",
            "Shows the view inside an environment scene, the layers on its screens (with --view or "
            "--session): a built-in one (%1) or an FBX file, optionally drawn at another scale "
            "(default: the built-in scene's own, 1 for a file)." },
    };
    return rows;
}

// The GUI library's own options, handled by it later: listed here only so
// that their values are not mistaken for the start argument.
const std::vector<OptionRow> &qtGuiOptions()
{
    // Hidden from help and never printed by helpText(), so their descriptions stay empty.
    static const std::vector<OptionRow> rows {
        { Option::QtGui, { QStringLiteral("platform") }, "name", "" },
        { Option::QtGui, { QStringLiteral("platformpluginpath") }, "path", "" },
        { Option::QtGui, { QStringLiteral("platformtheme") }, "name", "" },
        { Option::QtGui, { QStringLiteral("plugin") }, "name", "" },
        { Option::QtGui, { QStringLiteral("qwindowgeometry") }, "geometry", "" },
        { Option::QtGui, { QStringLiteral("qwindowicon") }, "icon", "" },
        { Option::QtGui, { QStringLiteral("qwindowtitle") }, "title", "" },
        { Option::QtGui, { QStringLiteral("display") }, "name", "" },
        { Option::QtGui, { QStringLiteral("geometry") }, "geometry", "" },
        { Option::QtGui, { QStringLiteral("style") }, "style", "" },
        { Option::QtGui, { QStringLiteral("stylesheet") }, "file", "" },
        { Option::QtGui, { QStringLiteral("reverse") }, nullptr, "" },
        { Option::QtGui, { QStringLiteral("nograb") }, nullptr, "" },
        { Option::QtGui, { QStringLiteral("dograb") }, nullptr, "" },
        { Option::QtGui, { QStringLiteral("sync") }, nullptr, "" },
    };
    return rows;
}

// Used for the positional argument and the help's Arguments section; its length, 5, is also the
// smallest width of the label column.
constexpr const char *kStartName = "start";
constexpr const char *kStartDescription = "A media file or folder, a URL or a tsrid:/ link to open.";

// The row's description, with the names the info screen uses where it lists
// choices.
QString descriptionOf(const OptionRow &row)
{
    // Only Stereo, Mapping and Scene carry a %1. Every other row returns its text unchanged,
    // without a call to arg().
    const QString text = QString::fromLatin1(row.description);
    switch (row.id) {
    case Option::Stereo: return text.arg(LayoutDetection::stereoNames());
    case Option::Mapping: return text.arg(LayoutDetection::mappingNames());
    case Option::Scene: return text.arg(BuiltinScenes::keys());
    default: return text;
    }
}

// A hidden option is still parsed; the flag only keeps it out of the parser's own help listing.
QCommandLineOption toOption(const OptionRow &row, bool hidden)
{
    QCommandLineOption option(row.names, descriptionOf(row));
    if (row.valueName)
        option.setValueName(QString::fromLatin1(row.valueName));
    if (hidden)
        option.setFlags(QCommandLineOption::HiddenFromHelp);
    return option;
}

// Example: the Help row gives "-h, --help", and the Scene row gives "--scene <name|file[:scale]>".
QString optionLabel(const OptionRow &row)
{
    QStringList forms;
    for (const QString &name : row.names)
        forms << (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
    QString label = forms.join(QStringLiteral(", "));
    if (row.valueName)
        label += QStringLiteral(" <%1>").arg(QString::fromLatin1(row.valueName));
    return label;
}

} // namespace

// Every argv entry, argv[0] included, is decoded with the same conversion QFile uses for file
// names.
QStringList CommandLine::fromArgv(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QFile::decodeName(argv[i]);
    return arguments;
}

CommandLine CommandLine::parse(const QStringList &arguments)
{
    QCommandLineParser parser;
    // "-platform xcb" is how the GUI library spells its options.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    for (const OptionRow &row : programOptions())
        parser.addOption(toOption(row, false));
    for (const OptionRow &row : qtGuiOptions())
        parser.addOption(toOption(row, true));
    // The third argument is the syntax shown for it, "[start]".
    parser.addPositionalArgument(
        QLatin1String(kStartName), QLatin1String(kStartDescription), QStringLiteral("[start]"));

    CommandLine result;
    QStringList all = arguments;
    // The parser treats the first entry as the program name, so an empty list gets one before
    // parsing.
    if (all.isEmpty())
        all << QStringLiteral("tesserine");
    // Unknown options and options missing their value end here, with the parser's own message.
    if (!parser.parse(all)) {
        result.m_action = Action::Fail;
        result.m_error = parser.errorText();
        return result;
    }
    // --help wins when both --help and --version are given.
    if (parser.isSet(QStringLiteral("help")))
        result.m_action = Action::ShowHelp;
    else if (parser.isSet(QStringLiteral("version")))
        result.m_action = Action::ShowVersion;
    // Only the first positional argument is kept. It is recorded even for help and version, which
    // return right after.
    const QStringList positional = parser.positionalArguments();
    if (!positional.isEmpty())
        result.m_startArgument = positional.first();
    // Help and version skip every check below, so "--help --quit-after x" still shows the help.
    if (result.m_action != Action::Run)
        return result;

    // Sets the failure on the shared result and returns a copy, so "return fail(...)" ends parse()
    // with it.
    auto fail = [&result](const QString &error) {
        result.m_action = Action::Fail;
        result.m_error = error;
        return result;
    };
    const QString view = QStringLiteral("view");
    const QString session = QStringLiteral("session");
    const QString quitAfter = QStringLiteral("quit-after");
    const QString screenshot = QStringLiteral("screenshot");
    const QString record = QStringLiteral("record");
    const QString poseScript = QStringLiteral("pose-script");
    const QString audio = QStringLiteral("audio");
    const QString subtitles = QStringLiteral("subtitles");
    const QString stereo = QStringLiteral("stereo");
    const QString mapping = QStringLiteral("mapping");
    const QString service = QStringLiteral("service");
    const QString scene = QStringLiteral("scene");
    // These four only affect media opened with --view; the check near the end enforces that.
    const QStringList mediaChoices { audio, subtitles, stereo, mapping };
    // --stats is left out because it is a switch and has no value to repeat or leave empty.
    for (const QString &name :
        QStringList { view, session, quitAfter, screenshot, record, poseScript, service, scene }
            + mediaChoices) {
        if (parser.values(name).size() > 1)
            return fail(QStringLiteral("--%1 may be given only once").arg(name));
        // Catches "--view=", which is set but carries an empty text.
        if (parser.isSet(name) && parser.value(name).isEmpty())
            return fail(QStringLiteral("--%1 needs a value").arg(name));
    }
    // value() is empty for an option not given, so an empty m_viewPath means no --view.
    result.m_viewPath = parser.value(view);
    if (parser.isSet(service)) {
        const QUrl url(parser.value(service), QUrl::StrictMode);
        if (!url.isValid() || url.host().isEmpty()
            || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
            return fail(QStringLiteral("--service needs an http:// or https:// address, not \"%1\"")
                            .arg(parser.value(service)));
        // The text is stored as the user gave it, not as the QUrl's normalised form.
        result.m_serviceHost = parser.value(service);
    }
    result.m_sessionName = parser.value(session);
    result.m_screenshotPath = parser.value(screenshot);
    result.m_recordPath = parser.value(record);
    result.m_poseScriptPath = parser.value(poseScript);
    const QString stats = QStringLiteral("stats");
    result.m_stats = parser.isSet(stats);
    if (parser.isSet(quitAfter)) {
        bool ok = false;
        const double seconds = parser.value(quitAfter).toDouble(&ok);
        // 0 is accepted; isfinite() rejects infinite or NaN results the conversion reports as ok.
        // When the option is absent, -1 stays.
        if (!ok || !std::isfinite(seconds) || seconds < 0)
            return fail(QStringLiteral("--quit-after needs a number of seconds (0 or more), not \"%1\"")
                            .arg(parser.value(quitAfter)));
        result.m_quitAfterSeconds = seconds;
    }
    // Stream numbers count from 1 as the user sees them; 0 switches off.
    const auto streamNumber = [&parser](const QString &name, int *number) {
        // toInt() fails on "1.5" or "two", and a negative number is refused after conversion.
        bool ok = false;
        *number = parser.value(name).toInt(&ok);
        return ok && *number >= 0;
    };
    if (parser.isSet(audio)) {
        int n = 0;
        if (!streamNumber(audio, &n))
            return fail(
                QStringLiteral("--audio needs an audio stream number (1, 2, ...; 0 for none), not \"%1\"")
                    .arg(parser.value(audio)));
        // Shifts by one so 1 stays "automatic". Example: --audio 0 gives 0, --audio 1 gives 2,
        // --audio 3 gives 4; without --audio it stays 1.
        result.m_audioSelection = n == 0 ? 0 : n + 1;
    }
    if (parser.isSet(subtitles)) {
        int n = 0;
        if (!streamNumber(subtitles, &n))
            return fail(QStringLiteral(
                "--subtitles needs a subtitle stream number (1, 2, ...; 0 for none), not \"%1\"")
                            .arg(parser.value(subtitles)));
        // Stored as given, so --subtitles 0 equals leaving the option out.
        result.m_subtitleSelection = n;
    }
    if (parser.isSet(stereo)) {
        // The name is converted first, and the Hint is then asked whether it now holds a stereo
        // layout; if not, the name was not accepted.
        result.m_layoutChoice.stereo = LayoutDetection::stereoFromName(parser.value(stereo));
        if (!result.m_layoutChoice.hasStereo())
            return fail(QStringLiteral("--stereo needs one of the layouts %1, not \"%2\"")
                            .arg(LayoutDetection::stereoNames(), parser.value(stereo)));
    }
    if (parser.isSet(mapping)) {
        // Same pattern as --stereo: convert, then check the Hint.
        result.m_layoutChoice.mapping = LayoutDetection::mappingFromName(parser.value(mapping));
        if (!result.m_layoutChoice.hasMapping())
            return fail(QStringLiteral("--mapping needs one of the mappings %1, not \"%2\"")
                            .arg(LayoutDetection::mappingNames(), parser.value(mapping)));
    }
    // A run with --session and --audio fails here, because a session is not a --view.
    if (result.m_viewPath.isEmpty()) {
        for (const QString &name : mediaChoices)
            if (parser.isSet(name))
                return fail(QStringLiteral("--%1 works only together with --view").arg(name));
    }

    // Both given is refused before the scene and start-argument checks.
    if (!result.m_viewPath.isEmpty() && !result.m_sessionName.isEmpty())
        return fail(QStringLiteral("give either --view PATH or --session NAME, not both"));
    if (parser.isSet(scene)) {
        // NAME or FILE, then ":SCALE" when what follows the last colon is a number.
        QString value = parser.value(scene);
        // The last colon is the one tested, so a path that contains colons keeps them all.
        const int colon = value.lastIndexOf(QLatin1Char(':'));
        // A colon at index 0 is never split off, so ":2" stays the whole name.
        if (colon > 0) {
            bool ok = false;
            const double scale = value.mid(colon + 1).toDouble(&ok);
            // Example: "room.fbx:2" gives scene "room.fbx" and scale 2. "C:/room.fbx" and
            // "lobby:big" stay whole, because what follows the colon is not a number.
            if (ok) {
                // Only a numeric suffix is checked: "room:0" and "room:-1" fail.
                if (!std::isfinite(scale) || scale <= 0)
                    return fail(QStringLiteral("--scene needs a scale above 0, not \"%1\"")
                                    .arg(value.mid(colon + 1)));
                // Without a scale m_sceneScale stays 0, which stands for the scene's own scale.
                result.m_sceneScale = float(scale);
                value.truncate(colon);
            }
        }
        // The name is kept as given; whether it is a built-in or a file is not decided here.
        result.m_scene = value;
    }
    if (result.m_viewPath.isEmpty() && result.m_sessionName.isEmpty()) {
        // --stats is checked here although it was absent from the value checks, since it too needs
        // a view.
        for (const QString &name : { quitAfter, screenshot, record, stats, scene })
            if (parser.isSet(name))
                return fail(QStringLiteral("--%1 works only together with --view or --session").arg(name));
    } else if (!result.m_startArgument.isEmpty()) {
        return fail(QStringLiteral("give either --%1 or a start argument, not both")
                        .arg(result.m_viewPath.isEmpty() ? QStringLiteral("session NAME")
                                                         : QStringLiteral("view PATH")));
    }
    return result;
}

QString CommandLine::versionText()
{
    // TESSERINE_VERSION_TEXT comes from the build as a string literal.
    return QStringLiteral("Tesserine v") + QLatin1String(TESSERINE_VERSION_TEXT);
}

QString CommandLine::helpText(const QString &programName)
{
    // Only the file name is shown: "/usr/bin/tesserine" prints as "tesserine".
    const QString program
        = programName.isEmpty() ? QStringLiteral("tesserine") : QFileInfo(programName).fileName();
    QList<QPair<QString, QString>> rows;
    for (const OptionRow &row : programOptions())
        rows.append({ optionLabel(row), descriptionOf(row) });
    // Label column width: the longest label, at least "start". With this table "--scene
    // <name|file[:scale]>" is longest at 27, so every label is padded to 27.
    int width = QLatin1String(kStartName).size();
    for (const auto &row : rows)
        width = qMax(width, row.first.size());

    QString text = QStringLiteral("Usage: %1 [options] [start]\n").arg(program);
    text += QStringLiteral("Shows live and recorded pictures in a head-mounted display.\n\nOptions:\n");
    // Two spaces, the padded label, two spaces, then the description on one line.
    for (const auto &row : rows)
        text += QStringLiteral("  %1  %2\n").arg(row.first.leftJustified(width), row.second);
    // The start argument is padded to the same width so both sections line up.
    text += QStringLiteral("\nArguments:\n");
    text += QStringLiteral("  %1  %2\n")
                .arg(QString::fromLatin1(kStartName).leftJustified(width), QLatin1String(kStartDescription));
    return text;
}
