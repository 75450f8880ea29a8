// The JSON forms of TallyPrime's financial statements and the GSTR-1 summary: the period a
// report command is asked for (read only), and the reports, their short forms and the GSTR-1
// figures (written only). Plain values with their tables; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/record_table.h"

namespace zorvane::records {

// The dates are checked and the defaults settled by the report commands.
struct ReportPeriodParams {
    // Optional, so a null reads as none instead of being refused; a number or a list is still
    // refused, as the inner kind takes only strings.
    std::optional<std::string> from;
    std::optional<std::string> to;
    // Three states: none, false and true. Testing the optional itself asks only whether a value
    // was given, so an explicit false passes that test; the setting is read with `*explode` or
    // `value_or`.
    std::optional<bool> explode;
    std::optional<std::string> company;

    // Compares member by member, and none differs from any given value: `explode` as none is not
    // equal to `explode` as false.
    friend bool operator==(const ReportPeriodParams&, const ReportPeriodParams&) = default;

    // The table is built once, on the first call, and handed out by reference for the rest of the
    // run; threads that arrive during that first call wait until it is built. The member pointers
    // can be named here because a struct counts as complete inside its own member function bodies.
    static const auto& record_table() {
        // The `records::` prefix is needed: the variable `table` is already in scope in its own
        // initialiser and would hide the function of the same name.
        static const auto table = records::table(
            "ReportPeriodParams", records::key("from", &ReportPeriodParams::from),
            records::key("to", &ReportPeriodParams::to),
            records::key("explode", &ReportPeriodParams::explode),
            records::key("company", &ReportPeriodParams::company));
        return table;
    }
};

// One line of the Balance Sheet or the Profit and Loss, amounts signed as TallyPrime wrote them.
struct ReportLine {
    std::string name;
    // None is distinct from 0.0 in both amounts, so code that adds lines up has to check for a
    // value or use `value_or(0.0)`; dereferencing none is undefined.
    std::optional<double> main_amount;
    std::optional<double> sub_amount;

    // Amounts are compared exactly, with no tolerance: 0.1 + 0.2 is not equal to 0.3, and a NaN
    // makes a line unequal even to itself.
    friend bool operator==(const ReportLine&, const ReportLine&) = default;

    static const auto& record_table() {
        // A new field has to be added here as well as above: the defaulted comparison picks it up
        // by itself, this table does not.
        static const auto table = records::table(
            "ReportLine", records::key("name", &ReportLine::name),
            records::key("mainAmount", &ReportLine::main_amount),
            records::key("subAmount", &ReportLine::sub_amount));
        return table;
    }
};

// Debit and credit without sign; none when TallyPrime gave none or zero.
struct TrialBalanceRow {
    std::string name;
    // As zero is held as none, a sum takes none for 0.0: debits of 100, none and 50 add up to 150
    // with `value_or(0.0)`.
    std::optional<double> debit;
    std::optional<double> credit;

    friend bool operator==(const TrialBalanceRow&, const TrialBalanceRow&) = default;

    static const auto& record_table() {
        static const auto table = records::table(
            "TrialBalanceRow", records::key("name", &TrialBalanceRow::name),
            records::key("debit", &TrialBalanceRow::debit),
            records::key("credit", &TrialBalanceRow::credit));
        return table;
    }
};

struct BalanceSheetReport {
    std::optional<std::string> from;
    std::optional<std::string> to;
    // Kept beside the list, not taken from it: nothing here updates it when `rows` changes, so
    // code that fills one sets the other. It is 32 bits wide while `rows.size()` is a std::size_t,
    // so assigning the size narrows it.
    std::uint32_t row_count = 0;
    std::vector<ReportLine> rows;

    // Lists are compared in order, so the same lines in another order make two reports unequal.
    friend bool operator==(const BalanceSheetReport&, const BalanceSheetReport&) = default;

