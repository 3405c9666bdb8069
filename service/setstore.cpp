/*
 * Stores shared documents and lists in one SQL table through Qt SQL, on SQLite or PostgreSQL
 * depending on the location. Every public call first gets the calling thread's own connection from
 * connection(). That connection is named by the store's prefix and a per-thread token, opened on
 * first use and recorded for the destructor. open() creates and checks the schema; share() and
 * createList() validate, then go through insert(), which draws random IDs; fetch() and count()
 * only read.
 */
#include "service/setstore.h"

#include "service/idgenerator.h"
#include "service/servicelogging.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QUrlQuery>
#include <QVariant>
#include <atomic>

namespace {

// Gives each store its own prefix for connection names, so two stores used on one thread never
// share a connection.
std::atomic<quint64> g_storeSerial { 0 };
std::atomic<quint64> g_threadSerial { 0 };

// A number per thread that is never reused, unlike thread IDs: a connection
// name made from it cannot be taken over by a later thread.
quint64 threadToken()
{
    // Initialized once per thread, on that thread's first call; the counter starts at 1.
    thread_local const quint64 token = ++g_threadSerial;
    return token;
}

// open() runs these in order; IF NOT EXISTS makes them harmless on an existing database.
const char *const kSchemaStatements[] = {
    "CREATE TABLE IF NOT EXISTS tsr_schema (version INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS tsr_sets (id VARCHAR(32) PRIMARY KEY, data TEXT NOT NULL, "
    "list TEXT NOT NULL, created BIGINT NOT NULL)",
};

} // namespace

struct SetStore::Connection {
    QSqlDatabase db;
};

SetStore::SetStore(const QString &location)
    : m_location(location)
    , m_postgres(location.startsWith(QLatin1String("postgresql://"))
          || location.startsWith(QLatin1String("postgres://")))
    , m_prefix(QStringLiteral("tsrstore-%1-").arg(++g_storeSerial))
{
}

SetStore::~SetStore()
{
    QMutexLocker lock(&m_namesMutex);
    // Closes each connection with its last handle; the threads that used
    // them have stopped.
    for (const QString &name : qAsConst(m_names))
        QSqlDatabase::removeDatabase(name);
}

