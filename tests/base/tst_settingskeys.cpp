// test-labels: threads
#include "base/appsettings.h"
#include "base/settingskeys.h"
#include "tests/support/testsupport.h"

#include <QStandardPaths>
#include <atomic>
#include <thread>
#include <vector>

// Checks how SettingsKeys reads values from the store appSettings() returns: the default for each
// key when nothing is stored, stored strings converted to the key's type, reads from several
// threads at once, and the display name set through AppSettings' static setter.
class TestSettingsKeys : public QObject {
    Q_OBJECT
private slots:
    // Both ends of the file name are checked: it must lie under TestSupport::homeDir(), and it
    // must still end in the usual folder and file name, so the store is in the expected place
    // inside that home.
    void storeIsIsolatedFromTheUser()
    {
        // The test harness must never write the real user's store.
        QVERIFY(appSettings().fileName().startsWith(TestSupport::homeDir()));
        QVERIFY(appSettings().fileName().endsWith("Ambrel/Tesserine.conf"));
    }

    // Each row gives a key, a layer position and the value read when the store holds nothing for
    // that key; LayerInput has two rows because its default depends on the position (3 at position
    // 0, 4 at position 2).
    void defaults_data()
    {
        // The key is carried as an int so the column needs no registered Setting type; defaults()
        // casts it back before reading.
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("layerPosition");
        QTest::addColumn<QVariant>("expected");
        QTest::newRow("notsrurlscheme") << int(Setting::NoTsrUrlScheme) << 0 << QVariant(false);
        QTest::newRow("multisample") << int(Setting::Multisample) << 0 << QVariant(4);
        QTest::newRow("predelay") << int(Setting::Predelay) << 0 << QVariant(0.0);
        QTest::newRow("title") << int(Setting::SessionTitle) << 0 << QVariant("UNTITLED");
        QTest::newRow("first layer input") << int(Setting::LayerInput) << 0 << QVariant(3);
        QTest::newRow("later layer input") << int(Setting::LayerInput) << 2 << QVariant(4);
        QTest::newRow("url") << int(Setting::Url) << 0 << QVariant("http://");
        QTest::newRow("audio stream") << int(Setting::PreferredAudioStream) << 0 << QVariant(1);
        QTest::newRow("bmformat") << int(Setting::BmFormat) << 0 << QVariant(18);
        QTest::newRow("bmpixelformat") << int(Setting::BmPixelFormat) << 0 << QVariant(4);
        QTest::newRow("autostart") << int(Setting::VideoAutostart) << 0 << QVariant(true);
    }
    void defaults()
    {
        QFETCH(int, key);
        QFETCH(int, layerPosition);
        QFETCH(QVariant, expected);
        // The layer position is passed even for keys that are not per layer; those rows pass 0.
        const QVariant v = SettingsKeys::read(appSettings(), Setting(key), layerPosition);
        QCOMPARE(v, expected);
    }

    void slideshowDirDefaultsToTheDesktop()
    {
        // value(0) gives an empty string when Qt reports no desktop folder; the next check stops
        // the test there, so an empty result from read() cannot pass against it.
        const QString desktop = QStandardPaths::standardLocations(QStandardPaths::DesktopLocation).value(0);
        QVERIFY(!desktop.isEmpty());
        QCOMPARE(SettingsKeys::read(appSettings(), Setting::SlideshowDir).toString(), desktop);
    }

    void storedValuesAreReadInTheirType()
    {
        AppSettings &s = appSettings();
        // The strings below are written inside this group and then read with layer position 1; the
        // test expects read() to find them and convert each to its key's type, so "7" comes back
        // as the int 7 and "true" as the bool true.
        s.beginGroup("sessions/1/layers/2");
        s.setValue("input", "7");
        s.setValue("videolooping", "true");
        s.setValue("opencvindex", "not a number");
        QCOMPARE(SettingsKeys::read(s, Setting::LayerInput, 1), QVariant(7));
        QCOMPARE(SettingsKeys::read(s, Setting::VideoLooping, 1), QVariant(true));
        // A value that does not convert falls back to the default.
        QCOMPARE(SettingsKeys::read(s, Setting::OpenCvIndex, 1), QVariant(0));
        // The group is closed first so that remove("sessions") acts from the root and takes every
        // value written above with it, leaving no stored layer values for tests that run
        // afterwards.
        s.endGroup();
        s.remove("sessions");
    }

    void workerReadersSeeFlushedValues()
    {
        AppSettings &s = appSettings();
        // Both values go under SettingsKeys::kGlobal, the group the readGlobal functions are
        // checked against below.
        s.beginGroup(SettingsKeys::kGlobal);
        s.setValue("audiobufsize", 2048);
        s.setValue("predelay", 0.5);
        s.endGroup();
        // sync() comes before any worker starts, so the values are flushed to the store before the
        // first read on another thread.
        s.sync();

        // Both readers run on worker threads while the GUI thread keeps using
        // its own object; every read must see the stored values.
        std::atomic<int> wrong { 0 };
        // Four workers each make 50 rounds of two reads: 400 reads, and every one must match.
        std::vector<std::thread> workers;
        for (int t = 0; t < 4; ++t) {
            workers.emplace_back([&wrong] {
                for (int i = 0; i < 50; ++i) {
                    if (SettingsKeys::readGlobalInt("audiobufsize", 0) != 2048)
                        ++wrong;
                    // The comparison is exact: 0.5 is exactly representable, so a correct read
                    // gives exactly 0.5.
                    if (SettingsKeys::readGlobalDouble("predelay", 0.0) != 0.5)
                        ++wrong;
                }
            });
        }
        // Meanwhile the test thread keeps reading through its own object, so the workers' reads
        // overlap its use of the store.
        for (int i = 0; i < 50; ++i)
            s.value("global/lastsession", 0);
        for (auto &w : workers)
            w.join();
        QCOMPARE(wrong.load(), 0);
        // A key this test never wrote still reads as 4 afterwards.
        QCOMPARE(SettingsKeys::readGlobalInt("multisample", 4), 4);
    }

    void riftDisplayNameIsShared()
    {
        AppSettings::setRiftDisplayName("HDMI-1");
        QString seen;
        // The name is set on the test thread and read on a new one; joining before the comparison
        // keeps the two threads from touching `seen` at the same time.
        std::thread reader([&seen] { seen = AppSettings::riftDisplayName(); });
        reader.join();
        QCOMPARE(seen, QString("HDMI-1"));
    }
};

TESSERINE_TEST_MAIN_CORE(TestSettingsKeys)
#include "tst_settingskeys.moc"
