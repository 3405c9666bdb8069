// test-labels: gl slow
#include "online/tsridfetch.h"
#include "online/tsridshare.h"
#include "support/serviceprocess.h"
#include "support/testsupport.h"
#include "tests/app/programrun.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using ProgramRun::Run;
using ProgramRun::runProgram;

namespace {

// The two colours the test picture is built from; the screenshot check counts pixels near each of
// them separately, so both halves of the picture must show up on screen.
const QColor kLeft(255, 32, 32);
const QColor kRight(32, 64, 255);

} // namespace

// A set shared through the service comes back in a later run of the
// program: "--view tsrid:/ID" fetches it into "tsrids" on the desktop and
// shows the media it names.
class TestTsridView : public QObject {
    Q_OBJECT
private slots:
    // Runs once before the slots below: it writes the settings file under XDG_CONFIG_HOME that
    // every started program reads, checks that the write succeeded, then prepares the temporary
    // folder and starts the service.
    void initTestCase()
    {
        QSettings settings(
            qEnvironmentVariable("XDG_CONFIG_HOME") + "/Ambrel/Tesserine.conf", QSettings::IniFormat);
        settings.setValue("global/showhsw", false);
        settings.setValue("global/gamepad", false);
        settings.sync();
        QCOMPARE(settings.status(), QSettings::NoError);
        QVERIFY(m_dir.isValid());
        // The programs run with "run" as their working folder, and it is made readable, writable
        // and enterable only by its owner.
        QVERIFY(QDir(m_dir.path()).mkpath("run"));
        QVERIFY(QFile::setPermissions(
            m_dir.filePath("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        // The service keeps its sets in a database inside the temporary folder, which is freshly
        // created for this test object.
        QVERIFY(m_service.start(m_dir.filePath("sets.sqlite")));
    }

    void viewShowsTheSharedSet()
    {
        QVERIFY(TestSupport::twoColourImage(640, 480, kLeft, kRight).save(m_dir.filePath("picture.png")));
        const QJsonObject set { { "url", QUrl::fromLocalFile(m_dir.filePath("picture.png")).toString() },
            { "stereo", 0 } };
        const QByteArray document = QJsonDocument(set).toJson();
        // Shares the JSON document with the service; the finished signal carries the new ID as its
        // first argument, read below as shared[0][0] (first emission, first argument).
        TsridShare share(document, m_service.host(), nullptr);
        QSignalSpy shared(&share, &TsridShare::finished);
        QVERIFY(shared.wait(20000));
        const QString id = shared[0][0].toString();
        QVERIFY(!id.isEmpty());

        const QString shot = m_dir.filePath("shot.png");
        // A separate run of the program fetches the set by its link, quits after the given count
        // and saves a screenshot to the temporary folder.
        const Run run = runProgram({ "--service", m_service.host(), "--view", "tsrid:/" + id, "--quit-after",
                                       "3", "--screenshot", shot },
            m_dir.filePath("run"));
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        // The fetched set must be stored as <ID>.tsr in the tsrids folder, byte for byte equal to
        // the document that was shared.
        const QString stored = TsridFetch::tsridsFolder() + "/" + id + ".tsr";
        QFile file(stored);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(stored));
        QCOMPARE(file.readAll(), document);
        const QImage image(shot);
        QVERIFY(!image.isNull());
        // Each colour must cover more than 1000 of the 640 x 480 = 307200 pixels; on failure the
        // message shows both counts.
        const int left = TestSupport::countNear(image, kLeft, 24);
        const int right = TestSupport::countNear(image, kRight, 24);
        QVERIFY2(left > 1000 && right > 1000, qPrintable(QStringLiteral("%1 %2").arg(left).arg(right)));
    }

    // Two links that cannot be resolved: an ID the service does not know, and a link with no ID
    // after "tsrid:/". Each must end the program with exit code 1 and a matching text on stderr.
    void unknownIdEndsWithCodeOne_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("said");
        QTest::newRow("unknown ID") << "tsrid:/NoSuchSet"
                                    << "TSR-ID could not be resolved.";
        QTest::newRow("no ID in the link") << "tsrid:/"
                                           << "no TSR-ID in";
    }
    void unknownIdEndsWithCodeOne()
    {
        QFETCH(QString, link);
        QFETCH(QString, said);
        const Run run = runProgram(
            { "--service", m_service.host(), "--view", link, "--quit-after", "1" }, m_dir.filePath("run"));
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(said), qPrintable(run.err));
    }

private:
    // Holds the picture, the screenshot, the service database and the run folder; QTemporaryDir
    // removes it when the test object is destroyed.
    QTemporaryDir m_dir;
    ServiceProcess m_service;
};

TESSERINE_TEST_MAIN(TestTsridView)

#include "tst_tsridview.moc"
