#pragma once

#include <QNetworkReply>

// How often a request is sent when its outcomes disappoint, how long to pause
// before each repetition, and which outcomes count as disappointing. A small
// value type: any thread.
//
// The scopes:
//   EmptyAnswers      only an answer that came without any error and without
//                     a byte (a busy server answers so now and then). A
//                     failed exchange (refused connection, time-out, error
//                     status, refused redirect) is reported at once, so the
//                     caller can tell the user what went wrong.
//   AnyEmptyOutcome   every outcome that brought no byte, whatever the error:
//                     time-outs, refused connections and error statuses
//                     without a body as well. For callers that can only say
//                     "nothing to show" and would rather try again first.
// An outcome that brought bytes is never repeated, whatever its error, and
// neither is an answer the downloader cancelled for passing its size bound
// (OperationCanceledError): asked again, the server would only send as much.
class RetryPolicy {
public:
    enum Scope { EmptyAnswers, AnyEmptyOutcome };

    static constexpr int DefaultAttempts = 5;
    static constexpr int DefaultDelayMs = 200;

    // attempts: requests in all, at least 1; delayMs: pause before each
    // repetition, at least 0.
    explicit RetryPolicy(
        Scope scope = EmptyAnswers, int attempts = DefaultAttempts, int delayMs = DefaultDelayMs);

    Scope scope() const { return m_scope; }
    int attempts() const { return m_attempts; }
    int delayMs() const { return m_delayMs; }

    // The same policy with another pause (tests use a short one).
    RetryPolicy withDelay(int delayMs) const;

    // True when an outcome that ended with `error` and brought `bytes` bytes
    // is worth another try under this scope.
    bool worthRetrying(QNetworkReply::NetworkError error, qint64 bytes) const;

    // True when another request may go out after `failures` outcomes that
    // were worth another try.
    bool mayRepeat(int failures) const { return failures < m_attempts; }

private:
    Scope m_scope;
    int m_attempts;
    int m_delayMs;
};
