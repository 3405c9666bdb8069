// test-labels:
#include "app/commandline.h"
#include "tests/support/testsupport.h"

// Registers the enum with Qt's meta-type system so that it can be a QTest data column and can be
// read back with QFETCH.
Q_DECLARE_METATYPE(CommandLine::Action)

class TestCommandLine : public QObject {
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void helpListsTheOptions();
    void serviceOption_data();
    void serviceOption();
    void sceneOption_data();
    void sceneOption();
};

void TestCommandLine::parse_data()
{
    using A = CommandLine::Action;
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<CommandLine::Action>("action");
    QTest::addColumn<QString>("start");
    // This is a substring that errorText() must contain. An empty value means the opposite:
    // parse() must produce no error text at all.
    QTest::addColumn<QString>("errorMentions");

    // Only the program path is passed to parse(), so the result is Run with an empty start
    // argument.
    QTest::newRow("nothing") << QStringList {} << A::Run << ""
                             << "";
    QTest::newRow("path with blanks")
        << QStringList { "/media/my films/a b.mp4" } << A::Run << "/media/my films/a b.mp4"
        << "";
    QTest::newRow("link") << QStringList { "tsrid:/abc123" } << A::Run << "tsrid:/abc123"
                          << "";
    QTest::newRow("url with query") << QStringList { "http://cam.local/v?a=1&b=2" } << A::Run
                                    << "http://cam.local/v?a=1&b=2"
                                    << "";
    // Only the first positional argument becomes the start argument, and the second is dropped
    // without any error.
    QTest::newRow("first of two") << QStringList { "first.jpg", "second.jpg" } << A::Run << "first.jpg"
                                  << "";
    QTest::newRow("long version") << QStringList { "--version" } << A::ShowVersion << ""
                                  << "";
    QTest::newRow("short version") << QStringList { "-v" } << A::ShowVersion << ""
                                   << "";
    QTest::newRow("long help") << QStringList { "--help" } << A::ShowHelp << ""
                               << "";
    QTest::newRow("short help") << QStringList { "-h" } << A::ShowHelp << ""
                                << "";
    // When both are given, help takes precedence over version, here with version listed first.
    QTest::newRow("help wins over version") << QStringList { "--version", "--help" } << A::ShowHelp << ""
                                            << "";
    // Qt's GUI options are accepted. They take their following word as a value, so "xcb" is
    // consumed and "movie.mp4" stays the start argument, whether the option comes before or after
    // it.
    QTest::newRow("gui option before")
        << QStringList { "-platform", "xcb", "movie.mp4" } << A::Run << "movie.mp4"
        << "";
    QTest::newRow("gui option after")
        << QStringList { "movie.mp4", "-style", "fusion" } << A::Run << "movie.mp4"
        << "";
    QTest::newRow("gui switch") << QStringList { "-reverse", "movie.mp4" } << A::Run << "movie.mp4"
                                << "";
    // After "--", a word starting with a dash is treated as a path, not an option.
    QTest::newRow("dash path after --") << QStringList { "--", "-dash.mp4" } << A::Run << "-dash.mp4"
                                        << "";
    QTest::newRow("unknown option") << QStringList { "--bogus", "movie.mp4" } << A::Fail << ""
                                    << "bogus";
    // An option that takes a value but has none fails, and the error names the option.
    QTest::newRow("gui option lacks value") << QStringList { "-platform" } << A::Fail << ""
                                            << "platform";
}

void TestCommandLine::parse()
{
    QFETCH(QStringList, arguments);
    QFETCH(CommandLine::Action, action);
    QFETCH(QString, start);
    QFETCH(QString, errorMentions);

    // The program path is prepended as the first element, because parse() receives the full
    // argument list with the program in front.
    const CommandLine result = CommandLine::parse(QStringList { "/opt/tesserine/tesserine" } + arguments);
    QCOMPARE(result.action(), action);
    QCOMPARE(result.startArgument(), start);
    if (errorMentions.isEmpty())
        QVERIFY2(result.errorText().isEmpty(), qPrintable(result.errorText()));
    else
        QVERIFY2(result.errorText().contains(errorMentions), qPrintable(result.errorText()));
}

void TestCommandLine::helpListsTheOptions()
{
    const QString help = CommandLine::helpText("/opt/tesserine/tesserine");
    // The help text is given the full program path but is expected to show only "tesserine" in its
    // usage line.
    QVERIFY2(help.startsWith("Usage: tesserine [options] [start]\n"), qPrintable(help));
    // The two leading spaces separate the positional "start" entry from other places where the
    // word "start" appears.
    for (const char *expected : { "-h, --help", "-v, --version", "  start " })
        QVERIFY2(help.contains(QLatin1String(expected)), expected);
    // The GUI library's options are accepted but not advertised.
    QVERIFY(!help.contains("platform"));
    // The version text is compared exactly.
    QCOMPARE(CommandLine::versionText(), QStringLiteral("Tesserine v3.13"));
}

