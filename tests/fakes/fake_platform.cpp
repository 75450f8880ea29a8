#include "tests/fakes/fake_platform.h"

#include <sys/socket.h>

#include <netinet/in.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <regex>

#include <nlohmann/json.hpp>

#include <httplib.h>

#include "src/util/memory_pages.h"

namespace zorvane::fakes {
namespace {

// Folds only A to Z and compares other bytes as they are, so the result does not depend on the
// locale. Used for header names and the bearer scheme.
[[nodiscard]] bool same_ascii_letters(std::string_view left, std::string_view right) {
    if (left.size() != right.size()) {
        return false;
    }
    for (std::size_t index = 0; index < left.size(); ++index) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(left[index]) != lower(right[index])) {
            return false;
        }
    }
    return true;
}

// Gives -1 for anything that is not a hex digit, which is how decode_escapes tells an escape from
// a plain percent sign.
[[nodiscard]] int hex_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// "%XX" is a byte ("+" a space when `plus_is_space`); a "%" that does not start an escape
// stays as it is.
[[nodiscard]] std::string decode_escapes(std::string_view text, bool plus_is_space) {
    std::string out;
    for (std::size_t index = 0; index < text.size(); ++index) {
        const char c = text[index];
        if (c == '+' && plus_is_space) {
            out.push_back(' ');
        } else if (c == '%' && index + 2 < text.size() && hex_value(text[index + 1]) >= 0 &&
                   hex_value(text[index + 2]) >= 0) {
            // For "%2F" this is 2 * 16 + 15 = 47, the slash. The index then skips both digits, so
            // decoded text is not decoded again: "%2541" becomes "%41". A percent sign with fewer
            // than two characters after it, as in "100%", falls to the last branch.
            out.push_back(static_cast<char>(hex_value(text[index + 1]) * 16 + hex_value(text[index + 2])));
            index += 2;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// application/x-www-form-urlencoded decoding: "+" is a space.
[[nodiscard]] std::string decode_form_text(std::string_view text) { return decode_escapes(text, true); }

// Splits at "&" and the first "=" before decoding, so an escaped "&" or "=" stays inside its
// value. Order and duplicates are kept: "a=1&&b&c=2=3" gives a with "1", b with an empty value and
// c with "2=3".
[[nodiscard]] std::vector<std::pair<std::string, std::string>> decode_pairs(std::string_view text) {
    std::vector<std::pair<std::string, std::string>> pairs;
    std::size_t at = 0;
    while (at <= text.size() && !text.empty()) {
        // Without a further "&", `find` gives npos, the largest value, and the minimum is the end
        // of the text. `at` then becomes size + 1, which ends the loop; after a trailing "&" one
        // more round finds an empty piece and skips it.
        const auto end = std::min(text.find('&', at), text.size());
        const auto piece = text.substr(at, end - at);
        if (!piece.empty()) {
            const auto equals = piece.find('=');
            if (equals == std::string_view::npos) {
                pairs.emplace_back(decode_form_text(piece), std::string());
            } else {
                pairs.emplace_back(decode_form_text(piece.substr(0, equals)),
                                   decode_form_text(piece.substr(equals + 1)));
            }
        }
        at = end + 1;
    }
    return pairs;
}

// The first of several equal names wins. A missing name gives nothing, while a name without a
// value gives an empty text.
[[nodiscard]] std::optional<std::string> first_value(
    const std::vector<std::pair<std::string, std::string>>& pairs, std::string_view name) {
    for (const auto& [key, value] : pairs) {
        if (key == name) {
            return value;
        }
    }
    return std::nullopt;
}

constexpr std::string_view control_prefix = "/__control/";

// "http://127.0.0.1:PORT", "http://localhost:PORT" or "http://[::1]:PORT": a page the
// program serves on this machine.
[[nodiscard]] bool is_loopback_page_origin(std::string_view origin) {
    for (const std::string_view host : {"http://127.0.0.1", "http://localhost", "http://[::1]"}) {
        if (origin == host) {
            return true;
        }
        if (origin.starts_with(host) && origin.size() > host.size() + 1 && origin[host.size()] == ':' &&
            origin.substr(host.size() + 1).find_first_not_of("0123456789") == std::string_view::npos) {
            return true;
        }
    }
    return false;
}

[[nodiscard]] PlatformAnswer control_error(std::string_view message) {
    return PlatformAnswer::json(400, nlohmann::json{{"error", message}}.dump());
}

[[nodiscard]] PlatformAnswer control_done() { return PlatformAnswer::json(200, "{}"); }

// Ports are stored in network byte order, hence ntohs. A socket of another family gives -1, which
// matches no real port.
[[nodiscard]] int port_of(const sockaddr_storage& address) {
    if (address.ss_family == AF_INET) {
        return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
    }
    if (address.ss_family == AF_INET6) {
        return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
    }
    return -1;
}

// Shuts the connection between the two ports down before anything of an answer went out.
// The server library does not hand its socket to the handler, so the socket is found among
// the process's open descriptors by its two ports.
void drop_connection(int local_port, int remote_port) {
    // With the error code, a missing /proc/self/fd gives an empty walk instead of an exception.
    // The directory is a Linux one; without it no connection is dropped here.
    std::error_code failure;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", failure)) {
        int fd = -1;
        try {
            fd = std::stoi(entry.path().filename().string());
        } catch (...) {
            continue;
        }
        sockaddr_storage local{};
        sockaddr_storage remote{};
        socklen_t local_size = sizeof local;
        socklen_t remote_size = sizeof remote;
        // Fails for descriptors that are no sockets and for sockets without a peer, such as the
        // listening one; those are skipped.
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_size) != 0 ||
            getpeername(fd, reinterpret_cast<sockaddr*>(&remote), &remote_size) != 0) {
            continue;
        }
        // The order of the ports matters when the client runs in the same process. With the server
        // on 5000 and the client on 40000, the server's end is 5000/40000 and the client's is
        // 40000/5000; only the first is meant.
        if (port_of(local) == local_port && port_of(remote) == remote_port) {
            // Shut down, not closed: the library still owns the descriptor, and closing it here
            // could let its number be reused before the library closes it too.
            shutdown(fd, SHUT_RDWR);
            return;
        }
    }
}

