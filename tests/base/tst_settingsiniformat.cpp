// The settings file's layout against Qt's own INI format: the writer must
// give the very bytes QSettings::IniFormat writes for the same keys, and the
// reader the same keys and values IniFormat reads from any file, so that the
// store stays readable by both and older files read as before.
#include "base/settingsinireader.h"
#include "base/settingsiniwriter.h"
#include "tests/support/testsupport.h"

#include <QDateTime>
#include <QPoint>
#include <QRandomGenerator>
#include <QRect>
#include <QSize>
#include <QTemporaryDir>

namespace {

using Map = QSettings::SettingsMap;

// What IniFormat writes for `map`.
QByteArray qtIniText(const Map &map)
{
    // The folder lives until the function returns, so the file stays on disk while it is read back
    // below; the QSettings object sits in an inner block so that it is gone before its file is
    // read.
    QTemporaryDir dir;
    const QString path = dir.filePath("store.ini");
    {
        QSettings s(path, QSettings::IniFormat);
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            s.setValue(it.key(), it.value());
        // The status is checked only after the sync, so a failed write shows up there; qFatal ends
        // the whole run rather than letting later rows compare against partial text.
        s.sync();
        if (s.status() != QSettings::NoError)
            qFatal("IniFormat could not write %s", qPrintable(path));
    }
    QFile f(path);
    // An unreadable file gives empty bytes, which then fail the byte comparison in the test
    // instead of stopping here.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Keys QSettings::value() can be asked for: a key with an empty part
// ("a//b", "a/") is read from a file but normalised away when asked for.
bool isFetchable(const QString &k)
{
    // Examples: "a/b" passes; "", "/a", "a/" and "a//b" fail.
    return !k.isEmpty() && !k.startsWith('/') && !k.endsWith('/') && !k.contains("//");
}

Map fetchable(Map map)
{
    // erase returns the following element, so the iterator moves on exactly once whether or not a
    // key is dropped.
    for (auto it = map.begin(); it != map.end();)
        it = isFetchable(it.key()) ? std::next(it) : map.erase(it);
    return map;
}

// What IniFormat reads from `text`, and whether it found the text well formed.
Map qtIniRead(const QByteArray &text, bool *wellFormed)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("store.ini");
    // The bytes are written as given, with no encoding step, so Qt's reader sees exactly the
    // test's text; a short write is fatal because the comparison would then be against a different
    // file.
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size())
        qFatal("cannot write %s", qPrintable(path));
    f.close();
    QSettings s(path, QSettings::IniFormat);
    Map map;
    for (const QString &key : s.allKeys()) {
        // The same filter that fetchable() applies to the program's reader, so both sides are
        // compared over the same set of keys.
        if (isFetchable(key))
            map.insert(key, s.value(key));
    }
    *wellFormed = s.status() == QSettings::NoError;
    return map;
}

void compareMaps(const Map &actual, const Map &expected)
{
    // Both maps are ordered by key, so equal key lists mean the same keys in the same order before
    // any value is looked at.
    QCOMPARE(actual.keys(), expected.keys());
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        const QVariant a = actual.value(it.key());
        // The types are checked as well as the values, so a value that reads back with the right
        // content but a different type still fails.
        QVERIFY2(a == it.value() && a.type() == it.value().type(),
            qPrintable(QStringLiteral("%1: %2 (%3), expected %4 (%5)")
                           .arg(it.key(), a.toString(), QString::fromLatin1(a.typeName()),
                               it.value().toString(), QString::fromLatin1(it.value().typeName()))));
    }
}