    static const auto& record_table() {
        static const auto table = records::table(
            "BalanceSheetReport", records::key("from", &BalanceSheetReport::from),
            records::key("to", &BalanceSheetReport::to),
            records::key("rowCount", &BalanceSheetReport::row_count),
            records::key("rows", &BalanceSheetReport::rows));
        return table;
    }
};

// Unlike the debit and credit of a row, the totals are plain doubles: they cannot be none and
// start at 0.0, so a report without rows still has figures to write.
struct TrialBalanceReport {
    std::optional<std::string> from;
    std::optional<std::string> to;
    std::uint32_t row_count = 0;
    double total_debit = 0.0;
    double total_credit = 0.0;
    // Held as its own figure and not worked out here, so a later change to either total leaves it
    // as it was.
    double imbalance = 0.0;
    std::vector<TrialBalanceRow> rows;

    friend bool operator==(const TrialBalanceReport&, const TrialBalanceReport&) = default;

    static const auto& record_table() {
        static const auto table = records::table(
            "TrialBalanceReport", records::key("from", &TrialBalanceReport::from),
            records::key("to", &TrialBalanceReport::to),
            records::key("rowCount", &TrialBalanceReport::row_count),
            records::key("totalDebit", &TrialBalanceReport::total_debit),
            records::key("totalCredit", &TrialBalanceReport::total_credit),
            records::key("imbalance", &TrialBalanceReport::imbalance),
            records::key("rows", &TrialBalanceReport::rows));
        return table;
    }
};

struct ProfitAndLossReport {
    std::optional<std::string> from;
    std::optional<std::string> to;
    std::uint32_t row_count = 0;
    std::vector<ReportLine> rows;
    // May be none, which is not the same as a profit of zero: that is a present 0.0. The flag
    // below qualifies this figure, so it is read only when there is one.
    std::optional<double> net_profit;
    // True when the report had no net profit line and `net_profit` was worked out from its
    // top-level lines.
    bool net_profit_computed = false;

    friend bool operator==(const ProfitAndLossReport&, const ProfitAndLossReport&) = default;

    static const auto& record_table() {
        static const auto table = records::table(
            "ProfitAndLossReport", records::key("from", &ProfitAndLossReport::from),
            records::key("to", &ProfitAndLossReport::to),
            records::key("rowCount", &ProfitAndLossReport::row_count),
            records::key("rows", &ProfitAndLossReport::rows),
            records::key("netProfit", &ProfitAndLossReport::net_profit),
            records::key("netProfitComputed", &ProfitAndLossReport::net_profit_computed));
        return table;
    }
};

// Holds two row lists in place of the one in `TrialBalanceReport`, with the same row type, so a
// row has one JSON form in both. The rows are held by value, so the summary does not depend on the
// life of a report they were copied from.
struct TrialBalanceSummary {
    std::optional<std::string> from;
    std::optional<std::string> to;
    std::uint32_t row_count = 0;
    double total_debit = 0.0;
    double total_credit = 0.0;
    double imbalance = 0.0;
    std::vector<TrialBalanceRow> top_debit;
    std::vector<TrialBalanceRow> top_credit;

    friend bool operator==(const TrialBalanceSummary&, const TrialBalanceSummary&) = default;

    static const auto& record_table() {
        static const auto table = records::table(
            "TrialBalanceSummary", records::key("from", &TrialBalanceSummary::from),
            records::key("to", &TrialBalanceSummary::to),
            records::key("rowCount", &TrialBalanceSummary::row_count),
            records::key("totalDebit", &TrialBalanceSummary::total_debit),
            records::key("totalCredit", &TrialBalanceSummary::total_credit),
            records::key("imbalance", &TrialBalanceSummary::imbalance),
            records::key("topDebit", &TrialBalanceSummary::top_debit),
            records::key("topCredit", &TrialBalanceSummary::top_credit));
        return table;
    }
};

// Shares its period, count and net profit fields with `ProfitAndLossReport`, but neither type is
// built from the other: a change to a shared field or its key is made in both structs and both
// tables.
struct ProfitAndLossSummary {
    std::optional<std::string> from;
    std::optional<std::string> to;
    std::uint32_t row_count = 0;
    std::optional<double> net_profit;
    // Has to be set together with `net_profit`: left at false, a worked-out figure would pass for
    // one the report gave.
    bool net_profit_computed = false;
    std::vector<ReportLine> top_lines;

    friend bool operator==(const ProfitAndLossSummary&, const ProfitAndLossSummary&) = default;

