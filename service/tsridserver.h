#pragma once

#include "service/ratelimiter.h"
#include "service/servicerequest.h"

#include <QString>
#include <memory>

class SetStore;

namespace httplib {
class Server;
}

// The HTTP side of the sharing service (cpp-httplib): POST
// "/misc/tsrid.php" and "/misc/tsrupdate.php" answered by ServiceRequest,
// everything else 404.
//
// Limits: a request body larger than maxBodyBytes gets 413 before it is
// read; each client address may send `burst` requests at once and
// `perSecond` a second after that, more get 429; a client that sends nothing
// for readTimeoutSeconds is dropped. Behind a TLS-terminating proxy every
// request comes from the proxy's address: with trustForwardedFor the last
// address of the "X-Forwarded-For" header (the one the proxy added) counts
// instead.
//
// Threads: listen() blocks the calling thread and serves requests on
// cpp-httplib's pool of worker threads, which call the store and the rate
// limiter concurrently. stop() may be called from any thread (also from a
// signal-handling thread) and makes listen() return.
class TsridServer {
public:
    struct Options {
        size_t maxBodyBytes = size_t(1) << 20;
        double perSecond = 10;
        double burst = 40;
        int readTimeoutSeconds = 10;
        bool trustForwardedFor = false;
        ServiceRequest::UpdateInfo update;
    };

    TsridServer(SetStore &store, const Options &options);
    ~TsridServer();

    // Binds host:port (port 0: any free port). The bound port, or -1.
    int bind(const QString &host, int port);
    // Serves until stop(). False when it could not.
    bool listen();
    void stop();

private:
    SetStore &m_store;
    Options m_options;
    RateLimiter m_limiter;
    std::unique_ptr<httplib::Server> m_server;
};