// Text made of the characters the layout treats specially, mixed with plain
// ones: quotes, separators, escapes, control characters, Latin-1, CJK and a
// character outside the BMP (two UTF-16 units).
QString randomText(QRandomGenerator &rng, int maxLength, bool forKey)
{
    // The key pool has no quote, backslash, comma, control character, slash or character outside
    // the BMP, so every generated part stays a single key part.
    static const QString pool = QStringLiteral("abcXYZ019 _-.;,=\"\\@%[]()\t\n\r\x01\x7f\u00e9\u00ff\u65e5")
        + QString::fromUtf8("\xf0\x9f\x98\x80");
    static const QString keyPool = QStringLiteral("abcXYZ019 _-.%@;=[]\u00e9\u65e5");
    const QString &from = forKey ? keyPool : pool;
    QString s;
    // The length ranges from 0 to maxLength inclusive, so empty text occurs too.
    const int n = int(rng.bounded(maxLength + 1));
    for (int i = 0; i < n; ++i)
        s += from.at(int(rng.bounded(from.size())));
    // About one value in eight starts with '@' and one in sixteen ends with a NUL character, both
    // cases that the layout must escape.
    if (!forKey && rng.bounded(8) == 0)
        s.prepend(QLatin1Char('@'));
    if (!forKey && rng.bounded(16) == 0)
        s += QChar(0);
    return s;
}

QVariant randomValue(QRandomGenerator &rng)
{
    // Seven cases, and the default covers both 5 and 6, so plain strings come up about twice as
    // often as each other kind.
    switch (rng.bounded(7)) {
    case 0: return int(rng.generate());
    // generateDouble gives a value in [0, 1), so the result lies in [-5e5, 5e5).
    case 1: return rng.generateDouble() * 1e6 - 5e5;
    case 2: return rng.bounded(2) == 1;
    case 3: {
        QStringList list;
        const int n = int(rng.bounded(4));
        for (int i = 0; i < n; ++i)
            list << randomText(rng, 6, false);
        return list;
    }
    case 4: return randomText(rng, 12, false).toLatin1();
    default: return randomText(rng, 16, false);
    }
}

Map randomMap(quint32 seed, int keys)
{
    QRandomGenerator rng(seed);
    Map map;
    // A duplicate key only replaces its earlier value, so the loop may run more than `keys` times
    // before the map holds that many distinct keys.
    while (map.size() < keys) {
        QStringList parts;
        const int depth = 1 + int(rng.bounded(3));
        for (int i = 0; i < depth; ++i) {
            // A part that is empty after trimming becomes "k"; for example "  " and "ab" give the
            // key "k/ab", so no key has an empty part and every key stays fetchable.
            QString part = randomText(rng, 6, true).trimmed();
            parts << (part.isEmpty() ? QStringLiteral("k") : part);
        }
        map.insert(parts.join(QLatin1Char('/')), randomValue(rng));
    }
    return map;
}

} // namespace

class TestSettingsIniFormat : public QObject {
    Q_OBJECT
private slots:
    void writesWhatIniFormatWrites_data();
    void writesWhatIniFormatWrites();
    void readsWhatIniFormatReads_data();
    void readsWhatIniFormatReads();
};

