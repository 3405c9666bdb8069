/*
 * Tests how a parameter set is saved to and loaded from the shared settings store under a group,
 * with the owning input's defaults filling in keys that nothing stores. Each test starts from a
 * cleared, synced store, and cleanup checks that the shared object is back at its root group.
 * Assertions read either the in-process settings object or the store's file on disk; the file's
 * text and inode show what a later run would read and whether a write happened at all.
 * TestDescriptionOwner supplies the defaults, the description and a count of picture reloads.
 */
#include "base/appsettings.h"
#include "params/description.h"
#include "tests/params/testdescriptionowner.h"
#include "tests/support/testsupport.h"

#include <sys/stat.h>

namespace {

// An input whose stored sets fall back to the defaults of a fisheye camera.
void useFisheyeDefaults(TestDescriptionOwner &owner)
{
    // Equid reads back as type 1; the tests check type, hequir and delay after each load to tell
    // the owner's defaults from built-in ones.
    owner.defaults.setType(Description::Equid);
    owner.defaults.setParam("hequir", 1.1f);
    owner.defaults.setDelay(0.4f);
}

const QString kGroup = QStringLiteral("sessions/1/layers/2/desc");

QStringList storedKeys(const QString &group)
{
    AppSettings &s = appSettings();
    // beginGroup is paired with endGroup so the shared object ends at the root, as cleanup
    // requires.
    s.beginGroup(group);
    QStringList keys = s.allKeys();
    s.endGroup();
    keys.sort();
    return keys;
}

// What a later run of the program would read: the store's file itself
// (objects of one process share unwritten changes, so they cannot tell).
QByteArray storeText()
{
    QFile file(appSettings().fileName());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The store file's identity: every write replaces the file by a new one
// (written aside, then renamed), so an unchanged inode means no write.
struct FileIdentity {
    // Stays 0 when stat fails, for example when the file does not exist yet.
    ino_t inode = 0;
    QByteArray text;
    bool operator==(const FileIdentity &o) const { return inode == o.inode && text == o.text; }
};

FileIdentity storeIdentity()
{
    FileIdentity id;
    struct stat st { };
    // POSIX stat on the encoded file name gives the inode, which Qt's settings object does not
    // report.
    if (::stat(QFile::encodeName(appSettings().fileName()).constData(), &st) == 0)
        id.inode = st.st_ino;
    id.text = storeText();
    return id;
}

// Every key a full save writes: all parameters and the six scalar fields, sorted as storedKeys
// sorts.
QStringList expectedKeys()
{
    QStringList keys = Description().params().keys();
    keys << "type"
         << "delay"
         << "filter"
         << "alphatype"
         << "stereo"
         << "stereosync";
    keys.sort();
    return keys;
}

} // namespace

class TestDescriptionSettings : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void roundTrip();
    void automaticScreenDistance_data();
    void automaticScreenDistance();
    void ownerDefaultsFillMissingKeys();
    void subGroupKeepsSlidesApart();
    void nothingWithoutOwnerOrGroup_data();
    void nothingWithoutOwnerOrGroup();
    void resetToDefaultsRemovesOnlyItsGroup();
    void loadReloadsPictureWhenInterleavingChanges();
    void unchangedSetIsNotWrittenAgain();
};

void TestDescriptionSettings::init()
{
    appSettings().clear();
    appSettings().sync();
}

void TestDescriptionSettings::cleanup()
{
    // Every operation leaves the shared object at the root again.
    QCOMPARE(appSettings().group(), QString());
}

