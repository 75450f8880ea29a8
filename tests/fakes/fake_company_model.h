// The TallyPrime double's company model: answers the gateway requests of the client from
// companies held in memory, and keeps what an Import Data request creates.
//
// A request is recognised by its TALLYREQUEST, TYPE, ID and REPORTNAME (ASCII case aside,
// as TallyPrime does):
//   Export Collection SDKListOfCompanies        the loaded companies' names
//   Export Collection CustomCompanyCollection   the loaded companies' details
//   Export Collection Group / Ledger            the company's groups or ledgers
//   Export Collection CustomCurrencyCollection  the company's currencies
//   Export Collection All Vouchers              the company's vouchers within SVFROMDATE..SVTODATE
//   Export Data Balance Sheet / Trial Balance / Profit and Loss   the report's lines
//   Import Data, REPORTNAME All Masters / Vouchers   GROUP, LEDGER or VOUCHER elements
//   Export Collection of a collection the request defines itself (TYPE Company, Ledger,
//   Group, Bills)   the records with the fetched fields (fake_inline_collections.h)
//   Export Object, SUBTYPE Ledger / Company, ID the name   the one object with its parent and
//   GST settings, or none (fake_object_exports.h)
// "The company" is the loaded company named by SVCURRENTCOMPANY (ASCII case aside), or the
// first loaded company when the request names none. A request it has nothing for gets
// TallyPrime's bare <RESPONSE>Unknown Request, cannot be processed</RESPONSE>; an unknown
// report, a company that is not loaded (or one whose "closes_after_requests" have been
// answered), or a request with no company when none is loaded, gets a 200 answer with STATUS
// 0 and a LINEERROR that says why, as TallyPrime words it; such requests are also listed by
// `unanswered_requests`.
//
// Imports are checked as TallyPrime checks them (a new master's name is new and its parent
// exists, an altered one exists; a voucher has a date, known ledgers and balancing amounts);
// each created record gets the next master id and alter id of its company, an altered one the
// next alter id. The answer carries the counters, LASTMID or LASTVCHID, and one LINEERROR per
// refused record, in the company's form (fake_company.h): TallyPrime's bare <RESPONSE>, in
// which a refused record is an exception, or the <ENVELOPE> with IMPORTRESULT, in which it is
// an error. Voucher exports start with TallyPrime's counters block (DESC/CMPINFO). Masters
// are created and altered as fake_master_import.h says.
//
// Threads: `answer` may run on several connection threads at once; one lock guards the
// companies and the list of unanswered requests. The model must outlive any FakeTally whose
// responder it is.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/fakes/fake_answer.h"
#include "tests/fakes/fake_company.h"
#include "tests/fakes/fake_master_import.h"
#include "tests/fakes/fake_tally.h"

namespace zorvane::fakes {

// How the double answers an Alter of a voucher: in place, as TallyPrime should, or by
// creating a new voucher beside the old one (with or without LASTVCHID in the answer), as
// TallyPrime does when the Alter does not match the voucher's view.
enum class StrayAlter { none, with_last_voucher_id, without_last_voucher_id };

// How a voucher Delete that names its voucher by MasterID is taken: whatever its DATE
// attribute says; only when its DATE is the voucher's own date (another date finds no
// voucher); or not at all, answered with every counter at 0 and no line error, as TallyPrime
// answers a delete it passed over.
enum class MasterIdDelete { any_date, matching_date, ignored };

struct FakeCompanyModelOptions {
    // When false the voucher collection ignores SVFROMDATE and SVTODATE and answers every
    // voucher, so that a test can see the client's own period filter at work.
    bool filter_vouchers_by_period = true;
    // How "All Masters" imports are taken (fake_master_import.h).
    MasterImportMode master_import = MasterImportMode::honour;
    StrayAlter alter_creates_voucher = StrayAlter::none;
    // Every voucher Delete is refused with a LINEERROR.
    bool refuse_voucher_deletes = false;
    MasterIdDelete master_id_deletes = MasterIdDelete::any_date;
    // How many voucher Creates that carry a number are refused as if the number were used
    // (EXCEPTIONS 1, no LINEERROR); -1 refuses every one. With `refused_numbers_taken` each
    // refused number is booked at once by a voucher of another user (same type and date, no
    // entries), so a fresh read of the used numbers lists it.
    int refuse_voucher_numbers = 0;
    bool refused_numbers_taken = true;
    // The answer to a created voucher leaves LASTVCHID out.
    bool omit_created_voucher_id = false;
};

class FakeCompanyModel {
  public:
    explicit FakeCompanyModel(std::vector<FakeCompany> companies,
                              FakeCompanyModelOptions options = {});
    FakeCompanyModel(const FakeCompanyModel&) = delete;
    FakeCompanyModel& operator=(const FakeCompanyModel&) = delete;

    // The answer to one request (never nothing: unknown requests get the error answer).
    [[nodiscard]] FakeAnswer answer(const RecordedRequest& request);

    // Changes how later requests are answered.
    void set_options(FakeCompanyModelOptions options);

    // Makes this model the double's responder.
    void serve_on(FakeTally& fake);

    // A copy of the company of that name (ASCII case aside), as imports have left it.
    [[nodiscard]] std::optional<FakeCompany> company(std::string_view name) const;

    // A copy of every company, as imports have left them.
    [[nodiscard]] std::vector<FakeCompany> companies() const;

    // "TALLYREQUEST TYPE ID REPORTNAME" of every request answered with the unknown-request
    // error, in arrival order.
    [[nodiscard]] std::vector<std::string> unanswered_requests() const;

  private:
    FakeCompanyModelOptions options_;
    mutable std::mutex lock_;
    std::vector<FakeCompany> companies_;
    std::vector<std::string> unanswered_;
    // Requests answered so far, for the companies that close after a number of them.
    std::int64_t answered_ = 0;
};

}  // namespace zorvane::fakes
