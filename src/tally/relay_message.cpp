/*
 * Reads and writes the relay's HTTP messages on blocking sockets and turns captured bodies into
 * UTF-8. Reading goes through one BufferedSocketReader per stream: lines and body bytes come out
 * of the same buffer, so bytes that arrived together with the head are still there for the body,
 * and a second reader on the socket would miss them. The head must be read first, then its
 * announced length, then the body. Failures travel up as display texts, while the end of the
 * stream inside the head is a normal result with its own flag.
 */
#include "src/tally/relay_message.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <poll.h>
#include <sys/socket.h>
#include <unicode/ustring.h>
#include <unistd.h>

#include "src/util/system_error.h"
#include "src/util/text.h"

namespace zorvane::tally {
namespace {

// Takes off trailing CR and LF characters, so lines ended by LF alone read like those ended by CR
// LF. The result points into the caller's line, which must outlive it.
std::string_view without_line_end(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) {
        line.remove_suffix(1);
    }
    return line;
}

// "+12" and "12" are lengths; anything else (empty, negative, letters, overflow) is none.
std::uint64_t content_length_of(std::string_view value) {
    if (!value.empty() && value.front() == '+') {
        value.remove_prefix(1);
    }
    // Nineteen digits fit in 64 bits whatever they are: 9999999999999999999 is below 2^64, about
    // 1.8e19. The loop below therefore needs no overflow test.
    if (value.empty() || value.size() > 19 ||
        !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return 0;
    }
    std::uint64_t length = 0;
    for (const char digit : value) {
        length = length * 10 + static_cast<std::uint64_t>(digit - '0');
    }
    return length;
}

bool is_content_length(std::string_view name) {
    return util::ascii_iequals(name, "content-length");
}

}  // namespace

// Replaces the buffer's content with the next bytes from the socket: true when some arrived, false
// at the end of the stream. Unread bytes would be lost, so callers come here only when begin_
// equals end_.
std::expected<bool, std::string> BufferedSocketReader::fill() {
    for (;;) {
        if (deadline_) {
            const auto now = Clock::now();
            // Waits for the shorter of the time left and the idle limit. Rounding up keeps a
            // remainder of 0.3 ms as a 1 ms wait instead of ending early; once the deadline has
            // passed, poll is skipped and 0 stands for a time-out.
            const auto left =
                std::min(std::chrono::ceil<std::chrono::milliseconds>(*deadline_ - now), idle_);
            pollfd waiting{socket_, POLLIN, 0};
            const int ready =
                left.count() > 0 ? ::poll(&waiting, 1, static_cast<int>(left.count())) : 0;
            // A signal interrupted the wait. The loop works out the time left afresh, so
            // interruptions cannot push the deadline back.
            if (ready < 0 && errno == EINTR) {
                continue;
            }
            if (ready <= 0) {
                return std::unexpected(util::describe_errno(ready == 0 ? ETIMEDOUT : errno));
            }
        }
        const auto got = ::recv(socket_, buffer_, sizeof buffer_, 0);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return std::unexpected(util::describe_errno(errno));
        }
        begin_ = 0;
        end_ = static_cast<std::size_t>(got);
        return got > 0;
    }
}

std::expected<std::string, std::string> BufferedSocketReader::read_line() {
    std::string line;
    for (;;) {
        if (begin_ == end_) {
            auto more = fill();
            if (!more) {
                return std::unexpected(more.error());
            }
            if (!*more) {
                return line;
            }
        }
        const auto* start = buffer_ + begin_;
        const auto* newline = static_cast<const char*>(std::memchr(start, '\n', end_ - begin_));
        // Without a line feed in the buffer the whole rest is taken and the loop refills. Bytes
        // after a line feed stay for the next read.
        const auto taken = newline ? static_cast<std::size_t>(newline - start) + 1 : end_ - begin_;
        line.append(start, taken);
        begin_ += taken;
        // Tested after each piece, so a peer that never sends a line feed makes the line grow at
        // most one buffer beyond the limit. A line of exactly 65536 bytes, line feed included,
        // still passes.
        if (line.size() > relay_max_line_bytes) {
            return std::unexpected(std::string("header line longer than 64 KiB"));
        }
        if (newline) {
            return line;
        }
    }
}

std::expected<void, std::string> BufferedSocketReader::read_exact(std::uint64_t count,
                                                                  std::string& out) {
    // Reserves at most 16 MiB ahead. The count is only what the peer announced, and a large figure
    // must not claim memory before the bytes arrive.
    out.reserve(out.size() +
                static_cast<std::size_t>(std::min<std::uint64_t>(count, 16 * 1024 * 1024)));
    while (count > 0) {
        if (begin_ == end_) {
            auto more = fill();
            if (!more) {
                return std::unexpected(more.error());
            }
            if (!*more) {
                return std::unexpected(std::string("failed to fill whole buffer"));
            }
        }
        const auto taken = static_cast<std::size_t>(std::min<std::uint64_t>(count, end_ - begin_));
        out.append(buffer_ + begin_, taken);
        begin_ += taken;
        count -= taken;
    }
    return {};
}