void TestDescriptionSettings::roundTrip()
{
    TestDescriptionOwner a;
    Description *d = a.description();
    d->setSettingsGroup(kGroup);
    // Each parameter gets its own value, 0.5, 0.75, 1.0 and so on, so a value loaded into the
    // wrong key shows; quarter steps are exact in float.
    float v = 0.5f;
    for (const QString &key : d->params().keys()) {
        d->setParam(key, v);
        v += 0.25f;
    }
    d->setType(3);
    d->setDelay(0.35f);
    d->setFilter(0.6f);
    d->setAlphaType(1);
    d->setStereo(5);
    d->setStereoSync(false);
    d->saveToSettings(true);

    QCOMPARE(storedKeys(kGroup), expectedKeys());
    // Nested groups appear in the file joined by backslashes, and a bool is written as false.
    QVERIFY(storeText().contains("1\\layers\\2\\desc\\stereo=5\n"));
    QVERIFY(storeText().contains("1\\layers\\2\\desc\\stereosync=false\n"));

    TestDescriptionOwner b;
    Description *e = b.description();
    e->setSettingsGroup(kGroup);
    e->setLayerIndex(2);
    e->loadFromSettings();
    for (const QString &key : d->params().keys())
        QCOMPARE(e->param(key), d->param(key));
    QCOMPARE(e->type(), 3);
    QCOMPARE(e->delay(), 0.35f);
    QCOMPARE(e->filter(), 0.6f);
    QCOMPARE(e->alphaType(), 1);
    QCOMPARE(e->stereo(), 5);
    QCOMPARE(e->stereoSync(), false);
    QCOMPARE(e->leftEyeRect(), QRect(QPoint(0, 0), QPoint(639, 239)));
}

void TestDescriptionSettings::automaticScreenDistance_data()
{
    QTest::addColumn<int>("layerIndex");
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<float>("expected");

    // An empty or -1 stored distance means automatic: 100 on the first layer and 1 on any later
    // one; any other stored value is kept.
    QTest::newRow("first layer, nothing stored") << 0 << QVariant() << 100.0f;
    QTest::newRow("second layer, nothing stored") << 1 << QVariant() << 1.0f;
    QTest::newRow("first layer, -1 stored") << 0 << QVariant(-1.0) << 100.0f;
    QTest::newRow("third layer, -1 stored") << 2 << QVariant(-1.0) << 1.0f;
    QTest::newRow("chosen distance kept") << 0 << QVariant(5.0) << 5.0f;
    QTest::newRow("chosen distance, later layer") << 3 << QVariant(0.5) << 0.5f;
}

void TestDescriptionSettings::automaticScreenDistance()
{
    QFETCH(int, layerIndex);
    QFETCH(QVariant, stored);
    // Rows with an invalid QVariant store nothing, so the key is absent.
    if (stored.isValid())
        appSettings().setValue(kGroup + "/screendist", stored);
    TestDescriptionOwner input;
    Description *d = input.description();
    d->setSettingsGroup(kGroup);
    d->setLayerIndex(layerIndex);
    d->loadFromSettings();
    QTEST(d->param("screendist"), "expected");
}

void TestDescriptionSettings::ownerDefaultsFillMissingKeys()
{
    appSettings().setValue(kGroup + "/alpha", 0.5);
    TestDescriptionOwner input;
    useFisheyeDefaults(input);
    Description *d = input.description();
    d->setSettingsGroup(kGroup);
    // Values set before loading are replaced: type 4 and hequir 7 give way to the owner's 1 and
    // 1.1, since neither is stored.
    d->setType(4);
    d->setParam("hequir", 7.0f);
    d->loadFromSettings();
    QCOMPARE(d->type(), 1);
    QCOMPARE(d->param("hequir"), 1.1f);
    QCOMPARE(d->delay(), 0.4f);
    QCOMPARE(d->param("alpha"), 0.5f);
    // pitch is neither stored nor among the owner's defaults, so the built-in 0 applies.
    QCOMPARE(d->param("pitch"), 0.0f);

    // A stored value wins over the input's default.
    appSettings().setValue(kGroup + "/hequir", 2.0);
    d->loadFromSettings();
    QCOMPARE(d->param("hequir"), 2.0f);
    QCOMPARE(d->type(), 1);
}