void TestCommandLine::serviceOption_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("host"); // empty: the command line fails
    QTest::newRow("http on the local network")
        << QStringList { "--service", "http://192.168.1.20:8080" } << "http://192.168.1.20:8080";
    QTest::newRow("https") << QStringList { "--service=https://share.example.org" }
                           << "https://share.example.org";
    QTest::newRow("with --view of a link")
        << QStringList { "--service", "http://127.0.0.1:9", "--view", "tsrid:/AbC1" } << "http://127.0.0.1:9";
    // Schemes other than http and https, a URL with no host, a URL with no scheme, and a repeated
    // option all make parsing fail.
    QTest::newRow("other scheme") << QStringList { "--service", "ftp://example.org" } << "";
    QTest::newRow("no host") << QStringList { "--service", "http://" } << "";
    QTest::newRow("no scheme") << QStringList { "--service", "example.org" } << "";
    QTest::newRow("given twice") << QStringList { "--service", "http://a", "--service", "http://b" } << "";
}

void TestCommandLine::serviceOption()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, host);
    const CommandLine result = CommandLine::parse(QStringList { "/opt/tesserine/tesserine" } + arguments);
    // The expected action comes from the host column: an empty host means Fail, anything else
    // means Run.
    QCOMPARE(result.action(), host.isEmpty() ? CommandLine::Action::Fail : CommandLine::Action::Run);
    QCOMPARE(result.serviceHost(), host);
    if (host.isEmpty())
        QVERIFY2(result.errorText().contains("service"), qPrintable(result.errorText()));
}

void TestCommandLine::sceneOption_data()
{
    using A = CommandLine::Action;
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<CommandLine::Action>("action");
    QTest::addColumn<QString>("scene");
    QTest::addColumn<float>("scale");
    QTest::addColumn<QString>("errorMentions");

    QTest::newRow("built-in") << QStringList { "--view", "a.mp4", "--scene", "cinema" } << A::Run << "cinema"
                              << 0.0f << "";
    QTest::newRow("built-in with scale")
        << QStringList { "--view", "a.mp4", "--scene", "oldtv:0.02" } << A::Run << "oldtv" << 0.02f << "";
    QTest::newRow("file") << QStringList { "--session", "Demo", "--scene", "/data/hall.fbx" } << A::Run
                          << "/data/hall.fbx" << 0.0f << "";
    QTest::newRow("file with colon and scale")
        << QStringList { "--view", "a.mp4", "--scene=/data/a:b.fbx:1.5" } << A::Run << "/data/a:b.fbx" << 1.5f
        << "";
    QTest::newRow("colon without number") << QStringList { "--view", "a.mp4", "--scene", "/data/a:b.fbx" }
                                          << A::Run << "/data/a:b.fbx" << 0.0f << "";
    // A scale must be greater than zero, so both 0 and -2 are rejected with the same message.
    QTest::newRow("zero scale") << QStringList { "--view", "a.mp4", "--scene", "cinema:0" } << A::Fail << ""
                                << 0.0f << "scale above 0";
    QTest::newRow("negative scale") << QStringList { "--view", "a.mp4", "--scene", "cinema:-2" } << A::Fail
                                    << "" << 0.0f << "scale above 0";
    // --scene alone is an error. It must be used together with --view or --session.
    QTest::newRow("without a view") << QStringList { "--scene", "cinema" } << A::Fail << "" << 0.0f
                                    << "--scene works only together with --view or --session";
    QTest::newRow("twice") << QStringList { "--view", "a.mp4", "--scene", "cinema", "--scene", "oldtv" }
                           << A::Fail << "" << 0.0f << "only once";
}

void TestCommandLine::sceneOption()
{
    QFETCH(QStringList, arguments);
    QFETCH(CommandLine::Action, action);
    QFETCH(QString, scene);
    QFETCH(float, scale);
    QFETCH(QString, errorMentions);
    const CommandLine result = CommandLine::parse(QStringList { "tesserine" } + arguments);
    QCOMPARE(result.action(), action);
    // For rows with an empty errorMentions this check always passes, because contains("") is true.
    // Unlike parse(), it does not require the error text to be empty.
    QVERIFY2(result.errorText().contains(errorMentions), qPrintable(result.errorText()));
    // Scene, scale and help text are checked only when parsing succeeded.
    if (action != CommandLine::Action::Run)
        return;
    QCOMPARE(result.scene(), scene);
    QCOMPARE(result.sceneScale(), scale);
    const QString help = CommandLine::helpText("tesserine");
    // The help text must document the option's form and list the built-in scene names.
    QVERIFY(help.contains("--scene <name|file[:scale]>"));
    QVERIFY(help.contains("cinema, curvedtv, oldtv, landscape"));
}

TESSERINE_TEST_MAIN_CORE(TestCommandLine)
#include "tst_commandline.moc"