// "drop" or "500" in a control body.
[[nodiscard]] std::optional<FakePlatform::OutageMode> outage_mode_named(const nlohmann::ordered_json& mode) {
    // The comparison is with JSON texts, so "500" has to be quoted in the control body; the number
    // 500 matches nothing.
    if (mode == "drop") {
        return FakePlatform::OutageMode::drop;
    }
    if (mode == "500") {
        return FakePlatform::OutageMode::server_error;
    }
    return std::nullopt;
}

}  // namespace

// A plus sign stays a plus sign, unlike in form text.
std::string decode_path_text(std::string_view text) { return decode_escapes(text, false); }

// Header names match with ASCII case aside, and the first match wins.
std::optional<std::string> PlatformRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (same_ascii_letters(key, name)) {
            return value;
        }
    }
    return std::nullopt;
}

std::optional<std::string> PlatformRequest::query_value(std::string_view name) const {
    return first_value(query, name);
}

std::vector<std::pair<std::string, std::string>> PlatformRequest::form() const {
    // Decoded anew on each call, whatever the content type says; form_value therefore parses the
    // whole body for one field.
    return decode_pairs(body);
}

std::optional<std::string> PlatformRequest::form_value(std::string_view name) const {
    return first_value(form(), name);
}

std::optional<std::string> PlatformRequest::bearer_token() const {
    const auto authorization = header("authorization");
    // Seven is the length of "bearer " with its blank. The scheme matches with case aside, the
    // token is the rest of the header unchanged, and a header that ends after the blank gives an
    // empty token.
    if (!authorization || authorization->size() < 7 ||
        !same_ascii_letters(std::string_view(*authorization).substr(0, 7), "bearer ")) {
        return std::nullopt;
    }
    return authorization->substr(7);
}

// Leaves `content_type` at the default of PlatformAnswer; the scripts of handle_control set it
// afterwards.
PlatformAnswer PlatformAnswer::json(int status, std::string body) {
    PlatformAnswer answer;
    answer.status = status;
    answer.body = std::move(body);
    return answer;
}

PlatformAnswer PlatformAnswer::text(int status, std::string body) {
    PlatformAnswer answer;
    answer.status = status;
    answer.content_type = "text/plain; charset=utf-8";
    answer.body = std::move(body);
    return answer;
}

// wait_before_answering holds such an answer until release_hangs or stop, and the client then gets
// a 503.
PlatformAnswer PlatformAnswer::hanging() {
    PlatformAnswer answer;
    answer.hang = true;
    return answer;
}

// Carried out in start()'s `serve` after the waiting, so a delay set on the answer passes before
// the connection goes.
PlatformAnswer PlatformAnswer::dropped() {
    PlatformAnswer answer;
    answer.drop = true;
    return answer;
}

PlatformAnswer PlatformAnswer::redirect(std::string location) {
    PlatformAnswer answer;
    answer.status = 302;
    answer.content_type = "text/plain; charset=utf-8";
    answer.headers.emplace_back("Location", std::move(location));
    return answer;
}

// One row of the table. `name` is the key for scripts, outages and request counts; `path` has to
// match the whole path, not a part of it.
struct FakePlatform::Endpoint {
    std::string name;
    std::string method;
    std::regex path;
    std::function<PlatformAnswer(const PlatformRequest&)> handler;
};

// `endpoints` is filled before the server listens and only read from then on, which is why
// requests look through it without the lock.
class FakePlatform::Server {
  public:
    httplib::Server http;
    std::vector<Endpoint> endpoints;
};

// Server is complete only in this file, so the constructor and destructor, which need the full
// type for the unique_ptr, are defined here.
FakePlatform::FakePlatform() : server_(std::make_unique<Server>()) {}

// Stopping joins the listening thread; destroying a thread that is still joinable would end the
// process.
FakePlatform::~FakePlatform() { stop(); }

