#pragma once

#include <QByteArray>
#include <QString>

// The message a second launch sends to the running instance: one JSON object
// {"tsropenurl": text} in the JSON library's default (indented) form, with no
// length prefix and no terminator; the sender closes the connection after it.
class HandoffMessage {
public:
    static constexpr const char *kMember = "tsropenurl";
    // Bytes beyond this are never a path or a link; a sender that goes past it
    // is cut off.
    static constexpr int kMaxBytes = 64 * 1024;

    enum class Status {
        Incomplete, // no complete JSON document yet; more bytes may follow
        Open, // a complete object whose "tsropenurl" is a text
        Ignored, // a complete document that asks for nothing
    };

    struct Decoded {
        Status status = Status::Incomplete;
        QString text; // the member's text when status is Open
    };

    // The message carrying `text`.
    static QByteArray encode(const QString &text);

    // Judges the bytes received so far. A complete JSON document that is not
    // an object, or lacks the member, or whose member is not a text, is
    // Ignored. Anything that does not parse is Incomplete: the caller treats
    // it as Ignored once the sender has closed.
    static Decoded decode(const QByteArray &bytes);
};
