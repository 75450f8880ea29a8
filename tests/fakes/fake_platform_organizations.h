// The organizations side of the platform double: GET and POST "/api/organizations" in the
// platform's {data, error} envelope, for the signed-in user only (a bearer token the
// double issued, else 401).
//
// A test switches how the list answers (`OrganizationsAnswer`): as it should, or with one
// of the faults a client must live with — 401, 500 with an empty body, 400 whose error
// message spans lines, 200 with data null. Creation checks the body as the platform would
// (a name, the company's GUID and books-from date, organizationType "company", a two-letter
// countryCode) and adds the organization, with role "owner", to the list. Organizations are
// JSON objects kept in the order they were put in; every member may be called from any
// thread (one lock guards the model).
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zorvane::fakes {

struct PlatformRequest;
struct PlatformAnswer;
class FakeOAuth;

enum class OrganizationsAnswer : std::uint8_t {
    normal,
    unauthorized,
    server_error_empty,
    bad_request_multiline,
    null_data,
};

// "normal", "unauthorized", "server_error_empty", "bad_request_multiline", "null_data".
[[nodiscard]] std::optional<OrganizationsAnswer> organizations_answer_named(std::string_view name);

class FakeOrganizations {
  public:
    explicit FakeOrganizations(const FakeOAuth& oauth) : oauth_(oauth) {}

    // Replaces the list (a JSON array of organization objects).
    void set_organizations(nlohmann::ordered_json organizations);
    [[nodiscard]] nlohmann::ordered_json organizations() const;
    // Whether the list holds an organization with this id.
    [[nodiscard]] bool has_organization(std::string_view id) const;
    // How the list (GET) answers from now on; creation always answers normally.
    void set_answer(OrganizationsAnswer answer);

    [[nodiscard]] PlatformAnswer handle_list(const PlatformRequest& request);
    [[nodiscard]] PlatformAnswer handle_create(const PlatformRequest& request);

  private:
    const FakeOAuth& oauth_;
    mutable std::mutex lock_;
    nlohmann::ordered_json organizations_ = nlohmann::ordered_json::array();
    OrganizationsAnswer answer_ = OrganizationsAnswer::normal;
    std::uint64_t created_ = 0;
};

}  // namespace zorvane::fakes
