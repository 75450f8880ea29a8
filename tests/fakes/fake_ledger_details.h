// A party ledger's details as TallyPrime keeps them: its mailing details and GST
// registrations, each a list of entries dated by APPLICABLEFROM (LEDMAILINGDETAILS.LIST with
// MAILINGNAME, an ADDRESS.LIST of ADDRESS lines, STATE, PINCODE, COUNTRY;
// LEDGSTREGDETAILS.LIST with GSTREGISTRATIONTYPE, STATE, PLACEOFSUPPLY, GSTIN), and the plain
// fields that travel with them (PARTYGSTIN, GSTREGISTRATIONTYPE, INCOMETAXNUMBER,
// ISBILLWISEON, COUNTRYOFRESIDENCE), which the model keeps in the master's `fields`.
//
// Fixture keys of a ledger that become fields: "party_gstin", "gst_registration_type",
// "income_tax_number", "tds_rate_name", "rate_of_tax_calculation", "rounding_method",
// "rounding_limit", "gst_duty_head" (answered as PARTYGSTIN, GSTREGISTRATIONTYPE,
// INCOMETAXNUMBER, TDSRATENAME, RATEOFTAXCALCULATION, ROUNDINGMETHOD, ROUNDINGLIMIT,
// GSTDUTYHEAD). The dated lists: "mailing": [{"date", "mailing_name", "address": [lines],
// "state", "pincode", "country"}] and "gst_registrations": [{"date", "registration_type",
// "state", "place_of_supply", "gstin"}], kept in the order given (TallyPrime answers them in
// the order they were entered). Pure functions; the caller holds the model's lock.
#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "tests/fakes/fake_company.h"
#include "tests/fakes/fake_xml.h"

namespace zorvane::fakes {

// The fixture's party keys of one ledger record put into the master.
void read_party_details(const nlohmann::json& record, FakeMaster& master);

// What a LEDGER element of an "All Masters" import carries of the party details, applied to
// the master: the plain fields replace the master's, a dated entry replaces the entry of its
// date and keeps the others. ISBILLWISEON is left as it was when `apply_bill_wise` is false.
void apply_party_details(FakeMaster& master, const FakeXmlElement& element, bool apply_bill_wise);

// The Object export's part of a ledger: the plain party fields it has, then its dated
// entries.
[[nodiscard]] std::string party_details_object_xml(const FakeMaster& master);

}  // namespace zorvane::fakes
