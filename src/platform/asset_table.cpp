/*
 * Answers page requests from a table of files in memory and supplies the response headers' values.
 * A request path is cut, decoded and expanded into candidate names, which are looked up in order
 * by exact text; the content type then comes from the file found. Caching and gzip are decided by
 * separate functions that share no state with the lookup.
 */
#include "src/platform/asset_table.h"

#include <array>
#include <charconv>
#include <string>
#include <utility>

namespace zorvane::platform {
namespace {

// "%XX" becomes its byte; a "%" not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t index = 0; index < text.size(); ++index) {
        // Both digits must exist: in "%41" the last one is at index + 2, just inside the size of
        // 3.
        if (text[index] == '%' && index + 2 < text.size()) {
            unsigned value = 0;
            const char* digits = text.data() + index + 1;
            const auto [end, error] = std::from_chars(digits, digits + 2, value, 16);
            // The end is checked too, because "%4g" parses as 4 without an error but stops after
            // one digit; it is left as written. Decoded bytes are not scanned again, so "%2541"
            // gives "%41".
            if (error == std::errc() && end == digits + 2) {
                out.push_back(static_cast<char>(value));
                index += 2;
                continue;
            }
        }
        out.push_back(text[index]);
    }
    return out;
}

// The pointer leads into the caller's table, so the table must outlive the result.
const Asset* find(std::span<const Asset> assets, std::string_view path) {
    for (const auto& asset : assets) {
        if (asset.path == path) {
            return &asset;
        }
    }
    return nullptr;
}

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The quality of one Accept-Encoding entry's parameters ("q=0.5"); 1 without one.
bool quality_above_zero(std::string_view parameters) {
    while (!parameters.empty()) {
        const auto end = parameters.find(';');
        const auto parameter = trimmed(parameters.substr(0, end));
        if (parameter.size() > 2 && (parameter[0] == 'q' || parameter[0] == 'Q') && parameter[1] == '=') {
            const auto value = parameter.substr(2);
            // No number is parsed: a value made up only of zeros and dots is zero. "0.000" gives
            // false, while "0.5" gives true because of its 5.
            return value.find_first_not_of("0.") != std::string_view::npos;
        }
        parameters = end == std::string_view::npos ? std::string_view{} : parameters.substr(end + 1);
    }
    return true;
}

// `lower` must already be in lower case, as only `text` is folded, and only its letters A to Z.
bool same_letters(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) {
        return false;
    }
    for (std::size_t index = 0; index < text.size(); ++index) {
        const char letter = text[index] >= 'A' && text[index] <= 'Z'
                                ? static_cast<char>(text[index] - 'A' + 'a')
                                : text[index];
        if (letter != lower[index]) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool accepts_gzip(std::string_view accept_encoding) {
    // For "br, GZIP;q=0.5" the first pass skips "br"; the second matches "GZIP" regardless of case
    // and lets its quality decide. An empty header gives false.
    while (!accept_encoding.empty()) {
        const auto end = accept_encoding.find(',');
        const auto entry = accept_encoding.substr(0, end);
        const auto split = entry.find(';');
        const auto coding = trimmed(entry.substr(0, split));
        if (same_letters(coding, "gzip") || coding == "*") {
            return split == std::string_view::npos || quality_above_zero(entry.substr(split + 1));
        }
        accept_encoding =
            end == std::string_view::npos ? std::string_view{} : accept_encoding.substr(end + 1);
    }
    return false;
}

std::string_view cache_control_for(const Asset& asset) {
    // The asset's own path is tested, not the request's, so a start page returned for a missing
    // file under "/assets/" is still not stored.
    if (asset.path.starts_with("/assets/")) {
        return "public, max-age=31536000, immutable";
    }
    return "no-store";
}

std::string_view content_type_for(std::string_view path) {
    // Every kind of file the interface's build emits.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 23> types{{
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json"},
        {".map", "application/json"},
        {".webmanifest", "application/manifest+json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".webp", "image/webp"},
        {".avif", "image/avif"},
        {".ico", "image/x-icon"},
        {".woff2", "font/woff2"},
        {".woff", "font/woff"},
        {".ttf", "font/ttf"},
        {".otf", "font/otf"},
        {".wasm", "application/wasm"},
        {".txt", "text/plain; charset=utf-8"},
        {".xml", "application/xml"},
        {".pdf", "application/pdf"},
    }};
    const auto slash = path.rfind('/');
    // The dot is looked for in the last path segment only, so a dot in a folder name, as in
    // "/v1.2/readme", is not taken for an extension. Of several dots the last counts: "app.js.map"
    // is looked up as ".map". The comparison is case-sensitive.
    const auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const auto dot = name.rfind('.');
    if (dot != std::string_view::npos) {
        const auto extension = name.substr(dot);
        for (const auto& [known, type] : types) {
            if (extension == known) {
                return type;
            }
        }
    }
    return "application/octet-stream";
}

std::optional<ResolvedAsset> resolve_asset(std::span<const Asset> assets,
                                           std::string_view request_path) {
    // The query and fragment are not part of the file's name.
    request_path = request_path.substr(0, request_path.find_first_of("?#"));
    if (request_path.ends_with('/')) {
        request_path.remove_suffix(1);
    }
    // Decoding comes after the query is cut off, so an encoded "%3F" stays in the name as "?"
    // instead of starting a query.
    std::string path = percent_decode(request_path);
    while (path.starts_with('/')) {
        path.erase(0, 1);
    }
    std::array<std::string, 4> candidates;
    if (!path.empty()) {
        // Every leading slash was removed, so exactly one is put back. "/chats/?id=3" becomes
        // "chats" and tries "/chats", "/chats.html", "/chats/index.html" and "/index.html".
        candidates = {"/" + path, "/" + path + ".html", "/" + path + "/index.html", "/index.html"};
    } else {
        candidates = {"/index.html", "", "", ""};
    }
    for (const auto& candidate : candidates) {
        if (candidate.empty()) {
            continue;
        }
        if (const auto* asset = find(assets, candidate)) {
            // The type follows the file found, so "/chats" answered by "/index.html" is sent as
            // HTML.
            return ResolvedAsset{asset, content_type_for(asset->path)};
        }
    }
    return std::nullopt;
}

}  // namespace zorvane::platform
