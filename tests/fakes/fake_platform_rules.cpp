/*
 * Holds, for each organization, a rules list, a tools list and how each of the two should answer.
 * Setters fill this state under the lock; both read handlers go through one shared template that
 * opens the call, picks the answer and data with a small lambda, and turns them into a reply. An
 * organization that was never seeded gets default state, which answers normally with empty lists.
 */
#include "tests/fakes/fake_platform_rules.h"

#include <utility>

#include "tests/fakes/fake_platform.h"
#include "tests/fakes/fake_platform_calls.h"

namespace zorvane::fakes {
namespace {

using Json = nlohmann::ordered_json;

// Null and any other non-array both become nullopt, which the handlers later turn into an empty
// list.
[[nodiscard]] std::optional<Json> list_or_none(const Json& list) {
    return list.is_array() ? std::optional<Json>(list) : std::nullopt;
}

// The data as set, or the fault the answer names.
[[nodiscard]] PlatformAnswer answer_with(OrganizationsAnswer answer, const Json& data) {
    // Reached only after the call was opened, so the 401 here goes to a client whose token was
    // accepted.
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
    // Indexing creates the organization's state on first use. The chosen answer is not touched, so
    // a fault set earlier stays in force over the new list.
    state_[org].rules = list_or_none(rules);
}

void FakeRules::set_tools(const std::string& org, const Json& tools) {
    std::lock_guard guard(lock_);
    state_[org].tools = list_or_none(tools);
}

void FakeRules::set_rules_answer(const std::string& org, OrganizationsAnswer answer) {
    std::lock_guard guard(lock_);
    // The stored list survives a fault, and setting the answer back to normal shows it again.
    state_[org].rules_answer = answer;
}

void FakeRules::set_tools_answer(const std::string& org, OrganizationsAnswer answer) {
    std::lock_guard guard(lock_);
    state_[org].tools_answer = answer;
}

template <typename Read>
PlatformAnswer FakeRules::serve(const PlatformRequest& request, Read read) {
    // Token and organization are checked before the lock is taken. A failed check carries a
    // finished reply, which is passed on as it is.
    auto call = open_organization_call(request, oauth_, organizations_, false);
    if (!call) {
        return std::move(call.error());
    }
    std::lock_guard guard(lock_);
    // The lambda returns the answer and a copy of the data as a pair, so nothing here refers into
    // the map. Indexing adds default state for an organization no test has seeded.
    const auto [answer, data] = read(state_[call->org]);
    return answer_with(answer, data);
}

PlatformAnswer FakeRules::handle_rules(const PlatformRequest& request) {
    return serve(request, [](const Organization& state) {
        return std::pair{state.rules_answer, state.rules.value_or(Json::array())};
    });
}

PlatformAnswer FakeRules::handle_agent_tools(const PlatformRequest& request) {
    return serve(request, [](const Organization& state) {
        // The tools list sits inside an object under "tools", unlike the rules, which are sent as
        // a bare array.
        return std::pair{state.tools_answer, Json{{"tools", state.tools.value_or(Json::array())}}};
    });
}

}  // namespace zorvane::fakes
