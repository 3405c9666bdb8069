/*
 * Wires cpp-httplib to the service. The constructor sets limits and timeouts, adds a pre-routing
 * handler that meters each client through the RateLimiter, registers the two POST routes that hand
 * the body to ServiceRequest, and adds handlers that keep error answers in JSON. bind() and then
 * listen() start serving, and stop() ends it.
 */
#include "service/tsridserver.h"

#include "service/servicelogging.h"
#include "service/setstore.h"

#include <httplib.h>

namespace {

constexpr const char *kJson = "application/json";

// Copies the answer's status and body into the response, always typed as JSON.
void send(httplib::Response &res, const ServiceRequest::Answer &answer)
{
    res.status = answer.status;
    res.set_content(answer.body.constData(), size_t(answer.body.size()), kJson);
}

// The address a request counts against.
std::string clientAddress(const httplib::Request &req, bool trustForwardedFor)
{
    if (trustForwardedFor && req.has_header("X-Forwarded-For")) {
        const std::string chain = req.get_header_value("X-Forwarded-For");
        // Only the entry after the last comma counts. It is trimmed of leading spaces and cut to
        // 64 characters, so earlier entries a client writes itself are ignored and the limiter's
        // keys stay short.
        const size_t comma = chain.rfind(',');
        std::string last = comma == std::string::npos ? chain : chain.substr(comma + 1);
        const size_t first = last.find_first_not_of(' ');
        // An empty or all-space last entry falls back to the socket's address.
        if (first != std::string::npos)
            return last.substr(first, 64);
    }
    return req.remote_addr;
}

} // namespace

TsridServer::TsridServer(SetStore &store, const Options &options)
    : m_store(store)
    , m_options(options)
    , m_limiter(options.perSecond, options.burst)
    , m_server(std::make_unique<httplib::Server>())
{
    httplib::Server &s = *m_server;
    s.set_payload_max_length(m_options.maxBodyBytes);
    // Answers are small: sent at once rather than held back for more.
    s.set_tcp_nodelay(true);
    s.set_read_timeout(m_options.readTimeoutSeconds, 0);
    s.set_write_timeout(m_options.readTimeoutSeconds, 0);
    s.set_pre_routing_handler([this](const httplib::Request &req, httplib::Response &res) {
        // Unhandled lets routing go on, so a refused request never reaches the routes or the
        // store.
        if (m_limiter.allow(clientAddress(req, m_options.trustForwardedFor)))
            return httplib::Server::HandlerResponse::Unhandled;
        res.status = 429;
        res.set_header("Retry-After", "1");
        res.set_content("{\"error\":\"too many requests\"}", kJson);
        return httplib::Server::HandlerResponse::Handled;
    });
    s.Post("/misc/tsrid.php", [this](const httplib::Request &req, httplib::Response &res) {
        send(res, ServiceRequest::tsrid(m_store, QByteArray::fromStdString(req.body)));
    });
    s.Post("/misc/tsrupdate.php", [this](const httplib::Request &req, httplib::Response &res) {
        send(res, ServiceRequest::update(m_options.update, QByteArray::fromStdString(req.body)));
    });
    s.set_error_handler([](const httplib::Request &, httplib::Response &res) {
        // Only an empty body is filled, so a handler's own JSON answer is kept; a 413 from the
        // length limit and a 404 from an unmatched path get an error object.
        if (res.body.empty()) {
            const std::string text = res.status == 413 ? "request too large" : "no such request";
            res.set_content("{\"error\":\"" + text + "\"}", kJson);
        }
    });
    s.set_exception_handler([](const httplib::Request &, httplib::Response &res, std::exception_ptr) {
        res.status = 500;
        res.set_content("{\"error\":\"internal error\"}", kJson);
    });
}

TsridServer::~TsridServer() = default;

int TsridServer::bind(const QString &host, int port)
{
    const std::string h = host.toStdString();
    // bind_to_any_port returns the port it chose, or -1.
    if (port == 0)
        return m_server->bind_to_any_port(h);
    return m_server->bind_to_port(h, port) ? port : -1;
}

bool TsridServer::listen()
{
    return m_server->listen_after_bind();
}

void TsridServer::stop()
{
    m_server->stop();
}
