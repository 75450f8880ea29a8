/*
 * Loads a CSV into one buffer and describes its row cells by position instead of as separate
 * strings. read_import_csv opens and checks the file, fills the buffer and moves it to
 * parse_import_csv, which takes the first record as headers and each later record with a value as
 * a row. ImportTable::row then cuts one row's cells out of the shared index. Rows, and the values
 * mapped_column_value returns, are views into the table's buffer, so the table must outlive them
 * and must not be moved meanwhile.
 */
#include "src/import_export/import_csv.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "src/statements/csv_tokenizer.h"
#include "src/util/system_error.h"
#include "src/util/text.h"

namespace zorvane::import_export {
namespace {

// Closes a descriptor when it goes out of scope.
class OpenFile {
  public:
    explicit OpenFile(int descriptor) : descriptor_(descriptor) {}
    // A copy would close the same descriptor a second time, perhaps after the system had reused
    // its number.
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    ~OpenFile() {
        if (descriptor_ >= 0) {
            ::close(descriptor_);
        }
    }
    [[nodiscard]] int get() const { return descriptor_; }

  private:
    int descriptor_;
};

std::string open_failure(std::string_view reason) {
    return fmt::format("failed to open CSV: {}", reason);
}

std::string too_large(std::uint64_t size) {
    return open_failure(fmt::format("the file is larger than 50 MB ({} bytes)", size));
}

std::string describe_fault(const statements::CsvSyntaxError& error, bool in_headers) {
    const auto prefix = in_headers ? "failed to read CSV headers: " : "failed to read CSV row: ";
    switch (error.fault) {
        case statements::CsvFault::invalid_utf8:
            return fmt::format("{}invalid UTF-8 on line {}", prefix, error.line);
        case statements::CsvFault::quote_not_closed:
            return fmt::format("{}a quote opened on line {} is never closed", prefix, error.line);
    }
    return {};
}

}  // namespace

std::vector<std::string> ImportRow::copy() const {
    std::vector<std::string> cells;
    cells.reserve(size());
    for (std::size_t index = 0; index < size(); ++index) {
        cells.emplace_back((*this)[index]);
    }
    return cells;
}

// index must be below row_count(). row_starts_ has one element more than there are rows, so index
// + 1 is valid too: rows of 3 and 2 cells give 0, 3, 5, and row 1 is the 2 cells from 3 on.
ImportRow ImportTable::row(std::size_t index) const {
    const auto first = row_starts_[index];
    const auto end = row_starts_[index + 1];
    return ImportRow(text_.data(), std::span(cells_).subspan(first, end - first));
}

std::expected<ImportTable, std::string> read_import_csv(const std::filesystem::path& path) {
    // Not blocking on open: a FIFO would otherwise wait for a writer.
    OpenFile file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (file.get() < 0) {
        return std::unexpected(open_failure(util::describe_errno(errno)));
    }
    struct stat status {};
    // Asking the open descriptor, not the path, means the checks below apply to the very file that
    // is read.
    if (::fstat(file.get(), &status) != 0) {
        return std::unexpected(open_failure(util::describe_errno(errno)));
    }
    if (!S_ISREG(status.st_mode)) {
        return std::unexpected(open_failure("not a regular file"));
    }
    if (static_cast<std::uint64_t>(status.st_size) > import_csv_size_limit) {
        return std::unexpected(too_large(static_cast<std::uint64_t>(status.st_size)));
    }
    // The file may grow while it is read: never more than the limit and one byte.
    std::string bytes(static_cast<std::size_t>(status.st_size) + 1, '\0');
    std::size_t filled = 0;
    for (;;) {
        // The spare byte lets a file of unchanged size end with a zero read and no resize: 100
        // bytes use a buffer of 101. A full buffer means the file has grown, so it doubles, up to
        // the limit plus one byte. Filling that as well proves the file is over the limit.
        if (filled == bytes.size()) {
            if (bytes.size() > import_csv_size_limit) {
                return std::unexpected(too_large(bytes.size()));
            }
            bytes.resize(std::min<std::size_t>(2 * bytes.size(), import_csv_size_limit + 1));
        }
        const auto count = ::read(file.get(), bytes.data() + filled, bytes.size() - filled);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(open_failure(util::describe_errno(errno)));
        }
        if (count == 0) {
            break;
        }
        filled += static_cast<std::size_t>(count);
    }
    // The unread tail is still zero bytes, which the parser would otherwise take for file content.
    bytes.resize(filled);
    return parse_import_csv(std::move(bytes));
}

std::expected<ImportTable, std::string> parse_import_csv(std::string bytes) {
    ImportTable table;
    table.text_ = std::move(bytes);
    // Cells are written back into the same buffer, behind the record being read: unquoting
    // and trimming never make a record longer than its bytes in the file.
    char* const base = table.text_.data();
    std::size_t written = 0;
    statements::CsvTokenizer tokenizer(table.text_);
    std::vector<std::string> fields;

    auto headers = tokenizer.next_record(fields);
    if (!headers) {
        return std::unexpected(describe_fault(headers.error(), true));
    }
    if (!*headers) {
        return std::unexpected(std::string("CSV has no headers"));
    }
    // Empty headers are kept, because a header's index is also the index of its cell in each row.
    for (const auto& field : fields) {
        table.headers_.emplace_back(util::trim_unicode_whitespace(field));
    }
    table.row_starts_.push_back(0);
    for (;;) {
        auto read = tokenizer.next_record(fields);
        if (!read) {
            return std::unexpected(describe_fault(read.error(), false));
        }
        if (!*read) {
            break;
        }
        const auto cells_before = table.cells_.size();
        bool any_value = false;
        for (const auto& field : fields) {
            const auto cell = util::trim_unicode_whitespace(field);
            // fields holds its own copies, so source and target do not overlap. With written at
            // 10, the cell " ab " is stored as offset 10 and size 2, and written becomes 12.
            std::memcpy(base + written, cell.data(), cell.size());
            table.cells_.push_back({static_cast<std::uint32_t>(written),
                                    static_cast<std::uint32_t>(cell.size())});
            written += cell.size();
            any_value = any_value || !cell.empty();
        }
        if (!any_value) {
            // All these cells had size 0, so written has not moved, and dropping their index
            // entries undoes the record completely.
            table.cells_.resize(cells_before);  // a record of empty cells is no row
            continue;
        }
        table.row_starts_.push_back(static_cast<std::uint32_t>(table.cells_.size()));
        table.row_lines_.push_back(static_cast<std::uint32_t>(tokenizer.record_line()));
    }
    return table;
}

std::optional<std::string_view> mapped_column_value(const std::vector<std::string>& headers,
                                                    const ImportRow& row,
                                                    const ImportFieldMap& fields,
                                                    std::string_view field) {
    const std::string* column = nullptr;
    // The map is sorted by exact key, so if two keys differ only in case the upper-case one wins:
    // "Name" comes before "name".
    for (const auto& [key, value] : fields) {
        if (util::ascii_iequals(key, field)) {
            column = &value;
            break;
        }
    }
    if (column == nullptr) {
        return std::nullopt;
    }
    for (std::size_t index = 0; index < headers.size(); ++index) {
        if (util::ascii_iequals(headers[index], *column)) {
            // The first matching header decides. When its cell is empty or lies beyond a short
            // row, a later header of the same name is not tried.
            if (index >= row.size() || row[index].empty()) {
                return std::nullopt;
            }
            return row[index];
        }
    }
    return std::nullopt;
}

}  // namespace zorvane::import_export
