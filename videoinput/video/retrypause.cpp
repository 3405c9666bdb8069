/*
 * Hands out doubling pauses, capped at the longest.
 */
#include "videoinput/video/retrypause.h"

#include <algorithm>

RetryPause::RetryPause(int firstMs, int longestMs)
    : m_firstMs(std::max(1, firstMs))
    , m_longestMs(std::max(m_firstMs, longestMs))
    , m_nextMs(m_firstMs)
{
}

int RetryPause::next()
{
    const int pause = m_nextMs;
    // Doubling only up to half the longest cannot overflow; with the defaults, 16000 is followed
    // by 30000.
    m_nextMs = pause > m_longestMs / 2 ? m_longestMs : 2 * pause;
    return pause;
}
