#include "src/platform/serve_bridge.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <unistd.h>

#include <httplib.h>
#include <openssl/crypto.h>

#include "records/arguments.h"
#include "records/json_writer.h"
#include "src/platform/serve_http.h"
#include "src/util/random_id.h"

namespace zorvane::platform {
namespace {

// Two cookies, each with a secret of its own, let the browser load what the page needs
// without the token in the address: one opens the page's own files (a reload, whose
// address no longer holds the token), the other, sent only under /files/, the stored
// documents and page images. Neither opens a command or an event. Cookies are not kept
// apart by port, so each name carries serve's port (a second serve in the same browser
// sets cookies of its own instead of replacing these), and the browser sends them to any
// other program on 127.0.0.1 it visits: the page cookie to every address there, which
// only opens the page's files, the files cookie only to addresses under /files/.
constexpr std::string_view page_cookie_prefix = "zorvane_page_";
constexpr std::string_view files_cookie_prefix = "zorvane_files_";
constexpr std::string_view bridge_prefix = "/__zorvane/";

// Sends `body` as it is. Answers and page files are never compressed: on loopback that only
// costs, and the HTTP library compresses at brotli's slowest setting (over a second for the
// interface's script on every page load, half a second for a list of 5,000 chats).
// The library compresses only bodies given as text, not ones written by a provider of
// known length; `keep` holds what `body` points into until it is sent.
void send_uncompressed(httplib::Response& response, std::string_view body,
                       const std::string& content_type, std::shared_ptr<const void> keep = {}) {
    if (body.empty()) {
        response.set_content(std::string(), content_type);
        return;
    }
    response.set_content_provider(
        body.size(), content_type,
        [body, keep = std::move(keep)](std::size_t offset, std::size_t length,
                                       httplib::DataSink& sink) {
            return write_body_part(body, offset, length, sink);
        });
}

// Sends `size` bytes of `file` from its start, a piece at a time as the reader takes them.
void send_file(httplib::Response& response, std::shared_ptr<const util::FileDescriptor> file,
               std::uint64_t size, const std::string& content_type) {
    if (size == 0) {
        response.set_content(std::string(), content_type);
        return;
    }
    response.set_content_provider(
        static_cast<std::size_t>(size), content_type,
        // One buffer for the whole answer, taken piece after piece: the provider is called in
        // turn for one response, never at once.
        [file = std::move(file), buffer = std::make_shared<std::string>()](
            std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            constexpr std::size_t piece = 256U * 1024U;
            buffer->resize(std::min(length, piece));
            ssize_t read = 0;
            do {
                read = ::pread(file->get(), buffer->data(), buffer->size(), static_cast<off_t>(offset));
            } while (read < 0 && errno == EINTR);
            // A file cut short ends the answer: the reader sees fewer bytes than promised.
            return read > 0 && sink.write(buffer->data(), static_cast<std::size_t>(read));
        });
}

constexpr std::size_t max_event_streams = 16;
// Events waiting for one stream's reader: a reader this far behind is dropped (the page
// opens a new stream) rather than let the queue grow without bound.
constexpr std::size_t max_stream_queue_bytes = 16U * 1024U * 1024U;
// A connection that sends nothing (before its request or between two) for this long, or
// pauses this long inside a request's head, is closed.
constexpr int idle_seconds = 3;
// How long a request's body may pause between two of its parts once its head has passed
// the checks (only a request with the token gets this far). A client on a loaded machine
// (a browser uploading a 25 MB file beside a build) stalls for seconds mid-body; cut at the
// head's 3 s it would see its upload fail. Slow clients are still kept off by the head's
// limits and the connection cap, and a body that stops for this long is dropped.
constexpr int body_pause_seconds = 30;
// How long an answer's write may wait for the reader to take more of it. A page busy with a
// long task, or a loaded client, stops reading a large answer (a chat list of tens of MB)
// for seconds; the library's 5 s would cut the answer short and the client would see only
// "other side closed". Only a client holding the token can make a command thread wait so.
constexpr int stalled_reader_seconds = 60;
// Bodies beyond this are refused before they are read: the largest command argument
// (a document as base64) stays far below it.
constexpr std::size_t max_body_bytes = 64U * 1024U * 1024U;

bool same_token(std::string_view given, std::string_view expected) {
    return given.size() == expected.size() &&
           CRYPTO_memcmp(given.data(), expected.data(), given.size()) == 0;
}

std::string cookie_value(const std::string& header, std::string_view name) {
    std::size_t start = 0;
    while (start < header.size()) {
        auto end = header.find(';', start);
        if (end == std::string::npos) {
            end = header.size();
        }
        std::string_view part(header.data() + start, end - start);
        while (part.starts_with(' ')) {
            part.remove_prefix(1);
        }
        if (part.size() > name.size() && part.starts_with(name) && part[name.size()] == '=') {
            return std::string(part.substr(name.size() + 1));
        }
        start = end + 1;
    }
    return {};
}

// One page's event stream: the hub's listener queues into it, the stream's writer drains it.
struct EventStream {
    std::mutex lock;
    std::condition_variable ready;
    std::deque<std::string> pending;
    std::size_t pending_bytes = 0;
    bool closed = false;
    bool greeted = false;
    std::uint64_t subscription = 0;
};

}  // namespace

struct ServeBridge::Impl {
    Impl(const ShellBridge& bridge, EventHub& events, std::span<const Asset> assets)
        : bridge(bridge),
          events(events),
          assets(assets),
          token(util::to_hex(util::secure_random_bytes(32))),
          page_secret(util::to_hex(util::secure_random_bytes(32))),
          files_secret(util::to_hex(util::secure_random_bytes(32))) {}