// Fills the table, registers the handlers, binds the port, starts the listening thread and waits
// for its loop. Returns the running double, or a text saying why it could not listen.
std::expected<std::unique_ptr<FakePlatform>, std::string> FakePlatform::start(
    FakePlatformOptions options) {
    std::unique_ptr<FakePlatform> platform(new FakePlatform());
    // The handlers capture this raw pointer. The object stays at its address when the unique_ptr
    // is handed to the caller, so the pointer holds as long as the double lives.
    FakePlatform* self = platform.get();

    // The endpoint table: one row per endpoint, each answered by one small handler.
    auto row = [](std::string name, std::string method, std::string pattern, auto handler) {
        // The pattern is compiled once per row here rather than for each request.
        return Endpoint{std::move(name), std::move(method), std::regex(pattern), std::move(handler)};
    };
    // The first row whose method and path both match wins, so "organizations" and
    // "create-organization" can share a path. "[^/]+" stands for exactly one path segment.
    self->server_->endpoints = {
        row("register", "POST", "/api/auth/oauth2/register",
            [self](const PlatformRequest& r) { return self->oauth_.handle_register(r); }),
        row("authorize", "GET", "/api/auth/oauth2/authorize",
            [self](const PlatformRequest& r) { return self->oauth_.handle_authorize(r); }),
        row("token", "POST", "/api/auth/oauth2/token",
            [self](const PlatformRequest& r) { return self->oauth_.handle_token(r); }),
        row("userinfo", "GET", "/api/auth/oauth2/userinfo",
            [self](const PlatformRequest& r) { return self->oauth_.handle_userinfo(r); }),
        row("tally-requests", "POST", "/api/[^/]+/sablewick/tally-requests",
            [self](const PlatformRequest& r) {
                return self->request_log_.handle_upload(r, self->oauth_);
            }),
        row("organizations", "GET", "/api/organizations",
            [self](const PlatformRequest& r) { return self->organizations_.handle_list(r); }),
        row("create-organization", "POST", "/api/organizations",
            [self](const PlatformRequest& r) { return self->organizations_.handle_create(r); }),
        row("model-text", "POST", "/api/sablewick/chat/completions",
            [self](const PlatformRequest& r) { return self->model_.handle_completion(r); }),
        row("model-image", "POST", "/api/sablewick/image/chat/completions",
            [self](const PlatformRequest& r) { return self->model_.handle_completion(r); }),
        row("gateway-text", "POST", "/api/sablewick/vercel-gateway/chat/completions",
            [self](const PlatformRequest& r) { return self->model_.handle_completion(r); }),
        row("gateway-evaluate", "POST", "/api/sablewick/vercel-gateway/evaluate",
            [self](const PlatformRequest& r) { return self->evaluate_.handle(r); }),
        row("update-manifest", "GET", "/updates/latest.json",
            [self](const PlatformRequest& r) { return self->updates_.handle_manifest(r); }),
        row("update-package", "GET", "/updates/packages/[^/]+",
            [self](const PlatformRequest& r) { return self->updates_.handle_package(r); }),
    };
    // Tasks and runs. The fixed names "counts", "document-ids" and "import" come before the
    // rows that take any task id.
    const std::string tasks = "/api/[^/]+/sablewick/tasks";
    const std::string task = tasks + "/[^/]+";
    // Takes a member function of FakeTasks, so that a row can name its handler without a lambda of
    // its own.
    auto tasks_row = [self, &row](std::string name, std::string method, std::string pattern,
                                  PlatformAnswer (FakeTasks::*handler)(const PlatformRequest&)) {
        return row(std::move(name), std::move(method), std::move(pattern),
                   [self, handler](const PlatformRequest& r) { return (self->tasks_.*handler)(r); });
    };
    // Since "[^/]+" stops at a slash and the whole path must match, "tasks/7/events" does not fall
    // to the "task-get" row, which takes "tasks/7".
    for (auto& endpoint : std::vector<Endpoint>{
             tasks_row("tasks-list", "GET", tasks, &FakeTasks::handle_list),
             tasks_row("task-counts", "GET", tasks + "/counts", &FakeTasks::handle_counts),
             tasks_row("task-document-ids", "GET", tasks + "/document-ids", &FakeTasks::handle_document_ids),
             tasks_row("task-import", "POST", tasks + "/import", &FakeTasks::handle_import),
             tasks_row("task-get", "GET", task, &FakeTasks::handle_get),
             tasks_row("task-upsert", "POST", tasks, &FakeTasks::handle_upsert),
             tasks_row("task-resolve", "POST", task + "/resolve", &FakeTasks::handle_resolve),
             tasks_row("task-snooze", "POST", task + "/snooze", &FakeTasks::handle_snooze),
             tasks_row("task-patch", "PATCH", task, &FakeTasks::handle_patch),
             tasks_row("task-delete", "DELETE", task, &FakeTasks::handle_delete),
             tasks_row("task-events", "GET", task + "/events", &FakeTasks::handle_events),
             tasks_row("task-event-add", "POST", task + "/events", &FakeTasks::handle_event_add),
             tasks_row("task-thread-get", "GET", task + "/thread", &FakeTasks::handle_thread_get),
             tasks_row("task-thread-put", "PUT", task + "/thread", &FakeTasks::handle_thread_put),
             tasks_row("run-start", "POST", "/api/[^/]+/sablewick/runs", &FakeTasks::handle_run_start),
             tasks_row("run-end", "PATCH", "/api/[^/]+/sablewick/runs/[^/]+", &FakeTasks::handle_run_end),
         }) {
        self->server_->endpoints.push_back(std::move(endpoint));
    }
    // The books: the ledger list and the copy of the vouchers.
    const std::string books = "/api/[^/]+/sablewick/books";
    const std::string ledgers = books + "/ledgers";
    auto books_row = [self, &row](std::string name, std::string method, std::string pattern,
                                  PlatformAnswer (FakeBooks::*handler)(const PlatformRequest&)) {
        return row(std::move(name), std::move(method), std::move(pattern),
                   [self, handler](const PlatformRequest& r) { return (self->books_.*handler)(r); });
    };
    // Apart from the organization segment these paths are fixed and do not overlap, so the order
    // of the rows does not matter.
    for (auto& endpoint : std::vector<Endpoint>{
             books_row("books-ledgers-status", "GET", ledgers + "/status", &FakeBooks::handle_ledgers_status),
             books_row("books-ledgers", "GET", ledgers, &FakeBooks::handle_ledgers),
             books_row("books-ledgers-confirm", "POST", ledgers + "/confirm", &FakeBooks::handle_ledgers_confirm),
             books_row("books-ledgers-put", "PUT", ledgers, &FakeBooks::handle_ledgers_put),
             books_row("books-ledger-one", "POST", ledgers + "/one", &FakeBooks::handle_ledger_one),
             books_row("books-vouchers-state", "GET", books + "/vouchers/state", &FakeBooks::handle_vouchers_state),
             books_row("books-vouchers", "POST", books + "/vouchers", &FakeBooks::handle_vouchers),
             books_row("books-months-finish", "POST", books + "/months/finish", &FakeBooks::handle_months_finish),
             books_row("books-sync", "GET", books + "/sync", &FakeBooks::handle_sync),
             books_row("books-months", "GET", books + "/months", &FakeBooks::handle_months),
         }) {
        self->server_->endpoints.push_back(std::move(endpoint));
    }
    // The rules and the agent tool settings.
    self->server_->endpoints.push_back(row("rules", "GET", "/api/[^/]+/sablewick/rules",
        [self](const PlatformRequest& r) { return self->rules_.handle_rules(r); }));
    self->server_->endpoints.push_back(row("agent-tools", "GET", "/api/[^/]+/sablewick/agent-tools",
        [self](const PlatformRequest& r) { return self->rules_.handle_agent_tools(r); }));
    // The e-mail inbox; "/file" and the fixed "orgs" come before the row that takes any id.
    const std::string inbox_item = "/api/sablewick/inbox/items/[^/]+";
    self->server_->endpoints.push_back(row("inbox-orgs", "GET", "/api/sablewick/inbox/orgs",
        [self](const PlatformRequest& r) { return self->inbox_.handle_orgs(r); }));
    self->server_->endpoints.push_back(row("inbox-items", "GET", "/api/sablewick/inbox/items",
        [self](const PlatformRequest& r) { return self->inbox_.handle_items(r); }));
    self->server_->endpoints.push_back(row("inbox-file", "GET", inbox_item + "/file",
        [self](const PlatformRequest& r) { return self->inbox_.handle_file(r); }));
    self->server_->endpoints.push_back(row("inbox-delete", "DELETE", inbox_item,
        [self](const PlatformRequest& r) { return self->inbox_.handle_delete(r); }));

    // The path of every request except preflights: build the PlatformRequest, divert control
    // calls, find the endpoint, record, choose an answer, wait, then send it in the way its fields
    // ask for.
    auto serve = [self](const httplib::Request& in, std::string body, httplib::Response& out) {
        const int local_port = in.local_port;
        const int remote_port = in.remote_port;
        PlatformRequest request;
        request.method = in.method;
        // The raw target is split here, so the path stays undecoded and an escaped slash remains
        // inside its segment when the patterns are matched. Query names and values are decoded.
        const auto question = in.target.find('?');
        request.path = in.target.substr(0, question);
        if (question != std::string::npos) {
            request.query = decode_pairs(std::string_view(in.target).substr(question + 1));
        }
        for (const auto& [name, value] : in.headers) {
            request.headers.emplace_back(name, value);
        }
        request.body = std::move(body);
        // Stamped once the body is complete, not when the first byte came in.
        request.arrived_at = std::chrono::system_clock::now();

        const auto page_origin = request.header("origin");
        // Set before the branches below, so control answers, errors and streams carry the headers
        // too and a loopback page can read them.
        if (page_origin && is_loopback_page_origin(*page_origin)) {
            out.set_header("Access-Control-Allow-Origin", *page_origin);
            out.set_header("Vary", "Origin");
        }
        // Control calls leave here, so they are neither recorded nor hit by an outage or a script.
        if (request.path.starts_with(control_prefix)) {
            const auto answer = self->handle_control(request);
            out.status = answer.status;
            out.set_content(answer.body, answer.content_type.c_str());
            return;
        }

        const Endpoint* endpoint = nullptr;
        for (const auto& candidate : self->server_->endpoints) {
            if (candidate.method == in.method && std::regex_match(request.path, candidate.path)) {
                endpoint = &candidate;
                break;
            }
        }
        if (endpoint != nullptr) {
            request.endpoint = endpoint->name;
        }
        // Recorded before the answer is chosen or waited for, so a test can see a request that is
        // still hanging. An unmatched one is kept too, with its endpoint name unset. The shared
        // pointer keeps the request alive if clear_requests runs meanwhile.
        const auto recorded = self->record(std::move(request));

        PlatformAnswer answer;
        // The outage comes before the script, so a scripted answer stays in its queue during an
        // outage and is used after it.
        if (endpoint == nullptr) {
            answer = PlatformAnswer::text(404, "no such endpoint");
        } else if (auto outage = self->outage_answer(endpoint->name)) {
            answer = std::move(*outage);
        } else if (auto scripted = self->take_script(*recorded)) {
            answer = std::move(*scripted);
        } else {
            answer = endpoint->handler(*recorded);
        }
        // The handler has already run, so what it changed stands even when its answer is held back
        // or dropped. False means a hang was released or the double is stopping.
        if (!self->wait_before_answering(answer)) {
            out.status = 503;
            out.set_content("the double stopped answering", "text/plain");
            return;
        }
        if (answer.drop) {
            // The socket is shut down by now, so the status set next does not reach the client.
            drop_connection(local_port, remote_port);
            out.status = 500;
            return;
        }
        out.status = answer.status;
        for (const auto& [name, value] : answer.headers) {
            out.set_header(name.c_str(), value);
        }
        if (answer.reset) {
            // Announce the whole body, send half of it, then drop the connection.
            auto body = std::make_shared<std::string>(std::move(answer.body));
            out.set_content_provider(
                body->size(), answer.content_type,
                [body](std::size_t, std::size_t, httplib::DataSink& sink) {
                    // A body of 1000 bytes is announced as 1000 and sent as 500; returning false
                    // then makes the library give up the connection, and the client sees a body
                    // cut short.
                    sink.write(body->data(), body->size() / 2);
                    return false;
                });
            return;
        }
        if (answer.filler_bytes > 0) {
            auto head = std::make_shared<std::string>(std::move(answer.body));
            out.set_content_provider(
                head->size() + answer.filler_bytes, answer.content_type,
                [self, head](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                    // One shared block of 64 KiB is sent again and again, so a very large body
                    // takes no memory of its size.
                    static const std::string filler(64U * 1024U, 'x');
                    // The real body goes out first; filler starts once the offset has passed its
                    // end.
                    if (offset < head->size()) {
                        return sink.write(head->data() + offset, head->size() - offset);
                    }
                    // `length` is what is still owed, so the last piece is cut to fit: with 10000
                    // bytes left, 10000 are sent and not 65536.
                    const auto piece = std::min(length, filler.size());
                    if (!sink.write(filler.data(), piece)) {
                        return false;
                    }
                    // Counted only after a successful write, so a client that leaves early also
                    // stops the count.
                    self->filler_written_ += piece;
                    return true;
                });
            return;
        }
        if (answer.stream_parts.empty()) {
            out.set_content(answer.body, answer.content_type.c_str());
            return;
        }
        // A hold before the next part waits for its release, counted from this answer's start.
        auto held = [self, releases = self->held_part_releases(), holds = std::size_t{0}](
                        const PlatformAnswer& parts, std::size_t next) mutable {
            // `hold_before_parts` lists part indexes and must rise, as `holds` steps through it
            // once. With holds before parts 1 and 3 and four releases at the start, part 1 waits
            // for the fifth release and part 3 for the sixth. A release that comes before its part
            // is reached still counts.
            if (holds < parts.hold_before_parts.size() && parts.hold_before_parts[holds] == next) {
                holds += 1;
                return self->wait_for_held_part_releases(releases + holds);
            }
            return true;
        };
        if (answer.announced_length > 0) {
            // Parts one by one under the announced length; a cut stream closes short of it.
            auto parts = std::make_shared<PlatformAnswer>(std::move(answer));
            // The library calls the provider after this handler has returned, so the parts live in
            // a shared pointer that the lambda holds.
            out.set_content_provider(
                parts->announced_length, parts->content_type,
                [self, parts, held, next = std::size_t{0}](std::size_t, std::size_t, httplib::DataSink& sink) mutable {
                    // Reached only when the parts add up to less than the announced length;
                    // otherwise the library has its full count and stops asking.
                    if (next == parts->stream_parts.size()) {
                        return false;
                    }
                    // The delay comes before each part, the first included. A stop during it ends
                    // the stream.
                    if (parts->part_delay.count() > 0 && !self->wait_for(parts->part_delay)) {
                        return false;
                    }
                    if (!held(*parts, next)) {
                        return false;
                    }
                    // The index moves on only after both waits, so `held` sees the number of the
                    // part about to be sent.
                    const auto& part = parts->stream_parts[next++];
                    return sink.write(part.data(), part.size());
                });
            return;
        }
        // Parts are sent one by one; a stop of the double ends the stream where it is.
        auto parts = std::make_shared<PlatformAnswer>(std::move(answer));
        out.set_chunked_content_provider(
            parts->content_type, [self, parts, held, next = std::size_t{0}](std::size_t, httplib::DataSink& sink) mutable {
                if (next == parts->stream_parts.size()) {
                    // Returning false leaves out the closing chunk, so the client can tell a cut
                    // stream from a finished one; `sink.done()` writes that chunk.
                    if (parts->cut_after_parts) {
                        return false;
                    }
                    sink.done();
                    return true;
                }
                if (parts->part_delay.count() > 0 && !self->wait_for(parts->part_delay)) {
                    return false;
                }
                if (!held(*parts, next)) {
                    return false;
                }
                const auto& part = parts->stream_parts[next++];
                return sink.write(part.data(), part.size());
            });
    };
    auto without_reader = [serve](const httplib::Request& in, httplib::Response& out) {
        serve(in, in.body, out);
    };
    // Bodies are read here rather than by the library, whose own reading copies the body
    // again for every 4 KiB that arrives (a 33 MB model request took seconds).
    auto with_reader = [serve](const httplib::Request& in, httplib::Response& out,
                               const httplib::ContentReader& reader) {
        std::string body;
        if (const auto length = in.get_header_value("Content-Length"); !length.empty()) {
            // The length is only a hint for the reservation, capped at 1 GiB so that a huge header
            // value does not reserve more. The string still grows when more arrives, and a body
            // without the header is read just the same.
            body.reserve(std::min<std::size_t>(std::stoull(length), std::size_t{1} << 30));
            // Bodies of tens of megabytes fill in a few page faults instead of thousands.
            util::prefer_huge_pages(body.data(), body.capacity());
        }
        reader([&body](const char* data, std::size_t length) {
            body.append(data, length);
            return true;
        });
        serve(in, std::move(body), out);
    };
    // Each method is registered for every path, so `serve` does the matching itself and can record
    // the requests that no endpoint takes.
    self->server_->http.Get(".*", without_reader);
    self->server_->http.Post(".*", with_reader);
    self->server_->http.Put(".*", with_reader);
    self->server_->http.Patch(".*", with_reader);
    self->server_->http.Delete(".*", without_reader);
    // CORS preflights: answered for a loopback page origin, refused (no CORS headers)
    // otherwise, and never recorded.
    self->server_->http.Options(".*", [](const httplib::Request& in, httplib::Response& out) {
        const auto page_origin = in.get_header_value("Origin");
        // An absent Origin header reads as an empty text, which is no loopback origin and is
        // refused as well.
        if (!is_loopback_page_origin(page_origin)) {
            out.status = 403;
            return;
        }
        out.status = 204;
        out.set_header("Access-Control-Allow-Origin", page_origin);
        out.set_header("Access-Control-Allow-Methods", "GET, POST, PUT, PATCH, DELETE");
        const auto asked = in.get_header_value("Access-Control-Request-Headers");
        // Answers with the very headers the browser asked for; the fixed pair is used when it
        // named none.
        out.set_header("Access-Control-Allow-Headers", asked.empty() ? "authorization, content-type" : asked);
        out.set_header("Access-Control-Max-Age", "600");
        out.set_header("Vary", "Origin");
    });
    // An answer that hangs, waits or is held occupies one of the 16 threads until it ends. Control
    // calls such as "release-held" need a free thread too, so a test must not hold 16 answers at
    // once. The library takes ownership of the pool.
    self->server_->http.new_task_queue = [] { return new httplib::ThreadPool(16); };
    // One request per connection, so dropping a connection found by its ports ends that request
    // and no other.
    self->server_->http.set_keep_alive_max_count(1);

    // Port 0 lets the system choose a free port. A port that cannot be bound leaves this at -1 or
    // gives a negative value, and both are caught below.
    int port = -1;
    if (options.port == 0) {
        port = self->server_->http.bind_to_any_port("127.0.0.1");
    } else if (self->server_->http.bind_to_port("127.0.0.1", options.port)) {
        port = options.port;
    }
    if (port <= 0) {
        return std::unexpected(std::string("the platform double cannot listen on 127.0.0.1"));
    }
    self->port_ = static_cast<std::uint16_t>(port);
    // The port is bound and stored before the thread starts, so origin() needs nothing from the
    // loop.
    self->listen_thread_ = std::thread([self] { self->server_->http.listen_after_bind(); });
    // The library's stop() does nothing until its listening loop has begun, so a double
    // stopped straight after its start would listen for ever and its stop would never
    // return: the double is handed out only once the loop runs.
    using namespace std::chrono_literals;
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    // Looks every millisecond for up to ten seconds, on the steady clock so that a change of the
    // system time cannot stretch or cut the wait.
    while (!self->server_->http.is_running()) {
        if (std::chrono::steady_clock::now() > give_up) {
            self->stop();
            return std::unexpected(std::string("the platform double did not start listening"));
        }
        std::this_thread::sleep_for(1ms);
    }
    return platform;
}

