/*
 * Turns a request path and its query into a DocumentFileRequest, and builds the answers such a
 * request can get. Stored bytes travel as an open descriptor with a size, while drawn pages and
 * failure texts travel as a body in memory. Each answer gets its headers from
 * add_document_headers, then a cache rule of its own: bytes and failures are not kept, pages are
 * kept for a day. Nothing is shared between calls.
 */
#include "src/intake/document_files.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "src/intake/sanitize_file_name.h"
#include "src/util/text.h"

namespace zorvane::intake {
namespace {

constexpr std::string_view documents_path = "/files/documents/";
constexpr std::string_view pages_part = "/pages/";
constexpr std::size_t longest_id = 64;

// What no document can make the page run: no sniffing, a sandbox with no sources.
constexpr const char* document_policy = "sandbox; default-src 'none'";

// Compares plain ASCII ranges, so the locale has no say and bytes above 0x7F are refused. As ".",
// "/" and "%" fail too, neither ".." nor a percent escape can be part of an id.
bool is_id_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '-' || c == '_';
}

// Nine digits at most, so the largest value, 999999999, fits 32 bits and the result of from_chars
// needs no check. An empty text, "+5" and "-1" give none; "007" gives 7.
std::optional<std::uint32_t> whole_number(std::string_view digits) {
    if (digits.empty() || digits.size() > 9 ||
        digits.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return value;
}

void add_document_headers(platform::FileAnswer& answer) {
    answer.headers.emplace_back("X-Content-Type-Options", "nosniff");
    answer.headers.emplace_back("Content-Security-Policy", document_policy);
}

}  // namespace

std::optional<DocumentFileRequest> read_document_file_request(std::string_view path,
                                                              std::string_view query) {
    if (!path.starts_with(documents_path)) {
        return std::nullopt;
    }
    path.remove_prefix(documents_path.size());
    DocumentFileRequest request;
    // For "/files/documents/ab-1/pages/3" the path is now "ab-1/pages/3", so id_end is 4, the id
    // is "ab-1" and the rest below is "/pages/3". Without a slash id_end is npos, and substr then
    // takes all that is left as the id.
    const auto id_end = path.find('/');
    const auto id = path.substr(0, id_end);
    if (id.empty() || id.size() > longest_id ||
        !std::all_of(id.begin(), id.end(), is_id_character)) {
        return std::nullopt;
    }
    request.document_id = std::string(id);
    if (id_end != std::string_view::npos) {
        const auto rest = path.substr(id_end);
        // A bare trailing slash, as in "ab-1/", is refused here rather than read as a request for
        // the stored bytes.
        if (!rest.starts_with(pages_part)) {
            return std::nullopt;
        }
        const auto page = whole_number(rest.substr(pages_part.size()));
        // Page 0 is refused because 0 in the request stands for the stored bytes. "/pages/"
        // without a number and "/pages/3/" fail as well, since whole_number takes digits alone.
        if (!page || *page == 0) {
            return std::nullopt;
        }
        request.page = *page;
    }
    // Takes one "name=value" pair per round. Values are compared as they stand, without
    // percent-decoding, and unknown names and empty pairs are passed over. When a name comes twice
    // the last one wins, even if it is bad: "width=800&width=x" ends with no width.
    while (!query.empty()) {
        const auto end = query.find('&');
        const auto pair = query.substr(0, end);
        const auto equals = pair.find('=');
        const auto name = pair.substr(0, equals);
        // A name without "=" has an empty value, so a bare "download" leaves the flag false.
        const auto value = equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1);
        if (name == "download") {
            request.download = value == "1" || value == "true";
        } else if (name == "width") {
            request.width = whole_number(value);
        }
        // After the last pair the query becomes empty, which ends the loop.
        query = end == std::string_view::npos ? std::string_view() : query.substr(end + 1);
    }
    return request;
}

