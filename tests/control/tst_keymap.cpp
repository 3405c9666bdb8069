// test-labels:
// The view's command table: its order and names, key lookups with and
// without exact modifiers, and the key texts the info screen shows.
#include "control/keymap.h"
#include "tests/support/testsupport.h"

// Registered so that lists of command numbers can be a data column and be compared with QCOMPARE.
Q_DECLARE_METATYPE(QVector<int>)

namespace {

// Modifier flags as plain ints, matching the int columns and the modifiers stored in
// KeyMap::Entry.
constexpr int kNone = Qt::NoModifier;
constexpr int kShift = Qt::ShiftModifier;
constexpr int kControl = Qt::ControlModifier;
constexpr int kAlt = Qt::AltModifier;

// Keeps the entries' order, so comparing with an expected list checks both which commands were
// found and their table order.
QVector<int> commandsOf(const QVector<KeyMap::Entry> &entries)
{
    QVector<int> commands;
    for (const KeyMap::Entry &entry : entries)
        commands.append(entry.command);
    return commands;
}

} // namespace

class TestKeyMap : public QObject {
    Q_OBJECT
private slots:
    // The info screen lists the table row by row: every row in its place.
    void table_data()
    {
        // One row per table position; command numbers do not follow the positions (18 comes before
        // 17, 32 before 26), so the position, not the command, indexes entries().
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("command");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");

        // Expected rows in table order: command number, name, key and modifiers.
        const struct {
            int command;
            const char *name;
            int key;
            int modifiers;
        } rows[] = {
            { 1, "delay", Qt::Key_Y, kNone },
            { 2, "delay", Qt::Key_X, kNone },
            { 3, "toggle fullscreen", Qt::Key_F, kNone },
            { 4, "toggle hud", Qt::Key_H, kNone },
            { 5, "toggle view", Qt::Key_G, kNone },
            { 6, "default params", Qt::Key_A, kControl },
            { 7, "reset yaw", Qt::Key_T, kNone },
            { 8, "toggle pitch-sync", Qt::Key_Space, kNone },
            { 9, "pitch debug", Qt::Key_D, kNone },
            { 10, "filter", Qt::Key_C, kNone },
            { 11, "filter", Qt::Key_V, kNone },
            { 12, "cam mapping", Qt::Key_P, kNone },
            { 13, "reset hmd", Qt::Key_R, kNone },
            { 14, "toggle recording", Qt::Key_B, kNone },
            { 15, "slide", Qt::Key_Left, kNone },
            { 16, "slide", Qt::Key_Right, kNone },
            { 18, "playhead", Qt::Key_Left, kNone },
            { 17, "playhead", Qt::Key_Right, kNone },
            { 19, "playback", Qt::Key_Space, kNone },
            { 20, "alpha mode", Qt::Key_0, kNone },
            { 21, "layer", Qt::Key_L, kNone },
            { 22, "stereo preview", Qt::Key_1, kNone },
            { 23, "stereo mode", Qt::Key_E, kNone },
            { 24, "copy params", Qt::Key_C, kControl },
            { 25, "paste params", Qt::Key_V, kControl },
            { 32, "save / share", Qt::Key_S, kControl },
            { 26, "high res", Qt::Key_Return, kNone },
            { 27, "mediabrowser", Qt::Key_Tab, kNone },
            { 28, "solo / mute", Qt::Key_Backspace, kNone },
            { 29, "toggle tracking", Qt::Key_R, kControl },
            { 30, "calib line H", Qt::Key_unknown, kNone },
            { 31, "calib line V", Qt::Key_unknown, kNone },
            { 33, "Quit", Qt::Key_Escape, kNone },
        };
        // i is the position in entries(); it also prefixes the row name, zero-padded, so failures
        // name the position.
        int i = 0;
        for (const auto &r : rows) {
            QTest::addRow("%02d %s", i, r.name) << i << r.command << r.name << r.key << r.modifiers;
            ++i;
        }
    }
    void table()
    {
        QFETCH(int, row);
        QFETCH(int, command);
        QFETCH(QString, name);
        QFETCH(int, key);
        QFETCH(int, modifiers);

        KeyMap map;
        // The table has 33 entries, checked on every row.
        QCOMPARE(map.entries().size(), 33);
        const KeyMap::Entry entry = map.entries().at(row);
        QCOMPARE(entry.command, command);
        QCOMPARE(entry.name, name);
        QCOMPARE(entry.key, key);
        QCOMPARE(entry.modifiers, modifiers);

        // entryFor looks up by command number and must give back the same entry that sits at this
        // position.
        const KeyMap::Entry found = map.entryFor(command);
        QCOMPARE(found.command, command);
        QCOMPARE(found.key, key);
        QCOMPARE(found.modifiers, modifiers);
        QCOMPARE(found.name, name);
    }

