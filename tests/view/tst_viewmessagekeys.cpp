// test-labels: gl
// The headset's keys, which act whatever else is going on, and the in-view
// message that holds every other key back: the health-and-safety notice,
// "save / share" with its answers, and the set's other forms (defaults,
// clipboard).
#include "base/appsettings.h"
#include "online/serviceaddress.h"
#include "online/tsridfetch.h"
#include "online/tsridprotocol.h"
#include "params/description.h"
#include "tests/support/httptestserver.h"
#include "tests/support/serviceprocess.h"
#include "tests/view/keytestkit.h"
#include "view/layershare.h"
#include "view/viewcommands.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace ViewTestKit;
using namespace KeyTestKit;
using TestSupport::colourNear;

namespace {

// Typed as Qt::KeyboardModifiers rather than the single-flag enum, so values streamed into the
// "modifiers" column have exactly the column's type, which QFETCH needs to read them back.
constexpr Qt::KeyboardModifiers kNone = Qt::NoModifier;
constexpr Qt::KeyboardModifiers kControl = Qt::ControlModifier;

// A picture input that says it shows media at `url` (a file next to which
// "save" writes the parameter file, or a remote address).
class MediaPictureInput : public PictureInput {
public:
    // Holds the media address and remote flag from construction; the two overrides hand them back
    // unchanged. saveShare passes an empty QUrl for its "none" row and sets remote only for the
    // remote row, which switches the save question to its three-button form.
    MediaPictureInput(const QImage &picture, const QUrl &url, bool remote)
        : PictureInput(picture)
        , m_url(url)
        , m_remote(remote)
    {
    }
    QUrl mediaUrl() override { return m_url; }
    bool isRemote() override { return m_remote; }

private:
    const QUrl m_url;
    const bool m_remote;
};

// Reads the headset's orientation at the current time and keeps only its yaw;
// headsetKeysAndMessage turns the head to 0.6 and treats anything below 0.01 as recentred.
double yawOfHead(Hmd &hmd)
{
    return Hmd::yawOf(hmd.trackingState(Hmd::timeSeconds()).orientation);
}

// Searches the shown message's buttons in order and returns the first with this exact label; when
// none matches it returns a default-constructed button, which is why saveShare checks the action
// before calling it.
MyGLWidget::MessageButton buttonOf(const MyGLWidget &view, const QString &label)
{
    for (const MyGLWidget::MessageButton &button : view.messageState().buttons) {
        if (button.label == label)
            return button;
    }
    return {};
}

// Keeps the message's button order, so comparing with a list also checks the order; the list is
// empty while the message has no buttons, as during "Retrieving TSR-ID...".
QStringList labelsOf(const MyGLWidget &view)
{
    QStringList labels;
    for (const MyGLWidget::MessageButton &button : view.messageState().buttons)
        labels << button.label;
    return labels;
}

} // namespace

