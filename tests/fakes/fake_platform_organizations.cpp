/*
 * Answers list and create calls over one in-memory JSON array of organizations, which tests can
 * also replace and read directly. The list call first looks at the chosen answer, then at the
 * bearer token, then sends the array or a scripted fault. The create call checks token and body
 * before it touches shared state, then appends under the same mutex, so a later list shows the new
 * entry. The envelope helpers build the JSON replies.
 */
#include "tests/fakes/fake_platform_organizations.h"

#include <array>
#include <utility>

#include "tests/fakes/fake_platform.h"

namespace zorvane::fakes {
namespace {

// Built as ordered JSON, so the keys come out in the order written here and a test can compare the
// whole text, for instance {"data":null,"error":{"message":"Unauthorized"}}.
[[nodiscard]] PlatformAnswer envelope_error(int status, std::string_view message) {
    const nlohmann::ordered_json body{{"data", nullptr}, {"error", {{"message", message}}}};
    return PlatformAnswer::json(status, body.dump());
}

// Passing nullptr as the data gives {"data":null,"error":null}, which is how the null_data fault
// is made.
[[nodiscard]] PlatformAnswer envelope_data(int status, const nlohmann::ordered_json& data) {
    const nlohmann::ordered_json body{{"data", data}, {"error", nullptr}};
    return PlatformAnswer::json(status, body.dump());
}

// A value that is not a string counts as blank, so null or a number in a required field is refused
// just like spaces. The type test must come first, because get_ref throws on a mismatched type.
[[nodiscard]] bool is_blank(const nlohmann::ordered_json& value) {
    if (!value.is_string()) {
        return true;
    }
    const auto& text = value.get_ref<const std::string&>();
    return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

}  // namespace

// The match is exact and case-sensitive, and an unknown name gives nullopt. A new enumerator needs
// its own row and a larger array size.
std::optional<OrganizationsAnswer> organizations_answer_named(std::string_view name) {
    static constexpr std::array<std::pair<std::string_view, OrganizationsAnswer>, 5> names{{
        {"normal", OrganizationsAnswer::normal},
        {"unauthorized", OrganizationsAnswer::unauthorized},
        {"server_error_empty", OrganizationsAnswer::server_error_empty},
        {"bad_request_multiline", OrganizationsAnswer::bad_request_multiline},
        {"null_data", OrganizationsAnswer::null_data},
    }};
    for (const auto& [known, answer] : names) {
        if (known == name) {
            return answer;
        }
    }
    return std::nullopt;
}

void FakeOrganizations::set_organizations(nlohmann::ordered_json organizations) {
    std::lock_guard guard(lock_);
    // Anything but an array becomes an empty array, so the loops and push_back below can rely on
    // the type. The created_ counter is left alone, so ids handed out later do not start over.
    organizations_ = organizations.is_array() ? std::move(organizations) : nlohmann::ordered_json::array();
}

nlohmann::ordered_json FakeOrganizations::organizations() const {
    std::lock_guard guard(lock_);
    return organizations_;
}

bool FakeOrganizations::has_organization(std::string_view id) const {
    std::lock_guard guard(lock_);
    for (const auto& organization : organizations_) {
        // The object test guards value(), which throws on other JSON types. An entry without an id
        // compares as empty text.
        if (organization.is_object() && organization.value("id", std::string()) == id) {
            return true;
        }
    }
    return false;
}

void FakeOrganizations::set_answer(OrganizationsAnswer answer) {
    std::lock_guard guard(lock_);
    answer_ = answer;
}

PlatformAnswer FakeOrganizations::handle_list(const PlatformRequest& request) {
    std::lock_guard guard(lock_);
    // This fault comes before the token check, so even a good token gets 401. The other faults
    // below need an accepted token first.
    if (answer_ == OrganizationsAnswer::unauthorized) {
        return envelope_error(401, "Unauthorized");
    }
    const auto token = request.bearer_token();
    if (!token || !oauth_.accepts_access_token(*token)) {
        return envelope_error(401, "Unauthorized");
    }
    // There is no default branch, so a compiler can warn when an enumerator is added. The
    // unauthorized case was already answered above and is listed just to complete the set.
    switch (answer_) {
        case OrganizationsAnswer::server_error_empty:
            return PlatformAnswer::text(500, "");
        case OrganizationsAnswer::bad_request_multiline:
            return envelope_error(400, "The request\n   could not\tbe read.\n");
        case OrganizationsAnswer::null_data:
            return envelope_data(200, nullptr);
        case OrganizationsAnswer::normal:
        case OrganizationsAnswer::unauthorized:
            break;
    }
    return envelope_data(200, organizations_);
}

PlatformAnswer FakeOrganizations::handle_create(const PlatformRequest& request) {
    const auto token = request.bearer_token();
    if (!token || !oauth_.accepts_access_token(*token)) {
        return envelope_error(401, "Unauthorized");
    }
    // With exceptions switched off, broken JSON yields a discarded value. That is not an object
    // either, so it gets the same 400 as an array or a bare number.
    const auto body = nlohmann::ordered_json::parse(request.body, nullptr, false);
    if (!body.is_object()) {
        return envelope_error(400, "The body must be a JSON object.");
    }
    // The first missing or blank key in this order decides the message; a body lacking all three
    // is told "name is required".
    for (const char* key : {"name", "tallyCompanyGuid", "tallyBooksFrom"}) {
        if (!body.contains(key) || is_blank(body.at(key))) {
            return envelope_error(400, std::string(key) + " is required");
        }
    }
    if (body.value("organizationType", "") != "company") {
        return envelope_error(400, "organizationType must be \"company\"");
    }
    // A missing code reads as empty text of size 0, so the length test refuses it as well.
    const auto country = body.value("countryCode", "");
    if (country.size() != 2) {
        return envelope_error(400, "countryCode must be a two-letter code");
    }
    // The checks above read only the request, so the lock starts here, where the counter and the
    // list change together. The first id is "org-created-1".
    std::lock_guard guard(lock_);
    nlohmann::ordered_json organization{
        {"id", "org-created-" + std::to_string(++created_)},
        {"name", body.at("name")},
        {"booksSource", "tally"},
        {"tallyCompanyGuid", body.at("tallyCompanyGuid")},
        {"tallyBooksFrom", body.at("tallyBooksFrom")},
        {"role", "owner"},
    };
    // Optional keys are copied only when sent, so the stored object omits an absent one instead of
    // holding null. The last two are present by now, since the checks above needed them.
    for (const char* key : {"incorporationDate", "addressLine1", "addressCity", "addressState",
                            "addressPostalCode", "organizationType", "countryCode"}) {
        if (body.contains(key)) {
            organization[key] = body.at(key);
        }
    }
    organizations_.push_back(organization);
    return envelope_data(201, organization);
}

}  // namespace zorvane::fakes