// Picks the action by the rest of the path and the method. The same name can serve both, as
// "tasks" does: POST sets the state and GET reads it.
PlatformAnswer FakePlatform::handle_control(const PlatformRequest& request) {
    const auto what = std::string_view(request.path).substr(control_prefix.size());
    // An empty body counts as an empty object. Parsing without exceptions turns broken JSON into a
    // value that is no object, so it gets the same refusal as a list or a number.
    const auto body = request.body.empty() ? nlohmann::ordered_json::object()
                                           : nlohmann::ordered_json::parse(request.body, nullptr, false);
    if (!body.is_object()) {
        return control_error("the body must be a JSON object");
    }
    if (what == "tokens" && request.method == "POST") {
        const auto tokens = oauth_.issue_tokens(body.value("clientId", std::string("client-e2e")));
        return PlatformAnswer::json(
            200, nlohmann::json{{"accessToken", tokens.access_token}, {"refreshToken", tokens.refresh_token}}.dump());
    }
    if (what == "script" && request.method == "POST") {
        if (!body.contains("endpoint") || !body.at("endpoint").is_string()) {
            return control_error("endpoint is required");
        }
        // Starts from a plain answer with status 200 and an empty body; the fields after it change
        // only what the control body names.
        PlatformAnswer answer = PlatformAnswer::json(body.value("status", 200), body.value("body", std::string()));
        answer.content_type = body.value("contentType", std::string("application/json"));
        answer.delay = std::chrono::milliseconds(body.value("delayMs", 0));
        if (body.contains("fault")) {
            if (body.at("fault") != "drop") {
                return control_error("fault must be drop");
            }
            answer.drop = true;
        }
        if (body.contains("bodyContains")) {
            if (!body.at("bodyContains").is_string()) {
                return control_error("bodyContains must be a text");
            }
            // Ties the answer to requests whose path or body holds this text; take_script passes
            // over it for others.
            answer.when_contains = body.at("bodyContains").get<std::string>();
        }
        script(body.at("endpoint").get<std::string>(), std::move(answer));
        return control_done();
    }
    if (what == "requests" && request.method == "GET") {
        const auto endpoint = request.query_value("endpoint");
        auto list = nlohmann::json::array();
        // requests() hands out copies, so the JSON is built without holding the lock.
        for (const auto& recorded : requests()) {
            if (endpoint && recorded.endpoint != *endpoint) {
                continue;
            }
            auto headers = nlohmann::json::object();
            for (const auto& [name, value] : recorded.headers) {
                // Lowered so that a test can look a header up in one spelling. The object keeps
                // one value per name, so of repeated headers, and of repeated query names below,
                // the last one shows.
                std::string lower = name;
                for (auto& c : lower) {
                    c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
                }
                headers[lower] = value;
            }
            auto query = nlohmann::json::object();
            for (const auto& [name, value] : recorded.query) {
                query[name] = value;
            }
            list.push_back({{"endpoint", recorded.endpoint},
                            {"method", recorded.method},
                            {"path", recorded.path},
                            {"query", query},
                            {"headers", headers},
                            {"body", recorded.body}});
        }
        return PlatformAnswer::json(200, list.dump());
    }
    if (what == "clear" && request.method == "POST") {
        // Clears the recorded requests and the scripts only. Outages, tasks, books, rules, inbox
        // and organizations stay as they were set.
        clear_requests();
        model_.clear_script();
        evaluate_.clear_script();
        // Taken only now because clear_requests locks `lock_` itself; calling it under this guard
        // would lock the same mutex twice.
        std::lock_guard guard(lock_);
        scripts_.clear();
        return control_done();
    }
    if (what == "model-script" && request.method == "POST") {
        if (!body.contains("answers") || !body.at("answers").is_array()) {
            return control_error("answers must be a list");
        }
        // Added one by one: when one is refused, the answers before it stay queued.
        for (const auto& answer : body.at("answers")) {
            if (auto added = model_.script(answer); !added) {
                return control_error(added.error());
            }
        }
        return control_done();
    }
    if (what == "evaluate-script" && request.method == "POST") {
        if (auto added = evaluate_.script(body); !added) {
            return control_error(added.error());
        }
        return control_done();
    }
    if (what == "organizations" && request.method == "POST") {
        // Both keys are optional, so a call can change the list, the kind of answer or both.
        if (body.contains("organizations")) {
            organizations_.set_organizations(body.at("organizations"));
        }
        if (body.contains("answer")) {
            const auto answer = body.at("answer").is_string()
                                    ? organizations_answer_named(body.at("answer").get<std::string>())
                                    : std::nullopt;
            if (!answer) {
                return control_error("answer must be normal, unauthorized, server_error_empty, "
                                     "bad_request_multiline or null_data");
            }
            organizations_.set_answer(*answer);
        }
        return control_done();
    }
    if (what == "outage" && request.method == "POST") {
        return handle_outage_control(body);
    }
    if (what == "tasks" && request.method == "POST") {
        if (!body.contains("org") || !body.at("org").is_string() || !body.contains("tasks") ||
            !body.at("tasks").is_array()) {
            return control_error("org and a list of tasks are required");
        }
        // Events default to an empty list and threads to an empty object when the body leaves them
        // out.
        tasks_.set_state(body.at("org").get<std::string>(), body.at("tasks"),
                         body.contains("events") ? body.at("events") : nlohmann::ordered_json::array(),
                         body.contains("threads") ? body.at("threads") : nlohmann::ordered_json::object());
        return control_done();
    }
    if (what == "release-held" && request.method == "POST") {
        release_held_parts();
        return control_done();
    }
    if (what == "updates" && request.method == "POST") {
        if (auto set = updates_.set(body); !set) {
            return control_error(set.error());
        }
        return control_done();
    }
    if (what == "tasks" && request.method == "GET") {
        const auto org = request.query_value("org");
        if (!org) {
            return control_error("org is required");
        }
        return PlatformAnswer::json(200, tasks_.dump(*org).dump());
    }
    // Books and inbox are passed on for any method; their handlers tell GET from POST themselves.
    if (what == "books") {
        return handle_books_control(request, body);
    }
    if (what == "inbox") {
        return handle_inbox_control(request, body);
    }
    if ((what == "rules" || what == "agent-tools") && request.method == "POST") {
        return handle_rules_control(body, what == "agent-tools");
    }
    // Also reached by a known name with the wrong method.
    return PlatformAnswer::json(404, nlohmann::json{{"error", "no such control path"}}.dump());
}

