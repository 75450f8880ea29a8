// The books exports: an Export of TYPE Collection with the ID "BooksSync" whose TDL declares
// the collection "BooksSync" of TYPE Company, Group, Ledger, Voucher or VoucherType, as the
// program's books reader sends them. Answered in TallyPrime's shapes:
// - Company: every loaded company with NAME, BOOKSFROM, ENDINGAT (its last voucher's date),
//   ALTMSTID and ALTVCHID (the highest master and voucher alter ids, deleted vouchers
//   included), and one element per COMPUTE line that names $$SystemPeriodFrom or
//   $$SystemPeriodTo (the fixture's "loaded_from"/"loaded_to", by default the books' start
//   and the end of the last voucher's financial year).
// - Group: the RESERVEDNAME attribute and child, PARENT, ISREVENUE, ISDEEMEDPOSITIVE.
// - Ledger: PARENT, GUID, ALTERID, OPENINGBALANCE, the party and GST fields it holds,
//   ADDRESS.LIST, its opening bills as BILLALLOCATIONS.LIST (NAME, BILLDATE, OPENINGBALANCE,
//   BILLCREDITPERIOD with its JD day number) and its user-defined fields as sent.
// - Voucher: with a fetch list of ledger entries the whole voucher as `All Vouchers` writes
//   it (LEDGERENTRIES.LIST for one kept in the invoice view); else GUID, ALTERID, DATE and
//   ISDELETED; with INCLUDEDELETED the deleted vouchers as tombstones; with AGGRCOMPUTE
//   lines the sums grouped by the BY lines (fake_vouchers.h), deleted vouchers left out.
// - VoucherType: the RESERVEDNAME attribute and PARENT.
// Dates as YYYYMMDD; SVFROMDATE and SVTODATE ("1-Apr-2024") bound the vouchers; the filter
// is read by fake_formulas.h over NAME, PARENT, GUID, ALTERID, MASTERID (and DATE,
// VOUCHERNUMBER, REFERENCE of a voucher). Pure functions; any thread.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "tests/fakes/fake_company.h"
#include "tests/fakes/fake_inline_collections.h"
#include "tests/fakes/fake_xml.h"

namespace zorvane::fakes {

// The records of the collection (the text between COLLECTION tags); the failure names a TYPE
// or formula the double cannot answer.
[[nodiscard]] std::expected<std::string, std::string> books_sync_records(
    const FakeXmlElement& document, const InlineCollection& collection,
    const std::vector<FakeCompany>& companies, const FakeCompany& company,
    const std::optional<std::string>& from, const std::optional<std::string>& to);

// The period TallyPrime has loaded (YYYYMMDD): the fixture's "loaded_from"/"loaded_to", by
// default the books' start and the end of the last voucher's financial year.
struct FakeLoadedPeriod {
    std::string from;
    std::string to;
};
[[nodiscard]] FakeLoadedPeriod fake_loaded_period(const FakeCompany& company);

// The date of the company's last voucher (YYYYMMDD), empty without vouchers: TallyPrime's
// EndingAt.
[[nodiscard]] std::string fake_last_voucher_date(const FakeCompany& company);

// A ledger's GUID: the fixture's, else one made from the company's and the ledger's names.
[[nodiscard]] std::string fake_ledger_guid(const FakeCompany& company, const FakeMaster& ledger);

}  // namespace zorvane::fakes
