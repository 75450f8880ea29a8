// The envelopes the TallyPrime features send through the export and import runners: an
// Export request that defines its own TDL collection (with an optional formula filter),
// and an Import Data request around TALLYMESSAGE content the feature composed itself. Each
// request is one line of XML, no declaration, no white space between tags.
//
// The collection identifier, the object type and the report name are written as given,
// unescaped, in every place they appear: they are names the program chooses ("BooksFrom",
// "Ledger", "Vouchers"), never text from the user or from TallyPrime. The company, the
// fetch list and the formula may hold anything and are escaped with `escape_xml_text`.
//
// Pure functions; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zorvane::tally {

// "<SVCURRENTCOMPANY>" + the escaped company + "</SVCURRENTCOMPANY>", or an empty text when
// the company is blank. The name is escaped untrimmed: surrounding spaces stay inside.
[[nodiscard]] std::string sv_current_company_xml(std::string_view company);

// "<SVFROMDATE TYPE=\"Date\">" + from + "</SVFROMDATE><SVTODATE TYPE=\"Date\">" + to +
// "</SVTODATE>": the period a voucher export looks at. The dates are written as given (a
// TallyPrime date the program formatted, "05-Apr-2025").
[[nodiscard]] std::string sv_period_xml(std::string_view from, std::string_view to);

// The Export request of one collection up to its FETCH: the header, the export format, the
// company and then `static_variables` (inserted unchanged, e.g. an `sv_period_xml`), and the
// COLLECTION opened with its TYPE and FETCH list. The caller closes the rest.
[[nodiscard]] std::string collection_request_head(std::string_view company,
                                                  std::string_view collection_id,
                                                  std::string_view object_type,
                                                  std::string_view fetch_list,
                                                  std::string_view static_variables = {});

// An Export request of type Collection. With a formula, the collection gets a FILTER named
// identifier + "Filter" and a SYSTEM Formulae element of that name follows it.
// `static_variables` follows the company, inserted unchanged.
[[nodiscard]] std::string build_collection_request(std::string_view company,
                                                   std::string_view collection_id,
                                                   std::string_view object_type,
                                                   std::string_view fetch_list,
                                                   std::optional<std::string_view> formula,
                                                   std::string_view static_variables = {});

// A text as it stands between the double quotes of a TDL string in a request: untrimmed,
// its double quotes removed (a TDL string has no way to hold one), then escaped.
[[nodiscard]] std::string tdl_string_text(std::string_view text);

// A condition on a name field ("$Name", "$Parent") that TallyPrime can evaluate for any
// name: `field` = "name", or `field` STARTING WITH "name" when `starting_with`. A TDL string
// cannot hold a double quote, so a name with one is matched wider: on the text before its
// first quote (STARTING WITH), or on its longest part without one (CONTAINS) when it starts
// with a quote. The caller then compares the names it reads itself. Not escaped (the
// formula is escaped where it is written); nothing for a name of quotes and blanks only.
[[nodiscard]] std::optional<std::string> tdl_name_condition(std::string_view field,
                                                            std::string_view name,
                                                            bool starting_with = false);

// The two SYSTEM formulae that keep the vouchers with at least one ledger entry on `ledger`:
// identifier + "Touches", `$$FilterCount:LedgerEntries:{identifier}Led > 0`, which counts the
// entries that pass identifier + "Led", `$LedgerName = "{ledger}"`, the ledger written by
// `tdl_string_text`. A collection uses them by naming identifier + "Touches" in its FILTER.
[[nodiscard]] std::string ledger_touch_formulae(std::string_view collection_id,
                                                std::string_view ledger);

// An Export request of type Collection over the vouchers with at least one ledger entry on
// `ledger`: TYPE Voucher, the FETCH list, and FILTER identifier + "Touches" with the
// `ledger_touch_formulae`.
[[nodiscard]] std::string build_ledger_vouchers_request(std::string_view company,
                                                        std::string_view collection_id,
                                                        std::string_view fetch_list,
                                                        std::string_view ledger);

// An Import Data request. `tally_message` is inserted unchanged: the caller has escaped
// what it composed. With a blank company STATICVARIABLES stays empty and the client puts
// the current company in when it sends the request.
[[nodiscard]] std::string build_import_request(std::string_view company,
                                               std::string_view report_name,
                                               std::string_view tally_message);

}  // namespace zorvane::tally