// POST {org, ledgers?: a list (held as the organization's ledger list, with groups,
// masterAlterId, booksFrom, syncedAt and syncedByName taken from the body) or null (no
// list), forgetLedgers?: true (later PUTs are not kept), skip?: [{guid, label, reason}]
// (vouchers kept out of the copy), forgetCopy?: true (the copy dropped)}; GET ?org= answers
// books_.dump.
PlatformAnswer FakePlatform::handle_books_control(const PlatformRequest& request,
                                                  const nlohmann::ordered_json& body) {
    if (request.method == "GET") {
        const auto org = request.query_value("org");
        if (!org) {
            return control_error("org is required");
        }
        return PlatformAnswer::json(200, books_.dump(*org).dump());
    }
    if (request.method != "POST" || !body.contains("org") || !body.at("org").is_string()) {
        return control_error("org is required");
    }
    const auto org = body.at("org").get<std::string>();
    if (body.contains("ledgers")) {
        const auto& ledgers = body.at("ledgers");
        if (!ledgers.is_null() && !ledgers.is_array()) {
            return control_error("ledgers must be a list or null");
        }
        // With a list, the whole body is passed on, since the groups and sync details stand beside
        // `ledgers` in it. With null, only the null is passed, which stands for no list.
        books_.set_ledgers(org, ledgers.is_null() ? ledgers : body);
    }
    if (body.contains("forgetLedgers")) {
        // JSON true switches the forgetting on and any other value passes false; without the key
        // the setting is left alone.
        books_.forget_ledgers(org, body.at("forgetLedgers") == true);
    }
    if (body.value("forgetCopy", false) == true) {
        books_.forget_copy(org);
    }
    if (body.contains("skip")) {
        if (!body.at("skip").is_array()) {
            return control_error("skip must be a list");
        }
        books_.set_skip(org, body.at("skip"));
    }
    return control_done();
}

