#include "src/statements/csv_row_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <system_error>
#include <utility>

#include "src/util/system_error.h"

namespace zorvane::statements {
namespace {

// Copies a field to `out` as it is and answers whether it holds a byte that makes it quoted
// (a comma, a double quote, a carriage return or a line feed), in which case the caller
// writes it again, quoted, at the same place. This runs on every field of every row, so it
// goes eight bytes at a time, with overlapping pieces for the ends, and no library call.
bool copy_unless_quoted(char* out, std::string_view text) {
    constexpr std::uint64_t ones = 0x0101010101010101;
    constexpr std::uint64_t highs = 0x8080808080808080;
    const auto holds = [](std::uint64_t word, char byte) {
        const std::uint64_t diff = word ^ (ones * static_cast<unsigned char>(byte));
        return (diff - ones) & ~diff & highs;
    };
    // Pieces narrower than eight bytes are zero-padded; zero is none of the four bytes.
    const auto any = [&](std::uint64_t word) {
        return holds(word, ',') | holds(word, '"') | holds(word, '\r') | holds(word, '\n');
    };
    const auto move = [&]<typename Piece>(std::size_t offset) {
        Piece piece;
        std::memcpy(&piece, text.data() + offset, sizeof piece);
        std::memcpy(out + offset, &piece, sizeof piece);
        return any(piece);
    };
    const std::size_t size = text.size();
    std::uint64_t found = 0;
    if (size >= 8) {
        for (std::size_t offset = 0; offset + 8 < size; offset += 8) {
            found |= move.operator()<std::uint64_t>(offset);
        }
        found |= move.operator()<std::uint64_t>(size - 8);
    } else if (size >= 4) {
        found = move.operator()<std::uint32_t>(0) | move.operator()<std::uint32_t>(size - 4);
    } else if (size >= 2) {
        found = move.operator()<std::uint16_t>(0) | move.operator()<std::uint16_t>(size - 2);
    } else if (size == 1) {
        found = move.operator()<std::uint8_t>(0);
    }
    return found == 0;
}

// The most bytes a record can take: every field quoted with every byte a doubled quote,
// the separators, the line feed, and the two quotes of an otherwise empty record.
std::size_t record_size_bound(const util::Row& row, std::size_t field_count) {
    std::size_t bound = field_count + 3;
    const auto given = std::min(field_count, row.size());
    for (std::size_t index = 0; index < given; ++index) {
        bound += 2 * row[index].size() + 2;
    }
    return bound;
}

// Encodes one record at `out`, which has room for record_size_bound bytes; answers its end.
char* encode_record(char* out, const util::Row& row, std::size_t field_count) {
    const auto given = std::min(field_count, row.size());
    for (std::size_t index = 0; index < field_count; ++index) {
        if (index > 0) {
            *out++ = ',';
        }
        if (index >= given) {
            continue;
        }
        const std::string& text = row[index];
        if (copy_unless_quoted(out, text)) {
            out += text.size();
            continue;
        }
        *out++ = '"';
        for (const char byte : text) {
            *out++ = byte;
            if (byte == '"') {
                *out++ = '"';
            }
        }
        *out++ = '"';
    }
    // A record of one empty field (or of none) would be a blank line, which readers skip.
    if (field_count == 0 || (field_count == 1 && (given == 0 || row.front().empty()))) {
        *out++ = '"';
        *out++ = '"';
    }
    *out++ = '\n';
    return out;
}

// Collects records in a fixed buffer and hands it to the file whenever the next record
// might not fit. A record larger than the whole buffer goes to the file on its own.
class CsvRecordSink {
  public:
    explicit CsvRecordSink(util::AtomicFileWriter& file)
        : file_(file), buffer_(std::make_unique<char[]>(csv_buffer_size)) {}

    [[nodiscard]] std::expected<void, std::string> write_record(const util::Row& row,
                                                                std::size_t field_count) {
        const auto bound = record_size_bound(row, field_count);
        if (bound > csv_buffer_size - used_) {
            if (auto flushed = flush(); !flushed) {
                return flushed;
            }
            if (bound > csv_buffer_size) {
                std::string record;
                append_csv_record(record, row, field_count);
                return file_.write(record);
            }
        }
        used_ = static_cast<std::size_t>(encode_record(buffer_.get() + used_, row, field_count) -
                                         buffer_.get());
        return {};
    }

    [[nodiscard]] std::expected<void, std::string> flush() {
        const auto used = std::exchange(used_, 0);
        return file_.write(std::string_view(buffer_.get(), used));
    }