    const ShellBridge& bridge;
    EventHub& events;
    std::span<const Asset> assets;
    const std::string token;
    const std::string page_secret;
    const std::string files_secret;
    ServeServer server{ServeConnectionLimits{.idle = std::chrono::seconds(idle_seconds)}};
    int port = 0;
    std::atomic<bool> stopping{false};
    // True from the moment run() has looked at `stopping` until its loop has ended.
    std::atomic<bool> listening{false};
    // The HTTP server's stop is sent once: a second one (another signal, a restart) while
    // the loop is ending would find its socket already closed.
    std::atomic<bool> stop_sent{false};
    std::mutex streams_lock;
    std::list<std::shared_ptr<EventStream>> streams;

    [[nodiscard]] std::string cookie_name(std::string_view prefix) const {
        return std::string(prefix) + std::to_string(port);
    }

    [[nodiscard]] bool carries_token(const httplib::Request& request) const {
        if (request.has_header(serve_token_header) &&
            same_token(request.get_header_value(serve_token_header), token)) {
            return true;
        }
        // The query form is what the page address carries and what the page's event stream
        // uses at start (a browser's EventSource cannot set a header).
        return request.has_param("token") && same_token(request.get_param_value("token"), token);
    }

    [[nodiscard]] bool authorised(const httplib::Request& request) const {
        if (carries_token(request)) {
            return true;
        }
        if (request.method != "GET" || request.path.starts_with(bridge_prefix) ||
            !request.has_header("Cookie")) {
            return false;
        }
        const bool files = request.path.starts_with(file_route_prefix);
        const auto given = cookie_value(request.get_header_value("Cookie"),
                                        cookie_name(files ? files_cookie_prefix : page_cookie_prefix));
        return same_token(given, files ? files_secret : page_secret);
    }

    // On an answer to a request with the token: the cookies that let the page's reloads and
    // its images through without it.
    void set_cookies(httplib::Response& response) const {
        response.set_header("Set-Cookie", cookie_name(page_cookie_prefix) + "=" + page_secret +
                                              "; Path=/; HttpOnly; SameSite=Strict");
        response.set_header("Set-Cookie", cookie_name(files_cookie_prefix) + "=" + files_secret +
                                              "; Path=" + std::string(file_route_prefix) +
                                              "; HttpOnly; SameSite=Strict");
    }

