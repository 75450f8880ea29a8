/*
 * Turns a statement CSV into one JSON text. The header record is mapped to column positions, then
 * each data record goes from the tokenizer through a field-count check into ExtractionBuilder,
 * which appends it as JSON at once and picks up the company, bank ledger and document type on the
 * way. finish wraps the gathered rows in the outer object. The first fault ends the import with a
 * message, so no partial result is returned.
 */
#include "src/statements/statement_csv_import.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "records/json_writer.h"
#include "src/statements/csv_tokenizer.h"
#include "src/util/numbers.h"
#include "src/util/read_file.h"
#include "src/util/text.h"

namespace zorvane::statements {
namespace {

// The values index both column_names and ColumnPositions, so the names must stay in this order and
// column_count must stay last.
enum Column : std::size_t {
    date,
    narration,
    amount,
    direction,
    closing_balance,
    counterparty_ledger,
    company,
    bank_ledger,
    doc_type,
    column_count
};

constexpr std::array<std::string_view, column_count> column_names{
    "date",    "narration", "amount",      "direction", "closing_balance", "counterparty_ledger",
    "company", "bank_ledger", "doc_type"};

using ColumnPositions = std::array<std::optional<std::size_t>, column_count>;

// Each column at the first header that names it, ASCII letter case aside, untrimmed.
ColumnPositions find_columns(const std::vector<std::string>& headers) {
    ColumnPositions positions;
    for (std::size_t column = 0; column < column_count; ++column) {
        for (std::size_t index = 0; index < headers.size(); ++index) {
            if (util::ascii_iequals(headers[index], column_names[column])) {
                positions[column] = index;
                break;
            }
        }
    }
    return positions;
}

// The header flag changes only the UTF-8 message; the quote message is the same for both.
std::string describe_syntax_error(const CsvSyntaxError& error, bool in_header) {
    switch (error.fault) {
        case CsvFault::quote_not_closed:
            return fmt::format("CSV quote opened on line {} is never closed", error.line);
        case CsvFault::invalid_utf8:
            return in_header ? fmt::format("CSV header row is not valid UTF-8 (line {})", error.line)
                             : fmt::format("CSV row on line {} is not valid UTF-8", error.line);
    }
    return {};
}

// A blank cell and a missing column both arrive here as empty text and both become null.
void append_optional_text(std::string& out, std::string_view text) {
    if (text.empty()) {
        records::append_null(out);
    } else {
        records::append_json_string(out, text);
    }
}

// The data of one statement as it is read: the rows already written as JSON.
class ExtractionBuilder {
  public:
    // Only a reference to the positions is kept, so they must outlive the builder.
    explicit ExtractionBuilder(const ColumnPositions& columns) : columns_(columns) {}

    void add_row(const std::vector<std::string>& cells) {
        // A missing column gives nullopt, a blank cell an empty text; narration depends on the
        // difference. Indexing cells is in range because the caller has compared the field count
        // with the header's.
        const auto cell = [&](Column column) -> std::optional<std::string_view> {
            if (!columns_[column]) {
                return std::nullopt;
            }
            return util::trim_unicode_whitespace(cells[*columns_[column]]);
        };
        // Dereferenced without a check: read_statement_csv refuses a file lacking the date or
        // amount column before it makes a builder.
        const auto date_text = *cell(date);
        const auto amount_value = util::parse_float_text(*cell(amount));
        const auto direction_text = cell(direction).value_or("");
        const auto balance_text = cell(closing_balance).value_or("");
        const auto counterparty = cell(counterparty_ledger).value_or("");

        // The first row opens the array and later rows put a comma before themselves; finish adds
        // the closing bracket.
        rows_.push_back(row_count_ == 0 ? '[' : ',');
        rows_.append(R"({"amount":)");
        // The sign is dropped and an amount that cannot be parsed becomes 0. Direction comes from
        // its own column alone, so -250 with no direction is written as 250 and "dr".
        records::append_f64(rows_, amount_value ? std::fabs(*amount_value) : 0.0);
        rows_.append(R"(,"closingBalance":)");
        const auto balance =
            balance_text.empty() ? std::nullopt : util::parse_float_text(balance_text);
        // Unlike the amount, the balance keeps its sign, and a blank or unparsable one is null
        // rather than 0.
        if (balance) {
            records::append_f64(rows_, *balance);
        } else {
            records::append_null(rows_);
        }
        rows_.append(R"(,"counterpartyLedger":)");
        append_optional_text(rows_, counterparty);
        rows_.append(R"(,"date":)");
        records::append_json_string(rows_, date_text);
        rows_.append(R"(,"direction":)");
        rows_.append(util::ascii_iequals(direction_text, "cr") ? R"("cr")" : R"("dr")");
        rows_.append(R"(,"id":"row-)");
        // Ids count from 0, so data row 1 of the error messages would be "row-0".
        rows_.append(util::format_unsigned(row_count_));
        rows_.append(R"(","narration":)");
        // The date stands in only when the narration column is missing; a blank narration cell
        // stays an empty text.
        records::append_json_string(rows_, cell(narration).value_or(date_text));
        rows_.push_back('}');
        ++row_count_;

        // The first row with a value decides the company, and likewise the bank ledger below;
        // later differing values are ignored.
        if (company_.empty()) {
            company_ = cell(company).value_or("");
        }
        if (bank_ledger_.empty()) {
            bank_ledger_ = cell(bank_ledger).value_or("");
        }
        const auto doc_type_text = cell(doc_type).value_or("");
        // Here the last recognised value wins, matched exactly, letter case included. The flag
        // lets the caller tell a type named in the file from the default, even when both are
        // "bank_statement".
        if (doc_type_text == "bank_statement" || doc_type_text == "credit_card_statement") {
            doc_type_ = doc_type_text;
            doc_type_from_file_ = true;
        }
    }

