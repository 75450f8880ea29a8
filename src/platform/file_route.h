// The page's binary reads: GET requests under /files/ (a document's bytes, a rendered page),
// answered by the application in both shells on the page's own origin. The shell hands the
// request's path and raw query over and sends back whatever the answer says; it adds only
// its own transport headers. Nothing here touches a file: the application decides what a
// path names.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "src/util/file_descriptor.h"

namespace zorvane::platform {

// Every binary read lives below this path.
inline constexpr std::string_view file_route_prefix = "/files/";

struct FileAnswer {
    int status = 404;
    std::string content_type = "text/plain";
    // Headers besides Content-Type and Content-Length, in order.
    std::vector<std::pair<std::string, std::string>> headers;
    // Never null once answered; shared so a transport may stream it without a copy.
    std::shared_ptr<const std::string> body = std::make_shared<const std::string>();
    // When set, the body is this file instead, open for reading at its start, `file_size`
    // bytes long: the transport reads it as it sends, so a stored document is never held
    // whole in memory.
    std::shared_ptr<const util::FileDescriptor> file;
    std::uint64_t file_size = 0;
};

// Called exactly once, from any thread.
using FileAnswered = std::move_only_function<void(FileAnswer)>;

// Answers one request: `path` as sent (it starts with file_route_prefix, not decoded),
// `query` the raw text after "?" (empty when none). May answer on another thread later.
using FileRoute =
    std::function<void(std::string_view path, std::string_view query, FileAnswered answered)>;

// The answer for a path nothing serves.
[[nodiscard]] inline FileAnswer file_not_found() {
    FileAnswer answer;
    answer.status = 404;
    answer.body = std::make_shared<const std::string>("not found\n");
    answer.headers.emplace_back("X-Content-Type-Options", "nosniff");
    answer.headers.emplace_back("Content-Security-Policy", "sandbox; default-src 'none'");
    answer.headers.emplace_back("Cache-Control", "no-store");
    return answer;
}

}  // namespace zorvane::platform
