/*
 * Builds the shareable parameter document for a layer and posts it to the TSR-ID service,
 * reporting progress and the result through the view's in-view message. shareLayer() picks the
 * view's target layer and sends document() through a TsridShare parented to the view. On the
 * finished signal it either shows the error or copies the ID to the clipboard.
 */
#include "view/layershare.h"

#include "base/logging.h"
#include "online/serviceaddress.h"
#include "online/tsridshare.h"
#include "params/description.h"
#include "params/parameterfile.h"
#include "videoinput/videoinput.h"
#include "view/layercommands.h"
#include "view/myglwidget.h"

#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>

QByteArray LayerShare::document(const Description &set, const QUrl &mediaUrl)
{
    QUrl shared = mediaUrl;
    if (mediaUrl.isLocalFile()) {
        shared = QUrl();
        shared.setPath(QFileInfo(mediaUrl.toLocalFile()).fileName());
    }
    return ParameterFile::documentFor(set, shared);
}

void LayerShare::shareLayer(MyGLWidget &view)
{
    const LayerCommands::Target t = LayerCommands::targetOf(view);
    // Without a parameter set or an input there is nothing to share, and no message is shown.
    if (!t.set || !t.input)
        return;
    MyGLWidget *v = &view;
    // An empty text with no buttons hides the message.
    const auto hide = [v] { v->showMessage(QString(), {}, false); };
    view.showMessage(QStringLiteral("Retrieving TSR-ID..."), {}, false);
    // Parented to the view, so the request object goes with the view if the view is destroyed
    // first.
    auto *share = new TsridShare(document(*t.set, t.input->mediaUrl()), ServiceAddress::host(), &view);
    QObject::connect(share, &TsridShare::finished, share, [share, v, hide](const QString &id) {
        // Uses deleteLater rather than delete, because the object is still emitting the signal
        // that runs this handler.
        share->deleteLater();
        // An empty ID stands for a failed request.
        if (id.isEmpty()) {
            v->showMessage(
                QStringLiteral("Could not retrieve TSR-ID."), { { QStringLiteral("Ok"), hide } }, true);
            return;
        }
        qCInfo(lcView).noquote() << "layer shared as TSR-ID" << id;
        QGuiApplication::clipboard()->setText(id);
        v->showMessage(QStringLiteral("TSR-ID copied to clipboard!\n%1").arg(id),
            { { QStringLiteral("Ok"), hide } }, false);
    });
}
