/*
 * Meters requests per client address with token buckets kept in one mutex-guarded map. allow()
 * refills the caller's bucket for the time that has passed, then spends one token or refuses.
 * Before a new address would grow the map past kMaxAddresses, it calls forgetIdle().
 */
#include "service/ratelimiter.h"

#include <algorithm>

// Negative rates clamp to 0, which switches the limiter off, and the burst is at least 1, so a
// fresh bucket always admits one request.
RateLimiter::RateLimiter(double perSecond, double burst)
    : m_perSecond(std::max(0.0, perSecond))
    , m_burst(std::max(1.0, burst))
{
}

bool RateLimiter::allow(const std::string &address, Clock::time_point now)
{
    if (!enabled())
        return true;
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_buckets.find(address);
    if (it == m_buckets.end()) {
        if (m_buckets.size() >= kMaxAddresses)
            forgetIdle(now);
        it = m_buckets.emplace(address, Bucket { m_burst, now }).first;
    } else {
        // Example: at 10 a second with a burst of 40, 0.25 s since the last request adds 2.5
        // tokens, capped at 40; a now earlier than updated adds nothing.
        const double seconds = std::chrono::duration<double>(now - it->second.updated).count();
        if (seconds > 0)
            it->second.tokens = std::min(m_burst, it->second.tokens + seconds * m_perSecond);
        it->second.updated = std::max(it->second.updated, now);
    }
    if (it->second.tokens < 1.0)
        return false;
    it->second.tokens -= 1.0;
    return true;
}

void RateLimiter::forgetIdle(Clock::time_point now)
{
    // These are the seconds an empty bucket needs to fill again, 4 at a burst of 40 and 10 a
    // second; a bucket idle that long equals a new, full one.
    const double refill = m_burst / m_perSecond;
    for (auto it = m_buckets.begin(); it != m_buckets.end();) {
        if (std::chrono::duration<double>(now - it->second.updated).count() >= refill)
            it = m_buckets.erase(it);
        else
            ++it;
    }
    // Everyone is busy: the oldest half goes, to keep the bound.
    if (m_buckets.size() >= kMaxAddresses) {
        size_t drop = m_buckets.size() / 2;
        for (auto it = m_buckets.begin(); it != m_buckets.end() && drop > 0; --drop)
            it = m_buckets.erase(it);
    }
}