// Each slot ending in _data gives rows to the slot of the same name; saveShare writes into the
// home desktop, and shareLayer points ServiceAddress elsewhere until it clears the override at its
// end.
class TestViewMessageKeys : public QObject {
    Q_OBJECT
private slots:
    // The headset's keys act even while a message is shown; everything
    // else waits for the message's buttons.
    void headsetKeysAndMessage_data()
    {
        // Each row names one effect, and the test body turns every other observable change into an
        // expectation of nothing, so a row proves its key's effect and the absence of all the
        // rest.
        QTest::addColumn<bool>("message");
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<QString>("effect");

        // Every key gets a row with and without the message: R, Control+R, B and Escape keep their
        // effect either way, while L, H and W expect "nothing" behind the message.
        for (bool message : { false, true }) {
            const char *when = message ? "with message" : "without message";
            QTest::addRow("R recentres and tracks, %s", when)
                << message << int(Qt::Key_R) << kNone << "recentre";
            QTest::addRow("Control+R only tracks, %s", when)
                << message << int(Qt::Key_R) << kControl << "tracking";
            QTest::addRow("B records, %s", when) << message << int(Qt::Key_B) << kNone << "recording";
            QTest::addRow("Escape closes, %s", when) << message << int(Qt::Key_Escape) << kNone << "closed";
            QTest::addRow("L selects the next layer, %s", when)
                << message << int(Qt::Key_L) << kNone << (message ? "nothing" : "layer");
            QTest::addRow("H shows the info screen, %s", when)
                << message << int(Qt::Key_H) << kNone << (message ? "nothing" : "hud");
            QTest::addRow("W moves a parameter, %s", when)
                << message << int(Qt::Key_W) << kNone << (message ? "nothing" : "parameter");
        }
    }
    void headsetKeysAndMessage()
    {
        QFETCH(bool, message);
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(QString, effect);

        // Two layers, so that L has a next one to select: the index moves from 0 to 1.
        Rig rig = rigOf(2);
        MyGLWidget &view = *rig.view;
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        Hmd &hmd = *view.hmd();
        // The start is set so each effect shows: the head turned to yaw 0.6 for recentring,
        // tracking off so either R form shows by turning it on, and screendist at 10 so W shows as
        // a larger value.
        hmd.setYawPitch(0.6f, 0.0f);
        view.setTracking(false);
        rig.set(0).setParam("screendist", 10);
        // The "Ok" button does nothing and is never pressed, so the question stays up through the
        // key, as the last check confirms.
        if (message)
            view.showMessage("Question?", { { "Ok", [] {} } }, false);

        holdKey(view, key, modifiers, 3);
        QCOMPARE(view.tracking(), effect == "recentre" || effect == "tracking");
        QCOMPARE(qAbs(yawOfHead(hmd)) < 0.01, effect == "recentre");
        QCOMPARE(view.isRecording(), effect == "recording");
        QCOMPARE(view.currentLayerIndex(), effect == "layer" ? 1 : 0);
        QCOMPARE(view.showHud(), effect == "hud");
        QCOMPARE(rig.set(0).param("screendist") > 10.0f, effect == "parameter");
        // QTRY_VERIFY lets the close complete in the event loop instead of requiring it by the
        // time holdKey returns.
        if (effect == "closed")
            QTRY_VERIFY(!view.isVisible());
        else
            QVERIFY(view.isVisible());
        // None of the keys takes the message down, Escape included: the window closes with the
        // question still recorded as shown.
        QCOMPARE(view.messageState().shown, message);
    }

    // Control+A: the selected set back to its defaults, the session's "main"
    // group gone.
    void defaultParams()
    {
        Rig rig = rigOf(1);
        MyGLWidget &view = *rig.view;
        Description &set = rig.set(0);
        set.setType(3);
        set.setParam("screendist", 7);
        // Storing first makes the later storedOnDisk check meaningful: Control+A must remove what
        // was written, not merely find nothing.
        set.saveToSettings(true);
        appSettings().setValue("main/remembered", 1);
        QTest::keyClick(&view, Qt::Key_A, kControl);
        QCOMPARE(set.type(), 0);
        QCOMPARE(set.param("screendist"), 100.0f); // automatic: the rearmost layer far away
        QVERIFY(!appSettings().contains("main/remembered"));
        QVERIFY(!storedOnDisk(set.settingsGroup(), "type").isValid());
        // A plain A is a parameter key of nothing and no command.
        set.setType(2);
        QTest::keyClick(&view, Qt::Key_A);
        QCOMPARE(set.type(), 2);
    }

    // Control+C puts the set on the clipboard as JSON without media;
    // Control+V applies what the clipboard holds, when it is a JSON object.
    void copyAndPaste_data()
    {
        QTest::addColumn<QString>("clipboard"); // empty: what Control+C copied
        QTest::addColumn<int>("type");
        QTest::addColumn<float>("screendist");

        QTest::newRow("copied set comes back") << "" << 3 << 7.0f;
        // A partial object changes only what it names: type becomes 4 while screendist keeps the 2
        // set before pasting. Text that is not JSON, or an array, leaves both at 1 and 2.
        QTest::newRow("part of a set") << "{\"type\": 4}" << 4 << 2.0f;
        QTest::newRow("not JSON") << "hello" << 1 << 2.0f;
        QTest::newRow("an array") << "[{\"type\": 4}]" << 1 << 2.0f;
    }
    void copyAndPaste()
    {
        QFETCH(QString, clipboard);
        QFETCH(int, type);
        QFETCH(float, screendist);

        Rig rig = rigOf(1);
        MyGLWidget &view = *rig.view;
        Description &set = rig.set(0);
        set.setType(3);
        set.setParam("screendist", 7);
        // Cleared first so that a copy writing nothing cannot pass on text left from an earlier
        // row.
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(&view, Qt::Key_C, kControl);
        const QJsonDocument copied = QJsonDocument::fromJson(QGuiApplication::clipboard()->text().toUtf8());
        QVERIFY(copied.isObject());
        QCOMPARE(copied.object().value("type").toInt(), 3);
        QCOMPARE(float(copied.object().value("screendist").toDouble()), 7.0f);
        QVERIFY(!copied.object().contains("url"));

        // Changed after the copy so that getting 3 and 7 back proves the paste applied; rows whose
        // clipboard is rejected expect these values unchanged.
        set.setType(1);
        set.setParam("screendist", 2);
        if (!clipboard.isEmpty())
            QGuiApplication::clipboard()->setText(clipboard);
        QTest::keyClick(&view, Qt::Key_V, kControl);
        QCOMPARE(set.type(), type);
        QCOMPARE(set.param("screendist"), screendist);
    }

