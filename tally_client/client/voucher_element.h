// The VOUCHER element of a voucher Import Data request, written from the voucher's
// MasterMap: the accounting view only (header fields and one ALLLEDGERENTRIES.LIST per
// entry). No state; the caller's thread.
#pragma once

#include <string_view>

#include "tally_client/client/request_writer.h"

namespace zorvane::tally_client {

// VOUCHER VCHTYPE=... ACTION="Create" OBJVIEW=... (the view is an attribute only), then
// DATE, EFFECTIVEDATE, VOUCHERTYPENAME, VOUCHERNUMBER, REFERENCE, NARRATION,
// PARTYLEDGERNAME, PERSISTEDVIEW, ISINVOICE and the entries that are objects.
void write_voucher_element(RequestWriter& writer, std::string_view voucher_type,
                           std::string_view view, const MasterMap& voucher);

}  // namespace zorvane::tally_client
