// The setup window's "Misc" menu and the update question: what each entry
// shows for a stored value and stores when chosen, and when the update
// service is asked and what of its answer reaches the user.
#include "base/appsettings.h"
#include "online/updatecheck.h"
#include "setup/optionsmenu.h"
#include "setup/updatequestion.h"
#include "tests/support/httptestserver.h"
#include "tests/support/testsupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QMessageBox>
#include <QSettings>
#include <QTimer>

namespace {

// Returns the first action in the menu's own action list whose text matches exactly, so for a text
// shared by two sections the earlier one wins; nullptr when no action has that text.
QAction *actionNamed(QMenu &menu, const QString &text)
{
    for (QAction *action : menu.actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

// Collects the texts of checkable actions that are checked, in menu order; entries that cannot be
// checked are never listed, whatever their state.
QStringList checkedEntries(QMenu &menu)
{
    QStringList checked;
    for (QAction *action : menu.actions())
        if (action->isCheckable() && action->isChecked())
            checked << action->text();
    return checked;
}

// Syncs before reading so that a value the code under test wrote through the settings file is seen
// here; the key is looked up under the "global/" group.
QVariant global(const QString &key)
{
    appSettings().sync();
    return appSettings().value(QStringLiteral("global/") + key);
}

// Writes under "global/" and syncs at once, so that the file on disk already holds the value when
// the menu or question reads it.
void setGlobal(const QString &key, const QVariant &value)
{
    appSettings().setValue(QStringLiteral("global/") + key, value);
    appSettings().sync();
}

// Answers the next modal box with `button` once it shows, and tells its
// title and text; stops looking when `owner` goes.
struct BoxAnswer {
    // Title and text of the last box this answer clicked.
    QString title;
    QString text;
    // How many boxes were answered; because the timer stops after its first box, this stays at 0
    // or 1.
    int shown = 0;
};

// Polls every 20 ms from a timer owned by `owner`, so the timer goes with it; ticks with no active
// modal QMessageBox do nothing. The box's own event loop keeps the timer firing while run() or
// exec() blocks. After one box is recorded and clicked, the timer deletes itself, so a later box
// needs a new call. `seen` must stay valid while the timer lives.
void answerNextBox(QObject *owner, QMessageBox::StandardButton button, BoxAnswer *seen)
{
    auto *timer = new QTimer(owner);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, button, seen] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        seen->title = box->windowTitle();
        seen->text = box->text();
        ++seen->shown;
        box->button(button)->click();
        timer->deleteLater();
    });
    timer->start(20);
}

// Catches what the program would open in the desktop's browser.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // URLs handed to the desktop handler, in the order they arrived.
    QList<QUrl> opened;
public slots:
    // Must stay a slot named "open", because setUrlHandler calls it by that name.
    void open(const QUrl &url) { opened << url; }
};

} // namespace

class TestOptionsMenu : public QObject {
    Q_OBJECT

    HttpTestServer m_server;
    // Receives every URL the code under test opens, for the whole test case.
    UrlCatcher m_catcher;