    // Control+S asks, and the chosen button saves the set or says why not.
    void saveShare_data()
    {
        QTest::addColumn<QString>("media"); // local, remote, none
        QTest::addColumn<QStringList>("buttons");
        QTest::addColumn<QString>("click");
        QTest::addColumn<QString>("answer"); // empty: the message is gone
        QTest::addColumn<bool>("error");

        // The local list also serves the "none" row, whose empty address is not remote; the remote
        // list puts the TSR-ID choice between the other two.
        const QStringList local { "Cancel", "Save" };
        const QStringList remote { "Cancel", "TSR-ID to clipboard", "Save to file" };
        QTest::newRow("save next to the media") << "local" << local << "Save"
                                                << "Saved to:\n"
                                                << false;
        QTest::newRow("cancel") << "local" << local << "Cancel"
                                << "" << false;
        QTest::newRow("remote media saved on the desktop") << "remote" << remote << "Save to file"
                                                           << "Saved to:\n"
                                                           << false;
        QTest::newRow("nothing to save") << "none" << local << "Save"
                                         << "Could not save to file." << true;
    }
    void saveShare()
    {
        QFETCH(QString, media);
        QFETCH(QStringList, buttons);
        QFETCH(QString, click);
        QFETCH(QString, answer);
        QFETCH(bool, error);

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString picture = dir.filePath("holiday.png");
        QUrl url;
        if (media == "local")
            url = QUrl::fromLocalFile(picture);
        else if (media == "remote")
            url = QUrl("http://127.0.0.1:9/holiday.png");
        // The picture file is never written, only its address is used; for local media the
        // parameter file goes next to it with the suffix replaced (holiday.png gives holiday.tsr),
        // otherwise into the home desktop.
        const QString expectedFile = media == "local" ? dir.filePath("holiday.tsr")
                                                      : TestSupport::homeDir() + "/Desktop/info000.tsr";
        // Removed first because the desktop file lies outside the temporary directory and would
        // survive from an earlier row, making the existence checks below meaningless.
        QFile::remove(expectedFile);
        // The view shares ownership of the input through the QSharedPointer; the raw pointer is
        // kept only to reach its description, whose type 2 must turn up in the saved file.
        auto *input = new MediaPictureInput(solid(64, 48, kGreen), url, media == "remote");
        LayerSpec spec;
        spec.input = QSharedPointer<VideoInput>(input);
        std::unique_ptr<MyGLWidget> view = headsetView({ spec });
        input->description()->setType(2);

        QTest::keyClick(view.get(), Qt::Key_S, kControl);
        QVERIFY(view->messageState().shown);
        QVERIFY(!view->messageState().error);
        QCOMPARE(view->messageState().text,
            media == "remote" ? QString(
                "Do you want to save the current layer-settings to a file or to the clipboard as TSR-ID?")
                              : QString("Are you sure to save the current layer-settings to a file?"));
        QCOMPARE(labelsOf(*view), buttons);
        // The question brings up the info screen; the H pressed at the end turns it off again,
        // showing that keys act once the message is gone.
        QVERIFY(view->showHud());
        // S is also convergence's key: not with Control held.
        QCOMPARE(input->description()->param("convergence"), 0.0f);

        const MyGLWidget::MessageButton button = buttonOf(*view, click);
        QVERIFY(button.action);
        button.action();
        const MyGLWidget::MessageState state = view->messageState();
        // Only Cancel has an empty answer: it removes the message without a reply.
        if (answer.isEmpty()) {
            QVERIFY(!state.shown);
            return;
        }
        QVERIFY(state.shown);
        QCOMPARE(state.error, error);
        QVERIFY2(state.text.startsWith(answer), qPrintable(state.text));
        QCOMPARE(labelsOf(*view), QStringList { "Ok" });
        // A saved file holds the layer's type and the media address as the full string, unlike the
        // shared document, which keeps only a local file's name.
        if (answer.startsWith("Saved")) {
            QCOMPARE(state.text, "Saved to:\n" + expectedFile);
            QFile file(expectedFile);
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QJsonObject saved = QJsonDocument::fromJson(file.readAll()).object();
            QCOMPARE(saved.value("type").toInt(), 2);
            QCOMPARE(saved.value("url").toString(), url.toString());
        } else {
            // Only the "nothing to save" row gets here, and its error answer must leave no file
            // behind.
            QVERIFY(!QFile::exists(expectedFile));
        }
        buttonOf(*view, "Ok").action();
        QVERIFY(!view->messageState().shown);
        // With the message gone, keys act again.
        QTest::keyClick(view.get(), Qt::Key_H);
        QVERIFY(!view->showHud());
    }

