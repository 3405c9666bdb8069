/*
 * Checks that saveDescription writes an input's description next to its media file and that the
 * written file reads back the same. A stub input that only holds a media URL saves a yaw and a
 * stereo value. The file is then parsed as JSON, its media path is compared, and it is applied to
 * a second input's description.
 */
#include "params/parameterfile.h"
#include "tests/support/testsupport.h"
#include "videoinput/videoinput.h"

#include <QTemporaryDir>

namespace {

// The input base class with a medium and nothing to play.
class MediaInput : public VideoInput {
public:
    void start() override { }
    QUrl mediaUrl() override { return media; }
    bool hasMedia() override { return !media.isEmpty(); }
    QUrl media;
};

} // namespace

class TestSaveDescription : public QObject {
    Q_OBJECT
private slots:
    void savedFileReadsBack();
};

void TestSaveDescription::savedFileReadsBack()
{
    QTemporaryDir dir;
    const QString video = dir.filePath("trip.b.mp4");
    MediaInput source;
    source.media = QUrl::fromLocalFile(video);
    source.description()->setParam("yaw", 0.75f);
    source.description()->setStereo(2);
    const QString saved = source.saveDescription();
    // Only the last suffix is replaced, so "trip.b.mp4" becomes "trip.b.tsr" and the ".b" stays
    // part of the name.
    QCOMPARE(saved, dir.filePath("trip.b.tsr"));
    QFile raw(saved);
    QVERIFY(raw.open(QIODevice::ReadOnly));
    // The raw bytes must hold the media URL in its string form, checked before any parsing.
    QVERIFY(raw.readAll().contains(QUrl::fromLocalFile(video).toString().toUtf8()));

    const ParameterFile file = ::readParameterFile(saved);
    QCOMPARE(int(file.form()), int(ParameterFile::Form::Json));
    QCOMPARE(file.mediaPath(), video);

    MediaInput target;
    target.description()->setSettingsGroup("tempsession/desc");
    // applyTo reports success as a bool, and the values must then read back unchanged.
    QVERIFY(file.applyTo(*target.description()));
    QCOMPARE(target.description()->param("yaw"), 0.75f);
    QCOMPARE(target.description()->stereo(), 2);
}

TESSERINE_TEST_MAIN_CORE(TestSaveDescription)
#include "tst_savedescription.moc"
