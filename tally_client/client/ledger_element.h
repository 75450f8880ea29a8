// The LEDGER element of a ledger Import Data request, written from the ledger's MasterMap:
// name, parent, settings, mailing, bank and payment details, TDS, HSN and GST details and the
// language names. Fields are looked up by name and written in TallyPrime's order. No state;
// the caller's thread.
#pragma once

#include "tally_client/client/request_writer.h"

namespace zorvane::tally_client {

// LEDGER Action="Create" (this mixed case is what TallyPrime takes for ledgers). No PARENT
// element at all when the map's PARENT is no text; LANGUAGEID "1033" without a blank.
void write_ledger_element(RequestWriter& writer, const MasterMap& ledger);

}  // namespace zorvane::tally_client
