/*
 * Holds a release manifest and a table of package files, and builds the answers to requests for
 * them. A control body is checked completely before the lock is taken and anything is stored, so a
 * refused body changes nothing. Files are read only when a package is requested, so a path that
 * cannot be read shows up as a 500 then. The handlers never wait themselves: delays, holds and
 * cuts are written into the answer for the sender to carry out.
 */
#include "tests/fakes/fake_platform_updates.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "tests/fakes/fake_platform.h"

namespace zorvane::fakes {
namespace {

// Hold positions are counted in parts of this size, so changing it moves the point where a held
// download stops.
constexpr std::size_t part_bytes = 64U * 1024U;
// The package handler cuts this many characters off the path, so it may only be given paths that
// begin with it.
constexpr std::string_view packages_prefix = "/updates/packages/";

std::expected<std::string, std::string> read_whole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::unexpected("cannot read " + path);
    }
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

}  // namespace

std::expected<void, std::string> FakeUpdates::set(const nlohmann::ordered_json& body) {
    std::map<std::string, Package, std::less<>> packages;
    if (body.contains("packages")) {
        const auto& given = body.at("packages");
        if (!given.is_object()) {
            return std::unexpected(std::string("packages must be an object"));
        }
        for (const auto& [name, entry] : given.items()) {
            if (!entry.is_object() || !entry.contains("file") || !entry.at("file").is_string()) {
                return std::unexpected("package " + name + " needs a file");
            }
            Package package;
            package.file = entry.at("file").get<std::string>();
            package.chunked = entry.value("chunked", false);
            package.delay_ms = entry.value("delayMs", 0U);
            if (entry.contains("cutAfterBytes")) {
                package.cut_after_bytes = entry.at("cutAfterBytes").get<std::uint64_t>();
            }
            if (entry.contains("holdAtParts")) {
                const auto& holds = entry.at("holdAtParts");
                // Negative numbers and fractions are refused here. An empty list passes and holds
                // nothing.
                if (!holds.is_array() || !std::ranges::all_of(holds, [](const auto& at) { return at.is_number_unsigned(); })) {
                    return std::unexpected("package " + name + ": holdAtParts must list part numbers");
                }
                for (const auto& at : holds) {
                    package.hold_at_parts.push_back(at.template get<std::size_t>());
                }
                // Equal neighbours pass the check, so [1,1] is accepted and [2,1] is not.
                if (!std::ranges::is_sorted(package.hold_at_parts)) {
                    return std::unexpected("package " + name + ": holdAtParts must be in ascending order");
                }
            }
            packages.emplace(name, std::move(package));
        }
    }
    if (body.contains("manifest") && !body.at("manifest").is_object() && !body.at("manifest").is_null()) {
        return std::unexpected(std::string("manifest must be an object or null"));
    }
    if (body.contains("manifestText") && !body.at("manifestText").is_string()) {
        return std::unexpected(std::string("manifestText must be text"));
    }
    // From here on nothing is refused, so the changes of one body appear together to the handlers.
    const std::lock_guard guard(lock_);
    // A null manifest withdraws the release. The text is dropped as well, because it would
    // otherwise go on hiding the new manifest.
    if (body.contains("manifest")) {
        manifest_ = body.at("manifest").is_null() ? std::nullopt : std::optional(body.at("manifest"));
        manifest_text_.reset();
    }
    // Applied after the manifest, so a body with both keys ends up serving the text.
    if (body.contains("manifestText")) {
        manifest_text_ = body.at("manifestText").get<std::string>();
    }
    // The whole table is replaced, not merged: a package missing from the new object is gone, and
    // an empty object removes all.
    if (body.contains("packages")) {
        packages_ = std::move(packages);
    }
    return {};
}

PlatformAnswer FakeUpdates::handle_manifest(const PlatformRequest&) {
    const std::lock_guard guard(lock_);
    if (manifest_text_) {
        return PlatformAnswer::json(200, *manifest_text_);
    }
    if (!manifest_) {
        return PlatformAnswer::text(404, "no release");
    }
    return PlatformAnswer::json(200, manifest_->dump());
}

PlatformAnswer FakeUpdates::handle_package(const PlatformRequest& request) {
    Package package;
    {
        // The lock covers just the lookup and the copy, so reading a large file does not block
        // other requests or a change of the settings.
        const std::lock_guard guard(lock_);
        const auto found = packages_.find(decode_path_text(request.path.substr(packages_prefix.size())));
        if (found == packages_.end()) {
            return PlatformAnswer::text(404, "no such package");
        }
        package = found->second;
    }
    auto bytes = read_whole(package.file);
    if (!bytes) {
        return PlatformAnswer::text(500, bytes.error());
    }
    PlatformAnswer answer;
    answer.content_type = "application/zip";
    // The full size is announced even when the download will be cut, so the client can tell that
    // bytes are missing.
    answer.announced_length = package.chunked ? 0 : bytes->size();
    // With 100000 bytes and a cut after 70000, the parts are 65536 and 4464 bytes long. A cut
    // beyond the end sends the whole file.
    const auto sent = std::min<std::uint64_t>(bytes->size(), package.cut_after_bytes.value_or(bytes->size()));
    for (std::size_t at = 0; at < sent; at += part_bytes) {
        answer.stream_parts.push_back(bytes->substr(at, std::min<std::uint64_t>(part_bytes, sent - at)));
    }
    if (answer.stream_parts.empty() && !package.chunked) {
        answer.body = std::move(*bytes);
    }
    answer.part_delay = std::chrono::milliseconds(package.delay_ms);
    answer.hold_before_parts = package.hold_at_parts;
    answer.cut_after_parts = package.cut_after_bytes.has_value();
    return answer;
}

}  // namespace zorvane::fakes
