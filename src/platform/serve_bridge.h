// `zorvane serve`: the page, its command bridge and its events over HTTP on 127.0.0.1, for
// a machine without a display and for browser tests. Every request must name our own
// address as its Host and carry the random token made at start (header "X-Zorvane-Token"
// or query "token"); anything else gets 403, so other local users and other web pages
// cannot drive the program. A page load with the token sets two cookies, named for serve's
// port, with secrets of their own: one opens only the page's files (so a reload works once
// the token has left the address), the other only /files/. Cookies reach every port of
// 127.0.0.1; the token must not.
//
//   GET  /...                 the embedded page's files
//   POST /__zorvane/invoke    {"cmd", "args"} → {"ok": true, "value"} or {"ok": false, "error"}
//   GET  /__zorvane/events    every event, as server-sent events, in emit order
//   GET  /files/...           the page's binary reads (file_route.h): a document's bytes,
//                             a rendered page; opened by the token or the files cookie
//
// Bounded for a machine shared with other programs (serve_http.h): one thread reads the
// request heads of every connection, each head within 5 s whatever its pace, and only
// complete requests reach the up to 64 threads that answer them; at most 16 event streams
// are open, and one whose reader falls 16 MiB of events behind is closed; a connection
// silent for 3 s between requests or inside a head is closed, a body that stops arriving
// for 30 s is dropped, and a body over 64 MiB (or of no stated length) is refused before
// it is read. Byte ranges are never answered: every answer is whole. Every answer
// carries the page's Content-Security-Policy header.
//
// Owns the HTTP server and the event streams; borrows the bridge, the hub and the assets,
// which must outlive it. `run` blocks the calling thread until `stop` (any thread).
#pragma once

#include <expected>
#include <memory>
#include <span>
#include <string>

#include "src/platform/asset_table.h"
#include "src/platform/event_hub.h"
#include "src/platform/shell_bridge.h"

namespace zorvane::platform {

inline constexpr const char* serve_token_header = "X-Zorvane-Token";

class ServeBridge {
  public:
    ServeBridge(const ShellBridge& bridge, EventHub& events, std::span<const Asset> assets,
                std::string content_security_policy);
    ~ServeBridge();
    ServeBridge(const ServeBridge&) = delete;
    ServeBridge& operator=(const ServeBridge&) = delete;

    // Binds 127.0.0.1 on `port` (0 picks a free one) and answers the port bound.
    [[nodiscard]] std::expected<int, std::string> bind(int port);
    // Serves until stop(); false when the server could not run.
    bool run();
    void stop();

    [[nodiscard]] const std::string& token() const;
    // The address to open in a browser: http://127.0.0.1:PORT/?token=TOKEN
    [[nodiscard]] std::string page_address() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace zorvane::platform
