#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The requests and answers of the TSR-ID service ("/misc/tsrid.php"; always
// a POST of a JSON object, answered with JSON) and the rule for the IDs the
// program accepts. Pure functions; any thread.
//
//   share   {"tsrxml": DOC}        -> {"tsridok": true, "tsrid": ID}
//   fetch   {"tsrid": ID}          -> {"tsrdata": DOC} (older services:
//                                     "tsrxml"), optionally "tsrlist": "A,B"
//   list    {"tsrid": "A,B"}       -> [{"tsrdata": DOC}, {"tsrdata": DOC}]
//
// IDs become file names, so an ID is taken only when it consists of ASCII
// letters and digits (isSafeId); whatever else a user, a link or a service
// offers as an ID never reaches the file system.
class TsridProtocol {
public:
    static constexpr const char *kPath = "/misc/tsrid.php";
    // Longest accepted ID, and most IDs in one list: bounds on what a
    // service can make the program write.
    static constexpr int kMaxIdLength = 64;
    static constexpr int kMaxListIds = 1000;

    // The first run of letters and digits that follows a "/" in `text`
    // ("tsrid://AbC123/" gives "AbC123"); empty when there is none.
    static QString extractTsrid(const QString &text);
    // 1 to kMaxIdLength ASCII letters and digits.
    static bool isSafeId(const QString &id);

    // Request bodies: indented JSON text.
    static QByteArray shareRequest(const QByteArray &document);
    static QByteArray fetchRequest(const QString &ids);

    // The new ID of a share answer, or empty when the answer is no JSON
    // object, "tsridok" is not true or "tsrid" is no safe ID.
    static QString parseShare(const QByteArray &answer);

    struct Fetched {
        QString data; // "tsrdata", or "tsrxml" when that is missing or empty
        QString list; // "tsrlist", empty when none
    };
    // A fetch answer; empty data when it is no JSON object.
    static Fetched parseFetch(const QByteArray &answer);
    // A list answer for `expected` IDs: the data of each element in order
    // ("" for an element without data). False when the answer is no JSON
    // array or has another number of elements.
    static bool parseList(const QByteArray &answer, int expected, QStringList *data);
};
