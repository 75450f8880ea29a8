// The page's files, compiled into the program from a folder at build time (see
// cmake/ZorvaneAssets.cmake): nothing of the page is read from disk at run time, so what
// the window shows is exactly what was built. The window's custom scheme and the serve
// bridge both answer requests through resolve_asset.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace zorvane::platform {

struct Asset {
    // Begins with "/".
    std::string_view path;
    std::string_view bytes;
    // The same file gzip-compressed at build time, for a browser that accepts it; empty
    // when the file does not shrink (images, fonts) or the build had no zlib.
    std::string_view gzip{};
};

struct ResolvedAsset {
    const Asset* asset;
    std::string_view content_type;
};

// The content type by the file's extension; "application/octet-stream" for unknown ones.
[[nodiscard]] std::string_view content_type_for(std::string_view path);

// Answers a request path: one trailing "/" dropped, percent-decoded, then the path itself,
// the path with ".html", the path with "/index.html", and finally "/index.html", the first
// that exists. So a page route reloaded in the window still gets the start page, whose
// router shows that route. Nothing when not even the start page exists.
[[nodiscard]] std::optional<ResolvedAsset> resolve_asset(std::span<const Asset> assets,
                                                         std::string_view request_path);

// Whether an Accept-Encoding header lets a response be gzip-compressed: "gzip" (or "*")
// listed without "q=0".
[[nodiscard]] bool accepts_gzip(std::string_view accept_encoding);

// How long a browser may keep a served file: the build names the files under "/assets/"
// after their content (a changed file gets a new name), so those are kept for a year and
// never asked again; everything else ("/index.html" first) is asked afresh every time.
[[nodiscard]] std::string_view cache_control_for(const Asset& asset);

// The page embedded into this program.
[[nodiscard]] std::span<const Asset> embedded_page_assets();

}  // namespace zorvane::platform
