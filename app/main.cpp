#include "app/commandline.h"
#include "app/displaycheck.h"
#include "app/fileopeneventfilter.h"
#include "app/handoffclient.h"
#include "app/handoffserver.h"
#include "app/hugepagestart.h"
#include "app/instanceguard.h"
#include "app/leakchecksupport.h"
#include "app/mainloop.h"
#include "app/openrequest.h"
#include "app/runtimefolder.h"
#include "app/signalwatcher.h"
#include "app/tsridstart.h"
#include "app/urlschemeregistration.h"
#include "app/urlschemewarning.h"
#include "app/viewsession.h"
#include "base/appsettings.h"
#include "base/logging.h"
#include "base/settingskeys.h"
#include "online/serviceaddress.h"
#include "params/mediaclassification.h"
#include "setup/setupwidget.h"
#include "videoinput/video/ffmpeglog.h"
#include "view/hmd/posescript.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>

extern "C" {
#include <libavformat/avformat.h>
}

#include <cstdio>
#include <malloc.h>
#include <vector>

namespace {

// The program's own output (--help, --version) on standard output.
void printLine(const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stdout);
    if (!text.endsWith(QLatin1Char('\n')))
        std::fputc('\n', stdout);
    std::fflush(stdout);
}

void diagnostic(const QString &text)
{
    qCWarning(lcApp).noquote() << text;
}

} // namespace