    // "TSR-ID to clipboard" asks the service while "Retrieving TSR-ID..."
    // shows, then puts the ID on the clipboard or says it could not.
    void shareLayer_data()
    {
        QTest::addColumn<QByteArray>("answer"); // empty: the real service answers
        QTest::newRow("stored by the service") << QByteArray();
        QTest::newRow("empty ID") << QByteArray(R"({"tsridok": true, "tsrid": ""})");
        QTest::newRow("not stored") << QByteArray(R"({"tsridok": false})");
        QTest::newRow("no JSON") << QByteArray("<html>maintenance</html>");
    }
    void shareLayer()
    {
        QFETCH(QByteArray, answer);
        QTemporaryDir dir;
        ServiceProcess service;
        HttpTestServer fake;
        // Both helpers exist in every row, but only one is started and the override points the
        // share at it: the real service for the success row, the fake for the three bad answers.
        if (answer.isEmpty()) {
            QVERIFY(service.start(dir.filePath("sets.sqlite")));
            ServiceAddress::setOverride(service.host());
        } else {
            // The fake answers the protocol's path with status 200 and the row's body, so each
            // failure comes from what the body says, not from the HTTP status.
            fake.setResponse(TsridProtocol::kPath, 200, answer, "application/json");
            ServiceAddress::setOverride(fake.url(QString()).toString());
        }
        const QUrl url("http://127.0.0.1:9/holiday.png");
        auto *input = new MediaPictureInput(solid(64, 48, kGreen), url, true);
        LayerSpec spec;
        spec.input = QSharedPointer<VideoInput>(input);
        std::unique_ptr<MyGLWidget> view = headsetView({ spec });
        input->description()->setType(2);
        // Known text on the clipboard, so the failure rows can show it left untouched.
        QGuiApplication::clipboard()->setText("before");

        QTest::keyClick(view.get(), Qt::Key_S, kControl);
        buttonOf(*view, "TSR-ID to clipboard").action();
        // While the request runs the message has no buttons, so it cannot be dismissed before the
        // answer arrives.
        QCOMPARE(view->messageState().text, QString("Retrieving TSR-ID..."));
        QVERIFY(!view->messageState().error);
        QCOMPARE(labelsOf(*view), QStringList {});
        QTRY_VERIFY_WITH_TIMEOUT(view->messageState().text != "Retrieving TSR-ID...", 20000);
        QCOMPARE(labelsOf(*view), QStringList { "Ok" });
        const MyGLWidget::MessageState state = view->messageState();
        if (!answer.isEmpty()) {
            // An empty ID, a refusal and a body that is not JSON all end in this same error text.
            QCOMPARE(state.text, QString("Could not retrieve TSR-ID."));
            QVERIFY(state.error);
            QCOMPARE(QGuiApplication::clipboard()->text(), QString("before"));
        } else {
            const QString id = QGuiApplication::clipboard()->text();
            QVERIFY2(TsridProtocol::isSafeId(id), qPrintable(id));
            QCOMPARE(state.text, "TSR-ID copied to clipboard!\n" + id);
            QVERIFY(!state.error);
            // What the service holds is the layer's document with its media.
            TsridFetch fetch(id, service.host(), nullptr, dir.path());
            QSignalSpy fetched(&fetch, &TsridFetch::finished);
            fetch.start();
            QVERIFY(fetched.wait(20000));
            QCOMPARE(fetched[0][0].toInt(), 1);
            QFile file(fetched[0][1].toString());
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QJsonObject shared = QJsonDocument::fromJson(file.readAll()).object();
            QCOMPARE(shared.value("type").toInt(), 2);
            QCOMPARE(shared.value("url").toString(), url.toString());
        }
        buttonOf(*view, "Ok").action();
        QVERIFY(!view->messageState().shown);
        ServiceAddress::setOverride(QString());
    }

