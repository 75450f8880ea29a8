// The rules side of the platform double: an organization's rules under
// "/api/{org}/sablewick/rules" and its agent tool settings under
// "/api/{org}/sablewick/agent-tools", both read-only, in the platform's {data, error}
// envelope.
//
// Every call needs a bearer token the double issued (else 401) and an organization the
// double's organization list holds (else 404). Rules answer the list as set (`[]` when
// unset); agent tools answer {tools: the list as set} (`{tools: []}` when unset). Each
// organization's two lists can also answer one of the faults of the organization list
// (`OrganizationsAnswer`): 401, 500 with an empty body, 400 whose message spans lines,
// 200 with data null.
//
// Tests seed the state through `set_rules`/`set_tools` and the answers through
// `set_rules_answer`/`set_tools_answer` (the control paths "/__control/rules" and
// "/__control/agent-tools"). One lock guards the model; every member may be called from any
// thread.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/fakes/fake_platform_organizations.h"

namespace zorvane::fakes {

struct PlatformRequest;
struct PlatformAnswer;
class FakeOAuth;

class FakeRules {
  public:
    FakeRules(const FakeOAuth& oauth, const FakeOrganizations& organizations)
        : oauth_(oauth), organizations_(organizations) {}

    // The organization's rules (a JSON array, kept in its order); null forgets them.
    void set_rules(const std::string& org, const nlohmann::ordered_json& rules);
    // The organization's tool settings (a JSON array of {name, enabled}); null forgets them.
    void set_tools(const std::string& org, const nlohmann::ordered_json& tools);
    void set_rules_answer(const std::string& org, OrganizationsAnswer answer);
    void set_tools_answer(const std::string& org, OrganizationsAnswer answer);

    [[nodiscard]] PlatformAnswer handle_rules(const PlatformRequest& request);
    [[nodiscard]] PlatformAnswer handle_agent_tools(const PlatformRequest& request);

  private:
    struct Organization {
        std::optional<nlohmann::ordered_json> rules;
        std::optional<nlohmann::ordered_json> tools;
        OrganizationsAnswer rules_answer = OrganizationsAnswer::normal;
        OrganizationsAnswer tools_answer = OrganizationsAnswer::normal;
    };

    // Answers a call of an organization the list holds with what `read` gives of its state:
    // how it answers and its data.
    template <typename Read>
    [[nodiscard]] PlatformAnswer serve(const PlatformRequest& request, Read read);

    const FakeOAuth& oauth_;
    const FakeOrganizations& organizations_;
    mutable std::mutex lock_;
    std::map<std::string, Organization, std::less<>> state_;
};

}  // namespace zorvane::fakes
