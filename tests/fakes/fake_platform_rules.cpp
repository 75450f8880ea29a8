#include "tests/fakes/fake_platform_rules.h"

#include <utility>

#include "tests/fakes/fake_platform.h"
#include "tests/fakes/fake_platform_calls.h"

namespace zorvane::fakes {
namespace {

using Json = nlohmann::ordered_json;

[[nodiscard]] std::optional<Json> list_or_none(const Json& list) {
    return list.is_array() ? std::optional<Json>(list) : std::nullopt;
}

// The data as set, or the fault the answer names.
[[nodiscard]] PlatformAnswer answer_with(OrganizationsAnswer answer, const Json& data) {
    switch (answer) {
        case OrganizationsAnswer::unauthorized:
            return envelope_error(401, "Unauthorized");
        case OrganizationsAnswer::server_error_empty:
            return PlatformAnswer::text(500, "");
        case OrganizationsAnswer::bad_request_multiline:
            return envelope_error(400, "The request\n   could not\tbe read.\n");
        case OrganizationsAnswer::null_data:
            return envelope_data(nullptr);
        case OrganizationsAnswer::normal:
            break;
    }
    return envelope_data(data);
}

}  // namespace

void FakeRules::set_rules(const std::string& org, const Json& rules) {
    std::lock_guard guard(lock_);
    state_[org].rules = list_or_none(rules);
}

void FakeRules::set_tools(const std::string& org, const Json& tools) {
    std::lock_guard guard(lock_);
    state_[org].tools = list_or_none(tools);
}

void FakeRules::set_rules_answer(const std::string& org, OrganizationsAnswer answer) {
    std::lock_guard guard(lock_);
    state_[org].rules_answer = answer;
}

void FakeRules::set_tools_answer(const std::string& org, OrganizationsAnswer answer) {
    std::lock_guard guard(lock_);
    state_[org].tools_answer = answer;
}

PlatformAnswer FakeRules::handle_rules(const PlatformRequest& request) {
    auto call = open_organization_call(request, oauth_, organizations_, false);
    if (!call) {
        return std::move(call.error());
    }
    std::lock_guard guard(lock_);
    const auto found = state_.find(call->org);
    if (found == state_.end()) {
        return envelope_data(Json::array());
    }
    return answer_with(found->second.rules_answer, found->second.rules.value_or(Json::array()));
}

PlatformAnswer FakeRules::handle_agent_tools(const PlatformRequest& request) {
    auto call = open_organization_call(request, oauth_, organizations_, false);
    if (!call) {
        return std::move(call.error());
    }
    std::lock_guard guard(lock_);
    const auto found = state_.find(call->org);
    const Json tools = found != state_.end() && found->second.tools ? *found->second.tools : Json::array();
    const Json data{{"tools", tools}};
    return found == state_.end() ? envelope_data(data) : answer_with(found->second.tools_answer, data);
}

}  // namespace zorvane::fakes
