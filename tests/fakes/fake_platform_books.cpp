#include "tests/fakes/fake_platform_books.h"

#include <algorithm>
#include <utility>

#include "tests/fakes/fake_platform.h"
#include "tests/fakes/fake_platform_calls.h"
#include "tests/fakes/fake_platform_oauth.h"

namespace zorvane::fakes {
namespace {

using Json = nlohmann::ordered_json;

[[nodiscard]] bool non_empty_text(const Json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_string() && !found->get_ref<const std::string&>().empty();
}

[[nodiscard]] Json list_or_empty(const Json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_array() ? *found : Json::array();
}

[[nodiscard]] Json value_or(const Json& object, const char* key, Json fallback) {
    const auto found = object.find(key);
    return found != object.end() && !found->is_null() ? *found : std::move(fallback);
}

// The status fields of a held list.
[[nodiscard]] Json status_of(const Json& list) {
    Json status{{"syncedAt", list.at("syncedAt")},
                {"ledgerCount", list.at("ledgers").size()},
                {"groupCount", list.at("groups").size()},
                {"masterAlterId", list.at("masterAlterId")}};
    if (list.at("syncedByName").is_string()) {
        status["syncedByName"] = list.at("syncedByName");
    }
    return status;
}

[[nodiscard]] Json status_or_null(const std::optional<Json>& list) {
    return list ? status_of(*list) : Json(nullptr);
}

// A list with every key: the status fields first, then the ledgers and groups.
[[nodiscard]] Json complete_list(const Json& given, const Json& synced_by) {
    Json list{{"syncedAt", value_or(given, "syncedAt", now_iso())},
              {"syncedByName", value_or(given, "syncedByName", synced_by)},
              {"masterAlterId", value_or(given, "masterAlterId", 0)},
              {"booksFrom", value_or(given, "booksFrom", nullptr)},
              {"ledgers", list_or_empty(given, "ledgers")},
              {"groups", list_or_empty(given, "groups")}};
    list["ledgerCount"] = list.at("ledgers").size();
    list["groupCount"] = list.at("groups").size();
    return list;
}

[[nodiscard]] bool named_ledger(const Json& ledger) {
    return ledger.is_object() && non_empty_text(ledger, "name") && non_empty_text(ledger, "guid");
}

}  // namespace

void FakeBooks::set_ledgers(const std::string& org, const Json& seed) {
    std::lock_guard guard(lock_);
    auto& state = organizations_state_[org];
    if (seed.is_object()) {
        state.list = complete_list(seed, nullptr);
    } else {
        state.list.reset();
    }
}

void FakeBooks::forget_ledgers(const std::string& org, bool forget) {
    std::lock_guard guard(lock_);
    organizations_state_[org].forget = forget;
}

Json FakeBooks::dump(const std::string& org) const {
    std::lock_guard guard(lock_);
    const auto found = organizations_state_.find(org);
    if (found == organizations_state_.end()) {
        return Json{{"ledgerList", nullptr}, {"forgetLedgers", false}};
    }
    return Json{{"ledgerList", found->second.list ? *found->second.list : Json(nullptr)},
                {"forgetLedgers", found->second.forget}};
}

template <typename Body>
PlatformAnswer FakeBooks::with_call(const PlatformRequest& request, bool wants_body, Body body) {
    auto opened = open_organization_call(request, oauth_, organizations_, wants_body);
    if (!opened) {
        return std::move(opened.error());
    }
    std::lock_guard guard(lock_);
    return body(*opened, organizations_state_[opened->org]);
}

PlatformAnswer FakeBooks::handle_ledgers_status(const PlatformRequest& request) {
    return with_call(request, false, [](const OrganizationCall&, Organization& state) {
        return envelope_data(status_or_null(state.list));
    });
}

PlatformAnswer FakeBooks::handle_ledgers(const PlatformRequest& request) {
    return with_call(request, false, [](const OrganizationCall&, Organization& state) {
        return envelope_data(state.list ? *state.list : Json(nullptr));
    });
}

PlatformAnswer FakeBooks::handle_ledgers_confirm(const PlatformRequest& request) {
    return with_call(request, true, [](const OrganizationCall& call, Organization& state) {
        const auto counter = call.body.find("masterAlterId");
        if (counter == call.body.end() || !counter->is_number_integer()) {
            return envelope_error(400, "masterAlterId must be an integer");
        }
        const bool confirmed = state.list && state.list->at("masterAlterId") == *counter;
        return envelope_data(Json{{"confirmed", confirmed}, {"status", status_or_null(state.list)}});
    });
}

PlatformAnswer FakeBooks::handle_ledgers_put(const PlatformRequest& request) {
    const Json user_name = oauth_.user().name;
    return with_call(request, true, [&](const OrganizationCall& call, Organization& state) {
        const auto& body = call.body;
        const auto ledgers = body.find("ledgers");
        if (ledgers == body.end() || !ledgers->is_array() ||
            !std::ranges::all_of(*ledgers, named_ledger)) {
            return envelope_error(400, "ledgers must be a list of ledgers with a name and a guid");
        }
        if (body.contains("groups") && !body.at("groups").is_array()) {
            return envelope_error(400, "groups must be a list");
        }
        Json given = body;
        given.erase("syncedAt");
        given["syncedByName"] = user_name;
        auto list = complete_list(given, user_name);
        if (state.forget) {
            state.list.reset();
            return envelope_data(nullptr);
        }
        state.list = std::move(list);
        return envelope_data(status_of(*state.list));
    });
}

PlatformAnswer FakeBooks::handle_ledger_one(const PlatformRequest& request) {
    return with_call(request, true, [](const OrganizationCall& call, Organization& state) {
        if (!named_ledger(call.body)) {
            return envelope_error(400, "name and guid are required");
        }
        if (!state.list) {
            return envelope_error(404, "This organization has no ledger list yet.");
        }
        auto& ledgers = state.list->at("ledgers");
        const auto found = std::ranges::find_if(
            ledgers, [&](const Json& ledger) { return ledger.value("guid", "") == call.body.at("guid"); });
        if (found == ledgers.end()) {
            ledgers.push_back(call.body);
        } else {
            *found = call.body;
        }
        (*state.list)["ledgerCount"] = ledgers.size();
        return envelope_data(status_of(*state.list));
    });
}

}  // namespace zorvane::fakes
