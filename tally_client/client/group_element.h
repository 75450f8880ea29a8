// The GROUP element of a group Import Data request, written from the group's MasterMap.
// The map's own order never shows: fields are looked up by name and written in the order
// TallyPrime expects. No state; the caller's thread.
#pragma once

#include <string_view>

#include "tally_client/client/request_writer.h"

namespace zorvane::tally_client {

// GROUP NAME=... RESERVEDNAME="" with PARENT (<PARENT/> when the map's PARENT is no text),
// the flags, the four flags derived from GROUP_TYPE ("Liabilities", "Assets", "Expenses",
// "Income"), the HSN and GST details and the language names with LANGUAGEID " 1033".
// AFFECTSGROSSPROFIT appears once: the map's own value when it has one, else the derived one.
void write_group_element(RequestWriter& writer, std::string_view name, const MasterMap& group);

}  // namespace zorvane::tally_client