    // Our own address only: a page elsewhere that has its name resolve to 127.0.0.1 sends
    // its own name here.
    [[nodiscard]] bool addressed_to_us(const httplib::Request& request) const {
        const auto host = request.get_header_value("Host");
        const auto with_port = ":" + std::to_string(port);
        return host == "127.0.0.1" + with_port || host == "localhost" + with_port;
    }

    // A request a browser sends on behalf of another site: its Origin is not ours, or it
    // says it comes from another site. Our own page sends no Origin or its own, and
    // "same-origin" or "none" (an address typed or a reload); tools send neither.
    [[nodiscard]] bool from_another_site(const httplib::Request& request) const {
        if (request.has_header("Origin")) {
            const auto origin = request.get_header_value("Origin");
            const auto with_port = ":" + std::to_string(port);
            if (origin != "http://127.0.0.1" + with_port && origin != "http://localhost" + with_port) {
                return true;
            }
        }
        if (request.has_header("Sec-Fetch-Site")) {
            const auto site = request.get_header_value("Sec-Fetch-Site");
            return site != "same-origin" && site != "none";
        }
        return false;
    }

    // Refuses what must not reach the handlers: another host name or site, a missing token, a body
    // too large or of unknown length (which the server would otherwise read to its end).
    // Nothing of the body has been read at this point.
    [[nodiscard]] bool refused(const httplib::Request& request, httplib::Response& response) const {
        const auto refuse = [&](int status, const char* text) {
            response.status = status;
            response.set_header("Connection", "close");
            response.set_content(text, "text/plain");
            return true;
        };
        if (!addressed_to_us(request) || from_another_site(request) || !authorised(request)) {
            return refuse(403, "forbidden\n");
        }
        if (request.has_header("Transfer-Encoding")) {
            return refuse(411, "a request body needs a Content-Length\n");
        }
        if (!request.has_header("Content-Length")) {
            return request.method == "POST" && refuse(411, "a request body needs a Content-Length\n");
        }
        const auto length = request.get_header_value("Content-Length");
        const bool digits = !length.empty() && length.size() <= 19 &&
                            length.find_first_not_of("0123456789") == std::string::npos;
        if (!digits || std::stoull(length) > max_body_bytes) {
            return refuse(413, "the request body is larger than 64 MiB\n");
        }
        return false;
    }

    void invoke(const httplib::Request& request, httplib::Response& response) {
        // One level more than the arguments' limit: the request object around them.
        const auto parsed = records::parse_json_text_within_depth(request.body, records::max_json_depth + 1);
        if (!parsed && parsed.error() == records::JsonTextFault::too_deep) {
            response.status = 400;
            std::string text = R"({"ok":false,"error":)";
            records::append_json_string(text, records::arguments_fault_message(parsed.error()));
            text += '}';
            response.set_content(text, "application/json");
            return;
        }
        const auto body = parsed.value_or(nlohmann::json());
        if (!body.is_object() || !body.contains("cmd") || !body.at("cmd").is_string()) {
            response.status = 400;
            response.set_content(
                R"({"ok":false,"error":"the request needs {\"cmd\": text, \"args\": object}"})",
                "application/json");
            return;
        }
        std::promise<CommandReply> answered;
        auto reply = answered.get_future();
        {
            Responder responder(
                [&answered](CommandReply result) { answered.set_value(std::move(result)); });
            bridge.invoke(body.at("cmd").get<std::string>(),
                          body.value("args", nlohmann::json::object()), responder);
        }
        auto text = std::make_shared<const std::string>(page_answer(reply.get()));
        send_uncompressed(response, *text, "application/json", text);
    }

