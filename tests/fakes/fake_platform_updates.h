// The update server of the platform double: GET /updates/latest.json (the release manifest,
// 404 until one is set) and GET /updates/packages/{name} (a package file served from disk,
// in 64 KiB parts, with its length or chunked, `delayMs` before each part, the connection
// closed after `cutAfterBytes`, as a download cut midway, and the download held before each
// of the parts `holdAtParts` until the test releases it ("/__control/release-held").
//
// Tests set it with `set` (the control path "/__control/updates"):
// {"manifest": object or null, "manifestText"?: text served as the manifest as it is (for
// manifests no JSON value can hold, such as one nested too deep to build), "packages":
// {name: {"file", "chunked"?, "delayMs"?, "cutAfterBytes"?, "holdAtParts"?: [part index,
// ascending]}}}; a key left out keeps what
// was set before. One lock guards the
// model; every member may be called from any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace zorvane::fakes {

struct PlatformRequest;
struct PlatformAnswer;

class FakeUpdates {
  public:
    [[nodiscard]] std::expected<void, std::string> set(const nlohmann::ordered_json& body);

    [[nodiscard]] PlatformAnswer handle_manifest(const PlatformRequest& request);
    [[nodiscard]] PlatformAnswer handle_package(const PlatformRequest& request);

  private:
    struct Package {
        std::string file;
        bool chunked = false;
        std::uint32_t delay_ms = 0;
        std::optional<std::uint64_t> cut_after_bytes;
        std::vector<std::size_t> hold_at_parts;
    };

    mutable std::mutex lock_;
    std::optional<nlohmann::ordered_json> manifest_;
    std::optional<std::string> manifest_text_;
    std::map<std::string, Package, std::less<>> packages_;
};

}  // namespace zorvane::fakes
