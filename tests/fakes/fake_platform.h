// The platform double: a real HTTP server on 127.0.0.1 (cpp-httplib) standing in for the
// platform the program signs in to. Its origin is "http://127.0.0.1:{port}".
//
// The server is a table of endpoints; each endpoint is one small handler with a name
// ("token", "userinfo", ...), a method and a path pattern. Before a handler runs, the
// request is recorded whole, and a scripted answer for that endpoint, when one is queued,
// is sent instead (first in first out), so a test can make any endpoint fail in any way:
// an error status, a non-JSON body, a delay, or a hang that lasts until the double stops
// (or `release_hangs`). Areas keep their state in a model of their own (the sign-in's is
// FakeOAuth, fake_platform_oauth.h) and list their endpoints in one function; adding an
// endpoint is a handler plus a row, documented in tests/fakes/README.md.
//
// Tests that run the double as a process (the interface's suites) steer it through control
// paths under "/__control/" (documented in tests/fakes/README.md): they are never recorded
// and never scripted. Answers carry CORS headers for a page served from a loopback origin,
// and preflights from such an origin are answered, so a browser page on `zorvane serve`
// may call the double.
//
// It is written on its own code (form and JSON handling, base64url, tokens), never on the
// program's, so one bug cannot hide on both sides.
//
// Threads: cpp-httplib's pool serves requests; one lock guards the recorded requests and
// the scripts; each model guards itself. Every method may be called from any thread while
// the double runs. stop() (also run by the destructor) releases hanging answers and joins
// the server's threads.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "tests/fakes/fake_platform_books.h"
#include "tests/fakes/fake_platform_evaluate.h"
#include "tests/fakes/fake_platform_inbox.h"
#include "tests/fakes/fake_platform_model.h"
#include "tests/fakes/fake_platform_oauth.h"
#include "tests/fakes/fake_platform_request_log.h"
#include "tests/fakes/fake_platform_rules.h"
#include "tests/fakes/fake_platform_organizations.h"
#include "tests/fakes/fake_platform_tasks.h"
#include "tests/fakes/fake_platform_updates.h"

namespace zorvane::fakes {

struct PlatformRequest {
    // The name of the endpoint that matched, or empty when none did (answered 404).
    std::string endpoint;
    std::string method;
    std::string path;
    // The query's pairs, decoded, in order.
    std::vector<std::pair<std::string, std::string>> query;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::chrono::system_clock::time_point arrived_at;

    // The first header of that name (ASCII case ignored).
    [[nodiscard]] std::optional<std::string> header(std::string_view name) const;
    [[nodiscard]] std::optional<std::string> query_value(std::string_view name) const;
    // The body read as application/x-www-form-urlencoded pairs, in order.
    [[nodiscard]] std::vector<std::pair<std::string, std::string>> form() const;
    [[nodiscard]] std::optional<std::string> form_value(std::string_view name) const;
    // The token of an "Authorization: Bearer ..." header.
    [[nodiscard]] std::optional<std::string> bearer_token() const;
};

// A piece of a request path with its "%XX" escapes decoded ("+" stays a plus).
[[nodiscard]] std::string decode_path_text(std::string_view text);

struct PlatformAnswer {
    int status = 200;
    std::string content_type = "application/json";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    // Waited before answering.
    std::chrono::milliseconds delay{0};
    // Never answers until release_hangs() or stop(); then closes without an answer.
    bool hang = false;
    // Sends the head and half the body, then closes the connection.
    bool reset = false;
    // A streamed answer: when not empty, these parts are sent in turn (chunked, after the
    // status and headers) with `part_delay` before each, in place of `body`. With
    // `cut_after_parts` the connection is dropped after the last part, as a stream cut
    // midway.
    std::vector<std::string> stream_parts;
    std::chrono::milliseconds part_delay{0};
    bool cut_after_parts = false;
    // Before each of these parts (indices into `stream_parts`, ascending) the stream stops
    // until the test releases it (release_held_parts(): one release for each hold, counted
    // from the answer's start) or the double stops, so a test sees the stream midway for as
    // long as it needs.
    std::vector<std::size_t> hold_before_parts;
    // When not 0, the parts are sent with this length announced instead of chunked (a cut
    // stream then ends short of it).
    std::uint64_t announced_length = 0;
    // A huge answer the double never holds: after `body`, this many bytes of "x" follow
    // (their length announced), written a piece at a time; see filler_bytes_written().
    std::uint64_t filler_bytes = 0;
    // Closes the connection before anything of the answer is sent, so the client fails as
    // against a platform it cannot reach.
    bool drop = false;
    // A scripted answer with this text waits for the first request of its endpoint whose
    // path or body holds it; empty: the next request.
    std::string when_contains;

    [[nodiscard]] static PlatformAnswer json(int status, std::string body);
    [[nodiscard]] static PlatformAnswer text(int status, std::string body);
    [[nodiscard]] static PlatformAnswer hanging();
    [[nodiscard]] static PlatformAnswer redirect(std::string location);
    [[nodiscard]] static PlatformAnswer dropped();
};

struct FakePlatformOptions {
    // 0 picks a free port.
    std::uint16_t port = 0;
};

class FakePlatform {
  public:
    [[nodiscard]] static std::expected<std::unique_ptr<FakePlatform>, std::string> start(
        FakePlatformOptions options = {});

    FakePlatform(const FakePlatform&) = delete;
    FakePlatform& operator=(const FakePlatform&) = delete;
    ~FakePlatform();

