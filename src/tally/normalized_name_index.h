// Many lookups by name in one list of TallyPrime records: the comparison form of each name
// (`normalize_tally_name`) computed once, where `find_by_normalized_name` computes one form
// per record and lookup. The first record of each form is the one found, as with the linear
// search.
//
// Keeps positions only, so the records may move with their vector; they must not change.
// A plain value; any thread may read it once built.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "src/tally/tally_names.h"

namespace zorvane::tally {

class NormalizedNameIndex {
  public:
    NormalizedNameIndex() = default;

    template <NamedRecord Record>
    explicit NormalizedNameIndex(const std::vector<Record>& records) {
        positions_.reserve(records.size());
        for (std::size_t position = 0; position < records.size(); ++position) {
            positions_.try_emplace(normalize_tally_name(records[position].name), position);
        }
    }

    // The position of the first record whose name has the same comparison form.
    [[nodiscard]] std::optional<std::size_t> position_of(std::string_view name) const {
        const auto found = positions_.find(normalize_tally_name(name));
        return found == positions_.end() ? std::nullopt : std::optional<std::size_t>(found->second);
    }

  private:
    std::unordered_map<std::string, std::size_t> positions_;
};

}  // namespace zorvane::tally