// POST {organization, rules?|tools?: a list (null forgets it), answer?: a name of
// `organizations_answer_named`}; "/__control/rules" sets the rules, "/__control/agent-tools"
// the tool settings.
PlatformAnswer FakePlatform::handle_rules_control(const nlohmann::ordered_json& body, bool tools) {
    if (!body.contains("organization") || !body.at("organization").is_string()) {
        return control_error("organization is required");
    }
    const auto org = body.at("organization").get<std::string>();
    const char* list = tools ? "tools" : "rules";
    // Filled and checked together with the list before anything is set, so a refused body changes
    // neither the list nor the answer.
    std::optional<OrganizationsAnswer> answer;
    if (body.contains("answer")) {
        answer = body.at("answer").is_string() ? organizations_answer_named(body.at("answer").get<std::string>())
                                               : std::nullopt;
        if (!answer) {
            return control_error("answer must be normal, unauthorized, server_error_empty, "
                                 "bad_request_multiline or null_data");
        }
    }
    if (body.contains(list) && !body.at(list).is_array() && !body.at(list).is_null()) {
        return control_error(std::string(list) + " must be a list or null");
    }
    if (body.contains(list)) {
        // A null goes through as it is and makes the list forgotten.
        tools ? rules_.set_tools(org, body.at(list)) : rules_.set_rules(org, body.at(list));
    }
    if (answer) {
        tools ? rules_.set_tools_answer(org, *answer) : rules_.set_rules_answer(org, *answer);
    }
    return control_done();
}

