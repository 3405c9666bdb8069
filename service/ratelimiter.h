#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <unordered_map>

// Requests per client address, as a token bucket: each address may send
// `burst` requests at once and then `perSecond` a second on average. Any
// thread; one mutex guards the table. The table forgets addresses whose
// bucket has filled up again when it grows past kMaxAddresses, so a flood
// from many addresses costs bounded memory.
class RateLimiter {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr size_t kMaxAddresses = 100000;

    RateLimiter(double perSecond, double burst);

    // True when a request from `address` at `now` is within its limit; it
    // then counts against that limit.
    bool allow(const std::string &address, Clock::time_point now = Clock::now());

    // A limit of 0 requests a second switches the limiter off.
    bool enabled() const { return m_perSecond > 0; }

private:
    struct Bucket {
        double tokens;
        Clock::time_point updated;
    };
    void forgetIdle(Clock::time_point now);

    const double m_perSecond;
    const double m_burst;
    std::mutex m_mutex;
    std::unordered_map<std::string, Bucket> m_buckets; // --- guarded by m_mutex
};
