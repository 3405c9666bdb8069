// test-labels: gl slow
#include "app/commandline.h"
#include "support/testsupport.h"
#include "tests/app/programrun.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

// Registers CommandLine::Action with QMetaType, which QTest::addColumn and QFETCH need before the
// enum can be a column of the test data.
Q_DECLARE_METATYPE(CommandLine::Action)

using ProgramRun::Run;
using ProgramRun::runProgram;

namespace {

// The two halves of the test picture. They differ by 223 in red and by 223 in blue, so the
// tolerance of 24 that the tests pass to countNear cannot count a pixel of one colour as the
// other.
const QColor kLeft(255, 32, 32);
const QColor kRight(32, 64, 255);

// Makes the owner-only runtime folder "run" in `dir` for runProgram().
bool makeRunFolder(const QTemporaryDir &dir)
{
    // The && runs setPermissions only once the folder exists. mkpath also succeeds when the folder
    // is already there. The owner needs the execute bit as well as read and write, because a
    // folder cannot be entered without it.
    return QDir(dir.path()).mkpath("run")
        && QFile::setPermissions(dir.filePath("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Adds "--pose-script" with `script` written to "pose.txt" in `dir`; nothing
// when `script` is empty. False when the file cannot be written.
bool addPoseScript(const QTemporaryDir &dir, const QString &script, QStringList &args)
{
    // Rows with no pose script pass "". Returning true keeps the argument list unchanged, so the
    // run has no --pose-script option.
    if (script.isEmpty())
        return true;
    // The name is always pose.txt, so the error rows expect messages that begin with "pose.txt:".
    // A second call in the same dir would overwrite the file.
    QFile file(dir.filePath("pose.txt"));
    const QByteArray text = script.toUtf8();
    // The check compares against the UTF-8 byte count, not the QString length, so a short write
    // fails as well as an open that fails. The QFile closes when the function returns, so the text
    // is flushed before the caller starts the program.
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        return false;
    // fileName() returns the full path built by dir.filePath, so the program finds the script
    // whatever its working directory.
    args << "--pose-script" << file.fileName();
    return true;
}

} // namespace

// Runs as one QtTest class. Each private slot is a test, and a slot with a _data twin runs once
// per row added there. The parse tests call CommandLine directly. The view tests start the real
// program through runProgram and judge its exit code, stdout, stderr and the files it writes.
class TestViewCommand : public QObject {
    Q_OBJECT
private slots:
    // Runs once before every test. The program started by runProgram reads these user settings.
    void initTestCase()
    {
        // The headset's health-and-safety notice would cover the picture until
        // a key is pressed; the user settings of this test switch it off.
        QSettings settings(
            qEnvironmentVariable("XDG_CONFIG_HOME") + "/Ambrel/Tesserine.conf", QSettings::IniFormat);
        settings.setValue("global/showhsw", false);
        // The gamepad is switched off in the same [global] group of the INI file.
        settings.setValue("global/gamepad", false);
        // sync writes the file now, so status() reports a write error. Otherwise the QCOMPARE
        // could pass before anything reached the disk.
        settings.sync();
        QCOMPARE(settings.status(), QSettings::NoError);
    }

    // Fail rows only need action and errorMentions, a substring the error text must contain. Other
    // rows give the parsed values, where -1.0 means no --quit-after and "" means no screenshot or
    // pose script.
    void parse_data()
    {
        using A = CommandLine::Action;
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<CommandLine::Action>("action");
        QTest::addColumn<QString>("view");
        QTest::addColumn<double>("quitAfter");
        QTest::addColumn<QString>("screenshot");
        QTest::addColumn<QString>("poseScript");
        QTest::addColumn<QString>("errorMentions");

        // Each value is its own list element, as the shell would split it. "2.5" must come back as
        // the double 2.5.
        QTest::newRow("view, quit and screenshot")
            << QStringList { "--view", "/media/demo", "--quit-after", "2.5", "--screenshot", "shot.png" }
            << A::Run << "/media/demo" << 2.5 << "shot.png"
            << ""
            << "";
        // "a b.jpg" is one element, so the space stays in the path. Without --quit-after the
        // expected value is -1.0, the view staying open.
        QTest::newRow("view alone stays open")
            << QStringList { "--view", "a b.jpg" } << A::Run << "a b.jpg" << -1.0 << ""
            << ""
            << "";
        // The "=" form is accepted. Zero seconds is valid, while -1 in the same form fails (see
        // "negative seconds").
        QTest::newRow("zero seconds")
            << QStringList { "--view", "x", "--quit-after=0" } << A::Run << "x" << 0.0 << ""
            << ""
            << "";
        // --pose-script alone is accepted without --view. --quit-after, --record, --stats and
        // --screenshot alone all fail.
        QTest::newRow("pose script without view")
            << QStringList { "--pose-script", "turn.txt" } << A::Run << "" << -1.0 << ""
            << "turn.txt"
            << "";
        // A Qt option and its value come first. The view path and script must still be read
        // correctly after them.
        QTest::newRow("view and pose script after a Qt option")
            << QStringList { "-platform", "xcb", "--view", "x", "--pose-script", "turn.txt" } << A::Run << "x"
            << -1.0 << ""
            << "turn.txt"
            << "";
        // For bad values, errorMentions is the value itself, so the error must quote what the user
        // typed.
        QTest::newRow("seconds not a number")
            << QStringList { "--view", "x", "--quit-after", "soon" } << A::Fail << "" << -1.0 << ""
            << ""
            << "soon";
        QTest::newRow("negative seconds")
            << QStringList { "--view", "x", "--quit-after=-1" } << A::Fail << "" << -1.0 << ""
            << ""
            << "-1";
        // "inf" reads as a double but must be refused, and the message names it.
        QTest::newRow("infinite seconds")
            << QStringList { "--view", "x", "--quit-after", "inf" } << A::Fail << "" << -1.0 << ""
            << ""
            << "inf";
        QTest::newRow("quit without view")
            << QStringList { "--quit-after", "3" } << A::Fail << "" << -1.0 << ""
            << ""
            << "--view";
        // For --record and --stats, the whole sentence is checked, not just the option name.
        QTest::newRow("record without view")
            << QStringList { "--record", "out.mp4" } << A::Fail << "" << -1.0 << ""
            << ""
            << "--record works only together with --view";
        // A repeated option fails, and its message contains "once".
        QTest::newRow("record twice")
            << QStringList { "--view", "x", "--record", "a.mp4", "--record", "b.mp4" } << A::Fail << ""
            << -1.0 << ""
            << ""
            << "once";
        QTest::newRow("stats without view") << QStringList { "--stats" } << A::Fail << "" << -1.0 << ""
                                            << ""
                                            << "--stats works only together with --view";
        // The bare "movie.mp4" is a start argument, which does not count as --view for
        // --screenshot.
        QTest::newRow("screenshot without view")
            << QStringList { "movie.mp4", "--screenshot", "s.png" } << A::Fail << "" << -1.0 << ""
            << ""
            << "--view";
        // --view together with a start argument fails, and the message says "either".
        QTest::newRow("view and start argument")
            << QStringList { "--view", "x", "y.jpg" } << A::Fail << "" << -1.0 << ""
            << ""
            << "either";
        QTest::newRow("view twice") << QStringList { "--view", "x", "--view", "y" } << A::Fail << "" << -1.0
                                    << ""
                                    << ""
                                    << "once";
        // An empty string after --view counts as a missing value.
        QTest::newRow("empty view path") << QStringList { "--view", "" } << A::Fail << "" << -1.0 << ""
                                         << ""
                                         << "needs a value";
        // --view as the last word, with nothing after it, must still fail and name the option.
        QTest::newRow("view lacks its path") << QStringList { "--view" } << A::Fail << "" << -1.0 << ""
                                             << ""
                                             << "view";
        // --help turns the result into ShowHelp even though --quit-after without --view fails on
        // its own. parse() then checks that the view fields keep their defaults.
        QTest::newRow("help wins") << QStringList { "--quit-after", "3", "--help" } << A::ShowHelp << ""
                                   << -1.0 << ""
                                   << ""
                                   << "";
    }
    // Fail rows stop after the error check. Run and ShowHelp rows compare all four parsed values,
    // so ShowHelp must leave them at "" and -1.0.
    void parse()
    {
        QFETCH(QStringList, arguments);
        QFETCH(CommandLine::Action, action);
        QFETCH(QString, view);
        QFETCH(double, quitAfter);
        QFETCH(QString, screenshot);
        QFETCH(QString, poseScript);
        QFETCH(QString, errorMentions);

        // The program name goes in front, so the list has the shape of a whole command line and
        // the parser sees the row's arguments after it.
        const CommandLine cl = CommandLine::parse(QStringList { "tesserine" } + arguments);
        QCOMPARE(cl.action(), action);
        if (action == CommandLine::Action::Fail) {
            // On failure, QVERIFY2 prints the actual error text, so a wrong message shows up in
            // the log.
            QVERIFY2(cl.errorText().contains(errorMentions), qPrintable(cl.errorText()));
            return;
        }
        QCOMPARE(cl.viewPath(), view);
        QCOMPARE(cl.quitAfterSeconds(), quitAfter);
        QCOMPARE(cl.screenshotPath(), screenshot);
        QCOMPARE(cl.poseScriptPath(), poseScript);
    }

    // Every option must appear with its placeholder exactly as written, for example "--view
    // <path>". This checks the help text's wording as well as that the options are listed.
    void helpListsTheViewOptions()
    {
        const QString help = CommandLine::helpText("tesserine");
        for (const char *label : { "--view <path>", "--quit-after <seconds>", "--screenshot <file>",
                 "--record <file>", "--stats", "--pose-script <file>", "--audio <n>", "--subtitles <n>",
                 "--stereo <layout>", "--mapping <type>" })
            QVERIFY2(help.contains(QLatin1String(label)), label);
        // The choices by the names the info screen shows.
        for (const char *name : { "LR sq", "IntB", "equir", "stereog" })
            QVERIFY2(help.contains(QLatin1String(name)), name);
    }

    // Accepted rows give the four stored selections; rejected rows carry zeros that
    // parseMediaChoices never reads. A stereo or mapping of -1 means no choice was made.
    void parseMediaChoices_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<int>("audio"); // the video input's selection
        QTest::addColumn<int>("subtitles");
        QTest::addColumn<int>("stereo");
        QTest::addColumn<int>("mapping");
        QTest::addColumn<QString>("errorMentions");

        // With no media options: audio 1, subtitles 0, and no layout or mapping chosen (-1 each).
        QTest::newRow("defaults") << QStringList { "--view", "x" } << true << 1 << 0 << -1 << -1 << "";
        // "--audio 2" is stored as 3, while "--subtitles 1" stays 1, so the two numbers are not
        // stored the same way.
        QTest::newRow("second audio, first subtitles")
            << QStringList { "--view", "x", "--audio", "2", "--subtitles", "1" } << true << 3 << 1 << -1 << -1
            << "";
        // "--audio=0" is stored as 0 (no sound), not shifted like "--audio 2".
        QTest::newRow("no sound") << QStringList { "--view", "x", "--audio=0" } << true << 0 << 0 << -1 << -1
                                  << "";
        // The index is the name's place in the lists the error rows print, counting from 0. "tb"
        // matches TB, sixth in "off, LR, RL, LR sq, RL sq, TB", giving 5. "equir" is fourth in
        // "rect, equid, stereog, equir", giving 3. The lower-case "tb" shows the match ignores
        // case.
        QTest::newRow("layout and mapping by name")
            << QStringList { "--view", "x", "--stereo", "tb", "--mapping", "equir" } << true << 1 << 0 << 5
            << 3 << "";
        // "RL sq" is one element with its space. It is fifth in the layout list, giving 4.
        QTest::newRow("squeezed layout")
            << QStringList { "--view", "x", "--stereo", "RL sq" } << true << 1 << 0 << 4 << -1 << "";
        // The error must list every layout in this order, which is also what fixes the indices
        // above.
        QTest::newRow("unknown layout")
            << QStringList { "--view", "x", "--stereo", "sideways" } << false << 0 << 0 << 0 << 0
            << "--stereo needs one of the layouts off, LR, RL, LR sq, RL sq, TB, BT, TB sq, BT sq, IntA, "
               "IntB";
        // The mapping error lists the choices and then quotes the rejected value.
        QTest::newRow("unknown mapping") << QStringList { "--view", "x", "--mapping", "dome" } << false << 0
                                         << 0 << 0 << 0 << "rect, equid, stereog, equir, cyl, not \"dome\"";
        QTest::newRow("audio not a number")
            << QStringList { "--view", "x", "--audio", "two" } << false << 0 << 0 << 0 << 0 << "\"two\"";
        // A negative number is refused, and the message names --subtitles.
        QTest::newRow("negative subtitles") << QStringList { "--view", "x", "--subtitles", "-1" } << false
                                            << 0 << 0 << 0 << 0 << "--subtitles";
        QTest::newRow("stereo without view") << QStringList { "--stereo", "LR" } << false << 0 << 0 << 0 << 0
                                             << "--stereo works only together with --view";
        // --session does not stand in for --view, so --subtitles still needs --view.
        QTest::newRow("subtitles with a session") << QStringList { "--session", "s", "--subtitles",
            "1" } << false << 0 << 0 << 0 << 0 << "--subtitles works only together with --view";
        QTest::newRow("stereo twice") << QStringList { "--view", "x", "--stereo", "LR", "--stereo", "TB" }
                                      << false << 0 << 0 << 0 << 0 << "once";
    }
    // Rejected rows only check Fail and the message. Accepted rows must give Run and all four
    // values.
    void parseMediaChoices()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, accepted);
        QFETCH(int, audio);
        QFETCH(int, subtitles);
        QFETCH(int, stereo);
        QFETCH(int, mapping);
        QFETCH(QString, errorMentions);

        const CommandLine cl = CommandLine::parse(QStringList { "tesserine" } + arguments);
        if (!accepted) {
            QCOMPARE(cl.action(), CommandLine::Action::Fail);
            QVERIFY2(cl.errorText().contains(errorMentions), qPrintable(cl.errorText()));
            return;
        }
        QCOMPARE(cl.action(), CommandLine::Action::Run);
        QCOMPARE(cl.audioSelection(), audio);
        QCOMPARE(cl.subtitleSelection(), subtitles);
        // layoutChoice() carries both choices, stereo and mapping, as separate fields.
        QCOMPARE(cl.layoutChoice().stereo, stereo);
        QCOMPARE(cl.layoutChoice().mapping, mapping);
    }