int main(int argc, char **argv)
{
    HugePageStart::restartIfUseful(argv);
    // Pictures are decoded into buffers of several MiB on short-lived worker
    // threads; left to its defaults, the allocator keeps such blocks after
    // they are freed, and a long slideshow's memory only grows. Blocks from
    // 1 MiB up are mapped and given back on free instead.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    keepGlDriverLoadedForLeakCheck();
    const CommandLine commandLine = CommandLine::parse(CommandLine::fromArgv(argc, argv));
    switch (commandLine.action()) {
    case CommandLine::Action::ShowVersion: printLine(CommandLine::versionText()); return 0;
    case CommandLine::Action::ShowHelp:
        printLine(CommandLine::helpText(argc > 0 ? QFile::decodeName(argv[0]) : QString()));
        return 0;
    case CommandLine::Action::Fail:
        diagnostic(commandLine.errorText() + QStringLiteral(" (see --help)"));
        return 1;
    case CommandLine::Action::Run: break;
    }

    // 1. The start argument, consumed by the first setup window.
    QString startArgument = commandLine.startArgument();
    // --view shows one path without the setup window, in this process even
    // when another instance runs.
    const bool viewMode = commandLine.viewOnly();
    const bool viewTsrid = commandLine.viewPath().startsWith(QLatin1String("tsrid:/"));
    if (!commandLine.viewPath().isEmpty() && !viewTsrid
        && !MediaClassification::isRemoteUrl(commandLine.viewPath())
        && !QFileInfo::exists(commandLine.viewPath())) {
        diagnostic(QStringLiteral("nothing to show: no file or folder \"%1\"").arg(commandLine.viewPath()));
        return 1;
    }
    // Checked before anything starts, so that a mistyped script fails at once.
    std::optional<PoseScript> poseScript;
    if (!commandLine.poseScriptPath().isEmpty()) {
        QString error;
        poseScript = PoseScript::load(commandLine.poseScriptPath(), &error);
        if (!poseScript) {
            diagnostic(error);
            return 1;
        }
    }

    // 2. One instance per user; a later launch hands its argument over and ends.
    QString folderError;
    const QString runtimeFolder = RuntimeFolder::path(&folderError);
    InstanceGuard instance(runtimeFolder.isEmpty() ? QString() : RuntimeFolder::lockPath(runtimeFolder));
    if (instance.role() == InstanceGuard::Role::Second && !viewMode) {
        if (!startArgument.isEmpty())
            HandoffClient::send(RuntimeFolder::socketPath(runtimeFolder), startArgument);
        return 0;
    }
    if (!instance.holdsLock() && instance.role() != InstanceGuard::Role::Second)
        diagnostic(instance.errorText()
            + (folderError.isEmpty() ? QString() : QStringLiteral(" (") + folderError + ')'));

    // 3. Media library, before any input exists. Codecs and formats register
    // themselves since FFmpeg 4; only the network layer needs starting.
    avformat_network_init();
    FfmpegLog::install();

    // 4. The GUI application.
    const QString displayProblem = DisplayCheck::problem(CommandLine::fromArgv(argc, argv));
    if (!displayProblem.isEmpty()) {
        diagnostic(displayProblem);
        return 1;
    }
    // Qt would take "--session NAME" for a desktop session to restore.
    std::vector<char *> guiArguments;
    for (int i = 0; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        if ((argument == "--session" || argument == "-session") && i + 1 < argc) {
            ++i;
            continue;
        }
        if (argument.startsWith("--session=") || argument.startsWith("-session="))
            continue;
        guiArguments.push_back(argv[i]);
    }
    int guiArgc = int(guiArguments.size());
    guiArguments.push_back(nullptr);
    QApplication application(guiArgc, guiArguments.data());
    QCoreApplication::setOrganizationName(QLatin1String(AppSettings::kOrganisation));
    QCoreApplication::setApplicationName(QLatin1String(AppSettings::kApplication));
    QCoreApplication::setApplicationVersion(QLatin1String(TESSERINE_VERSION_TEXT));
    if (!commandLine.serviceHost().isEmpty())
        ServiceAddress::setOverride(commandLine.serviceHost());
    SignalWatcher signalWatcher;
    QObject::connect(
        &signalWatcher, &SignalWatcher::signalled, &application, [] { QCoreApplication::exit(0); });

    // Listen for later launches from here on: one that comes while this
    // instance is still starting (or waiting for an answer to the warning
    // below) is kept and served in step 10 instead of being lost.
    HandoffServer handoffServer;
    if (!instance.holdsLock()) {
        // Without the lock another instance may own the socket; leave it alone.
    } else if (!handoffServer.listen(RuntimeFolder::socketPath(runtimeFolder))) {
        diagnostic(QStringLiteral("not receiving hand-offs: ") + handoffServer.errorText());
    }

    // 5. File-open events of the system become open requests.
    FileOpenEventFilter fileOpenFilter;
    application.installEventFilter(&fileOpenFilter);

    // 6. Whether the user asked not to be warned about the URL scheme again.
    const bool skipSchemeCheck = SettingsKeys::read(appSettings(), Setting::NoTsrUrlScheme).toBool();

    // 7. Register the "tsrid:" links, on every start.
    UrlSchemeRegistration scheme
        = UrlSchemeRegistration::forCurrentUser(QCoreApplication::applicationFilePath());
    if (!scheme.write())
        diagnostic(QStringLiteral("could not register the tsrid URL scheme: ") + scheme.errorText());

    // 8. Tell the user when the registration did not take.
    // A view opened from the command line is not held up by the question.
    if (!skipSchemeCheck && !scheme.isRegistered()) {
        diagnostic(UrlSchemeWarning::text().replace(QLatin1Char('\n'), QLatin1Char(' ')));
        if ((!viewMode && UrlSchemeWarning::run(appSettings()) == UrlSchemeWarning::Outcome::Quit)
            || signalWatcher.received())
            return 0;
    }

    // 9. and 10. Serve the open requests of later launches, including those
    // that arrived while this instance was starting.
    QObject::connect(&handoffServer, &HandoffServer::openRequested, &handoffServer, &handleOpenRequest);
    handoffServer.serve();

    // --session: a session that does not exist is a mistake of the caller.
    if (!commandLine.sessionName().isEmpty()) {
        const QStringList titles = SetupWidget::storedSessionTitles();
        if (!titles.contains(commandLine.sessionName())) {
            diagnostic(
                QStringLiteral("no session \"%1\"; the sessions are: %2")
                    .arg(commandLine.sessionName(),
                        titles.isEmpty() ? QStringLiteral("(none)") : titles.join(QStringLiteral(", "))));
            return 2;
        }
    }

    // --view and --session: the view runs until it is closed, which ends the
    // program.
    if (viewMode) {
        ViewSession::Options options;
        options.path = commandLine.viewPath();
        if (viewTsrid) {
            QString error;
            options.path = TsridStart::resolve(commandLine.viewPath(), &error);
            if (options.path.isEmpty()) {
                diagnostic(error);
                return 1;
            }
        }
        options.choices.audioSelection = commandLine.audioSelection();
        options.choices.subtitleSelection = commandLine.subtitleSelection();
        options.choices.layout = commandLine.layoutChoice();
        options.sessionName = commandLine.sessionName();
        options.quitAfterSeconds = commandLine.quitAfterSeconds();
        options.screenshotPath = commandLine.screenshotPath();
        options.recordPath = commandLine.recordPath();
        options.stats = commandLine.stats();
        options.poseScript = poseScript;
        options.scene = commandLine.scene();
        options.sceneScale = commandLine.sceneScale();
        ViewSession session(options);
        QObject::connect(&signalWatcher, &SignalWatcher::signalled, &session, &ViewSession::close);
        session.start();
        if (!signalWatcher.received())
            application.exec();
        return session.succeeded() ? 0 : 1;
    }

    // 11. Setup window and view in turn, until the setup window closes
    // without a view, or SIGINT or SIGTERM.
    MainLoop::run(startArgument, signalWatcher);

    // 12. Server, filter and application go in reverse order of creation.
    return 0;
}
