#pragma once

#include <QByteArray>
#include <QUrl>

class Description;
class MyGLWidget;

// "TSR-ID to clipboard": stores the selected layer's parameter document on
// the TSR-ID service and puts the ID it gets on the clipboard.
//
// The view shows "Retrieving TSR-ID..." (no buttons) while the request is
// out, then "TSR-ID copied to clipboard!\n<ID>" or, in the error colour,
// "Could not retrieve TSR-ID.", each with an "Ok" button that hides it.
// GUI thread only; the exchange belongs to the view.
class LayerShare {
public:
    // Shares the view's selected layer (nothing without layers).
    static void shareLayer(MyGLWidget &view);

    // The document that is shared for `set` of media at `mediaUrl`. A local
    // file is named by its file name alone, so that sharing does not
    // publish the user's folder names; remote media keep their URL.
    static QByteArray document(const Description &set, const QUrl &mediaUrl);
};
