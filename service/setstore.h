#pragma once

#include <QMutex>
#include <QString>
#include <QStringList>

// The service's storage of shared parameter sets, through Qt SQL.
//
// Location: a file path opens (or creates) an SQLite database in that one
// file; "postgresql://[user[:password]@][host][:port]/database[?host=/socket/dir]"
// connects to PostgreSQL through the QPSQL driver. Both run the same SQL:
//   tsr_schema (version INTEGER)                 one row, kSchemaVersion
//   tsr_sets   (id VARCHAR(32) PRIMARY KEY,      letters and digits
//               data TEXT,                       the stored document
//               list TEXT,                       "" or the listed IDs, "a,b"
//               created BIGINT)                  seconds since 1970, UTC
// A database written by a newer schema is refused rather than changed.
//
// Threads: open() once on any thread before the others; after it every
// function may be called from any thread at the same time. Each calling
// thread gets its own connection (Qt SQL connections belong to the thread
// that made them), made on its first call and closed by the destructor, which
// must run after every calling thread has stopped using the store.
class SetStore {
public:
    static constexpr int kSchemaVersion = 1;
    static constexpr int kMaxSetBytes = 256 * 1024; // UTF-8 bytes of one stored document
    static constexpr int kMaxListIds = 64;

    explicit SetStore(const QString &location);
    ~SetStore();
    SetStore(const SetStore &) = delete;
    SetStore &operator=(const SetStore &) = delete;

    // Connects, creates the tables when missing and checks the schema
    // version. False with errorText() set when that fails.
    bool open();
    QString errorText() const;
    bool isPostgres() const { return m_postgres; }

    enum class Status { Ok, NotFound, TooLarge, Invalid, Failed };

    // Stores `data` under a new random ID. TooLarge past kMaxSetBytes,
    // Invalid when empty, Failed when the database refused.
    Status share(const QString &data, QString *id);

    struct Entry {
        QString data;
        QString list; // empty unless the ID stands for a list
    };
    // Looks one ID up. NotFound also for an ID that is no valid ID.
    Status fetch(const QString &id, Entry *entry);

    // Stores a list of 2 to kMaxListIds existing IDs under a new ID (the
    // admin command). A list's own data is its IDs joined by ",", so that a
    // fetch of it never answers with empty data. Invalid, with `why` set,
    // for too few or too many IDs, an ID that is not valid or not stored,
    // or a list of lists.
    Status createList(const QStringList &ids, QString *id, QString *why);

    // Number of stored sets and lists; -1 on a database error.
    qint64 count();

private:
    struct Connection;
    bool connection(Connection *c);
    Status insert(const QString &data, const QString &list, QString *id);

    QString m_location;
    bool m_postgres = false;
    QString m_prefix; // of this store's connection names
    mutable QMutex m_namesMutex;
    // --- guarded by m_namesMutex
    QStringList m_names;
    QString m_error;
};