std::string served_media_type(std::string_view media_type) {
    static constexpr std::array<std::string_view, 11> shown{
        "application/pdf", "image/png",  "image/jpeg", "image/gif",  "image/webp", "image/bmp",
        "image/avif",      "image/heic", "image/heif", "image/tiff", "image/apng"};
    // The match is exact, so "image/PNG" or a type with parameters is served as
    // application/octet-stream. So is image/svg+xml, which can carry script; keep such types out
    // of the list.
    for (const auto type : shown) {
        if (media_type == type) {
            return std::string(type);
        }
    }
    return "application/octet-stream";
}

std::string content_disposition(bool attachment, std::string_view stored_name) {
    // The name rule drops the marks that turn text around or hide characters.
    std::string name = sanitize_file_name(stored_name);
    if (name.empty()) {
        name = "document";
    }
    std::string ascii;
    std::string encoded;
    static constexpr std::string_view hex = "0123456789ABCDEF";
    // Walks by character, not by byte, so a character of several bytes becomes a single "_":
    // "Blå.pdf" gives "Bl_.pdf". A quote or backslash would end or escape the quoted filename, and
    // some clients decode "%" inside it, so these are replaced too.
    for (std::size_t offset = 0; offset < name.size();) {
        const auto next = util::next_char_offset(name, offset);
        const auto character = std::string_view(name).substr(offset, next - offset);
        const auto first = static_cast<unsigned char>(character[0]);
        ascii += character.size() == 1 && first >= 0x20 && first < 0x7F && first != '"' &&
                         first != '\\' && first != '%' && first != ';'
                     ? character[0]
                     : '_';
        offset = next;
    }
    // Walks by byte, as percent-encoding needs: "Blå.pdf" gives "Bl%C3%A5.pdf". For the byte 0xC3
    // the high half 12 picks "C" and the low half 3 picks "3". The cast to unsigned char matters,
    // because a negative char would index outside hex.
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                           (byte >= '0' && byte <= '9') || c == '.' || c == '-' || c == '_' ||
                           c == '~';
        if (plain) {
            encoded += c;
        } else {
            encoded += '%';
            encoded += hex[byte >> 4];
            encoded += hex[byte & 0x0F];
        }
    }
    return std::string(attachment ? "attachment" : "inline") + "; filename=\"" + ascii +
           "\"; filename*=UTF-8''" + encoded;
}

platform::FileAnswer document_bytes_answer(util::FileDescriptor file, std::uint64_t size,
                                           std::string_view media_type,
                                           std::string_view stored_name, bool download) {
    platform::FileAnswer answer;
    answer.status = 200;
    answer.content_type = served_media_type(media_type);
    // Held by a shared pointer, so copies of the answer share one descriptor, which stays alive
    // until the last copy is gone.
    answer.file = std::make_shared<const util::FileDescriptor>(std::move(file));
    answer.file_size = size;
    add_document_headers(answer);
    answer.headers.emplace_back("Content-Disposition", content_disposition(download, stored_name));
    answer.headers.emplace_back("Cache-Control", "private, no-store");
    return answer;
}

platform::FileAnswer document_page_answer(std::string png) {
    platform::FileAnswer answer;
    answer.status = 200;
    answer.content_type = "image/png";
    answer.body = std::make_shared<const std::string>(std::move(png));
    add_document_headers(answer);
    // 86400 seconds is one day; "immutable" tells the browser not to ask again on a reload within
    // that time.
    answer.headers.emplace_back("Cache-Control", "private, max-age=86400, immutable");
    return answer;
}

platform::FileAnswer document_file_failure(int status, std::string_view reason) {
    platform::FileAnswer answer;
    answer.status = status;
    answer.content_type = "text/plain; charset=utf-8";
    answer.body = std::make_shared<const std::string>(std::string(reason) + "\n");
    add_document_headers(answer);
    answer.headers.emplace_back("Cache-Control", "no-store");
    return answer;
}

}  // namespace zorvane::intake

namespace zorvane::intake {

platform::FileAnswer document_pages_busy() {
    // Built on the ordinary failure so that the document headers and "no-store" come with it; a
    // kept 503 would defeat the second try.
    auto answer = document_file_failure(503, "busy drawing other pages; ask again shortly");
    answer.headers.emplace_back("Retry-After", "1");
    return answer;
}

}  // namespace zorvane::intake