void TestSettingsIniFormat::writesWhatIniFormatWrites_data()
{
    QTest::addColumn<Map>("map");

    // Keys and value kinds as the program stores them; the values built with double() from floats
    // carry long decimal expansions that the writer must format as IniFormat does.
    QTest::newRow("the program's store") << Map {
        { "notsrurlscheme", false },
        { "global/fullscreen", true },
        { "global/predelay", 0.35 },
        { "global/lastsession", 2 },
        { "sessions/size", 2 },
        { "sessions/1/title", "Trip to the coast" },
        { "sessions/1/layers/1/input", 3 },
        { "sessions/1/layers/1/url", "http://" },
        { "sessions/1/layers/1/desc/yaw", double(0.75f) },
        { "sessions/1/layers/1/desc/screendist", 100.0 },
        { "sessions/1/layers/1/desc/filter", double(0.6f) },
        { "tempsession/desc/stereo", 5 },
        { "slidedescs/_home_me_Pictures_a b.jpg/alpha", double(0.25f) },
        { "scenes/1/path", "/home/me/scenes/room.dae" },
    };
    QTest::newRow("text that needs escapes") << Map {
        { "t/separators", "a;b,c=d" },
        { "t/quotes", "say \"hi\" \\ back" },
        { "t/blank ends", "  padded  " },
        { "t/controls", QStringLiteral("tab\there\nnew\rcr\a\b\f\v") },
        { "t/hex after escape",
            QStringLiteral("\x01"
                           "abc9") },
        { "t/nul", QString::fromLatin1("a\0b", 3) },
        { "t/latin1", QStringLiteral("caf\u00e9 \u00ff") },
        { "t/wide", QStringLiteral("\u65e5\u672c") + QString::fromUtf8("\xf0\x9f\x98\x80") },
        { "t/at", "@home" },
        { "t/double at", "@@x" },
        { "t/empty", "" },
    };
    QTest::newRow("keys that need escapes") << Map {
        { "top level", 1 },
        { "General/b", 2 },
        { "a-b.c_d/e f", 3 },
        { "per%cent/x=y", 4 },
        { QStringLiteral("\u00e9t\u00e9/\u65e5"), 5 },
        { "C__photos_a.jpg/alpha", 6 },
        { "a/b/c/d", 7 },
        { "a-b/x", 8 },
    };
    // The last row includes an invalid QVariant, which must still be written and read back under
    // its key, since the test compares key lists.
    QTest::newRow("value types") << Map {
        { "v/int", -42 },
        { "v/uint", 4000000000u },
        { "v/long", Q_INT64_C(-9000000000) },
        { "v/double", 1e20 },
        { "v/negative zero", -0.0 },
        { "v/float", 0.1f },
        { "v/bytes", QByteArray("\x00\x01\xff(a)", 6) },
        { "v/list", QStringList { "a", "b,c", " d " } },
        { "v/empty list", QStringList() },
        { "v/one item", QStringList { "only" } },
        { "v/variant list", QVariantList { 1, "two", 3.5 } },
        { "v/one variant", QVariantList { 7 } },
        { "v/rect", QRect(1, 2, 30, 40) },
        { "v/size", QSize(640, 480) },
        { "v/point", QPoint(-3, 4) },
        { "v/date time", QDateTime(QDate(2020, 2, 29), QTime(12, 30), Qt::UTC) },
        { "v/date", QDate(1999, 12, 31) },
        { "v/invalid", QVariant() },
    };
    // One hundred seeded maps of 40 keys each; the seeds are fixed, so a failing row gives the
    // same map every run.
    for (quint32 seed = 1; seed <= 100; ++seed)
        QTest::addRow("random %u", seed) << randomMap(seed, 40);
}

void TestSettingsIniFormat::writesWhatIniFormatWrites()
{
    QFETCH(Map, map);
    const QByteArray ours = SettingsIniWriter::write(map);
    // A byte-for-byte comparison of the whole file text, section order, escapes and line ends
    // included.
    QCOMPARE(ours, qtIniText(map));

    // And what it wrote reads back as IniFormat reads it.
    bool qtWellFormed = false;
    bool wellFormed = false;
    // The expected values come from Qt reading the program's bytes, not from the input map,
    // because a file holds no types and some values read back as a different type.
    const Map expected = qtIniRead(ours, &qtWellFormed);
    compareMaps(SettingsIniReader::read(ours, &wellFormed), expected);
    QVERIFY(qtWellFormed);
    QVERIFY(wellFormed);
    // Every key written comes back under the same name, which holds because no generated key has
    // an empty part.
    QCOMPARE(expected.keys(), map.keys());
}

