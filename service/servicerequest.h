#pragma once

#include <QByteArray>
#include <QString>

class SetStore;

// What the service answers to the bodies of its two endpoints. Pure request
// handling, without HTTP: the server hands the body in and sends the answer
// out, and the fuzzer feeds it arbitrary bytes.
//
// "/misc/tsrid.php", a JSON object:
//   {"tsrxml": DOC}       share: stores DOC (a JSON object's text, at most
//                         SetStore::kMaxSetBytes) and answers
//                         {"tsridok": true, "tsrid": ID}; refused with
//                         {"tsridok": false, "error": ...}.
//   {"tsrid": "ID"}       fetch: {"tsrdata": DOC}, for a list also
//                         "tsrlist": "ID1,ID2,..."; an unknown ID gets 404
//                         and {"tsrdata": ""}.
//   {"tsrid": "A,B,..."}  list follow-up: an array with one {"tsrdata": DOC}
//                         per ID in order ({"tsrdata": ""} for an unknown
//                         one); at most SetStore::kMaxListIds IDs.
// "/misc/tsrupdate.php", {"version": V, ...}:
//   {"newer": B, "newest": N, "updateurl": U}, newer when N is a higher
//   dotted version than V.
// Anything else gets 400 and a JSON object with "error". Any thread (as the
// store).
class ServiceRequest {
public:
    struct Answer {
        int status = 200;
        QByteArray body; // JSON text
    };

    struct UpdateInfo {
        QString newest; // empty: no newer version is ever announced
        QString updateUrl;
    };

    static Answer tsrid(SetStore &store, const QByteArray &body);
    static Answer update(const UpdateInfo &info, const QByteArray &body);

    // -1, 0 or 1 as dotted version a is lower, equal or higher than b;
    // missing parts count as 0, non-numeric parts as 0.
    static int compareVersions(const QString &a, const QString &b);
};