    void stream_events(const httplib::Request& request, httplib::Response& response) {
        auto stream = std::make_shared<EventStream>();
        {
            const std::lock_guard guard(streams_lock);
            if (stopping || streams.size() >= max_event_streams) {
                response.status = 503;
                response.set_content("too many event streams\n", "text/plain");
                return;
            }
            streams.push_back(stream);
        }
        // Subscribed before the headers go out, so an event emitted after the page saw
        // the stream open is never missed.
        stream->subscription = events.subscribe([stream](const EmittedEvent& event) {
            auto text =
                "data: " +
                to_page_json(event).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
                "\n\n";
            const std::lock_guard guard(stream->lock);
            if (stream->closed) {
                return;
            }
            if (text.size() > max_stream_queue_bytes - stream->pending_bytes) {
                stream->closed = true;
                stream->pending.clear();
                stream->pending_bytes = 0;
            } else {
                stream->pending_bytes += text.size();
                stream->pending.push_back(std::move(text));
            }
            stream->ready.notify_one();
        });
        response.set_header("Cache-Control", "no-store");
        // The page opens its stream at every start, with the token it kept: a page reloaded
        // after its cookies were lost gets them back before it shows any document.
        if (carries_token(request)) {
            set_cookies(response);
        }
        response.set_chunked_content_provider(
            "text/event-stream",
            [stream](std::size_t, httplib::DataSink& sink) {
                std::deque<std::string> batch;
                {
                    std::unique_lock guard(stream->lock);
                    if (!stream->greeted) {
                        stream->greeted = true;
                        batch.push_back(": connected\n\n");
                    } else {
                        stream->ready.wait_for(guard, std::chrono::seconds(15), [&] {
                            return stream->closed || !stream->pending.empty();
                        });
                        if (stream->closed) {
                            return false;
                        }
                        batch.swap(stream->pending);
                        stream->pending_bytes = 0;
                        if (batch.empty()) {
                            batch.push_back(": keep-alive\n\n");
                        }
                    }
                }
                for (const auto& chunk : batch) {
                    if (!sink.is_writable() || !sink.write(chunk.data(), chunk.size())) {
                        return false;
                    }
                }
                return true;
            },
            [this, stream](bool) {
                events.unsubscribe(stream->subscription);
                const std::lock_guard guard(streams_lock);
                streams.remove(stream);
            });
    }

    // A binary read (file_route.h), answered on this handler thread once the application
    // has answered.
    void serve_file(const httplib::Request& request, httplib::Response& response) {
        const auto mark = request.target.find('?');
        const std::string_view query =
            mark == std::string::npos ? std::string_view() : std::string_view(request.target).substr(mark + 1);
        std::promise<FileAnswer> answered;
        auto future = answered.get_future();
        bridge.read_file(request.path, query, [&answered](FileAnswer answer) {
            answered.set_value(std::move(answer));
        });
        auto answer = future.get();
        response.status = answer.status;
        for (const auto& [name, value] : answer.headers) {
            response.set_header(name, value);
        }
        if (answer.file) {
            send_file(response, std::move(answer.file), answer.file_size, answer.content_type);
            return;
        }
        send_uncompressed(response, *answer.body, answer.content_type, answer.body);
    }

    void serve_asset(const httplib::Request& request, httplib::Response& response) {
        const auto found = resolve_asset(assets, request.path);
        if (!found) {
            response.status = 404;
            return;
        }
        // The page's files are part of the program: they outlive every response. A file
        // compressed at build time goes out so to a browser that takes it.
        const auto& asset = *found->asset;
        const bool compressed =
            !asset.gzip.empty() && accepts_gzip(request.get_header_value("Accept-Encoding"));
        send_uncompressed(response, compressed ? asset.gzip : asset.bytes,
                          std::string(found->content_type));
        if (compressed) {
            response.set_header("Content-Encoding", "gzip");
        }
        if (!asset.gzip.empty()) {
            response.set_header("Vary", "Accept-Encoding");
        }
        response.set_header("Cache-Control", std::string(cache_control_for(asset)));
        if (carries_token(request)) {
            set_cookies(response);
        }
    }
};

