/*
 * Checks RetryPolicy, the value that decides whether a finished request is sent again.
 * worthRetrying judges one outcome, a network error plus the number of body bytes, under a scope.
 * mayRepeat caps the total number of requests, and delayMs gives the pause between them.
 * EmptyAnswers retries only a successful reply with no bytes. AnyEmptyOutcome also retries failed
 * outcomes that brought no body, but never a cancelled one. The defaults are pinned too: five
 * attempts, 200 ms and the EmptyAnswers scope.
 */
#include "online/retrypolicy.h"
#include "tests/support/testsupport.h"

// Lets the scope enum travel through QTest data columns and QFETCH.
Q_DECLARE_METATYPE(RetryPolicy::Scope)

class TestRetryPolicy : public QObject {
    Q_OBJECT

private slots:
    // The error enum must be a registered metatype before it can be a data column.
    void initTestCase() { qRegisterMetaType<QNetworkReply::NetworkError>(); }

    // Which outcomes each scope counts as worth another try.
    void worthRetrying_data()
    {
        QTest::addColumn<RetryPolicy::Scope>("scope");
        QTest::addColumn<QNetworkReply::NetworkError>("error");
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<bool>("expected");

        using E = QNetworkReply;
        const RetryPolicy::Scope empty = RetryPolicy::EmptyAnswers;
        const RetryPolicy::Scope any = RetryPolicy::AnyEmptyOutcome;
        QTest::newRow("empty answers: empty answer") << empty << E::NoError << qint64(0) << true;
        QTest::newRow("empty answers: answer with bytes") << empty << E::NoError << qint64(5) << false;
        QTest::newRow("empty answers: time-out") << empty << E::TimeoutError << qint64(0) << false;
        QTest::newRow("empty answers: refused connection")
            << empty << E::ConnectionRefusedError << qint64(0) << false;
        QTest::newRow("empty answers: error status without body")
            << empty << E::ContentNotFoundError << qint64(0) << false;
        QTest::newRow("empty answers: refused redirect")
            << empty << E::InsecureRedirectError << qint64(0) << false;
        // Under this scope only NoError with zero bytes counts as an empty answer; any error code
        // is final, even with no bytes.
        QTest::newRow("empty answers: empty after all repetitions")
            << empty << E::UnknownContentError << qint64(0) << false;
        QTest::newRow("any: empty answer") << any << E::NoError << qint64(0) << true;
        QTest::newRow("any: answer with bytes") << any << E::NoError << qint64(1) << false;
        QTest::newRow("any: time-out") << any << E::TimeoutError << qint64(0) << true;
        QTest::newRow("any: refused connection") << any << E::ConnectionRefusedError << qint64(0) << true;
        QTest::newRow("any: host not found") << any << E::HostNotFoundError << qint64(0) << true;
        QTest::newRow("any: error status without body")
            << any << E::ContentNotFoundError << qint64(0) << true;
        // A 40-byte body means the server did answer, so the error status is taken as final.
        QTest::newRow("any: error status with a body")
            << any << E::ContentNotFoundError << qint64(40) << false;
        QTest::newRow("any: refused redirect") << any << E::InsecureRedirectError << qint64(0) << true;
        // An answer cancelled for passing its size bound would only be as
        // large again.
        QTest::newRow("empty answers: too large") << empty << E::OperationCanceledError << qint64(0) << false;
        QTest::newRow("any: too large") << any << E::OperationCanceledError << qint64(0) << false;
    }
    void worthRetrying()
    {
        QFETCH(RetryPolicy::Scope, scope);
        QFETCH(QNetworkReply::NetworkError, error);
        QFETCH(qint64, bytes);
        QFETCH(bool, expected);
        QCOMPARE(RetryPolicy(scope).worthRetrying(error, bytes), expected);
    }

    // attempts is the number of requests in all: after that many outcomes
    // worth a retry no request goes out again.
    void mayRepeat_data()
    {
        QTest::addColumn<int>("attempts");
        QTest::addColumn<int>("expectedRequests"); // requests sent before giving up
        // -1 in this column selects the default-constructed policy rather than an explicit count.
        QTest::newRow("default") << -1 << 5;
        QTest::newRow("three") << 3 << 3;
        QTest::newRow("one: never repeated") << 1 << 1;
        QTest::newRow("zero means one") << 0 << 1;
        QTest::newRow("negative means one") << -7 << 1;
    }
    void mayRepeat()
    {
        QFETCH(int, attempts);
        QFETCH(int, expectedRequests);
        const RetryPolicy policy
            = attempts == -1 ? RetryPolicy() : RetryPolicy(RetryPolicy::EmptyAnswers, attempts);
        QCOMPARE(policy.attempts(), expectedRequests);
        // The first request counts before any failure, and each failure that mayRepeat allows adds
        // one more. The cap of 100 ends the loop should mayRepeat never refuse. With attempts 3,
        // failures 1 and 2 pass and failure 3 is refused, giving 3 requests.
        int requests = 1;
        for (int failures = 1; policy.mayRepeat(failures) && requests < 100; ++failures)
            ++requests;
        QCOMPARE(requests, expectedRequests);
    }

    void delays_data()
    {
        QTest::addColumn<int>("delayMs"); // -1: the default
        QTest::addColumn<int>("expected");
        QTest::newRow("default") << -1 << 200;
        QTest::newRow("short") << 15 << 15;
        QTest::newRow("none") << 0 << 0;
        QTest::newRow("negative means none") << -40 << 0;
    }
    void delays()
    {
        QFETCH(int, delayMs);
        QFETCH(int, expected);
        // withDelay gives a changed copy; base keeps its scope and its three attempts.
        const RetryPolicy base(RetryPolicy::AnyEmptyOutcome, 3);
        const RetryPolicy policy = delayMs == -1 ? base : base.withDelay(delayMs);
        QCOMPARE(policy.delayMs(), expected);
        // Only the pause changes.
        QCOMPARE(policy.scope(), RetryPolicy::AnyEmptyOutcome);
        QCOMPARE(policy.attempts(), 3);
    }

    // A default policy retries only empty successful answers.
    void defaultScopeIsEmptyAnswers() { QCOMPARE(RetryPolicy().scope(), RetryPolicy::EmptyAnswers); }
};

TESSERINE_TEST_MAIN_CORE(TestRetryPolicy)
#include "tst_retrypolicy.moc"