    // A shared set names a local file by its name alone; remote media keep
    // their address; a set without media has no "url".
    void sharedDocument_data()
    {
        QTest::addColumn<QUrl>("media");
        QTest::addColumn<QJsonValue>("url");
        // A local file keeps only its name, spaces as they are; the check on "Private" scans the
        // whole document, so no folder name may appear anywhere in it.
        QTest::newRow("local file") << QUrl::fromLocalFile("/home/someone/Private Trips/beach 01.jpg")
                                    << QJsonValue("beach 01.jpg");
        QTest::newRow("remote") << QUrl("https://example.org/media/a.mp4?x=1")
                                << QJsonValue("https://example.org/media/a.mp4?x=1");
        // QJsonObject::value gives Undefined for a missing key, so this row expects no "url" key
        // at all.
        QTest::newRow("none") << QUrl() << QJsonValue(QJsonValue::Undefined);
    }
    void sharedDocument()
    {
        QFETCH(QUrl, media);
        QFETCH(QJsonValue, url);
        Description set;
        const QByteArray document = LayerShare::document(set, media);
        QCOMPARE(QJsonDocument::fromJson(document).object().value("url"), url);
        QVERIFY(!document.contains("Private"));
    }

    // The headset's health-and-safety notice asks for any key: the first key
    // once it may go takes it down. The simulated headset is watched on the
    // desktop, so that key also does what it does.
    void safetyNotice_data()
    {
        QTest::addColumn<double>("secondsShown");
        QTest::addColumn<bool>("stillShown");

        // The notice can first be dismissed somewhere between 1 and 2.5 seconds after it appears.
        QTest::newRow("too early: stays") << 1.0 << true;
        QTest::newRow("first key takes it down") << 2.5 << false;
    }
    void safetyNotice()
    {
        QFETCH(double, secondsShown);
        QFETCH(bool, stillShown);

        ViewConfig config;
        PictureInput *input = nullptr;
        config.layers << layerOf(solid(64, 48, kGreen), &input);
        // The notice is on and the info screen off, so the H key's toggle is visible through
        // showHud.
        config.showHsw = true;
        config.showHud = false;
        config.multisample = 0;
        MyGLWidget view(config);
        view.start();
        // The lambda captures now by reference, so every later now += moves the headset's time by
        // hand, independent of wall time.
        double now = 100.0;
        view.hmd()->setClock([&now] { return now; });
        QVERIFY(showPictures(view, { input }));
        const QSize size(640, 400);
        const QPoint centre(size.width() / 4, size.height() / 2); // straight ahead, left eye
        QVERIFY(view.hmd()->hswState().displayed);
        // While the notice shows it covers the picture: the pixel ahead of the left eye is not the
        // input's green.
        QVERIFY(!colourNear(view.renderToImage(size).pixelColor(centre), kGreen, 60));

        now += secondsShown;
        // In both rows H also toggles the info screen on: the key acts whether or not it takes the
        // notice down.
        QTest::keyClick(&view, Qt::Key_H);
        QVERIFY(view.showHud());
        QCOMPARE(view.hmd()->hswState().displayed, stillShown);
        view.setShowHud(false);
        QCOMPARE(colourNear(view.renderToImage(size).pixelColor(centre), kGreen, 60), !stillShown);
        // The next key finds it gone (or takes it down now) and acts as well.
        now += 2.0;
        QTest::keyClick(&view, Qt::Key_H);
        QVERIFY(view.showHud());
        QVERIFY(!view.hmd()->hswState().displayed);
    }
};

TESSERINE_TEST_MAIN(TestViewMessageKeys)
#include "tst_viewmessagekeys.moc"