// POST {org, items} appends, {deleteAnswer: "normal" | "old_server"} switches deletes;
// GET ?org= answers {items} left.
PlatformAnswer FakePlatform::handle_inbox_control(const PlatformRequest& request,
                                                  const nlohmann::ordered_json& body) {
    if (request.method == "GET") {
        const auto org = request.query_value("org");
        return org ? PlatformAnswer::json(200, inbox_.dump(*org).dump()) : control_error("org is required");
    }
    if (request.method != "POST") {
        return control_error("GET or POST");
    }
    // set_delete_answer both checks the name and makes the switch, so the condition has an effect.
    // The type test stands first because reading a non-text as a string would throw.
    if (body.contains("deleteAnswer") &&
        (!body.at("deleteAnswer").is_string() ||
         !inbox_.set_delete_answer(body.at("deleteAnswer").get<std::string>()))) {
        return control_error("deleteAnswer must be normal or old_server");
    }
    if (body.contains("items")) {
        if (!body.contains("org") || !body.at("org").is_string()) {
            return control_error("org is required with items");
        }
        // The items are checked by `append`, whose error text is passed on to the caller.
        if (auto added = inbox_.append(body.at("org").get<std::string>(), body.at("items")); !added) {
            return control_error(added.error());
        }
    }
    return control_done();
}

// {"endpoints": [names] or "all", "mode": "drop" or "500"}; an empty list ends the outage.
PlatformAnswer FakePlatform::handle_outage_control(const nlohmann::ordered_json& body) {
    // A body without a mode means drop.
    const auto mode = outage_mode_named(body.contains("mode") ? body.at("mode") : nlohmann::ordered_json("drop"));
    if (!mode) {
        return control_error("mode must be drop or 500");
    }
    // A body without endpoints counts as an empty list, so posting an empty object ends the
    // outage.
    const auto endpoints = body.contains("endpoints") ? body.at("endpoints") : nlohmann::ordered_json::array();
    if (endpoints == "all") {
        set_outage({}, true, *mode);
        return control_done();
    }
    const auto refused = control_error("endpoints must be a list of names or \"all\"");
    if (!endpoints.is_array()) {
        return refused;
    }
    std::vector<std::string> names;
    for (const auto& name : endpoints) {
        if (!name.is_string()) {
            return refused;
        }
        names.push_back(name.get<std::string>());
    }
    // Reached only when every name is a text; a refused list leaves the earlier outage in force.
    set_outage(std::move(names), false, *mode);
    return control_done();
}

