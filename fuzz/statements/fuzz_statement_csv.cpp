// Feeds one input to the CSV tokenizer and the statement reader, and checks what they
// promise whatever the input: every field read is valid UTF-8; what the tokenizer reads,
// written back by the CSV writer's encoding, reads again as the same records; lines only
// grow; and a statement read either fails or gives JSON with one row per data record.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "fuzz/fuzz_require.h"
#include "src/statements/csv_row_writer.h"
#include "src/statements/csv_tokenizer.h"
#include "src/statements/statement_csv_import.h"
#include "src/util/text.h"

namespace {

using namespace zorvane::statements;
namespace util = zorvane::util;

using zorvane::fuzz::require;

using Records = std::vector<std::vector<std::string>>;

// The records of `text`, or nothing past the first fault.
Records tokenize(std::string_view text, bool& faulted) {
    CsvTokenizer tokenizer(text);
    Records records;
    std::vector<std::string> fields;
    std::size_t previous_line = 0;
    faulted = false;
    for (;;) {
        const auto read = tokenizer.next_record(fields);
        if (!read) {
            require(read.error().line >= previous_line);
            faulted = true;
            return records;
        }
        if (!*read) {
            return records;
        }
        require(tokenizer.record_line() > previous_line);
        previous_line = tokenizer.record_line();
        require(!fields.empty());
        for (const auto& field : fields) {
            require(util::is_valid_utf8(field));
        }
        records.push_back(fields);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    bool faulted = false;
    const auto records = tokenize(text, faulted);

    // A field that begins the text with a byte-order mark would lose it when read back.
    const bool leading_mark = !records.empty() && records[0][0].starts_with("\xEF\xBB\xBF");
    if (!leading_mark) {
        std::string written;
        for (const auto& record : records) {
            append_csv_record(written, record, record.size());
        }
        bool rewritten_faulted = false;
        require(tokenize(written, rewritten_faulted) == records);
        require(!rewritten_faulted);
    }

    const auto statement = read_statement_csv(text, "/data/statement.csv", "statement.pdf");
    if (statement) {
        require(!faulted);
        const auto json = nlohmann::json::parse(statement->extraction_json, nullptr, false);
        require(json.is_object());
        require(json["rows"].size() + 1 == records.size());
    }
    return 0;
}