void TestDescriptionSettings::subGroupKeepsSlidesApart()
{
    TestDescriptionOwner slideshow;
    // The second argument adds a subgroup below the settings group, so each file's set has its own
    // keys and none land directly in slidedescs.
    Description first(&slideshow, "C__photos_a.jpg");
    first.setSettingsGroup("slidedescs");
    first.setParam("alpha", 0.25f);
    first.saveToSettings(true);
    QVERIFY(storeText().contains("C__photos_a.jpg\\alpha=0.25\n"));
    QVERIFY(!appSettings().contains("slidedescs/alpha"));

    Description second(&slideshow, "C__photos_b.jpg");
    second.setSettingsGroup("slidedescs");
    second.loadFromSettings();
    // Nothing is stored under b's subgroup, so alpha falls back to 1 rather than picking up a's
    // 0.25.
    QCOMPARE(second.param("alpha"), 1.0f);

    Description again(&slideshow, "C__photos_a.jpg");
    again.setSettingsGroup("slidedescs");
    again.loadFromSettings();
    QCOMPARE(again.param("alpha"), 0.25f);
}

void TestDescriptionSettings::nothingWithoutOwnerOrGroup_data()
{
    QTest::addColumn<bool>("withOwner");
    QTest::addColumn<QString>("group");

    QTest::newRow("free-standing set") << false << kGroup;
    QTest::newRow("no group") << true << QString();
}

void TestDescriptionSettings::nothingWithoutOwnerOrGroup()
{
    QFETCH(bool, withOwner);
    QFETCH(QString, group);
    appSettings().setValue("global/fullscreen", false);
    appSettings().setValue(kGroup + "/alpha", 0.5);
    // Includes an unrelated global key, so any write or removal anywhere in the store shows.
    const QStringList before = appSettings().allKeys();

    TestDescriptionOwner input;
    Description d(withOwner ? &input : nullptr);
    d.setSettingsGroup(group);
    // Neither value matches the stored 0.5 or a default, so a load or reset that touched the set
    // would show.
    d.setParam("alpha", -0.5f);
    d.setParam("pitch", 1.0f);
    d.saveToSettings(true);
    d.loadFromSettings();
    d.resetToDefaults();
    QCOMPARE(appSettings().allKeys(), before);
    QCOMPARE(appSettings().value(kGroup + "/alpha").toDouble(), 0.5);
    QCOMPARE(d.param("alpha"), -0.5f);
    QCOMPARE(d.param("pitch"), 1.0f);
}

void TestDescriptionSettings::resetToDefaultsRemovesOnlyItsGroup()
{
    const QString sibling = "sessions/1/layers/1/desc";
    TestDescriptionOwner other;
    other.description()->setSettingsGroup(sibling);
    other.description()->setParam("yaw", 1.5f);
    other.description()->saveToSettings(false);

    TestDescriptionOwner input;
    useFisheyeDefaults(input);
    Description *d = input.description();
    d->setSettingsGroup(kGroup);
    d->setLayerIndex(1);
    d->setParam("yaw", -1.0f);
    d->setType(0);
    d->setStereo(3);
    d->saveToSettings(true);
    // A key the set does not know; the reset must remove it too, because it empties the whole
    // group.
    appSettings().setValue(kGroup + "/unknownkey", 1);

    // Clears the group in the store and sets the owner's defaults, with the automatic distance of
    // a second layer; the sibling group stays untouched.
    d->resetToDefaults();
    QVERIFY(storedKeys(kGroup).isEmpty());
    // Checked in the file, so the removal must have been written out, not only made in memory.
    QVERIFY(!storeText().contains("2\\desc\\yaw"));
    QVERIFY(storeText().contains("1\\desc\\yaw"));
    QCOMPARE(d->param("yaw"), 0.0f);
    QCOMPARE(d->type(), 1); // the input's default, not the built-in one
    QCOMPARE(d->param("hequir"), 1.1f);
    QCOMPARE(d->stereo(), 0);
    QCOMPARE(d->param("screendist"), 1.0f); // automatic, second layer
    QCOMPARE(appSettings().value(sibling + "/yaw").toFloat(), 1.5f);
    QCOMPARE(storedKeys(sibling), expectedKeys());
}