    void viewShowsThePicture_data()
    {
        QTest::addColumn<QString>("poseScript");
        QTest::addColumn<bool>("pictureInView");
        QTest::addColumn<QString>("file");

        QTest::newRow("looking ahead") << "" << true << "picture.png";
        // A 4:2:0 JPEG goes to the view in its YUV planes.
        QTest::newRow("looking ahead, JPEG") << "" << true << "picture.jpg";
        // Half a turn about the vertical axis: the picture is behind the head.
        QTest::newRow("pose script turns the head away") << "0 0 1 0 0\n" << false << "picture.png";
    }
    // Writes one 640×480 two-colour picture into a media folder and shows the folder for 3 seconds
    // with a screenshot. The test then reads stdout and counts pixels of each colour in the
    // screenshot.
    void viewShowsThePicture()
    {
        QFETCH(QString, poseScript);
        QFETCH(bool, pictureInView);
        QFETCH(QString, file);

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The view is given the folder, not the file, so the program has to find the picture
        // inside it.
        QVERIFY(QDir(dir.path()).mkpath("media"));
        QVERIFY(makeRunFolder(dir));
        // Quality 95 keeps the JPEG row's colours close to kLeft and kRight for the pixel counts.
        // PNG stays lossless whatever the quality.
        QVERIFY(TestSupport::twoColourImage(640, 480, kLeft, kRight)
                    .save(dir.filePath("media/" + file), nullptr, 95));
        const QString shot = dir.filePath("shot.png");
        // addPoseScript may append --pose-script to this list before the run.
        QStringList args { "--view", dir.filePath("media"), "--quit-after", "3", "--screenshot", shot };
        QVERIFY(addPoseScript(dir, poseScript, args));

        // Run carries the exit code and the captured stdout and stderr. On failure, stderr is
        // printed as the message.
        const Run run = runProgram(args, dir.filePath("run"));
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        // The program reports the screenshot with the exact path it was given, followed by a
        // newline.
        QVERIFY2(run.out.contains("screenshot: " + shot + "\n"), qPrintable(run.out));
        // Without a headset the view says so, then names the stand-in it uses.
        QVERIFY2(run.out.contains("No HMD detected\nHMD-Manufacturer: "), qPrintable(run.out));
        QVERIFY2(run.out.contains("\nHMD-Resolution: "), qPrintable(run.out));
        // QImage loads from the path. A null image means nothing readable was written.
        const QImage image(shot);
        QVERIFY(!image.isNull());
        // More than 1000 pixels of each colour means both halves are in view. Fewer than 50 of
        // each leaves room for a few stray pixels when the head is turned away.
        const int left = TestSupport::countNear(image, kLeft, 24);
        const int right = TestSupport::countNear(image, kRight, 24);
        if (pictureInView) {
            QVERIFY2(left > 1000 && right > 1000, qPrintable(QStringLiteral("%1 %2").arg(left).arg(right)));
        } else {
            QVERIFY2(left < 50 && right < 50, qPrintable(QStringLiteral("%1 %2").arg(left).arg(right)));
        }
    }