    [[nodiscard]] std::uint16_t port() const { return port_; }
    // "http://127.0.0.1:{port}"
    [[nodiscard]] std::string origin() const;

    // The sign-in's state: users, clients, codes and tokens (see fake_platform_oauth.h).
    [[nodiscard]] FakeOAuth& oauth() { return oauth_; }
    // The request-log uploads it accepted (see fake_platform_request_log.h).
    [[nodiscard]] FakeRequestLogStore& request_log() { return request_log_; }
    // The user's organizations (see fake_platform_organizations.h).
    [[nodiscard]] FakeOrganizations& organizations() { return organizations_; }
    // The model proxy: its queue of answers and request log (see fake_platform_model.h).
    [[nodiscard]] FakeModel& model() { return model_; }
    // Tasks, their events and threads, and agent runs (see fake_platform_tasks.h).
    [[nodiscard]] FakeTasks& tasks() { return tasks_; }
    // The books' ledger lists (see fake_platform_books.h).
    [[nodiscard]] FakeBooks& books() { return books_; }
    // The organizations' rules and agent tool settings (see fake_platform_rules.h).
    [[nodiscard]] FakeRules& rules() { return rules_; }
    // The files e-mailed to the organizations (see fake_platform_inbox.h).
    [[nodiscard]] FakeInbox& inbox() { return inbox_; }
    // The update server's manifest and packages (see fake_platform_updates.h).
    [[nodiscard]] FakeUpdates& updates() { return updates_; }

    // The next request to the endpoint `name` (with `answer.when_contains`, the next whose
    // path or body holds that text) gets `answer` instead of the handler's.
    void script(std::string_view name, PlatformAnswer answer);

    // Every request to the endpoints named (or to every endpoint, with `all`) is dropped
    // (`drop`) or answered 500 until the outage is ended with an empty list.
    enum class OutageMode : std::uint8_t { drop, server_error };
    void set_outage(std::vector<std::string> endpoints, bool all, OutageMode mode);

    [[nodiscard]] std::vector<PlatformRequest> requests() const;
    // How many requests reached the endpoint `name` (scripted ones included).
    [[nodiscard]] std::size_t request_count(std::string_view name) const;
    void clear_requests();

    // How many filler bytes the double could write to its peers' connections: a client
    // that stops reading leaves most of a huge answer unwritten.
    [[nodiscard]] std::uint64_t filler_bytes_written() const { return filler_written_; }

    // Ends every hanging answer now (each closes its connection without an answer).
    void release_hangs();

    // Lets every stream held before a part (PlatformAnswer::hold_before_parts) go on to its
    // next hold or its end.
    void release_held_parts();

    // Stops listening and joins every thread. Idempotent.
    void stop();

  private:
    struct Endpoint;
    class Server;

    FakePlatform();

    [[nodiscard]] std::optional<PlatformAnswer> take_script(const PlatformRequest& request);
    [[nodiscard]] std::optional<PlatformAnswer> outage_answer(const std::string& name) const;
    // The control paths under "/__control/", for tests that run the double as a process.
    [[nodiscard]] PlatformAnswer handle_control(const PlatformRequest& request);
    [[nodiscard]] PlatformAnswer handle_outage_control(const nlohmann::ordered_json& body);
    [[nodiscard]] PlatformAnswer handle_books_control(const PlatformRequest& request,
                                                      const nlohmann::ordered_json& body);
    [[nodiscard]] PlatformAnswer handle_rules_control(const nlohmann::ordered_json& body,
                                                      bool tools);
    [[nodiscard]] PlatformAnswer handle_inbox_control(const PlatformRequest& request,
                                                      const nlohmann::ordered_json& body);
    // Keeps the request (bodies of model requests run to tens of megabytes: kept once, not
    // copied) and answers where it is kept.
    std::shared_ptr<const PlatformRequest> record(PlatformRequest request);
    // Waits `duration` unless the double stops first; false when it stopped.
    [[nodiscard]] bool wait_for(std::chrono::milliseconds duration);
    // Waits out an answer's delay or hang; false when the answer must not be sent.
    [[nodiscard]] bool wait_before_answering(const PlatformAnswer& answer);
    [[nodiscard]] std::uint64_t held_part_releases() const;
    // Waits until release_held_parts() was called `releases` times in all, unless the double
    // stops first; false when it stopped.
    [[nodiscard]] bool wait_for_held_part_releases(std::uint64_t releases);

    std::uint16_t port_ = 0;
    FakeOAuth oauth_;
    FakeRequestLogStore request_log_;
    FakeOrganizations organizations_{oauth_};
    FakeModel model_{oauth_};
    FakeEvaluate evaluate_{oauth_};
    FakeTasks tasks_{oauth_, organizations_};
    FakeBooks books_{oauth_, organizations_};
    FakeInbox inbox_{oauth_, organizations_};
    FakeRules rules_{oauth_, organizations_};
    FakeUpdates updates_;

    mutable std::mutex lock_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::uint64_t hang_generation_ = 0;
    std::uint64_t held_part_releases_ = 0;
    std::map<std::string, std::deque<PlatformAnswer>, std::less<>> scripts_;
    std::vector<std::shared_ptr<const PlatformRequest>> requests_;
    std::atomic<std::uint64_t> filler_written_{0};
    std::vector<std::string> outage_endpoints_;
    bool outage_all_ = false;
    OutageMode outage_mode_ = OutageMode::drop;

    std::unique_ptr<Server> server_;
    std::thread listen_thread_;
};

}  // namespace zorvane::fakes
