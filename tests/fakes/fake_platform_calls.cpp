/*
 * Gives the double's organization handlers their common start and their common answers.
 * `open_organization_call` splits the path, checks token, organization and body in that order, and
 * gives back either the opened call or the first failure as a ready answer. The functions here
 * keep no state of their own; times are read from the system clock and written in UTC.
 */
#include "tests/fakes/fake_platform_calls.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "tests/fakes/fake_platform.h"
#include "tests/fakes/fake_platform_oauth.h"
#include "tests/fakes/fake_platform_organizations.h"

namespace zorvane::fakes {

PlatformAnswer envelope_error(int status, std::string_view message) {
    const nlohmann::ordered_json body{{"data", nullptr}, {"error", {{"message", message}}}};
    return PlatformAnswer::json(status, body.dump());
}

// Null is valid data and means a success with nothing to show, which differs from an error by
// `error` being null too.
PlatformAnswer envelope_data(const nlohmann::ordered_json& data, int status) {
    const nlohmann::ordered_json body{{"data", data}, {"error", nullptr}};
    return PlatformAnswer::json(status, body.dump());
}

std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string iso_of(std::int64_t ms) {
    const std::chrono::sys_time<std::chrono::milliseconds> at{std::chrono::milliseconds(ms)};
    // Rounds down, not towards zero, so the time of day is never negative: -1 gives
    // 1969-12-31T23:59:59.999Z.
    const auto day = std::chrono::floor<std::chrono::days>(at);
    const std::chrono::year_month_day date{day};
    const std::chrono::hh_mm_ss time{at - day};
    char text[32];
    std::snprintf(
        text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
        static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
        static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
        static_cast<int>(time.seconds().count()), static_cast<int>(time.subseconds().count()));
    return text;
}

std::string now_iso() {
    return iso_of(now_ms());
}

std::vector<std::string> path_segments(std::string_view path) {
    std::vector<std::string> segments;
    std::size_t at = path.starts_with('/') ? 1 : 0;
    // The `<=` keeps an empty last segment: "/api/org/" gives "api", "org" and "". An empty path
    // gives one empty segment.
    while (at <= path.size()) {
        const auto end = std::min(path.find('/', at), path.size());
        // Decoded only after the split, so that a slash the decoding yields cannot divide a
        // segment.
        segments.push_back(decode_path_text(path.substr(at, end - at)));
        at = end + 1;
    }
    return segments;
}

std::expected<OrganizationCall, PlatformAnswer> open_organization_call(
    const PlatformRequest& request, const FakeOAuth& oauth,
    const FakeOrganizations& organizations, bool wants_body) {
    const auto token = request.bearer_token();
    // Checked before the organization, so a caller without a token does not learn which
    // organizations exist.
    if (!token || !oauth.accepts_access_token(*token)) {
        return std::unexpected(envelope_error(401, "Unauthorized"));
    }
    OrganizationCall call{{}, path_segments(request.path), nullptr};
    // "api", org, "sablewick", ...
    call.org = call.segments.size() > 1 ? call.segments[1] : std::string();
    if (!organizations.has_organization(call.org)) {
        return std::unexpected(envelope_error(404, "Organization not found"));
    }
    if (wants_body) {
        // Parsed without exceptions: an empty or malformed body becomes a discarded value and
        // fails the object check below.
        call.body = nlohmann::ordered_json::parse(request.body, nullptr, false);
        if (!call.body.is_object()) {
            return std::unexpected(envelope_error(400, "The body must be a JSON object."));
        }
    }
    return call;
}

}  // namespace zorvane::fakes
