#pragma once

// Shared helpers of the view's key tests: keys held over painted frames, the
// settings as stored on disk, and waiting for an effect while the view keeps
// painting.

#include "tests/support/testsupport.h"
#include "tests/view/viewtestkit.h"
#include "view/myglwidget.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QtGlobal>
#include <atomic>
#include <functional>
#include <memory>

namespace KeyTestKit {

// Presses `key`, paints `frames` frames while it is held, then releases it.
inline void holdKey(MyGLWidget &view, int key, Qt::KeyboardModifiers modifiers, int frames)
{
    QTest::keyPress(&view, Qt::Key(key), modifiers);
    for (int i = 0; i < frames; ++i)
        view.renderFrame();
    QTest::keyRelease(&view, Qt::Key(key), modifiers);
}

// The value under group/key as the settings file on disk holds it (read from
// a copy: settings objects of one process share what they have not written
// yet). Invalid when it was never flushed.
inline QVariant storedOnDisk(const QString &group, const QString &key)
{
    static int copies = 0;
    const QString file = TestSupport::homeDir() + QStringLiteral("/.config/Ambrel/Tesserine.conf");
    const QString copy = TestSupport::homeDir() + QStringLiteral("/stored-%1.conf").arg(++copies);
    if (!QFile::copy(file, copy))
        return QVariant();
    const QSettings stored(copy, QSettings::IniFormat);
    return stored.value(group + QLatin1Char('/') + key);
}

// Paints frames and runs events until `done` holds or `timeoutMs` passed.
inline bool renderUntil(MyGLWidget &view, const std::function<bool()> &done, int timeoutMs = 15000)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        view.renderFrame();
        QCoreApplication::processEvents();
        if (done())
            return true;
    }
    return done();
}

// A headset view of `layers` picture layers (green, then blue), the last
// one with camera set-up `camModeOfLast`.
inline ViewTestKit::Rig rigOf(int layers, int camModeOfLast = 0, const QList<bool> &dual = {})
{
    using namespace ViewTestKit;
    QList<QImage> pictures;
    QList<int> camModes;
    for (int i = 0; i < layers; ++i) {
        pictures << solid(64, 48, i == 0 ? kGreen : kBlue);
        camModes << (i == layers - 1 ? camModeOfLast : 0);
    }
    return headsetRig(pictures, camModes, dual);
}

inline bool isStoredAs(const Description &set, const QString &key, double value)
{
    const QVariant stored = storedOnDisk(set.settingsGroup(), key);
    return stored.isValid() && qAbs(stored.toDouble() - value) <= 1e-5 * qMax(1.0, qAbs(value));
}

// The colour straight ahead in the left eye of the newest headset frame.
inline QColor colourAhead(MyGLWidget &view)
{
    const QImage eyes = view.eyeImage();
    if (eyes.isNull())
        return QColor();
    return ViewTestKit::colourAt(eyes, view, 0, 0.0);
}

// A settings group of its own for every layer a test builds, so that sets
// saved by one view never reach another's layer.
inline QString nextLayerGroup()
{
    static std::atomic<int> counter { 0 };
    return QStringLiteral("keylayer%1").arg(counter.fetch_add(1));
}

// A headset view of one media input, which holds the only reference to it.
inline std::unique_ptr<MyGLWidget> viewOf(VideoInput *input, int camMode = 0)
{
    input->setDescriptionGroup(nextLayerGroup());
    LayerSpec spec;
    spec.input = QSharedPointer<VideoInput>(input);
    spec.camMode = camMode;
    return ViewTestKit::headsetView({ spec });
}

// Paints until the colour straight ahead is near `colour`.
inline bool showsColour(MyGLWidget &view, QColor colour)
{
    return renderUntil(view, [&] { return TestSupport::colourNear(colourAhead(view), colour, 40); });
}

} // namespace KeyTestKit