bool SetStore::connection(Connection *c)
{
    // Example: the third store's connection for the fifth thread that asked for a token is named
    // "tsrstore-3-5".
    const QString name = m_prefix + QString::number(threadToken());
    if (QSqlDatabase::contains(name)) {
        // Passing false fetches the registered connection without opening it; a closed one is
        // reopened here.
        c->db = QSqlDatabase::database(name, false);
        return c->db.isOpen() || c->db.open();
    }
    QSqlDatabase db
        = QSqlDatabase::addDatabase(m_postgres ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE"), name);
    {
        QMutexLocker lock(&m_namesMutex);
        // The name is recorded before opening, so the destructor also removes a connection that
        // failed to open.
        m_names.append(name);
    }
    if (m_postgres) {
        const QUrl url(m_location);
        // A host query item names a Unix socket directory and is used only when the URL itself has
        // no host.
        const QString socketDir = QUrlQuery(url).queryItemValue(QStringLiteral("host"));
        db.setHostName(url.host().isEmpty() ? socketDir : url.host());
        if (url.port() > 0)
            db.setPort(url.port());
        // The URL path starts with "/", which is dropped to leave the database name.
        db.setDatabaseName(url.path().mid(1));
        db.setUserName(url.userName());
        db.setPassword(url.password());
        // "already exists, skipping" on every start is no news.
        db.setConnectOptions(QStringLiteral("options='-c client_min_messages=warning'"));
    } else {
        db.setDatabaseName(m_location);
        // Several connections write the one file: wait for each other
        // instead of failing with "database is locked".
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
    }
    if (!db.open()) {
        // The driver's text names host and database, never the password.
        const QString error = db.lastError().text();
        qCWarning(lcService).noquote() << "database connection failed:" << error;
        QMutexLocker lock(&m_namesMutex);
        m_error = error;
        return false;
    }
    if (!m_postgres) {
        QSqlQuery pragma(db);
        pragma.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        pragma.exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
    }
    c->db = db;
    return true;
}

QString SetStore::errorText() const
{
    QMutexLocker lock(&m_namesMutex);
    return m_error;
}

bool SetStore::open()
{
    Connection c;
    if (!connection(&c))
        return false;
    QSqlQuery q(c.db);
    for (const char *statement : kSchemaStatements) {
        if (!q.exec(QString::fromLatin1(statement))) {
            m_error = q.lastError().text();
            return false;
        }
    }
    // The first row decides; an empty table means a fresh database, which gets the current version
    // written.
    if (!q.exec(QStringLiteral("SELECT version FROM tsr_schema"))) {
        m_error = q.lastError().text();
        return false;
    }
    if (q.next()) {
        const int version = q.value(0).toInt();
        // An older or equal version is accepted as it is; only a newer one is refused.
        if (version > kSchemaVersion) {
            m_error = QStringLiteral("the database has schema version %1; this service knows up to %2")
                          .arg(version)
                          .arg(kSchemaVersion);
            return false;
        }
        return true;
    }
    q.prepare(QStringLiteral("INSERT INTO tsr_schema (version) VALUES (?)"));
    q.addBindValue(kSchemaVersion);
    if (!q.exec()) {
        m_error = q.lastError().text();
        return false;
    }
    return true;
}

SetStore::Status SetStore::insert(const QString &data, const QString &list, QString *id)
{
    Connection c;
    if (!connection(&c))
        return Status::Failed;
    QSqlQuery q(c.db);
    // A new ID meets a stored one about once in 10^12 inserts at a million
    // stored sets; the primary key refuses it and another is drawn.
    for (int attempt = 0; attempt < 4; ++attempt) {
        // Each attempt prepares the statement again with a fresh ID and binds values in column
        // order; after four refusals, whatever their cause, the insert fails.
        const QString candidate = IdGenerator::newId();
        q.prepare(QStringLiteral("INSERT INTO tsr_sets (id, data, list, created) VALUES (?, ?, ?, ?)"));
        q.addBindValue(candidate);
        q.addBindValue(data);
        // A null text would be bound as NULL.
        q.addBindValue(list.isNull() ? QStringLiteral("") : list);
        q.addBindValue(QDateTime::currentSecsSinceEpoch());
        if (q.exec()) {
            *id = candidate;
            return Status::Ok;
        }
        qCWarning(lcService).noquote() << "insert failed:" << q.lastError().text();
    }
    return Status::Failed;
}

SetStore::Status SetStore::share(const QString &data, QString *id)
{
    if (data.isEmpty())
        return Status::Invalid;
    // The limit counts UTF-8 bytes, not characters: 100000 characters of three bytes each make
    // 300000 bytes, which is over 262144.
    if (data.toUtf8().size() > kMaxSetBytes)
        return Status::TooLarge;
    return insert(data, QString(), id);
}

SetStore::Status SetStore::fetch(const QString &id, Entry *entry)
{
    // The ID is checked before any connection is made, so a malformed ID costs no database round
    // trip.
    if (!IdGenerator::isValid(id))
        return Status::NotFound;
    Connection c;
    if (!connection(&c))
        return Status::Failed;
    QSqlQuery q(c.db);
    // Only one row is read, so the result need not be kept for scrolling back.
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT data, list FROM tsr_sets WHERE id = ?"));
    q.addBindValue(id);
    if (!q.exec()) {
        qCWarning(lcService).noquote() << "lookup failed:" << q.lastError().text();
        return Status::Failed;
    }
    if (!q.next())
        return Status::NotFound;
    entry->data = q.value(0).toString();
    entry->list = q.value(1).toString();
    return Status::Ok;
}

SetStore::Status SetStore::createList(const QStringList &ids, QString *id, QString *why)
{
    // A list of one would be asked for without a "," and answered as a
    // single set, which the program cannot tell from a list answer.
    if (ids.size() < 2 || ids.size() > kMaxListIds) {
        *why = QStringLiteral("a list holds 2 to %1 IDs").arg(kMaxListIds);
        return Status::Invalid;
    }
    for (const QString &listed : ids) {
        Entry e;
        const Status s = fetch(listed, &e);
        if (s == Status::Failed) {
            *why = errorText().isEmpty() ? QStringLiteral("database error") : errorText();
            return s;
        }
        if (s != Status::Ok) {
            *why = QStringLiteral("no stored set has the ID \"%1\"").arg(listed.left(40));
            return Status::Invalid;
        }
        if (!e.list.isEmpty()) {
            *why = QStringLiteral("\"%1\" is a list itself").arg(listed);
            return Status::Invalid;
        }
    }
    const QString joined = ids.join(QLatin1Char(','));
    // Example: IDs "a" and "b" store both data and list as "a,b".
    return insert(joined, joined, id);
}

qint64 SetStore::count()
{
    Connection c;
    if (!connection(&c))
        return -1;
    QSqlQuery q(c.db);
    // A failed query and a missing row both count as a database error.
    if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM tsr_sets")) || !q.next())
        return -1;
    return q.value(0).toLongLong();
}
