/*
 * Clamps the counts on construction and decides per outcome whether to repeat: any outcome with
 * bytes, or one cancelled, stops at once; otherwise the scope decides.
 */
#include "online/retrypolicy.h"

#include <QtGlobal>

RetryPolicy::RetryPolicy(Scope scope, int attempts, int delayMs)
    : m_scope(scope)
    , m_attempts(qMax(1, attempts))
    , m_delayMs(qMax(0, delayMs))
{
}

RetryPolicy RetryPolicy::withDelay(int delayMs) const
{
    return RetryPolicy(m_scope, m_attempts, delayMs);
}

bool RetryPolicy::worthRetrying(QNetworkReply::NetworkError error, qint64 bytes) const
{
    if (bytes > 0 || error == QNetworkReply::OperationCanceledError)
        return false;
    switch (m_scope) {
    case EmptyAnswers: return error == QNetworkReply::NoError;
    case AnyEmptyOutcome: return true;
    }
    return false;
}