// Replaces the earlier outage whole instead of adding to it. The three fields change under one
// lock, so outage_answer cannot pair the new names with the old mode.
void FakePlatform::set_outage(std::vector<std::string> endpoints, bool all, OutageMode mode) {
    std::lock_guard guard(lock_);
    outage_endpoints_ = std::move(endpoints);
    outage_all_ = all;
    outage_mode_ = mode;
}

std::optional<PlatformAnswer> FakePlatform::outage_answer(const std::string& name) const {
    std::lock_guard guard(lock_);
    // With no names and `outage_all_` false, nothing is found and requests are answered as usual.
    if (!outage_all_ && std::find(outage_endpoints_.begin(), outage_endpoints_.end(), name) == outage_endpoints_.end()) {
        return std::nullopt;
    }
    if (outage_mode_ == OutageMode::drop) {
        return PlatformAnswer::dropped();
    }
    return PlatformAnswer::json(500, R"({"data":null,"error":{"message":"The platform is unavailable."}})");
}

// Holds the right port once start() has bound it.
std::string FakePlatform::origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

void FakePlatform::script(std::string_view name, PlatformAnswer answer) {
    std::lock_guard guard(lock_);
    // Looked up by view first; a key string is built only for the first script of an endpoint.
    // Answers of one endpoint queue up in the order they were added.
    auto found = scripts_.find(name);
    if (found == scripts_.end()) {
        found = scripts_.emplace(std::string(name), std::deque<PlatformAnswer>()).first;
    }
    found->second.push_back(std::move(answer));
}

// Takes the first queued answer that applies and removes it, so each is used once. With one tied
// to "INV-7" ahead of an untied one, a request without that text takes the second and leaves the
// first waiting. Search and removal share one lock, so parallel requests cannot take the same
// answer.
std::optional<PlatformAnswer> FakePlatform::take_script(const PlatformRequest& request) {
    std::lock_guard guard(lock_);
    const auto found = scripts_.find(request.endpoint);
    if (found == scripts_.end()) {
        return std::nullopt;
    }
    auto& queue = found->second;
    const auto applies = [&request](const PlatformAnswer& answer) {
        return answer.when_contains.empty() || request.path.find(answer.when_contains) != std::string::npos ||
               request.body.find(answer.when_contains) != std::string::npos;
    };
    const auto chosen = std::find_if(queue.begin(), queue.end(), applies);
    if (chosen == queue.end()) {
        return std::nullopt;
    }
    PlatformAnswer answer = std::move(*chosen);
    queue.erase(chosen);
    return answer;
}

// The request is made const and shared: the handler reads it without the lock while tests copy it
// through requests().
std::shared_ptr<const PlatformRequest> FakePlatform::record(PlatformRequest request) {
    auto kept = std::make_shared<const PlatformRequest>(std::move(request));
    std::lock_guard guard(lock_);
    requests_.push_back(kept);
    return kept;
}

// Copies whole requests, bodies included, so the caller's list stays as it is when more arrive or
// clear_requests runs.
std::vector<PlatformRequest> FakePlatform::requests() const {
    std::lock_guard guard(lock_);
    std::vector<PlatformRequest> copies;
    copies.reserve(requests_.size());
    for (const auto& request : requests_) {
        copies.push_back(*request);
    }
    return copies;
}

std::size_t FakePlatform::request_count(std::string_view name) const {
    std::lock_guard guard(lock_);
    std::size_t count = 0;
    for (const auto& request : requests_) {
        count += request->endpoint == name ? 1 : 0;
    }
    return count;
}

void FakePlatform::clear_requests() {
    std::lock_guard guard(lock_);
    requests_.clear();
}

// Returns true when the answer should be sent. A hang comes before a delay and returns false even
// when released, so a hanging answer's own content is never sent.
bool FakePlatform::wait_before_answering(const PlatformAnswer& answer) {
    std::unique_lock guard(lock_);
    if (answer.hang) {
        // A count rather than a flag: release_hangs frees those waiting at that moment, while a
        // hang that begins later notes the new count and waits for the next release.
        const auto generation = hang_generation_;
        wake_.wait(guard, [&] { return stopping_ || hang_generation_ != generation; });
        return false;
    }
    if (answer.delay.count() > 0) {
        // The condition looks at the stop only, so a release meant for other waiters does not
        // shorten the delay.
        wake_.wait_for(guard, answer.delay, [&] { return stopping_; });
    }
    return !stopping_;
}

// True when the full time has passed, false when the double is stopping.
bool FakePlatform::wait_for(std::chrono::milliseconds duration) {
    std::unique_lock guard(lock_);
    wake_.wait_for(guard, duration, [&] { return stopping_; });
    return !stopping_;
}

std::uint64_t FakePlatform::held_part_releases() const {
    std::lock_guard guard(lock_);
    return held_part_releases_;
}

bool FakePlatform::wait_for_held_part_releases(std::uint64_t releases) {
    std::unique_lock guard(lock_);
    // "At least" rather than "equal", because several releases may come before this thread runs
    // again.
    wake_.wait(guard, [&] { return stopping_ || held_part_releases_ >= releases; });
    return !stopping_;
}

void FakePlatform::release_held_parts() {
    {
        std::lock_guard guard(lock_);
        // One release counts for every answer that is holding a part at the time, not for a single
        // one.
        ++held_part_releases_;
    }
    wake_.notify_all();
}

void FakePlatform::release_hangs() {
    {
        std::lock_guard guard(lock_);
        ++hang_generation_;
    }
    // Notified after the lock is given up, so a woken thread does not run straight into it.
    wake_.notify_all();
}

// May be called more than once, as by a test and then the destructor; after the first full stop it
// returns at once.
void FakePlatform::stop() {
    {
        std::lock_guard guard(lock_);
        if (stopping_ && !listen_thread_.joinable()) {
            return;
        }
        // Set under the lock, so a thread between checking its condition and going to sleep cannot
        // miss the notification.
        stopping_ = true;
    }
    // Wakes the waiting handlers before the server stops. The join below lasts until the workers
    // are done, so a handler left hanging would block it for good.
    wake_.notify_all();
    server_->http.stop();
    if (listen_thread_.joinable()) {
        listen_thread_.join();
    }
}

}  // namespace zorvane::fakes