    // --stats: the frame loop's figures every second and at the end, and
    // when the first picture was drawn. A still picture is drawn a few
    // times, not at every refresh.
    void statsReportTheFrameLoop()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(QDir(dir.path()).mkpath("media"));
        QVERIFY(makeRunFolder(dir));
        QVERIFY(TestSupport::twoColourImage(640, 480, kLeft, kRight).save(dir.filePath("media/picture.png")));
        const Run run = runProgram(
            { "--view", dir.filePath("media"), "--quit-after", "3", "--stats" }, dir.filePath("run"));
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        // Capture groups: 1 fps, 2 refreshes, 3 median, 4 99th percentile, 5 max interval, 6
        // received, 7 shown, 8 dropped.
        const QString figures
            = "([0-9.]+) fps \\((\\d+) refreshes\\), interval median ([0-9.]+) ms, 99% ([0-9.]+) "
              "ms, max ([0-9.]+) ms; layer 1: (\\d+) received, (\\d+) shown, (\\d+) dropped\n";
        // A per-second line may be the very first line of stdout, so the pattern accepts either
        // the start of the text or a newline before "stats: ".
        QVERIFY2(
            QRegularExpression("(^|\n)stats: " + figures).match(run.out).hasMatch(), qPrintable(run.out));
        const QRegularExpressionMatch total = QRegularExpression("\nstats total: " + figures).match(run.out);
        QVERIFY2(total.hasMatch(), qPrintable(run.out));
        // The total is printed exactly once, at the end.
        QCOMPARE(run.out.count("stats total: "), 1);
        QVERIFY2(total.captured(2).toInt() > 30, qPrintable(run.out)); // the loop ran
        QVERIFY2(total.captured(1).toDouble() < 5.0, qPrintable(run.out)); // but hardly drew
        // Median, 99th percentile and maximum of the same intervals must rise in that order. For
        // example 16.7, 33.4 and 50.1 passes, while a median of 0 fails.
        const double median = total.captured(3).toDouble();
        QVERIFY(median > 0 && median <= total.captured(4).toDouble()
            && total.captured(4).toDouble() <= total.captured(5).toDouble());
        // The picture (and any status picture before it) reached the screen.
        const int received = total.captured(6).toInt();
        const int shown = total.captured(7).toInt();
        // Each received picture is either shown or dropped, so shown plus dropped must equal
        // received, with at least one shown.
        QVERIFY2(shown >= 1 && shown + total.captured(8).toInt() == received, qPrintable(run.out));
        // The monotonic clock value is a decimal in seconds, and the delay is a whole number of
        // milliseconds.
        QVERIFY2(
            QRegularExpression("\nfirst picture: layer 1, \\d+ ms after the view opened \\(monotonic clock "
                               "[0-9.]+ s\\)\n")
                .match(run.out)
                .hasMatch(),
            qPrintable(run.out));
    }

    // The layout of a picture detected from its name, or chosen on the
    // command line, shows each eye its own half: the left eye (the left half
    // of the window) only the left picture, the right eye only the right.
    void layoutOfTheView_data()
    {
        // An empty printed means the program must print no "layout of" line at all.
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("stacked"); // the eyes' pictures top and bottom
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<bool>("eyesApart");
        QTest::addColumn<QString>("printed");

        // The "_LR" in the name selects LR, and the program says where the layout came from.
        QTest::newRow("detected from the name") << "scene_LR.png" << false << QStringList {} << true
                                                << "layout of scene_LR.png: LR (LR from the file name)\n";
        // --stereo off overrides the name. Each eye then gets the whole picture, so both colours
        // appear in both halves of the window.
        QTest::newRow("chosen over the name") << "scene_LR.png" << false << QStringList { "--stereo", "off" }
                                              << false << "; chosen for this run: off\n";
        // The picture is made with its colours stacked, so TB gives each eye one colour. A plain
        // name yields no detection line.
        QTest::newRow("chosen for a plain name")
            << "scene.png" << true << QStringList { "--stereo", "TB" } << true << "";
    }
    // Splits the screenshot at half its width and counts both colours in each eye's half.
    void layoutOfTheView()
    {
        QFETCH(QString, name);
        QFETCH(bool, stacked);
        QFETCH(QStringList, options);
        QFETCH(bool, eyesApart);
        QFETCH(QString, printed);

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(makeRunFolder(dir));
        QVERIFY(TestSupport::twoColourImage(640, 480, kLeft, kRight, stacked).save(dir.filePath(name)));
        const QString shot = dir.filePath("shot.png");
        const Run run = runProgram(
            QStringList { "--view", dir.filePath(name), "--quit-after", "3", "--screenshot", shot } + options,
            dir.filePath("run"));
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        if (!printed.isEmpty())
            QVERIFY2(run.out.contains(printed), qPrintable(run.out));
        else
            QVERIFY2(!run.out.contains("layout of"), qPrintable(run.out));

        const QImage image(shot);
        QVERIFY(!image.isNull());
        const int half = image.width() / 2;
        const QImage leftEye = image.copy(0, 0, half, image.height());
        // For an odd width the right eye gets the extra column: width 1281 gives 640 and 641.
        const QImage rightEye = image.copy(half, 0, image.width() - half, image.height());
        // Order: left eye's own colour, left eye's other colour, right eye's other colour, right
        // eye's own colour.
        const int counts[4]
            = { TestSupport::countNear(leftEye, kLeft, 24), TestSupport::countNear(leftEye, kRight, 24),
                  TestSupport::countNear(rightEye, kLeft, 24), TestSupport::countNear(rightEye, kRight, 24) };
        const QString seen = QStringLiteral("left eye %1 / %2, right eye %3 / %4")
                                 .arg(counts[0])
                                 .arg(counts[1])
                                 .arg(counts[2])
                                 .arg(counts[3]);
        // Each eye must see its own colour in every row. eyesApart then decides whether the other
        // colour must be nearly absent (<50) or also plentiful.
        QVERIFY2(counts[0] > 1000 && counts[3] > 1000, qPrintable(seen));
        if (eyesApart)
            QVERIFY2(counts[1] < 50 && counts[2] < 50, qPrintable(seen));
        else
            QVERIFY2(counts[1] > 1000 && counts[2] > 1000, qPrintable(seen));
    }

    // --record: the view is recorded from when it opens until it closes;
    // every second frame shown is one picture of the file, which shows the
    // picture in the view.
    void recordsTheView()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(QDir(dir.path()).mkpath("media"));
        QVERIFY(makeRunFolder(dir));
        QVERIFY(TestSupport::twoColourImage(640, 480, kLeft, kRight).save(dir.filePath("media/picture.png")));
        const QString file = dir.filePath("out.mp4");
        const Run run = runProgram(
            { "--view", dir.filePath("media"), "--quit-after", "3", "--record", file }, dir.filePath("run"));
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        // The encoder's statistics are no business of standard error.
        QVERIFY2(!run.err.contains("libx264"), qPrintable(run.err));
        // Capture groups: 1 file path, 2 pictures written, 3 dropped, 4 pictures taken, 5 frames
        // shown.
        const QRegularExpression line(
            "recording: (.+) \\((\\d+) pictures written, (\\d+) of (\\d+) dropped, (\\d+) frames shown\\)\n");
        const QRegularExpressionMatch match = line.match(run.out);
        QVERIFY2(match.hasMatch(), qPrintable(run.out));
        QCOMPARE(match.captured(1), file);
        const int written = match.captured(2).toInt();
        const int dropped = match.captured(3).toInt();
        const int captured = match.captured(4).toInt();
        const int shown = match.captured(5).toInt();
        // Every second frame is taken, starting with the first, so 181 frames shown give (181+1)/2
        // = 91 pictures and 180 give 90.
        QCOMPARE(captured, (shown + 1) / 2);
        // A taken picture is either written or dropped: for example 91 taken with 2 dropped means
        // 89 written.
        QCOMPARE(written, captured - dropped);
        QVERIFY2(written > 5, qPrintable(run.out));

        QByteArray out;
        // -count_frames decodes the whole stream to count its frames, within a 60000 ms limit. The
        // output format prints plain key=value lines, one per field.
        QVERIFY(TestSupport::runTool("ffprobe",
            { "-v", "error", "-select_streams", "v", "-count_frames", "-show_entries",
                "stream=codec_name,profile,nb_read_frames", "-of", "default=noprint_wrappers=1", file },
            60000, &out));
        QVERIFY2(out.contains("codec_name=h264\n"), out.constData());
        QVERIFY2(out.contains("profile=Main\n"), out.constData());
        // The file must hold exactly as many frames as the program reported writing.
        QVERIFY2(out.contains("nb_read_frames=" + QByteArray::number(written) + "\n"), out.constData());

        // The last picture shows both halves of the picture in the view.
        QTemporaryDir frames;
        // -sseof -1 starts one second before the end. -update 1 keeps overwriting one image, so
        // last.png ends as the final frame.
        QVERIFY(
            TestSupport::ffmpeg({ "-sseof", "-1", "-i", file, "-update", "1", frames.filePath("last.png") }));
        const QImage last(frames.filePath("last.png"));
        QVERIFY(!last.isNull());
        const int left = TestSupport::countNear(last, kLeft, 24);
        const int right = TestSupport::countNear(last, kRight, 24);
        QVERIFY2(left > 1000 && right > 1000, qPrintable(QStringLiteral("%1 %2").arg(left).arg(right)));
    }

    // A recording that fails ends the program with 1 and says why: one that
    // cannot start at once, one whose disk fills up (while recording or when
    // the file is finished, depending on how much was buffered).
    void recordingFailuresEndWithCodeOne_data()
    {
        // fileSizeBlocks goes to runProgram as its third argument: 8 for the disk-full row, 0 for
        // the others.
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("fileSizeBlocks");
        QTest::addColumn<QStringList>("errorMentions");

        // The folder does not exist, so opening the output fails before any picture. stderr names
        // avio_open2 and says the recording did not start.
        QTest::newRow("folder missing")
            << "missing/folder/out.mp4" << 0 << QStringList { "avio_open2: ", "Recording not started" };
        // picture.png is the noise image written by the test, a file, so no folder can be opened
        // beneath it.
        QTest::newRow("folder is a file")
            << "picture.png/out.mp4" << 0 << QStringList { "avio_open2: ", "Recording not started" };
        // "File too large" is the system text for EFBIG, the error of writing past a file-size
        // limit.
        QTest::newRow("disk full") << "out.mp4" << 8
                                   << QStringList { ": File too large", "Recording stopped" };
    }
    void recordingFailuresEndWithCodeOne()
    {
        QFETCH(QString, file);
        QFETCH(int, fileSizeBlocks);
        QFETCH(QStringList, errorMentions);

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(makeRunFolder(dir));
        // Noise: even the first picture of the recording fills more than the
        // few blocks a full disk leaves, however slowly the program runs.
        QImage noise(256, 192, QImage::Format_RGB32);
        // A fixed seed gives the same noise on every run.
        quint32 seed = 12345;
        for (int y = 0; y < noise.height(); ++y)
            for (int x = 0; x < noise.width(); ++x) {
                // quint32 arithmetic wraps modulo 2^32, so each step stays defined.
                seed = seed * 1664525u + 1013904223u;
                // The top 24 bits of the seed become RGB. The alpha byte is forced to 0xff,
                // keeping every pixel opaque.
                noise.setPixel(x, y, 0xff000000u | (seed >> 8));
            }
        QVERIFY(noise.save(dir.filePath("picture.png")));
        const QString path = dir.filePath(file);
        const Run run
            = runProgram({ "--view", dir.filePath("picture.png"), "--quit-after", "4", "--record", path },
                dir.filePath("run"), fileSizeBlocks);
        // The message shows the actual code together with stderr.
        QVERIFY2(run.exitCode == 1, qPrintable(QString::number(run.exitCode) + ": " + run.err));
        for (const QString &text : errorMentions)
            QVERIFY2(run.err.contains(text), qPrintable(run.err));
        // A failed recording must not print the summary line that recordsTheView parses.
        QVERIFY2(!run.out.contains("recording: "), qPrintable(run.out));
    }

    void failuresEndWithCodeOne_data()
    {
        QTest::addColumn<QString>("poseScript");
        QTest::addColumn<bool>("unwritableShot");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("errorMentions");

        // unwritableShot points the screenshot into a folder that does not exist.
        QTest::newRow("screenshot cannot be saved") << "" << true << "picture.png"
                                                    << "could not save the screenshot";
        QTest::newRow("broken pose script") << "0 0 0 1\n"
                                            << false << "picture.png"
                                            << "pose.txt:1: expected 5 numbers";
        QTest::newRow("nothing at the path") << "" << false << "gone.png"
                                             << "nothing to show";
    }
    // Each row must end with code 1, an explaining line on stderr, and no screenshot file.
    void failuresEndWithCodeOne()
    {
        QFETCH(QString, poseScript);
        QFETCH(bool, unwritableShot);
        QFETCH(QString, shown);
        QFETCH(QString, errorMentions);

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(makeRunFolder(dir));
        // A 64×48 picture is enough here, since no pixels are counted.
        QVERIFY(TestSupport::twoColourImage(64, 48, kLeft, kRight).save(dir.filePath("picture.png")));
        const QString shot
            = unwritableShot ? dir.filePath("missing/folder/shot.png") : dir.filePath("shot.png");
        QStringList args { "--view", dir.filePath(shown), "--quit-after", "1", "--screenshot", shot };
        QVERIFY(addPoseScript(dir, poseScript, args));
        const Run run = runProgram(args, dir.filePath("run"));
        QVERIFY2(run.exitCode == 1, qPrintable(QString::number(run.exitCode) + ": " + run.err));
        QVERIFY2(run.err.contains(errorMentions), qPrintable(run.err));
        // The screenshot must be absent in every row: unwritable in the first, and not written
        // after the failure in the others.
        QVERIFY(!QFile::exists(shot));
    }
};

// The .moc include below supplies moc's code for TestViewCommand, needed because the Q_OBJECT
// class is defined in this .cpp file.
TESSERINE_TEST_MAIN(TestViewCommand)
#include "tst_viewcommand.moc"