    [[nodiscard]] StatementCsvImport finish(std::string_view csv_path, std::string_view filename) {
        std::string out;
        // A size estimate only: escaping or long ledger names may exceed it, at the cost of
        // another allocation.
        out.reserve(rows_.size() + csv_path.size() + filename.size() + 256);
        out.append(R"({"bankLedger":)");
        append_optional_text(out, bank_ledger_);
        out.append(R"(,"company":)");
        append_optional_text(out, company_);
        out.append(R"(,"csvPath":)");
        records::append_json_string(out, csv_path);
        out.append(R"(,"docType":)");
        records::append_json_string(out, doc_type_);
        out.append(R"(,"filename":)");
        records::append_json_string(out, filename);
        out.append(R"(,"meta":{},"reconciliation":{"issues":[],"ok":true},"rows":)");
        // With no rows add_row never wrote the opening bracket, so it is supplied here and the
        // result is "rows":[].
        out.append(row_count_ == 0 ? "[" : rows_);
        out.append("]}");
        return {std::move(out), doc_type_from_file_};
    }

  private:
    const ColumnPositions& columns_;
    std::string rows_;
    std::size_t row_count_ = 0;
    std::string company_;
    std::string bank_ledger_;
    std::string doc_type_ = "bank_statement";
    bool doc_type_from_file_ = false;
};

}  // namespace

std::expected<StatementCsvImport, std::string> read_statement_csv(std::string_view bytes,
                                                                  std::string_view csv_path,
                                                                  std::string_view filename) {
    CsvTokenizer tokenizer(bytes);
    std::vector<std::string> headers;
    // An empty text is no error at this point: next_record answers false, headers stays empty, and
    // the missing date column is reported below.
    if (auto read = tokenizer.next_record(headers); !read) {
        return std::unexpected(describe_syntax_error(read.error(), true));
    }
    const auto columns = find_columns(headers);
    if (!columns[date]) {
        return std::unexpected(std::string("CSV missing date column"));
    }
    if (!columns[amount]) {
        return std::unexpected(std::string("CSV missing amount column"));
    }
    ExtractionBuilder builder(columns);
    std::vector<std::string> cells;
    for (std::size_t row = 1;; ++row) {
        auto read = tokenizer.next_record(cells);
        if (!read) {
            return std::unexpected(describe_syntax_error(read.error(), false));
        }
        if (!*read) {
            break;
        }
        // Short and long rows are refused, not padded or cut, since add_row indexes cells by
        // header position.
        if (cells.size() != headers.size()) {
            return std::unexpected(
                fmt::format("CSV row {} (line {}) has {} fields, but the header row has {}", row,
                            tokenizer.record_line(), cells.size(), headers.size()));
        }
        builder.add_row(cells);
    }
    return builder.finish(csv_path, filename);
}

std::expected<StatementCsvImport, std::string> import_statement_csv(
    const std::filesystem::path& path, std::string_view filename) {
    auto bytes = util::read_whole_file(path);
    if (!bytes) {
        return std::unexpected(std::move(bytes.error()));
    }
    // The bytes and the temporary path text last until the call returns, and the result holds its
    // own copy of what it needs.
    return read_statement_csv(*bytes, path.string(), filename);
}

}  // namespace zorvane::statements
