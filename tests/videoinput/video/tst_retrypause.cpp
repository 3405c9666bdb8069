/*
 * Checks RetryPause's backoff, in which each next() doubles the pause before it, is held at the
 * longest and is at least one millisecond, while reset() starts the sequence over.
 */
#include "tests/support/testsupport.h"
#include "videoinput/video/retrypause.h"

#include <QVector>

class TestRetryPause : public QObject {
    Q_OBJECT

private slots:
    // Each pause twice the one before, never beyond the longest; after a
    // reset the first again.
    void pauses_data()
    {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("longest");
        QTest::addColumn<QVector<int>>("pauses");
        QTest::newRow("as the worker uses it")
            << RetryPause::kFirstMs << RetryPause::kLongestMs
            << QVector<int> { 1000, 2000, 4000, 8000, 16000, 30000, 30000 };
        QTest::newRow("longest reached exactly") << 10 << 40 << QVector<int> { 10, 20, 40, 40 };
        // The first pause is kept even though it exceeds the longest, so 50 repeats.
        QTest::newRow("first beyond the longest") << 50 << 20 << QVector<int> { 50, 50 };
        // A first of 0 yields 1, then doubles to 2 and stops at 3.
        QTest::newRow("at least a millisecond") << 0 << 3 << QVector<int> { 1, 2, 3, 3 };
    }

    void pauses()
    {
        QFETCH(int, first);
        QFETCH(int, longest);
        QFETCH(QVector<int>, pauses);
        RetryPause pause(first, longest);
        // The second round proves that reset() restores the very same sequence.
        for (int round = 0; round < 2; ++round) {
            QVector<int> got;
            for (int i = 0; i < pauses.size(); ++i)
                got.append(pause.next());
            QCOMPARE(got, pauses);
            pause.reset();
        }
    }
};

TESSERINE_TEST_MAIN(TestRetryPause)
#include "tst_retrypause.moc"