    // Numbers outside the table's commands: entryFor then returns an empty entry with no key, no
    // modifiers, command 0 and no name.
    void entryForUnknownCommand_data()
    {
        QTest::addColumn<int>("command");
        QTest::newRow("zero") << 0;
        // Command 34 is the first number after the highest in the table.
        QTest::newRow("gap after the table") << 34;
        QTest::newRow("negative") << -1;
    }
    void entryForUnknownCommand()
    {
        QFETCH(int, command);
        const KeyMap::Entry entry = KeyMap().entryFor(command);
        QCOMPARE(entry.key, int(Qt::Key_unknown));
        QCOMPARE(entry.modifiers, kNone);
        QCOMPARE(entry.command, 0);
        QVERIFY(entry.name.isEmpty());
    }

    // Without exact, an entry matches when its key is the pressed key and all its own modifiers
    // are among those pressed, so Control+R finds plain R too and Shift+P finds P; with exact the
    // modifiers must be equal. Results come in table order, so Right gives 16 before 17.
    void commandsFor_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("exact");
        QTest::addColumn<QVector<int>>("commands");

        QTest::newRow("R") << int(Qt::Key_R) << kNone << false << QVector<int> { 13 };
        QTest::newRow("Control+R holds R and Control+R")
            << int(Qt::Key_R) << kControl << false << QVector<int> { 13, 29 };
        QTest::newRow("Control+R exactly") << int(Qt::Key_R) << kControl << true << QVector<int> { 29 };
        QTest::newRow("R exactly") << int(Qt::Key_R) << kNone << true << QVector<int> { 13 };
        QTest::newRow("Space, in table order")
            << int(Qt::Key_Space) << kNone << false << QVector<int> { 8, 19 };
        QTest::newRow("Left") << int(Qt::Key_Left) << kNone << false << QVector<int> { 15, 18 };
        QTest::newRow("Right") << int(Qt::Key_Right) << kNone << false << QVector<int> { 16, 17 };
        QTest::newRow("Shift+Alt+Right")
            << int(Qt::Key_Right) << (kShift | kAlt) << false << QVector<int> { 16, 17 };
        QTest::newRow("Shift+Alt+Right exactly")
            << int(Qt::Key_Right) << (kShift | kAlt) << true << QVector<int> {};
        QTest::newRow("Shift+P") << int(Qt::Key_P) << kShift << false << QVector<int> { 12 };
        QTest::newRow("C") << int(Qt::Key_C) << kNone << false << QVector<int> { 10 };
        QTest::newRow("Control+C") << int(Qt::Key_C) << kControl << false << QVector<int> { 10, 24 };
        QTest::newRow("Control+Shift+V")
            << int(Qt::Key_V) << (kControl | kShift) << false << QVector<int> { 11, 25 };
        // Control+A is the only binding of A, so A alone finds nothing.
        QTest::newRow("A without Control") << int(Qt::Key_A) << kNone << false << QVector<int> {};
        QTest::newRow("Control+A") << int(Qt::Key_A) << kControl << false << QVector<int> { 6 };
        QTest::newRow("a parameter key") << int(Qt::Key_W) << kNone << false << QVector<int> {};
        // Key_unknown with no modifiers finds the two rows that have no key.
        QTest::newRow("no key: the click-only rows")
            << int(Qt::Key_unknown) << kNone << false << QVector<int> { 30, 31 };
        QTest::newRow("Escape") << int(Qt::Key_Escape) << kNone << true << QVector<int> { 33 };
    }
    void commandsFor()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, exact);
        QFETCH(QVector<int>, commands);

        KeyMap map;
        // commandsFor returns whole entries; the loop below checks each against the key and
        // modifiers asked for.
        const QVector<KeyMap::Entry> found = map.commandsFor(key, modifiers, exact);
        QCOMPARE(commandsOf(found), commands);
        for (const KeyMap::Entry &entry : found) {
            QCOMPARE(entry.key, key);
            if (exact)
                QCOMPARE(entry.modifiers, modifiers);
            else
                QCOMPARE(entry.modifiers & modifiers, entry.modifiers);
        }
        // contains must agree with the list for each expected command.
        for (int command : commands)
            QVERIFY(KeyMap::contains(found, command));
        // Quit is never reached by any key other than Escape.
        QVERIFY(!KeyMap::contains(found, KeyMap::Quit) || key == Qt::Key_Escape);
    }

    // Letters and digits show as their character, a few keys as short words and arrows as the
    // characters U+2190 to U+2193; Control adds a leading ^, Shift shows nothing, and any other
    // key, Enter and F5 included, reads unknown.
    void keyName_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("name");

        QTest::newRow("space") << int(Qt::Key_Space) << kNone << "Space";
        QTest::newRow("0") << int(Qt::Key_0) << kNone << "0";
        QTest::newRow("9") << int(Qt::Key_9) << kNone << "9";
        QTest::newRow("A") << int(Qt::Key_A) << kNone << "A";
        QTest::newRow("Z") << int(Qt::Key_Z) << kNone << "Z";
        QTest::newRow("escape") << int(Qt::Key_Escape) << kNone << "Esc";
        QTest::newRow("tab") << int(Qt::Key_Tab) << kNone << "Tab";
        QTest::newRow("backspace") << int(Qt::Key_Backspace) << kNone << "Bksp";
        QTest::newRow("return") << int(Qt::Key_Return) << kNone << "Return";
        QTest::newRow("left") << int(Qt::Key_Left) << kNone << QString(QChar(0x2190));
        QTest::newRow("up") << int(Qt::Key_Up) << kNone << QString(QChar(0x2191));
        QTest::newRow("right") << int(Qt::Key_Right) << kNone << QString(QChar(0x2192));
        QTest::newRow("down") << int(Qt::Key_Down) << kNone << QString(QChar(0x2193));
        QTest::newRow("control S") << int(Qt::Key_S) << kControl << "^S";
        QTest::newRow("control right") << int(Qt::Key_Right) << kControl << QString("^") + QChar(0x2192);
        QTest::newRow("shift does not show") << int(Qt::Key_P) << kShift << "P";
        QTest::newRow("no key") << int(Qt::Key_unknown) << kNone << "unknown";
        QTest::newRow("a key without a name") << int(Qt::Key_F5) << kNone << "unknown";
        // Key_Enter is a different key from Key_Return and has no name here.
        QTest::newRow("enter is not return") << int(Qt::Key_Enter) << kNone << "unknown";
        // With Control and a nameless key the ^ is still added: ^unknown.
        QTest::newRow("control and no name") << int(Qt::Key_Home) << kControl << "^unknown";
    }
    void keyName()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, name);
        QCOMPARE(KeyMap::keyName(key, modifiers), name);
    }

    // Every key of the table has a name the info screen can show.
    void everyTableKeyHasAName()
    {
        KeyMap map;
        // Every entry of the table is checked, so any row with a key lacking a name fails here.
        for (const KeyMap::Entry &entry : map.entries()) {
            const QString name = KeyMap::keyName(entry.key, entry.modifiers);
            // The click-only rows have no key and must read exactly unknown; every other row must
            // have a real name.
            if (entry.key == Qt::Key_unknown)
                QCOMPARE(name, QStringLiteral("unknown"));
            else
                QVERIFY2(!name.contains(QLatin1String("unknown")), qPrintable(entry.name));
        }
    }
};

TESSERINE_TEST_MAIN_CORE(TestKeyMap)
#include "tst_keymap.moc"