ServeBridge::ServeBridge(const ShellBridge& bridge, EventHub& events, std::span<const Asset> assets,
                         std::string content_security_policy)
    : impl_(std::make_unique<Impl>(bridge, events, assets)) {
    auto& server = impl_->server;
    Impl* impl = impl_.get();
    server.set_post_routing_handler(
        [policy = std::move(content_security_policy)](const httplib::Request&,
                                                      httplib::Response& response) {
            // A binary read brings its own, stricter policy.
            if (!response.has_header("Content-Security-Policy")) {
                response.set_header("Content-Security-Policy", policy);
            }
            // An answer that says the connection closes (a refusal, whose body is left
            // unread) does close it: the library would otherwise also promise keep-alive
            // and read the unread body as the next request.
            if (response.get_header_value("Connection") == "close") {
                response.headers.erase("Keep-Alive");
                ServeServer::close_after_answer();
            } else if (response.has_header("Keep-Alive")) {
                // The library also promises to close after 5 requests, which serve does
                // not do: a connection serves requests until it idles.
                response.headers.erase("Keep-Alive");
                response.set_header("Keep-Alive", "timeout=" + std::to_string(idle_seconds));
            }
        });
    server.set_keep_alive_timeout(idle_seconds);
    // Reads on a command thread are the body's: the head was read by the watcher.
    server.set_read_timeout(body_pause_seconds, 0);
    server.set_write_timeout(stalled_reader_seconds, 0);
    server.set_payload_max_length(max_body_bytes);
    server.set_pre_routing_handler(
        [impl](const httplib::Request& request, httplib::Response& response) {
            return impl->refused(request, response) ? httplib::Server::HandlerResponse::Handled
                                                    : httplib::Server::HandlerResponse::Unhandled;
        });
    server.Post("/__zorvane/invoke",
                [impl](const httplib::Request& request, httplib::Response& response) {
                    impl->invoke(request, response);
                });
    server.Get("/__zorvane/events", [impl](const httplib::Request& request, httplib::Response& response) {
        impl->stream_events(request, response);
    });
    server.Get("/files/.*", [impl](const httplib::Request& request, httplib::Response& response) {
        impl->serve_file(request, response);
    });
    server.Get(".*", [impl](const httplib::Request& request, httplib::Response& response) {
        impl->serve_asset(request, response);
    });
}

ServeBridge::~ServeBridge() {
    stop();
}

std::expected<int, std::string> ServeBridge::bind(int port) {
    if (port == 0) {
        const int bound = impl_->server.bind_to_any_port("127.0.0.1");
        if (bound <= 0) {
            return std::unexpected(std::string("cannot listen on 127.0.0.1"));
        }
        impl_->port = bound;
    } else {
        if (!impl_->server.bind_to_port("127.0.0.1", port)) {
            return std::unexpected("cannot listen on 127.0.0.1:" + std::to_string(port));
        }
        impl_->port = port;
    }
    impl_->server.widen_accept_queue();
    return impl_->port;
}

bool ServeBridge::run() {
    impl_->listening.store(true);
    if (impl_->stopping.load()) {
        impl_->listening.store(false);
        return true;
    }
    const bool served = impl_->server.listen_after_bind();
    impl_->listening.store(false);
    return served;
}

void ServeBridge::stop() {
    {
        const std::lock_guard guard(impl_->streams_lock);
        impl_->stopping = true;
        for (const auto& stream : impl_->streams) {
            const std::lock_guard stream_guard(stream->lock);
            stream->closed = true;
            stream->ready.notify_one();
        }
    }
    // The HTTP server ignores a stop that comes before its loop runs. run() checks
    // `stopping` before it starts the loop; a stop that falls between that check and the
    // loop's start waits the few instructions until the loop runs and stops it then.
    while (impl_->listening.load()) {
        if (impl_->server.is_running()) {
            if (!impl_->stop_sent.exchange(true)) {
                impl_->server.stop();
            }
            return;
        }
        std::this_thread::yield();
    }
}

const std::string& ServeBridge::token() const {
    return impl_->token;
}

std::string ServeBridge::page_address() const {
    return "http://127.0.0.1:" + std::to_string(impl_->port) + "/?token=" + impl_->token;
}

}  // namespace zorvane::platform
