/*
 * Checks logExcerpt, which turns raw response bytes into a short one-line text for logs. The bytes
 * are decoded as UTF-8, runs of whitespace fold to one space and are trimmed, and control
 * characters show as ?. The text is cut after maxChars characters, with "..." added when more
 * bytes followed. A data table covers the small cases. Two more tests check that a huge page gives
 * only its start, and that the dots stay even when the folded text comes out empty.
 */
#include "online/logexcerpt.h"
#include "tests/support/testsupport.h"

class TestLogExcerpt : public QObject {
    Q_OBJECT

private slots:
    void excerpt_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("maxChars");
        QTest::addColumn<QString>("expected");

        QTest::newRow("short text whole") << QByteArray("<html>hi</html>") << 120 << "<html>hi</html>";
        QTest::newRow("empty") << QByteArray() << 120 << "";
        QTest::newRow("cut with dots") << QByteArray("abcdefghij") << 4 << "abcd...";
        QTest::newRow("exactly the limit") << QByteArray("abcd") << 4 << "abcd";
        QTest::newRow("whitespace runs folded") << QByteArray("  a\n\n\tb   c \r\n") << 120 << "a b c";
        // The literal is split so that b and c are not read as more hex digits of the escapes;
        // each of \x01 and \x7f becomes one ?.
        QTest::newRow("control characters shown as ?") << QByteArray("a\x01"
                                                                     "b\x7f"
                                                                     "c",
            5) << 120 << "a?b?c";
        QTest::newRow("UTF-8 decoded") << QByteArray("Gr\xc3\xbc\xc3\x9f"
                                                     "e")
                                       << 120
                                       << QString::fromUtf8("Gr\xc3\xbc\xc3\x9f"
                                                            "e");
        // With no room at all only the dots are left, because bytes followed the zero-length cut.
        QTest::newRow("zero characters") << QByteArray("abc") << 0 << "...";
    }
    void excerpt()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, maxChars);
        QFETCH(QString, expected);
        QCOMPARE(logExcerpt(bytes, maxChars), expected);
    }

    // A large page gives its start only, however long it is, and nothing of
    // what stands after the limit.
    void largePageGivesItsStartOnly()
    {
        const QByteArray page = "<html>" + QByteArray(100000, 'x') + "SECRET-AT-THE-END</html>";
        const QString out = logExcerpt(page);
        // The default limit is 120 characters, plus three for the dots.
        QCOMPARE(out.size(), 120 + 3);
        QVERIFY(out.startsWith("<html>xxx"));
        QVERIFY(out.endsWith("..."));
        QVERIFY(!out.contains("SECRET"));
    }

    // Whitespace that folds away still leaves the dots when the bytes went
    // on past what was read.
    void foldedWhitespaceStillMarksTheCut()
    {
        const QByteArray page = QByteArray(2000, ' ') + "text after the blanks";
        // The ten characters read are all blanks and fold to nothing, yet the page went on, so the
        // result is the dots alone.
        QCOMPARE(logExcerpt(page, 10), QString("..."));
    }
};

TESSERINE_TEST_MAIN_CORE(TestLogExcerpt)
#include "tst_logexcerpt.moc"
