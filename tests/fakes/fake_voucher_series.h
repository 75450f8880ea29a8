// The double's voucher types with their numbering series, and its cost centres (the job
// numbers of payables): how a fixture declares them, how the state file keeps them, and the
// collections that ask for them.
//
// Fixture keys of a company:
//   "voucher_types": [{"name": "Purchase", "parent": "\u0004 Primary", "reserved_name": "Purchase",
//       "series": [{"name": "Default", "numbering_method": "Automatic (Manual Override)",
//                   "width": 4, "prefill_zero": true, "beginning_number": 1,
//                   "prefixes": [{"date": "20240401", "name": "PUR/"}], "suffixes": [...],
//                   "restarts": [{"date": "20240401", "restart_from": "Yearly",
//                                 "beginning_number": 1}]}]}]
//   "cost_centres":  [{"name": "100/24-25", "category": "Job No", "master_id": 12}]
// A series' number fields and a cost centre's master id are left out of the answers when the
// fixture leaves them out, so a reader's defaults can be seen.
//
// Answered collections (the request's own TDL collection, see fake_inline_collections.h):
// TYPE VoucherType, its series with the lists when the FETCH list names
// "VoucherNumberSeries.*"; TYPE CostCentre; and TYPE Voucher with NATIVEMETHOD VoucherNumber
// (the numbers of vouchers dated within SVFROMDATE and SVTODATE). Filters are the formulas
// fake_formulas.h evaluates (the job filter is `$Category = "..." AND ($Name ENDING WITH
// "..." OR $Name = "...")`).
// Pure functions; any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace zorvane::fakes {

struct FakeCompany;
struct FakeXmlElement;
struct InlineCollection;

struct FakeSeriesAffix {
    std::string date;  // YYYYMMDD
    std::string name;
};

struct FakeSeriesRestart {
    std::string date;  // YYYYMMDD
    std::string restart_from;
    std::optional<std::int64_t> beginning_number;
};

struct FakeNumberingSeries {
    std::string name;
    std::string numbering_method;
    std::optional<std::int64_t> width;
    bool prefill_zero = false;
    std::optional<std::int64_t> beginning_number;
    std::vector<FakeSeriesAffix> prefixes;
    std::vector<FakeSeriesAffix> suffixes;
    std::vector<FakeSeriesRestart> restarts;
};

struct FakeVoucherType {
    std::string name;
    // Empty under Primary; TallyPrime's own types answer "\u0004 Primary".
    std::string parent;
    std::string reserved_name;
    std::vector<FakeNumberingSeries> series;
};

struct FakeCostCentre {
    std::string name;
    std::string category;
    std::optional<std::int64_t> master_id;
};

[[nodiscard]] FakeVoucherType read_fake_voucher_type(const nlohmann::json& record);
[[nodiscard]] FakeCostCentre read_fake_cost_centre(const nlohmann::json& record);
[[nodiscard]] nlohmann::json fake_voucher_type_json(const FakeVoucherType& type);
[[nodiscard]] nlohmann::json fake_cost_centre_json(const FakeCostCentre& centre);

// The records of a voucher-type, cost-centre or voucher-number collection of `company`; none
// for any other collection. The failure says why the double cannot answer (a formula it
// cannot evaluate, dates it cannot read). `from` and `to` are the request's SVFROMDATE and
// SVTODATE as YYYYMMDD, when it has them.
[[nodiscard]] std::optional<std::expected<std::string, std::string>> numbering_collection_records(
    const FakeXmlElement& document, const InlineCollection& collection, const FakeCompany& company,
    const std::optional<std::string>& from, const std::optional<std::string>& to);

// The declared voucher type of that name (ASCII case aside), or nullptr.
[[nodiscard]] const FakeVoucherType* find_fake_voucher_type(const FakeCompany& company,
                                                            std::string_view name);

// The number the type's automatic series gives a voucher of that date that arrives without
// one: the prefix and the suffix in force on the date (the latest dated on or before it),
// one more than the highest number the type's vouchers carry between them (the series'
// beginning number at least), zero-filled to the width when the series fills. None when the
// type is not declared or numbers by hand.
[[nodiscard]] std::optional<std::string> fake_series_number(const FakeCompany& company,
                                                            std::string_view type,
                                                            std::string_view date);

}  // namespace zorvane::fakes
