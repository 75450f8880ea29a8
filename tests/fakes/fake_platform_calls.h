// What the platform double's organization handlers share: the {data, error} answer
// envelope, UTC times as the platform writes them, the decoded path segments, and the checks
// every call under "/api/{org}/sablewick/..." starts with (the bearer token, the
// organization, a JSON object body when one is wanted).
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace zorvane::fakes {

struct PlatformRequest;
struct PlatformAnswer;
class FakeOAuth;
class FakeOrganizations;

[[nodiscard]] PlatformAnswer envelope_error(int status, std::string_view message);
[[nodiscard]] PlatformAnswer envelope_data(const nlohmann::ordered_json& data, int status = 200);

[[nodiscard]] std::int64_t now_ms();
// "YYYY-MM-DDTHH:MM:SS.mmmZ".
[[nodiscard]] std::string iso_of(std::int64_t ms);
[[nodiscard]] std::string now_iso();

// The path's segments after the leading "/", decoded.
[[nodiscard]] std::vector<std::string> path_segments(std::string_view path);

// A call under an organization: its id, the path's segments, and the body read as JSON
// (null when none was wanted).
struct OrganizationCall {
    std::string org;
    std::vector<std::string> segments;
    nlohmann::ordered_json body;
};

// 401 without a token the double issued, 404 for an organization it does not hold, 400 for
// a wanted body that is not a JSON object.
[[nodiscard]] std::expected<OrganizationCall, PlatformAnswer> open_organization_call(
    const PlatformRequest& request, const FakeOAuth& oauth,
    const FakeOrganizations& organizations, bool wants_body);

}  // namespace zorvane::fakes
