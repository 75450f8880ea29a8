/*
 * Answers the calls that sync an organization's ledgers and vouchers, working on in-memory state
 * kept per organization. Handlers run through with_call, which opens the call, takes the lock and
 * passes in the organization's state; the setters and dump reach the same state directly, so a
 * test can seed it or read it back. A sync uploads or confirms the ledger list, sends vouchers in
 * batches, then finishes each month with the guids it still has, which drops the held vouchers it
 * no longer lists. Only finishing a month moves the last-synced time. Date ranges are compared as
 * text, which works because the dates are checked to be YYYY-MM-DD first.
 */
#include "tests/fakes/fake_platform_books.h"

#include <algorithm>
#include <regex>
#include <set>
#include <utility>
#include <vector>

#include "tests/fakes/fake_platform.h"
#include "tests/fakes/fake_platform_calls.h"
#include "tests/fakes/fake_platform_oauth.h"

namespace zorvane::fakes {
namespace {

using Json = nlohmann::ordered_json;

// A value that is not an object has no keys to find, so it gives false here instead of throwing.
[[nodiscard]] bool non_empty_text(const Json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_string() && !found->get_ref<const std::string&>().empty();
}

// A missing key and a value of the wrong type both become an empty list without complaint, so a
// handler that must refuse a wrong type checks it before calling complete_list.
[[nodiscard]] Json list_or_empty(const Json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_array() ? *found : Json::array();
}

// An explicit null counts as missing and gets the fallback too.
[[nodiscard]] Json value_or(const Json& object, const char* key, Json fallback) {
    const auto found = object.find(key);
    return found != object.end() && !found->is_null() ? *found : std::move(fallback);
}

// The status fields of a held list.
[[nodiscard]] Json status_of(const Json& list) {
    // The counts are taken from the lists themselves, so they stay right after handle_ledger_one
    // adds a ledger.
    Json status{{"syncedAt", list.at("syncedAt")},
                {"ledgerCount", list.at("ledgers").size()},
                {"groupCount", list.at("groups").size()},
                {"masterAlterId", list.at("masterAlterId")}};
    // A list seeded without a name holds null here; the status then leaves the key out instead of
    // sending null.
    if (list.at("syncedByName").is_string()) {
        status["syncedByName"] = list.at("syncedByName");
    }
    return status;
}

// Having no list yet is a normal answer of null, not an error.
[[nodiscard]] Json status_or_null(const std::optional<Json>& list) {
    return list ? status_of(*list) : Json(nullptr);
}

// A list with every key: the status fields first, then the ledgers and groups.
[[nodiscard]] Json complete_list(const Json& given, const Json& synced_by) {
    // Missing fields get defaults: a seed of just two ledgers becomes a list synced now, with
    // masterAlterId 0, booksFrom null, ledgerCount 2 and groupCount 0.
    Json list{{"syncedAt", value_or(given, "syncedAt", now_iso())},
              {"syncedByName", value_or(given, "syncedByName", synced_by)},
              {"masterAlterId", value_or(given, "masterAlterId", 0)},
              {"booksFrom", value_or(given, "booksFrom", nullptr)},
              {"ledgers", list_or_empty(given, "ledgers")},
              {"groups", list_or_empty(given, "groups")}};
    // Counted here, so a ledgerCount or groupCount in the given object is ignored.
    list["ledgerCount"] = list.at("ledgers").size();
    list["groupCount"] = list.at("groups").size();
    return list;
}

[[nodiscard]] bool named_ledger(const Json& ledger) {
    return ledger.is_object() && non_empty_text(ledger, "name") && non_empty_text(ledger, "guid");
}

// The whole text must match, so "2026-03-05T10:00" is refused. The fixed width with leading zeros
// is what lets the callers order dates by comparing text.
[[nodiscard]] bool is_iso_date(const Json& value) {
    static const std::regex pattern(R"(\d{4}-(0[1-9]|1[0-2])-(0[1-9]|[12]\d|3[01]))");
    return value.is_string() && std::regex_match(value.get_ref<const std::string&>(), pattern);
}

// The voucher's fault, naming its index, or empty when it can be held.
[[nodiscard]] std::string voucher_fault(const Json& voucher, std::size_t index) {
    // Faults read like "vouchers[3].guid must be a non-empty text", with the index counted from 0
    // within the request.
    const auto at = "vouchers[" + std::to_string(index) + "]";
    if (!voucher.is_object()) {
        return at + " must be an object";
    }
    if (!non_empty_text(voucher, "guid")) {
        return at + ".guid must be a non-empty text";
    }
    if (!voucher.contains("alterId") || !voucher.at("alterId").is_number_integer()) {
        return at + ".alterId must be an integer";
    }
    if (!voucher.contains("date") || !is_iso_date(voucher.at("date"))) {
        return at + ".date must be YYYY-MM-DD";
    }
    if (!voucher.contains("lines") || !voucher.at("lines").is_array()) {
        return at + ".lines must be a list";
    }
    return {};
}

// Both ends are included. The voucher must have a text date, which handle_vouchers ensures by
// storing only what voucher_fault passed.
[[nodiscard]] bool within(const Json& voucher, const std::string& from, const std::string& to) {
    const auto& date = voucher.at("date").get_ref<const std::string&>();
    return from <= date && date <= to;
}

}  // namespace

// An object replaces the whole list; anything else, such as null, removes it. The forget setting
// is left alone, so a seeded list stays even while uploads are being forgotten.
void FakeBooks::set_ledgers(const std::string& org, const Json& seed) {
    std::lock_guard guard(lock_);
    auto& state = organizations_state_[org];
    if (seed.is_object()) {
        state.list = complete_list(seed, nullptr);
    } else {
        state.list.reset();
    }
}

// While set, handle_ledgers_put accepts an upload but holds no list afterwards. Setting it does
// not itself remove a list already held.
void FakeBooks::forget_ledgers(const std::string& org, bool forget) {
    std::lock_guard guard(lock_);
    organizations_state_[org].forget = forget;
}

// Clears what voucher syncing built up. The ledger list, the forget setting and the skip rules
// stay, so the next upload is skipped by the same rules as before.
void FakeBooks::forget_copy(const std::string& org) {
    std::lock_guard guard(lock_);
    auto& state = organizations_state_[org];
    state.vouchers.clear();
    state.months.clear();
    state.last_synced_at.reset();
    state.skipped = Json::array();
}

// Replaces all earlier rules. Vouchers already held are not touched until they are uploaded again,
// when handle_vouchers removes them.
void FakeBooks::set_skip(const std::string& org, const Json& skip) {
    std::lock_guard guard(lock_);
    auto& state = organizations_state_[org];
    state.skip.clear();
    // Entries without a usable guid are ignored, and for a repeated guid the last entry wins. A
    // missing label or reason becomes an empty text.
    for (const auto& entry : skip) {
        if (entry.is_object() && non_empty_text(entry, "guid")) {
            state.skip[entry.at("guid").get<std::string>()] =
                Json{{"guid", entry.at("guid")}, {"label", entry.value("label", "")}, {"reason", entry.value("reason", "")}};
        }
    }
}

Json FakeBooks::dump(const std::string& org) const {
    std::lock_guard guard(lock_);
    const auto found = organizations_state_.find(org);
    // An organization not seen before is dumped as an empty state, without creating an entry for
    // it.
    const Organization empty;
    const auto& state = found == organizations_state_.end() ? empty : found->second;
    std::vector<Json> by_date;
    for (const auto& [guid, voucher] : state.vouchers) {
        by_date.push_back(voucher);
    }
    // The sort is stable, so vouchers of the same date keep the order in which the state lists
    // them.
    std::ranges::stable_sort(by_date, [](const Json& a, const Json& b) { return a.at("date") < b.at("date"); });
    Json vouchers(std::move(by_date));
    Json months = Json::array();
    for (const auto& [key, month] : state.months) {
        months.push_back(month);
    }
    return Json{{"ledgerList", state.list ? *state.list : Json(nullptr)},
                {"forgetLedgers", state.forget},
                {"vouchers", std::move(vouchers)},
                {"months", std::move(months)},
                {"lastSyncedAt", state.last_synced_at ? Json(*state.last_synced_at) : Json(nullptr)},
                {"skippedVouchers", state.skipped}};
}

// A refused call returns the refusal before any state is touched. Otherwise lock_ is held for the
// whole of `body`, so its checks and changes are one step to other threads. An organization's
// first call creates its empty state, so handlers need no case for an unknown one.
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

// Tells the client whether its list is still current, changing nothing. With 41 held, sending 41
// is confirmed and 42 is not; with no list the answer is false with a null status.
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
    // Read before with_call takes lock_, so the sign-in model is not called while this lock is
    // held.
    const Json user_name = oauth_.user().name;
    return with_call(request, true, [&](const OrganizationCall& call, Organization& state) {
        const auto& body = call.body;
        const auto ledgers = body.find("ledgers");
        if (ledgers == body.end() || !ledgers->is_array() ||
            !std::ranges::all_of(*ledgers, named_ledger)) {
            return envelope_error(400, "ledgers must be a list of ledgers with a name and a guid");
        }
        // Groups may be left out, but a null or any other non-list is refused rather than stored
        // as empty.
        if (body.contains("groups") && !body.at("groups").is_array()) {
            return envelope_error(400, "groups must be a list");
        }
        Json given = body;
        // The time and the name come from the server side: with syncedAt erased, complete_list
        // fills in the current time, and the signed-in user's name overwrites any sent.
        given.erase("syncedAt");
        given["syncedByName"] = user_name;
        auto list = complete_list(given, user_name);
        // The upload still succeeds, but with null data, and a list held earlier is removed as
        // well.
        if (state.forget) {
            state.list.reset();
            return envelope_data(nullptr);
        }
        state.list = std::move(list);
        return envelope_data(status_of(*state.list));
    });
}

