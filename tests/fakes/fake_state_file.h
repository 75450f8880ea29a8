// What the TallyPrime double process leaves for the tests that run it: its companies as they
// stand, in the fixture format (fake_company.h) with every master and voucher id, and a
// journal of the requests it received, one JSON line each:
//   {"request": TALLYREQUEST, "type": TYPE, "id": ID, "report": REPORTNAME,
//    "company": SVCURRENTCOMPANY, "body": the decoded text}
// with null for what the request does not carry. Pure functions, except the file writers,
// which the caller serialises.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tests/fakes/fake_company.h"
#include "tests/fakes/fake_tally.h"

namespace zorvane::fakes {

// The companies in the fixture format; `load_fake_companies` reads it back to the same books.
[[nodiscard]] std::string fake_companies_json(const std::vector<FakeCompany>& companies);

// The request's journal line, without its line break.
[[nodiscard]] std::string fake_journal_line(const RecordedRequest& request);

// Writes the text under a temporary name beside the file and renames it into place, so a
// reader never sees half a state. False when it could not.
bool write_fake_state_file(const std::filesystem::path& path, const std::string& text);

}  // namespace zorvane::fakes