void TestDescriptionSettings::loadReloadsPictureWhenInterleavingChanges()
{
    TestDescriptionOwner input;
    Description *d = input.description();
    d->setSettingsGroup(kGroup);
    // Gives the set a 640 by 480 picture, so its eye rectangles can be computed.
    d->update(640, 480);

    appSettings().setValue(kGroup + "/stereo", 10);
    d->loadFromSettings();
    // Changing stereo to 10 reloads the picture once; the right eye is then the right half, x from
    // 320 to 639, at full height.
    QCOMPARE(input.reloads, 1);
    QCOMPARE(d->stereo(), 10);
    QCOMPARE(d->rightEyeRect(), QRect(QPoint(320, 0), QPoint(639, 479)));

    d->loadFromSettings();
    QCOMPARE(input.reloads, 1);

    appSettings().setValue(kGroup + "/stereo", 11);
    d->loadFromSettings();
    // Going from 10 to 11 does not reload the picture, while 11 to 1 does.
    QCOMPARE(input.reloads, 1);

    appSettings().setValue(kGroup + "/stereo", 1);
    d->loadFromSettings();
    QCOMPARE(input.reloads, 2);
}

void TestDescriptionSettings::unchangedSetIsNotWrittenAgain()
{
    // A file of a folder played through: its set is loaded (nothing stored,
    // the input's defaults) and saved when the next file starts.
    appSettings().setValue("global/fullscreen", false);
    appSettings().sync();
    // Loads that find nothing and saves of unchanged sets must leave both the inode and the text
    // as they are.
    const FileIdentity before = storeIdentity();
    TestDescriptionOwner slideshow;
    useFisheyeDefaults(slideshow);
    for (const char *file : { "_videos_a.mp4", "_videos_b.mp4", "_videos_c.mp4" }) {
        Description slide(&slideshow, file);
        slide.setSettingsGroup("slidedescs");
        slide.loadFromSettings();
        slide.saveToSettings(true);
    }
    QVERIFY(storeIdentity() == before);
    QVERIFY(storedKeys("slidedescs").isEmpty());

    TestDescriptionOwner input;
    Description *d = input.description();
    d->setSettingsGroup(kGroup);
    d->setParam("yaw", 0.75f);
    d->saveToSettings(true);
    const FileIdentity first = storeIdentity();
    QVERIFY(first.text.contains("desc\\yaw=0.75\n"));

    // Saved again as it is (a playlist of short videos does this on every
    // file), and after loading what it saved: the file stays as it is.
    d->saveToSettings(true);
    // Saving the same values again keeps the inode, so the file was not rewritten.
    QVERIFY(storeIdentity() == first);
    d->loadFromSettings();
    d->saveToSettings(true);
    QVERIFY(storeIdentity() == first);

    // A change is written, and only then.
    d->setParam("yaw", -0.5f);
    d->saveToSettings(true);
    const FileIdentity second = storeIdentity();
    // Only a changed value gives a new inode, and with it the new text.
    QVERIFY(second.inode != first.inode);
    QVERIFY(second.text.contains("desc\\yaw=-0.5\n"));

    // A set of the same group that did change wins over one saved
    // unchanged: the user's change is kept.
    TestDescriptionOwner other;
    other.description()->setSettingsGroup(kGroup);
    other.description()->loadFromSettings();
    other.description()->setParam("yaw", 1.25f);
    other.description()->saveToSettings(true);
    // d has not changed since its last save, so this save writes nothing and the other set's 1.25
    // stays.
    d->saveToSettings(true);
    QVERIFY(storeText().contains("desc\\yaw=1.25\n"));

    // In another group the set is written, even unchanged.
    const QString sibling = "sessions/1/layers/1/desc";
    // After a change of group the next save writes the whole set, yaw of -0.5 included, even
    // though no value changed.
    d->setSettingsGroup(sibling);
    d->saveToSettings(true);
    QCOMPARE(storedKeys(sibling), expectedKeys());
    QCOMPARE(appSettings().value(sibling + "/yaw").toFloat(), -0.5f);
}

TESSERINE_TEST_MAIN_CORE(TestDescriptionSettings)
#include "tst_descriptionsettings.moc"