std::expected<RelayRead, std::string> read_relay_head(BufferedSocketReader& reader) {
    RelayRead read;
    auto first = reader.read_line();
    if (!first) {
        return std::unexpected(first.error());
    }
    // An empty string can only mean the end of the stream, because a blank line still carries its
    // line feed.
    if (first->empty()) {
        read.end_of_stream = true;
        return read;
    }
    if (!util::is_valid_utf8(*first)) {
        return std::unexpected(std::string("stream did not contain valid UTF-8"));
    }
    read.message.start_line = std::string(without_line_end(*first));

    for (std::size_t count = 0;; ++count) {
        auto line = reader.read_line();
        if (!line) {
            return std::unexpected(line.error());
        }
        if (line->empty()) {
            read.end_of_stream = true;
            return read;
        }
        if (!util::is_valid_utf8(*line)) {
            return std::unexpected(std::string("stream did not contain valid UTF-8"));
        }
        const auto content = without_line_end(*line);
        if (content.empty()) {
            break;
        }
        // The blank line is recognised first, so 256 header lines and the blank line pass, and a
        // 257th header line fails. Lines without a colon are dropped but count too.
        if (count >= relay_max_header_lines) {
            return std::unexpected(std::string("more than 256 header lines"));
        }
        const auto colon = content.find(':');
        if (colon == std::string_view::npos) {
            continue;
        }
        // Splits at the first colon only: "Host: localhost:9000" gives "Host" and
        // "localhost:9000".
        read.message.headers.emplace_back(
            std::string(util::trim_unicode_whitespace(content.substr(0, colon))),
            std::string(util::trim_unicode_whitespace(content.substr(colon + 1))));
    }

    return read;
}

// The first Content-Length decides when there are several; its name matches in any letter case.
std::uint64_t announced_body_length(const RelayMessage& head) {
    const auto length_field =
        std::find_if(head.headers.begin(), head.headers.end(),
                     [](const auto& field) { return is_content_length(field.first); });
    return length_field == head.headers.end() ? 0 : content_length_of(length_field->second);
}

std::expected<void, std::string> read_relay_body(BufferedSocketReader& reader, std::uint64_t length,
                                                 RelayMessage& message) {
    return reader.read_exact(length, message.body);
}

std::expected<RelayRead, std::string> read_relay_request(BufferedSocketReader& reader) {
    auto read = read_relay_head(reader);
    if (!read || read->end_of_stream) {
        return read;
    }
    const auto length = announced_body_length(read->message);
    // Checked before any body byte is read, so an oversized request costs only its head.
    if (length > relay_max_body_bytes) {
        return std::unexpected(std::string("body larger than 2 GiB"));
    }
    if (auto body = read_relay_body(reader, length, read->message); !body) {
        return std::unexpected(body.error());
    }
    return read;
}

std::string format_relay_message(const RelayMessage& message) {
    std::string head = message.start_line + "\r\n";
    for (const auto& [name, value] : message.headers) {
        if (!is_content_length(name)) {
            head += name + ": " + value + "\r\n";
        }
    }
    // The length comes from the body actually held, so the head stays right even when the body
    // differs from what the incoming field announced.
    head += "Content-Length: " + std::to_string(message.body.size()) + "\r\n\r\n";
    return head;
}

std::expected<void, std::string> write_relay_message(int socket, const RelayMessage& message) {
    const auto head = format_relay_message(message);
    for (std::string_view part : {std::string_view(head), std::string_view(message.body)}) {
        while (!part.empty()) {
            // send may take only part of the bytes, so the loop goes on with the rest.
            // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that
            // could end the process.
            const auto sent = ::send(socket, part.data(), part.size(), MSG_NOSIGNAL);
            if (sent < 0 && errno == EINTR) {
                continue;
            }
            if (sent < 0) {
                return std::unexpected(util::describe_errno(errno));
            }
            part.remove_prefix(static_cast<std::size_t>(sent));
        }
    }
    return {};
}

std::string decode_relay_text(std::string_view bytes) {
    const auto byte = [&](std::size_t index) { return static_cast<unsigned char>(bytes[index]); };
    const bool marked = bytes.size() >= 2 && byte(0) == 0xFF && byte(1) == 0xFE;
    // Recognises unmarked UTF-16LE by its first two characters being below U+0100: 3C 00 45 00
    // reads as "<E". The first byte must not be zero, so a run of zero bytes is not taken for
    // text.
    const bool looks_utf16 = bytes.size() >= 4 && byte(1) == 0 && byte(3) == 0 && byte(0) != 0;
    if (!marked && !looks_utf16) {
        return util::replace_invalid_utf8(bytes);
    }
    if (marked) {
        bytes.remove_prefix(2);
    }
    std::u16string units(bytes.size() / 2, u'\0');
    for (std::size_t index = 0; index < units.size(); ++index) {
        // The low byte comes first: 41 00 gives 0x0041, "A". Dividing the size by two above is
        // what drops a last odd byte.
        units[index] = static_cast<char16_t>(byte(2 * index) | (byte(2 * index + 1) << 8));
    }
    // One UTF-16 unit needs at most three UTF-8 bytes, and a surrogate pair needs four for its two
    // units, so the result always fits. It is cut to the written length below.
    std::string out(units.size() * 3, '\0');
    int32_t written = 0;
    int32_t substitutions = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &written, units.data(),
                       static_cast<int32_t>(units.size()), 0xFFFD, &substitutions, &status);
    // A result that fills the buffer exactly leaves no room for a terminating zero, which ICU
    // reports as a warning; U_FAILURE lets that pass.
    if (U_FAILURE(status)) {
        return {};
    }
    out.resize(static_cast<std::size_t>(written));
    return out;
}

}  // namespace zorvane::tally