  private:
    util::AtomicFileWriter& file_;
    std::unique_ptr<char[]> buffer_;
    std::size_t used_ = 0;
};

// Writes the header and the rows into `file`; answers the preview and the row count.
std::expected<CsvWriteOutcome, std::string> write_records(util::AtomicFileWriter& file,
                                                          const util::Row& headers,
                                                          const std::vector<util::Row>& rows) {
    CsvRecordSink sink(file);
    const std::size_t field_count = headers.size();
    if (auto written = sink.write_record(headers, field_count); !written) {
        return std::unexpected(std::move(written.error()));
    }
    CsvWriteOutcome outcome;
    for (std::size_t index = 0; index < rows.size(); ++index) {
        const auto& row = rows[index];
        if (auto written = sink.write_record(row, field_count); !written) {
            return std::unexpected(std::move(written.error()));
        }
        if (index < csv_preview_row_count) {
            auto& shown = outcome.preview.emplace_back(field_count);
            for (std::size_t field = 0; field < field_count && field < row.size(); ++field) {
                shown[field] = row[field];
            }
        }
    }
    if (auto flushed = sink.flush(); !flushed) {
        return std::unexpected(std::move(flushed.error()));
    }
    outcome.row_count = rows.size();
    return outcome;
}

std::expected<std::uint64_t, std::string> written_size(const std::filesystem::path& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (error) {
        return std::unexpected("failed to read written CSV metadata: " +
                               util::describe_system_error(error));
    }
    return size;
}

std::expected<void, std::string> create_folders(const std::filesystem::path& folder) {
    if (folder.empty()) {
        return {};
    }
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        return std::unexpected(util::describe_system_error(error));
    }
    return {};
}

}  // namespace

void guard_formula_start(std::string& text) {
    if (!text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos) {
        text.insert(text.begin(), '\'');
    }
}

void append_csv_record(std::string& out, const util::Row& row, std::size_t field_count) {
    const auto start = out.size();
    out.resize(start + record_size_bound(row, field_count));
    const char* end = encode_record(out.data() + start, row, field_count);
    out.resize(static_cast<std::size_t>(end - out.data()));
}

std::expected<CsvWriteOutcome, std::string> write_rows_csv(const std::filesystem::path& path,
                                                           const util::Row& headers,
                                                           const std::vector<util::Row>& rows,
                                                           util::AtomicWriteOptions options) {
    const auto folder = path.parent_path();
    if (auto created = create_folders(folder); !created) {
        return std::unexpected(std::move(created.error()));
    }
    // The rename at the end would refuse a folder too, but only after every row was written.
    std::error_code error;
    if (std::filesystem::symlink_status(path, error).type() ==
        std::filesystem::file_type::directory) {
        return std::unexpected(util::describe_errno(EISDIR));
    }
    if (options.replace_only_regular_file) {
        if (auto replaceable = util::check_replaceable(path); !replaceable) {
            return std::unexpected(std::move(replaceable.error()));
        }
    }
    auto file = util::AtomicFileWriter::create(folder, path.filename().string(), options);
    if (!file) {
        return std::unexpected(std::move(file.error()));
    }
    auto outcome = write_records(*file, headers, rows);
    if (!outcome) {
        return outcome;
    }
    if (auto placed = file->commit(path); !placed) {
        return std::unexpected(std::move(placed.error()));
    }
    auto size = written_size(path);
    if (!size) {
        return std::unexpected(std::move(size.error()));
    }
    outcome->byte_size = *size;
    return outcome;
}

std::expected<NewCsvFile, std::string> write_rows_csv_new_file(
    const std::filesystem::path& folder, const CsvFileNamer& name_for, std::uint64_t max_attempts,
    const util::Row& headers, const std::vector<util::Row>& rows, util::AtomicWriteOptions options) {
    auto file = util::AtomicFileWriter::create(folder, name_for(0), options);
    if (!file) {
        return std::unexpected(std::move(file.error()));
    }
    auto outcome = write_records(*file, headers, rows);
    if (!outcome) {
        return std::unexpected(std::move(outcome.error()));
    }
    for (std::uint64_t attempt = 0; attempt < max_attempts; ++attempt) {
        auto path = folder / name_for(attempt);
        auto placed = file->commit_without_replacing(path);
        if (!placed) {
            return std::unexpected(std::move(placed.error()));
        }
        if (*placed) {
            auto size = written_size(path);
            if (!size) {
                return std::unexpected(std::move(size.error()));
            }
            outcome->byte_size = *size;
            return NewCsvFile{std::move(path), std::move(*outcome)};
        }
    }
    return std::unexpected(util::describe_errno(EEXIST));
}

}  // namespace zorvane::statements