// Replaces the ledger with the same guid or appends a new one. The list's syncedAt and
// masterAlterId stay as they were.
PlatformAnswer FakeBooks::handle_ledger_one(const PlatformRequest& request) {
    return with_call(request, true, [](const OrganizationCall& call, Organization& state) {
        if (!named_ledger(call.body)) {
            return envelope_error(400, "name and guid are required");
        }
        if (!state.list) {
            return envelope_error(404, "This organization has no ledger list yet.");
        }
        auto& ledgers = state.list->at("ledgers");
        // Seeded ledgers are not checked for a guid, so a missing one reads as empty text; that
        // matches nothing, since the sent guid is known to be non-empty.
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

PlatformAnswer FakeBooks::handle_vouchers_state(const PlatformRequest& request) {
    return with_call(request, false, [&](const OrganizationCall&, Organization& state) {
        // A missing parameter becomes an empty text, which fails the date check below and gives a
        // 400.
        const Json from = request.query_value("from").value_or("");
        const Json to = request.query_value("to").value_or("");
        if (!is_iso_date(from) || !is_iso_date(to) || from > to) {
            return envelope_error(400, "from and to must be YYYY-MM-DD dates, from not after to");
        }
        Json held = Json::array();
        for (const auto& [guid, voucher] : state.vouchers) {
            if (within(voucher, from.get<std::string>(), to.get<std::string>())) {
                held.push_back(Json{{"guid", guid}, {"alterId", voucher.at("alterId")}});
            }
        }
        return envelope_data(held);
    });
}

PlatformAnswer FakeBooks::handle_vouchers(const PlatformRequest& request) {
    return with_call(request, true, [](const OrganizationCall& call, Organization& state) {
        const auto vouchers = call.body.find("vouchers");
        if (vouchers == call.body.end() || !vouchers->is_array() || vouchers->empty()) {
            return envelope_error(400, "vouchers must be a list of 1 to 200 vouchers");
        }
        if (vouchers->size() > 200) {
            return envelope_error(400, "At most 200 vouchers per request");
        }
        // The whole batch is checked before anything is stored, so one faulty voucher leaves the
        // held copy unchanged.
        for (std::size_t index = 0; index < vouchers->size(); ++index) {
            if (auto fault = voucher_fault(vouchers->at(index), index); !fault.empty()) {
                return envelope_error(400, fault);
            }
        }
        std::size_t kept = 0;
        for (const auto& voucher : *vouchers) {
            const auto guid = voucher.at("guid").get<std::string>();
            // A skipped voucher also loses any copy held from an earlier upload, and is reported
            // once however often it is sent.
            if (const auto skip = state.skip.find(guid); skip != state.skip.end()) {
                state.vouchers.erase(guid);
                if (std::ranges::none_of(state.skipped, [&](const Json& entry) { return entry.at("guid") == guid; })) {
                    state.skipped.push_back(skip->second);
                }
                continue;
            }
            // A guid already held is overwritten, yet still counts as kept.
            state.vouchers[guid] = voucher;
            ++kept;
        }
        // Of three vouchers sent with one under a skip rule, kept is 2 and skipped is 1.
        return envelope_data(Json{{"kept", kept}, {"skipped", vouchers->size() - kept}});
    });
}

// Reconciles one range with the client's guids. With A (3 April), B (20 April) and C (2 May) held,
// finishing 1 to 30 April with only A listed drops B, leaves C alone and answers vouchers 1,
// dropped 1. An empty list drops everything in the range.
PlatformAnswer FakeBooks::handle_months_finish(const PlatformRequest& request) {
    return with_call(request, true, [](const OrganizationCall& call, Organization& state) {
        const auto& body = call.body;
        const Json from = body.value("from", Json());
        const Json to = body.value("to", Json());
        // The order matters: both values are known to be texts before they are read as such. The
        // first seven characters are the year and month, such as "2026-04".
        if (!is_iso_date(from) || !is_iso_date(to) || from > to ||
            from.get<std::string>().substr(0, 7) != to.get<std::string>().substr(0, 7)) {
            return envelope_error(400, "from and to must be YYYY-MM-DD dates within one calendar month");
        }
        const auto guids = body.find("guids");
        if (guids == body.end() || !guids->is_array() ||
            !std::ranges::all_of(*guids, [](const Json& guid) { return guid.is_string(); })) {
            return envelope_error(400, "guids must be a list of texts");
        }
        const std::set<std::string, std::less<>> listed(guids->begin(), guids->end());
        const auto first = from.get<std::string>();
        const auto last = to.get<std::string>();
        std::size_t dropped = 0;
        std::size_t held = 0;
        // Erasing returns the next position, so the loop header does not advance; each other
        // branch does so itself.
        for (auto it = state.vouchers.begin(); it != state.vouchers.end();) {
            if (!within(it->second, first, last)) {
                ++it;
            } else if (!listed.contains(it->first)) {
                it = state.vouchers.erase(it);
                ++dropped;
            } else {
                ++held;
                ++it;
            }
        }
        const auto month = first.substr(0, 7);
        const auto synced_at = now_iso();
        // Finishing the same month again replaces its entry. The count covers the vouchers held
        // within from and to, not guids listed but never uploaded.
        state.months[month] = Json{{"month", month}, {"vouchers", held}, {"syncedAt", synced_at}};
        state.last_synced_at = synced_at;
        return envelope_data(Json{{"month", month}, {"vouchers", held}, {"dropped", dropped}});
    });
}

PlatformAnswer FakeBooks::handle_sync(const PlatformRequest& request) {
    return with_call(request, false, [](const OrganizationCall&, Organization& state) {
        Json sync = Json::object();
        // The key is absent until a month has been finished, even if vouchers are already held;
        // dump gives null in that case.
        if (state.last_synced_at) {
            sync["lastSyncedAt"] = *state.last_synced_at;
        }
        sync["voucherCount"] = state.vouchers.size();
        sync["skippedVouchers"] = state.skipped;
        return envelope_data(sync);
    });
}

PlatformAnswer FakeBooks::handle_months(const PlatformRequest& request) {
    return with_call(request, false, [](const OrganizationCall&, Organization& state) {
        Json months = Json::array();
        for (const auto& [key, month] : state.months) {
            months.push_back(month);
        }
        return envelope_data(months);
    });
}

}  // namespace zorvane::fakes
