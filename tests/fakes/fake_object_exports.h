// Object exports: an Export of TYPE Object with a SUBTYPE (Ledger or Company) and the
// object's name in `<ID TYPE="Name">`, as TallyPrime answers them: the one object inside
// TALLYMESSAGE with its NAME, PARENT (a ledger's) and GST settings as the fixture holds them,
// or the envelope without an object when no such object exists. Pure functions; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/fakes/fake_company.h"

namespace zorvane::fakes {

// The answer to an Object export of `subtype` named `name` (ASCII case aside) in `company`;
// nothing for a subtype the double does not know.
[[nodiscard]] std::optional<std::string> object_export_answer(const std::vector<FakeCompany>& companies,
                                                              const FakeCompany& company,
                                                              std::string_view subtype,
                                                              std::string_view name);

}  // namespace zorvane::fakes
