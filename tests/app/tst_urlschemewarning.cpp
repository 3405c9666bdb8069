// test-labels: gl
#include "app/urlschemewarning.h"
#include "tests/support/testsupport.h"

#include <QApplication>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

// The five ways the test answers the box: one of its three buttons, closing the window, or
// pressing Escape.
enum class Answer { Ok, Abort, Ignore, CloseBox, Escape };
Q_DECLARE_METATYPE(Answer)
Q_DECLARE_METATYPE(UrlSchemeWarning::Outcome)

namespace {

// What the box showed, copied while it was visible. found starts false, so the test fails if no
// box ever appeared.
struct SeenBox {
    bool found = false;
    QString title;
    QString text;
    QMessageBox::StandardButtons buttons;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    bool hasParent = true;
};

// Waits for the modal box, notes what it shows and answers it like a user.
void answerWhenShown(Answer answer, SeenBox *seen)
{
    // Polls every 20 ms because UrlSchemeWarning::run blocks in the modal box; the timer fires
    // inside that box's event loop. It stops and deletes itself on the first hit, so the answer is
    // given exactly once.
    auto *poll = new QTimer;
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, answer, seen] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        poll->stop();
        poll->deleteLater();
        seen->found = true;
        seen->title = box->windowTitle();
        seen->text = box->text();
        seen->buttons = box->standardButtons();
        seen->icon = box->icon();
        seen->hasParent = box->parentWidget() != nullptr;
        // The data rows expect closing the box and Escape to count as Ok.
        switch (answer) {
        case Answer::Ok: box->button(QMessageBox::Ok)->click(); break;
        case Answer::Abort: box->button(QMessageBox::Abort)->click(); break;
        case Answer::Ignore: box->button(QMessageBox::Ignore)->click(); break;
        case Answer::CloseBox: box->close(); break;
        case Answer::Escape: QTest::keyClick(box, Qt::Key_Escape); break;
        }
    });
    poll->start();
}

} // namespace

class TestUrlSchemeWarning : public QObject {
    Q_OBJECT
private slots:
    void answers_data();
    void answers();
};

void TestUrlSchemeWarning::answers_data()
{
    using O = UrlSchemeWarning::Outcome;
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<O>("outcome");
    QTest::addColumn<bool>("stored");
    QTest::newRow("Ok continues") << Answer::Ok << O::Continue << false;
    QTest::newRow("Abort quits") << Answer::Abort << O::Quit << false;
    QTest::newRow("Ignore continues and remembers") << Answer::Ignore << O::Continue << true;
    QTest::newRow("closing the box is Ok") << Answer::CloseBox << O::Continue << false;
    QTest::newRow("Escape is Ok") << Answer::Escape << O::Continue << false;
}

void TestUrlSchemeWarning::answers()
{
    QFETCH(Answer, answer);
    QFETCH(UrlSchemeWarning::Outcome, outcome);
    QFETCH(bool, stored);

    QTemporaryDir dir;
    const QString file = dir.filePath("Tesserine.conf");
    UrlSchemeWarning::Outcome result;
    SeenBox seen;
    {
        QSettings settings(file, QSettings::IniFormat);
        // An unrelated key that must survive the run unchanged.
        settings.setValue("global/fullscreen", false);
        // Must be armed before run, which does not return until the box has been answered.
        answerWhenShown(answer, &seen);
        result = UrlSchemeWarning::run(settings);
    }
    QVERIFY(seen.found);
    QCOMPARE(seen.title, QStringLiteral("Tesserine - Error"));
    QCOMPARE(seen.text,
        QStringLiteral("Could not register custom URL-scheme for Tesserine.\n"
                       "Please run Tesserine for one time as administrator."));
    QCOMPARE(seen.buttons, QMessageBox::Ok | QMessageBox::Abort | QMessageBox::Ignore);
    QCOMPARE(seen.icon, QMessageBox::Warning);
    QVERIFY(!seen.hasParent);
    QCOMPARE(result, outcome);

    // Read back through a fresh object: the answer must be in the store itself.
    QSettings reread(file, QSettings::IniFormat);
    // notsrurlscheme is written only for Ignore, and then as true; every other answer leaves the
    // key absent.
    QCOMPARE(reread.contains("notsrurlscheme"), stored);
    if (stored)
        QCOMPARE(reread.value("notsrurlscheme").toBool(), true);
    QCOMPARE(reread.value("global/fullscreen").toBool(), false);
}

TESSERINE_TEST_MAIN(TestUrlSchemeWarning)
#include "tst_urlschemewarning.moc"