    static const auto& record_table() {
        static const auto table = records::table(
            "ProfitAndLossSummary", records::key("from", &ProfitAndLossSummary::from),
            records::key("to", &ProfitAndLossSummary::to),
            records::key("rowCount", &ProfitAndLossSummary::row_count),
            records::key("netProfit", &ProfitAndLossSummary::net_profit),
            records::key("netProfitComputed", &ProfitAndLossSummary::net_profit_computed),
            records::key("topLines", &ProfitAndLossSummary::top_lines));
        return table;
    }
};

// Plain counts that start at 0, so a section with nothing in it is a zero and never a none.
struct Gstr1Sections {
    std::uint32_t b2b = 0;
    std::uint32_t b2cl = 0;
    std::uint32_t b2cs = 0;
    std::uint32_t cdnr = 0;
    std::uint32_t hsn = 0;
    // A number here, though the same JSON key one level up in `Gstr1Summary` holds a list.
    std::uint32_t documents = 0;

    friend bool operator==(const Gstr1Sections&, const Gstr1Sections&) = default;

    static const auto& record_table() {
        static const auto table = records::table(
            "Gstr1Sections", records::key("b2b", &Gstr1Sections::b2b),
            records::key("b2cl", &Gstr1Sections::b2cl), records::key("b2cs", &Gstr1Sections::b2cs),
            records::key("cdnr", &Gstr1Sections::cdnr), records::key("hsn", &Gstr1Sections::hsn),
            records::key("documents", &Gstr1Sections::documents));
        return table;
    }
};

struct GstTotals {
    double taxable_value = 0.0;
    double igst = 0.0;
    double cgst = 0.0;
    double sgst = 0.0;
    double cess = 0.0;
    // Stored, not summed here from the tax fields above, so code that changes one of those settles
    // this one too.
    double total_tax = 0.0;

    friend bool operator==(const GstTotals&, const GstTotals&) = default;

    static const auto& record_table() {
        static const auto table = records::table(
            "GstTotals", records::key("taxableValue", &GstTotals::taxable_value),
            records::key("igst", &GstTotals::igst), records::key("cgst", &GstTotals::cgst),
            records::key("sgst", &GstTotals::sgst), records::key("cess", &GstTotals::cess),
            records::key("totalTax", &GstTotals::total_tax));
        return table;
    }
};

struct GstDocumentCount {
    std::string document_type;
    std::uint32_t count = 0;
    // Independent of `count` as far as this type goes: neither is adjusted when the other changes.
    std::uint32_t cancelled = 0;

    friend bool operator==(const GstDocumentCount&, const GstDocumentCount&) = default;

    static const auto& record_table() {
        static const auto table = records::table(
            "GstDocumentCount", records::key("documentType", &GstDocumentCount::document_type),
            records::key("count", &GstDocumentCount::count),
            records::key("cancelled", &GstDocumentCount::cancelled));
        return table;
    }
};

// The GSTR-1 figures of a period worked out from its vouchers; `source` is "voucherDerived".
struct Gstr1Summary {
    // Plain strings, unlike the optional dates of the reports above: one left unset is an empty
    // string, written as "" and not as null.
    std::string from;
    std::string to;
    std::optional<std::string> company_gstin;
    // Starts empty; the fixed text named above is set by the code that fills the summary, not by a
    // default here.
    std::string source;
    // The nested records are held by value, so their types have to be defined before this struct;
    // each brings its own table.
    Gstr1Sections sections;
    GstTotals totals;
    std::vector<GstDocumentCount> documents;
    // Starts false and is not derived from the figures, so code that fills the sections, totals or
    // documents sets it as well.
    bool has_data = false;

    friend bool operator==(const Gstr1Summary&, const Gstr1Summary&) = default;

    static const auto& record_table() {
        static const auto table = records::table(
            "Gstr1Summary", records::key("from", &Gstr1Summary::from),
            records::key("to", &Gstr1Summary::to),
            records::key("companyGstin", &Gstr1Summary::company_gstin),
            records::key("source", &Gstr1Summary::source),
            records::key("sections", &Gstr1Summary::sections),
            records::key("totals", &Gstr1Summary::totals),
            records::key("documents", &Gstr1Summary::documents),
            records::key("hasData", &Gstr1Summary::has_data));
        return table;
    }
};

}  // namespace zorvane::records
