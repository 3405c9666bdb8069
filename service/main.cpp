// tesserine-service: stores shared parameter sets and answers the program's
// TSR-ID and update requests. See README.md, "Sharing service".
#include "service/servicelogging.h"
#include "service/setstore.h"
#include "service/tsridserver.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>
#include <csignal>
#include <cstdio>
#include <pthread.h>
#include <thread>

namespace {

int fail(const QString &text)
{
    std::fprintf(stderr, "tesserine-service: %s\n", qPrintable(text));
    return 1;
}

bool splitListen(const QString &text, QString *host, int *port)
{
    const int colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0)
        return false;
    bool ok = false;
    *port = text.mid(colon + 1).toInt(&ok);
    *host = text.left(colon);
    if (host->startsWith(QLatin1Char('[')) && host->endsWith(QLatin1Char(']')))
        *host = host->mid(1, host->size() - 2);
    return ok && *port >= 0 && *port <= 65535;
}

} // namespace

int main(int argc, char **argv)
{
    // Termination stopSignals go to one thread that stops the server; blocked
    // before any other thread exists, so that every thread inherits it.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tesserine-service"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Stores shared parameter sets by TSR-ID."));
    parser.addHelpOption();
    const QCommandLineOption listenOpt(QStringLiteral("listen"),
        QStringLiteral("Address and port to serve on (port 0: any free port)."), QStringLiteral("HOST:PORT"));
    const QCommandLineOption dbOpt(QStringLiteral("db"),
        QStringLiteral("SQLite file, or postgresql://user[:password]@host[:port]/database."),
        QStringLiteral("LOCATION"));
    const QCommandLineOption rateOpt(QStringLiteral("rate"),
        QStringLiteral("Requests a second per client address (0: no limit)."), QStringLiteral("N"),
        QStringLiteral("10"));
    const QCommandLineOption burstOpt(QStringLiteral("burst"),
        QStringLiteral("Requests a client address may send at once."), QStringLiteral("N"),
        QStringLiteral("40"));
    const QCommandLineOption bodyOpt(QStringLiteral("max-body"),
        QStringLiteral("Largest request body in bytes."), QStringLiteral("BYTES"), QStringLiteral("1048576"));
    const QCommandLineOption forwardedOpt(QStringLiteral("trust-forwarded-for"),
        QStringLiteral("Count requests by the address a proxy puts last in X-Forwarded-For."));
    const QCommandLineOption newestOpt(QStringLiteral("newest"),
        QStringLiteral("The newest program version, for update checks."), QStringLiteral("VERSION"));
    const QCommandLineOption updateUrlOpt(QStringLiteral("update-url"),
        QStringLiteral("The page that offers the newest version."), QStringLiteral("URL"));
    const QCommandLineOption listOpt(QStringLiteral("create-list"),
        QStringLiteral("Store a list of stored IDs under a new ID, print it and exit."),
        QStringLiteral("ID,ID,..."));
    const QCommandLineOption countOpt(
        QStringLiteral("count"), QStringLiteral("Print the number of stored sets and exit."));
    parser.addOptions({ listenOpt, dbOpt, rateOpt, burstOpt, bodyOpt, forwardedOpt, newestOpt, updateUrlOpt,
        listOpt, countOpt });
    parser.process(app);

    if (!parser.isSet(dbOpt))
        return fail(QStringLiteral("--db is required"));
    SetStore store(parser.value(dbOpt));
    if (!store.open())
        return fail(QStringLiteral("cannot open the database: ") + store.errorText());

    if (parser.isSet(listOpt)) {
        QString id;
        QString why;
        if (store.createList(parser.value(listOpt).split(QLatin1Char(',')), &id, &why)
            != SetStore::Status::Ok)
            return fail(QStringLiteral("list not created: ") + why);
        std::printf("%s\n", qPrintable(id));
        return 0;
    }
    if (parser.isSet(countOpt)) {
        const qint64 n = store.count();
        if (n < 0)
            return fail(QStringLiteral("cannot count the stored sets"));
        std::printf("%lld\n", static_cast<long long>(n));
        return 0;
    }

    QString host;
    int port = 0;
    if (!splitListen(parser.value(listenOpt), &host, &port))
        return fail(QStringLiteral("--listen HOST:PORT is required"));
    TsridServer::Options options;
    bool okRate = false;
    bool okBurst = false;
    bool okBody = false;
    options.perSecond = parser.value(rateOpt).toDouble(&okRate);
    options.burst = parser.value(burstOpt).toDouble(&okBurst);
    options.maxBodyBytes = parser.value(bodyOpt).toULongLong(&okBody);
    if (!okRate || !okBurst || !okBody || options.perSecond < 0 || options.burst < 1
        || options.maxBodyBytes < 1)
        return fail(QStringLiteral("--rate, --burst and --max-body take positive numbers"));
    options.trustForwardedFor = parser.isSet(forwardedOpt);
    options.update.newest = parser.value(newestOpt);
    options.update.updateUrl = parser.value(updateUrlOpt);

    TsridServer server(store, options);
    const int bound = server.bind(host, port);
    if (bound < 0)
        return fail(QStringLiteral("cannot listen on %1").arg(parser.value(listenOpt)));
    // The one line a supervisor or test waits for.
    std::printf("listening on %s:%d\n", qPrintable(host), bound);
    std::fflush(stdout);
    qCInfo(lcService).noquote() << "serving on" << host << bound << "with"
                                << (store.isPostgres() ? "PostgreSQL" : "SQLite");

    std::thread stopper([&server, &stopSignals] {
        int received = 0;
        sigwait(&stopSignals, &received);
        server.stop();
    });
    const bool served = server.listen();
    // Wakes the stopper when the server ended on its own.
    if (!served)
        server.stop();
    pthread_kill(stopper.native_handle(), SIGTERM);
    stopper.join();
    return served ? 0 : 1;
}