    // Every later request to the update path gets this object as a 200 JSON body.
    void answerWith(const QJsonObject &answer)
    {
        m_server.setResponse("/misc/tsrupdate.php", 200, QJsonDocument(answer).toJson());
    }

private slots:
    void initTestCase()
    {
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &m_catcher, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &m_catcher, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &m_catcher, "open");
    }
    // Before each test, points the update service at the local test server, so no check leaves the
    // machine, and empties what the previous test recorded.
    void init()
    {
        // The menu's tests start from an empty "global".
        setGlobal(QStringLiteral("servicehost"), m_server.url(QString()).toString());
        m_catcher.opened.clear();
        m_server.clearRequests();
    }

    // The entry nearest to the stored value is checked, ties going to the
    // earlier entry.
    void checkedForStored_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("entry"); // checked in its section
        // 0.3 is nearer 1/2 Buffer than Off; 0.25 lies between the two, so the earlier Off wins; 5
        // is above every entry, so the last one, 1 Buffer, is nearest; a value that is not a
        // number checks Off.
        QTest::newRow("pre-delay 0.3") << "predelay" << QVariant(0.3) << "1/2 Buffer";
        QTest::newRow("pre-delay 0.25, a tie") << "predelay" << QVariant(0.25) << "Off";
        QTest::newRow("pre-delay 5") << "predelay" << QVariant(5.0) << "1 Buffer";
        QTest::newRow("pre-delay not a number") << "predelay" << QVariant("abc") << "Off";
        // 3072 lies midway between 2048 and 4096 (1024 each way), so the earlier 2048 wins; 3000
        // is 952 from 2048 and 1096 from 4096.
        QTest::newRow("buffer 3000") << "audiobufsize" << QVariant(3000) << "2048 samples";
        QTest::newRow("buffer 3072, a tie") << "audiobufsize" << QVariant(3072) << "2048 samples";
        QTest::newRow("buffer 100000") << "audiobufsize" << QVariant(100000) << "4096 samples";
        // Multisampling shows no nearest entry: 3 matches none, so nothing in that section is
        // checked.
        QTest::newRow("multisampling 8") << "multisample" << QVariant(8) << "8x";
        QTest::newRow("multisampling 3: none") << "multisample" << QVariant(3) << "";
    }
    void checkedForStored()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        QFETCH(QString, entry);
        // Clears the whole group, the service host included, so only the key under test differs
        // from the defaults.
        appSettings().remove(QStringLiteral("global"));
        setGlobal(key, value);
        const std::unique_ptr<QMenu> menu = OptionsMenu::build(nullptr);
        const QStringList checked = checkedEntries(*menu);
        // Defaults of the other sections: gamepad on, 4x, Off, Default.
        const QStringList others { "Use Gamepad", "4x", "Off", "Default" };
        // Drops the default of the section under test and adds the expected entry, if any. For
        // multisample 3 the 4x default is dropped and nothing is added.
        QStringList expected;
        for (const QString &text : others)
            if (!(key == "multisample" && text == "4x") && !(key == "predelay" && text == "Off")
                && !(key == "audiobufsize" && text == "Default"))
                expected << text;
        if (!entry.isEmpty())
            expected << entry;
        // Sorting both lists compares them as sets, so menu order does not matter.
        QStringList sortedChecked = checked;
        sortedChecked.sort();
        expected.sort();
        QCOMPARE(sortedChecked, expected);
    }

    // Choosing an entry stores its value in "global" at once.
    void choosingStores_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("key");
        // An invalid "before" means the key is absent when the menu is built.
        QTest::addColumn<QVariant>("before");
        QTest::addColumn<QVariant>("after");
        QTest::newRow("8x") << "8x"
                            << "multisample" << QVariant() << QVariant(8);
        QTest::newRow("Off multisampling") << "Off"
                                           << "multisample" << QVariant(4) << QVariant(0);
        QTest::newRow("1 Buffer") << "1 Buffer"
                                  << "predelay" << QVariant() << QVariant(1.0);
        QTest::newRow("4096 samples") << "4096 samples"
                                      << "audiobufsize" << QVariant() << QVariant(4096);
        QTest::newRow("gamepad off") << "Use Gamepad"
                                     << "gamepad" << QVariant() << QVariant(false);
        // Update checking goes 0 to 1 and 1 to 2 when chosen, so the stored number is more than a
        // plain checked state.
        QTest::newRow("updates from never asked") << "Check for updates on startup"
                                                  << "checkupdates" << QVariant(0) << QVariant(1);
        QTest::newRow("updates off") << "Check for updates on startup"
                                     << "checkupdates" << QVariant(1) << QVariant(2);
    }
    void choosingStores()
    {
        QFETCH(QString, entry);
        QFETCH(QString, key);
        QFETCH(QVariant, before);
        QFETCH(QVariant, after);
        appSettings().remove(QStringLiteral("global"));
        // Writes the starting value only when the row gives one; otherwise the menu sees the key
        // missing.
        if (before.isValid())
            setGlobal(key, before);
        const std::unique_ptr<QMenu> menu = OptionsMenu::build(nullptr);
        // "Off" names entries of two sections: multisampling's comes first.
        QAction *action = actionNamed(*menu, entry);
        QVERIFY(action);
        // trigger() toggles a checkable action and emits triggered(), as a click would.
        action->trigger();
        // Stored on disk, not only in this process's settings object.
        const QSettings onDisk(appSettings().fileName(), QSettings::IniFormat);
        // Compares as strings because the INI file gives back text, e.g. 1.0 reads as "1" and
        // false as "false".
        QCOMPARE(onDisk.value(QStringLiteral("global/") + key).toString(), after.toString());
    }

    void gamepadHelp()
    {
        const QStringList lines = OptionsMenu::gamepadHelpText().split(QLatin1Char('\n'));
        // The help text has 26 lines; index 12 is the thirteenth, the Select button's line.
        QCOMPARE(lines.size(), 26);
        QCOMPARE(lines.first(),
            QStringLiteral(
                "Works at least with PS3-controllers on Mac and Xbox One-controllers on Windows."));
        QCOMPARE(lines.at(12), QStringLiteral("Select - mediabrowser"));
        QCOMPARE(lines.last(),
            QStringLiteral("Right stick-button - faster value-changing and seeking while pressed"));
    }

    // The request names this version and system; what the answer may hold.
    void answers_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<bool>("newer");
        QTest::addColumn<QString>("url");
        // A reply that is not a JSON object, such as HTML or an array, is invalid. A page with the
        // file scheme, or an https URL with no host, leaves the URL empty, yet "newer" stays true.
        QTest::newRow("newer with a page") << QByteArray(
            "{\"newer\": true, \"newest\": \"3.14\", \"updateurl\": \"https://example.org/get\"}")
                                           << true << true << "https://example.org/get";
        QTest::newRow("not newer") << QByteArray("{\"newer\": false}") << true << false << "";
        QTest::newRow("not JSON") << QByteArray("<html>busy</html>") << false << false << "";
        QTest::newRow("an array") << QByteArray("[1, 2]") << false << false << "";
        QTest::newRow("a page of another scheme")
            << QByteArray("{\"newer\": true, \"updateurl\": \"file:///usr/bin/xterm\"}") << true << true
            << "";
        QTest::newRow("a page without host")
            << QByteArray("{\"newer\": true, \"updateurl\": \"https:\"}") << true << true << "";
    }
    void answers()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, valid);
        QFETCH(bool, newer);
        QFETCH(QString, url);
        // Parses the body alone, with no request made.
        const UpdateCheck::Answer answer = UpdateCheck::parse(body);
        QCOMPARE(answer.valid, valid);
        QCOMPARE(answer.newer, newer);
        QCOMPARE(answer.updateUrl.toString(), url);
    }

    void request()
    {
        // Set up the reply before start(), because the request goes out from start().
        UpdateCheck check(m_server.url(QString()).toString(), nullptr);
        answerWith(QJsonObject { { "newer", false } });
        QSignalSpy answered(&check, &UpdateCheck::answered);
        check.start();
        // Waits up to 10 s for the answer, which covers the network round trip to the local
        // server.
        QVERIFY(answered.wait(10000));
        const QList<HttpTestServer::Request> requests = m_server.requests();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].method, QByteArray("POST"));
        QCOMPARE(requests[0].path, QByteArray("/misc/tsrupdate.php"));
        const QJsonObject sent = QJsonDocument::fromJson(requests[0].body).object();
        QCOMPARE(sent.value("version").toString(), QStringLiteral("3.13"));
        // The system info text depends on the platform; these tests expect Linux, and the message
        // shows the actual text.
        QVERIFY2(
            sent.value("info").toString().startsWith("Linux "), qPrintable(sent.value("info").toString()));
    }

    // The first showing asks; No stores 2 and nothing is asked of the
    // service, later showings ask nothing.
    void questionNo()
    {
        // 0 is the never-asked state, the only one in which the question is shown.
        setGlobal("checkupdates", 0);
        QWidget window;
        BoxAnswer seen;
        answerNextBox(&window, QMessageBox::No, &seen);
        // Blocks in the question box until the timer clicks No.
        UpdateQuestion::run(&window);
        QCOMPARE(seen.title, QStringLiteral("Check for updates?"));
        QCOMPARE(global("checkupdates").toInt(), 2);
        UpdateQuestion::run(&window);
        // The second run showed no box, so the count stays at 1.
        QCOMPARE(seen.shown, 1);
        // A check would have been started right away.
        QVERIFY(window.findChildren<UpdateCheck *>().isEmpty());
        // No request reached the test server.
        QVERIFY(m_server.requests().isEmpty());
    }

    // OK stores 1 and asks the service; a newer version is offered, and Ok
    // opens its page.
    void questionOkAndOffer()
    {
        setGlobal("checkupdates", 0);
        answerWith(QJsonObject {
            { "newer", true }, { "newest", "3.14" }, { "updateurl", "https://example.org/get" } });
        QWidget window;
        BoxAnswer question;
        // This answer clicks the question only; it stops after that box.
        answerNextBox(&window, QMessageBox::Ok, &question);
        UpdateQuestion::run(&window);
        // The choice is already stored when run() returns, before any answer from the service.
        QCOMPARE(global("checkupdates").toInt(), 1);
        BoxAnswer offer;
        // Armed only after the question is gone, so it cannot catch the question box by mistake.
        answerNextBox(&window, QMessageBox::Ok, &offer);
        // QTRY keeps the event loop turning, which lets the reply arrive and the offer box show.
        QTRY_COMPARE_WITH_TIMEOUT(offer.shown, 1, 10000);
        QCOMPARE(offer.title, QStringLiteral("New version available!"));
        QCOMPARE(m_catcher.opened, QList<QUrl> { QUrl("https://example.org/get") });
    }

    // An offer of a page that is no web page opens nothing and asks nothing.
    void offerOfAnotherScheme()
    {
        // Calls check() directly, so no question is shown and no setting is needed.
        answerWith(QJsonObject { { "newer", true }, { "updateurl", "file:///usr/bin/xterm" } });
        QWidget window;
        // Would answer an offer, which must not come.
        BoxAnswer offer;
        answerNextBox(&window, QMessageBox::Ok, &offer);
        UpdateQuestion::check(&window);
        // The check is owned by the window from the moment it starts.
        QCOMPARE(window.findChildren<UpdateCheck *>().size(), 1);
        // The check goes once its answer was handled.
        QTRY_VERIFY_WITH_TIMEOUT(window.findChildren<UpdateCheck *>().isEmpty(), 10000);
        // The request was still made once; only its answer is refused.
        QCOMPARE(m_server.requests().size(), 1);
        QCOMPARE(offer.shown, 0);
        QVERIFY(m_catcher.opened.isEmpty());
    }
};

// The plain main, without the panel helpers' step that points the session bus at a missing socket.
TESSERINE_TEST_MAIN(TestOptionsMenu)
#include "tst_optionsmenu.moc"
