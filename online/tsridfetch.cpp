/*
 * Fetches one ID and follows its answer: a set is written as one file, while a list answer sends a
 * second request naming every listed ID, whose array answer is written element by element into a
 * new sub-folder. post() builds both requests the same way, and each Downloader is deleted later
 * from its own signal handler. m_done guards every ending, so a fail() after a result emits
 * nothing.
 */
#include "online/tsridfetch.h"

#include "base/logging.h"
#include "online/downloader.h"
#include "online/serviceaddress.h"
#include "online/tsridprotocol.h"
#include "params/parameterfile.h"

#include <QDir>
#include <QStandardPaths>
#include <QTimer>

TsridFetch::TsridFetch(
    const QString &id, const QString &host, QObject *parent, const QString &folder, int transferTimeoutMs)
    : QObject(parent)
    , m_id(id)
    , m_host(host)
    , m_folder(tsridsFolder(folder))
    , m_timeoutMs(transferTimeoutMs)
{
}

QString TsridFetch::tsridsFolder(const QString &folder)
{
    QString base = folder;
    if (base.isEmpty()) {
        const QStringList desktops = QStandardPaths::standardLocations(QStandardPaths::DesktopLocation);
        // With no desktop location at all, the home folder is used, so the result is
        // "<home>/tsrids".
        base = desktops.isEmpty() ? QDir::homePath() : desktops.first();
    }
    return QDir(base).filePath(QStringLiteral("tsrids"));
}

void TsridFetch::start()
{
    // A list's sub-folder is named after the ID trimmed; a safe ID has
    // nothing to trim, so both names are the same.
    if (!TsridProtocol::isSafeId(m_id.trimmed())) {
        qCWarning(lcOnline).noquote() << "TSR-ID refused: not letters and digits:" << m_id.left(80);
        // Deferred to the event loop, so `finished` never comes out of start() before the caller
        // has connected to it.
        QTimer::singleShot(0, this, [this] { fail(kNotResolved); });
        return;
    }
    m_id = m_id.trimmed();
    Downloader *downloader = post(m_id);
    connect(downloader, &Downloader::downloaded, this, [this, downloader](const QByteArray &data) {
        downloader->deleteLater();
        answered(data);
    });
}

Downloader *TsridFetch::post(const QString &ids)
{
    return new Downloader(this, ServiceAddress::endpoint(m_host, QLatin1String(TsridProtocol::kPath)),
        TsridProtocol::fetchRequest(ids), "application/json", m_timeoutMs, RetryPolicy(),
        Downloader::Redirects::SameOriginOrHttps, Downloader::MaxServiceAnswerBytes);
}

void TsridFetch::fail(const char *message)
{
    if (m_done)
        return;
    m_done = true;
    emit finished(0, QString(), QString::fromLatin1(message));
}

void TsridFetch::answered(const QByteArray &data)
{
    const TsridProtocol::Fetched fetched = TsridProtocol::parseFetch(data);
    // No JSON object, or an object with neither "tsrdata" nor "tsrxml" text, gives empty data and
    // ends as not resolved.
    if (fetched.data.isEmpty()) {
        fail(kNotResolved);
        return;
    }
    QDir().mkpath(m_folder);
    if (!fetched.list.isEmpty()) {
        m_listed = fetched.list.split(QLatin1Char(','));
        // Each listed ID becomes part of a file name, so both the count bound and the safe-ID rule
        // are checked before the list request goes out; "A,B,c d" fails on "c d".
        bool safe = m_listed.size() <= TsridProtocol::kMaxListIds;
        for (const QString &listed : qAsConst(m_listed))
            safe = safe && TsridProtocol::isSafeId(listed);
        if (!safe) {
            qCWarning(lcOnline).noquote() << "TSR-ID list of" << m_id << "refused:" << m_listed.size()
                                          << "entries, not all of them letters and digits";
            fail(kNotResolved);
            return;
        }
        // All listed IDs go in one request, and the answer must have exactly m_listed.size()
        // elements in the same order.
        Downloader *downloader = post(m_listed.join(QLatin1Char(',')));
        connect(downloader, &Downloader::downloaded, this, [this, downloader](const QByteArray &answer) {
            downloader->deleteLater();
            listAnswered(answer);
        });
        return;
    }
    const QString path = QDir(m_folder).filePath(m_id + QStringLiteral(".tsr"));
    if (!ParameterFile::write(path, fetched.data.toUtf8())) {
        fail(kNotSaved);
        return;
    }
    m_done = true;
    emit finished(1, path, QString());
}

void TsridFetch::listAnswered(const QByteArray &data)
{
    QStringList elements;
    if (!TsridProtocol::parseList(data, m_listed.size(), &elements)) {
        qCWarning(lcOnline).noquote() << "TSR-ID list" << m_id << "not stored: the answer is no array of"
                                      << m_listed.size() << "elements";
        // With m_done set, a later fail() emits nothing either.
        m_done = true;
        return;
    }
    QDir tsrids(m_folder);
    // mkdir fails when "<ID>" already exists, so an earlier list's folder is neither mixed with
    // nor overwritten by this one.
    if (!tsrids.mkdir(m_id)) {
        fail(kNotSaved);
        return;
    }
    const QDir sub(tsrids.filePath(m_id));
    for (int i = 0; i < elements.size(); ++i) {
        if (elements[i].isEmpty())
            continue;
        // The index is padded to three digits: element 7 of a list ending in "H" becomes
        // "007_H.tsr"; kMaxListIds of 1000 keeps every index within three digits.
        const QString name = QStringLiteral("%1_%2.tsr").arg(i, 3, 10, QLatin1Char('0')).arg(m_listed[i]);
        // A failed write of one element is not reported; the remaining elements are still written
        // and the list still finishes with status 1.
        ParameterFile::write(sub.filePath(name), elements[i].toUtf8());
    }
    m_done = true;
    emit finished(1, sub.path(), QString());
}