void TestSettingsIniFormat::readsWhatIniFormatReads_data()
{
    QTest::addColumn<QByteArray>("text");

    QTest::newRow("empty") << QByteArray();
    QTest::newRow("keys before any section") << QByteArray("a=1\nb = two \n[General]\nc=3\n");
    QTest::newRow("comments") << QByteArray("; first\n[s]\n;whole line\nk=v ; trailing\nq=\"a;b\"\n");
    QTest::newRow("crlf and blank lines") << QByteArray("\r\n[s]\r\n\r\nk=v\r\nl=w\r\n");
    QTest::newRow("section twice") << QByteArray("[s]\na=1\n[t]\nb=2\n[s]\na=3\nc=4\n");
    QTest::newRow("same key from two sections") << QByteArray("[a]\nb\\c=1\n[a%5Cb]\nc=2\n[a\\b]\nc=3\n");
    QTest::newRow("lists") << QByteArray("[l]\na=x, y ,z\nb=\"x,y\", \" z \"\nc=,\nd=@Invalid()\ne=@@a, b\n");
    QTest::newRow("list with values") << QByteArray("[l]\na=@Rect(1 2 3 4), plain\n");
    QTest::newRow("continued lines") << QByteArray("[s]\na=one \\\n two\nb=x\\\r\ny\nc=\"multi\nline\"\n");
    QTest::newRow("escapes") << QByteArray(
        "[e]\na=\\x41\\x4a\\x4Bz\nb=\\101\\60\\7\nc=\\q\\'\\?\nd=end\\\ne=\\x\nf=\\xg\ng=\\x1234567890\n");
    QTest::newRow("quotes and blanks") << QByteArray("[q]\na=  \" kept \"  \nb= \"x\" y \nc=\"open\n");
    QTest::newRow("at forms") << QByteArray(
        "[v]\na=@Rect(1 2 3 4)\nb=@Size(5 6)\nc=@Point(7 8)\nd=@Size(1)\ne=@ByteArray(x\\x1)\n"
        "f=@String(s)\ng=@Invalid()\nh=@Variant(garbage)\ni=@@at\nj=@other\nk=@Rect(1 2)3 4)\n");
    QTest::newRow("key escapes") << QByteArray(
        "[%E9t%E9]\n%U65E5=1\na%2=2\nb%zz=3\nc%=4\nd%U12=5\n%67eneral=6\n[%General]\nx=7\n[general]\ny=8\n");
    QTest::newRow("bad lines") << QByteArray("[s]\nno equals\nk=v\n[unclosed\nm=1\n");
    QTest::newRow("utf-8 without mark") << QByteArray("[s]\nk=caf\xc3\xa9\n");
    QTest::newRow("utf-8 with mark") << QByteArray("\xef\xbb\xbf[s]\nk=caf\xc3\xa9, \xe6\x97\xa5\n");
    QTest::newRow("mark before keys") << QByteArray("\xef\xbb\xbfk=1\n[s]\nm=2\n");
    QTest::newRow("indented after comment") << QByteArray("; c\n  [s]\n  k=v\n");
    QTest::newRow("comment line ends") << QByteArray("; c\r\nk=1 ;x\n;\r;d\n\t[s]\r\n;e\rm=2\n");
    // Files made of the characters the reader treats specially.
    static const char *const tokens[]
        = { "[", "]", "=", ";", "\"", "\\", ",", "\n", "\r", " ", "\t", "a", "B", "%", "U", "4", "e", "x",
              "@", "(", ")", "General", "Rect(", "Size(", "\xef\xbb\xbf", "\xc3\xa9", "/" };
    // A fixed seed, so each random row is the same on every run.
    QRandomGenerator rng(7);
    // Three hundred files of up to 119 tokens each; tokens are whole strings, some of several
    // bytes, so the lengths in bytes vary more than the token counts.
    for (int n = 0; n < 300; ++n) {
        QByteArray text;
        const int length = int(rng.bounded(120));
        for (int i = 0; i < length; ++i)
            text += tokens[rng.bounded(int(sizeof tokens / sizeof tokens[0]))];
        QTest::addRow("random text %d", n) << text;
    }
    // The size is given, so the leading NUL and the bytes after it are all kept in the text.
    QTest::newRow("binary") << QByteArray("\x00\x01[\xff]\nk=\n\\\n\"", 13);
}

void TestSettingsIniFormat::readsWhatIniFormatReads()
{
    QFETCH(QByteArray, text);
    bool qtWellFormed = false;
    bool wellFormed = false;
    const Map expected = qtIniRead(text, &qtWellFormed);
    // The program's reader may return keys that QSettings cannot be asked for, so those are
    // dropped before comparing; whether the text was well formed must agree too, even for broken
    // input.
    compareMaps(fetchable(SettingsIniReader::read(text, &wellFormed)), expected);
    QCOMPARE(wellFormed, qtWellFormed);
}

TESSERINE_TEST_MAIN_CORE(TestSettingsIniFormat)
#include "tst_settingsiniformat.moc"
