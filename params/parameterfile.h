#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

class Description;
class QUrl;

// The content of a parameter file (".tsr"): the media it names and the form
// in which it carries a parameter set. Reading never changes a Description;
// applyTo() does. GUI thread (applyTo stores the set in the settings).
//
// Forms, tried in this order:
//   Xml   a well-formed XML document with a "params" element; the media is
//         the first "url" child of the first "params" element;
//   Json  a JSON object, or an array of exactly one object, whose "url"
//         member gives a non-empty URL.
// A file in neither form names no media: mediaPath is the file's own path.
class ParameterFile {
public:
    enum class Form { None, Json, Xml };

    // Larger files are refused unread: a parameter set is a few kilobytes.
    static constexpr qint64 kMaxBytes = 16 * 1024 * 1024;

    // Reads the file at `path` and classifies it. A file that cannot be read
    // counts as empty; a file larger than kMaxBytes (or anything that is not a
    // regular file) is refused with a warning ("parameter file too large: ",
    // "not a parameter file: " and the path). Parse failures log "invalid xml"
    // / "no params", as loading does (warnings of lcParams, on standard error
    // unless a message handler takes them).
    static ParameterFile read(const QString &path);

    // The same for content already in memory; `path` is the media path used
    // when the content names none.
    static ParameterFile parse(const QByteArray &content, const QString &path);

    // The local path for a file URL, the URL text otherwise, or the parameter
    // file's own path when the content names no media.
    QString mediaPath() const { return m_mediaPath; }
    Form form() const { return m_form; }
    // The parameter object (Json form).
    QJsonObject jsonObject() const { return m_json; }
    // The whole file content (Xml form), for Description::loadFromXml.
    QByteArray xmlData() const { return m_xml; }

    // The text of the parameter file for `d`: its JSON document with
    // `mediaUrl`, indented.
    static QByteArray documentFor(const Description &d, const QUrl &mediaUrl);

    // Writes `text` as the file at `path`: into a temporary file beside it
    // that replaces `path` only once every byte reached the disk, so no
    // half-written file is ever left and an earlier file stays as it was
    // when the write fails (full disk, folder not writable or missing).
    // False then, with "cannot write file: " the path and the system's
    // reason logged (a warning of lcParams).
    static bool write(const QString &path, const QByteArray &text);

    // Puts the set into this file's state: resets it to its input's defaults,
    // applies the JSON object or the XML document, and stores the set in the
    // settings. Returns false, changing nothing, for Form::None.
    bool applyTo(Description &description) const;

private:
    QString m_mediaPath;
    Form m_form = Form::None;
    QJsonObject m_json;
    QByteArray m_xml;
};

// Convenience for ParameterFile::read.
ParameterFile readParameterFile(const QString &path);
