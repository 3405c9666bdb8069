#include "params/parameterfile.h"

#include "base/logging.h"
#include "params/description.h"
#include "params/descriptiondocument.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QUrl>
#include <algorithm>
#include <cerrno>

namespace {

// The media a URL text names: a local path for a file URL, else the URL
// text; empty when the text names nothing usable (an invalid URL prints as
// nothing, and "file://" alone has no path).
QString mediaPathOf(const QString &text)
{
    const QUrl url(text, QUrl::TolerantMode);
    if (url.isEmpty() || !url.isValid())
        return QString();
    return url.isLocalFile() ? url.toLocalFile() : url.toString();
}

} // namespace

ParameterFile ParameterFile::read(const QString &path)
{
    QByteArray content;
    const QFileInfo info(path);
    if (info.exists() && !info.isFile()) {
        // Devices and pipes could block or never end.
        qCWarning(lcParams, "not a parameter file: %s", qPrintable(path));
        ParameterFile none;
        none.m_mediaPath = path;
        return none;
    }
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        content = file.read(kMaxBytes + 1);
        if (content.size() > kMaxBytes) {
            qCWarning(lcParams, "parameter file too large: %s", qPrintable(path));
            ParameterFile none;
            none.m_mediaPath = path;
            return none;
        }
    }
    return parse(content, path);
}

ParameterFile ParameterFile::parse(const QByteArray &content, const QString &path)
{
    ParameterFile result;
    result.m_mediaPath = path;

    QVector<DescriptionDocument::XmlChild> children;
    if (DescriptionDocument::readParams(content, children)) {
        result.m_form = Form::Xml;
        result.m_xml = content;
        const auto url
            = std::find_if(children.cbegin(), children.cend(), [](const DescriptionDocument::XmlChild &c) {
                  return c.name == QLatin1String(DescriptionDocument::kMediaKey);
              });
        const QString media = url == children.cend() ? QString() : mediaPathOf(url->text);
        if (!media.isEmpty())
            result.m_mediaPath = media;
        return result;
    }

    const QJsonDocument json = QJsonDocument::fromJson(content);
    QJsonObject object = json.object();
    if (object.isEmpty() && json.isArray() && json.array().size() == 1)
        object = json.array().at(0).toObject();
    if (object.isEmpty())
        return result;
    const QString media = mediaPathOf(object.value(QLatin1String(DescriptionDocument::kMediaKey)).toString());
    if (media.isEmpty())
        return result;
    result.m_mediaPath = media;
    result.m_form = Form::Json;
    result.m_json = object;
    return result;
}

QByteArray ParameterFile::documentFor(const Description &d, const QUrl &mediaUrl)
{
    return QJsonDocument(d.toJson(mediaUrl)).toJson(QJsonDocument::Indented);
}

bool ParameterFile::write(const QString &path, const QByteArray &text)
{
    QSaveFile file(path);
    errno = 0;
    // Flushed before the commit: QSaveFile::commit() does not notice when
    // the last buffered bytes fail to reach the disk, and would rename a
    // truncated file into place.
    const bool written
        = file.open(QIODevice::WriteOnly) && file.write(text) == text.size() && file.flush() && file.commit();
    const int error = errno;
    if (written)
        return true;
    const QString reason = error != 0 ? qt_error_string(error) : file.errorString();
    qCWarning(lcParams, "cannot write file: %s (%s)", qPrintable(path), qPrintable(reason));
    return false;
}

bool ParameterFile::applyTo(Description &description) const
{
    switch (m_form) {
    case Form::Json:
        // Stored like an XML set: whoever reloads the set from the settings
        // afterwards (the view does, once the inputs run) must find the file's
        // values, not the defaults the reset left behind.
        description.resetToDefaults();
        description.fromJson(m_json);
        description.saveToSettings(true);
        return true;
    case Form::Xml: description.resetToDefaults(); return description.loadFromXml(m_xml);
    case Form::None: break;
    }
    return false;
}

ParameterFile readParameterFile(const QString &path)
{
    return ParameterFile::read(path);
}
