#include "src/statements/csv_row_writer.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <system_error>

#include "src/util/system_error.h"

namespace zorvane::statements {
namespace {

// Encodes records into a fixed buffer and hands it to the file whenever it fills. The first
// failing write is kept and every later write is skipped, so callers check once per record.
class CsvRecordEncoder {
  public:
    explicit CsvRecordEncoder(util::AtomicFileWriter& file) : file_(file) {}

    // One record of exactly `field_count` fields taken from `row`.
    [[nodiscard]] std::expected<void, std::string> write_record(const util::Row& row,
                                                                std::size_t field_count) {
        for (std::size_t index = 0; index < field_count; ++index) {
            if (index > 0) {
                put_byte(',');
            }
            if (index < row.size()) {
                put_field(row[index]);
            }
        }
        // A record of one empty field (or of none) would be a blank line, which readers skip.
        if (field_count == 0 || (field_count == 1 && (row.empty() || row.front().empty()))) {
            put("\"\"");
        }
        put_byte('\n');
        return status();
    }

    [[nodiscard]] std::expected<void, std::string> flush() {
        drain();
        return status();
    }

  private:
    void put_field(std::string_view text) {
        if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
            put(text);
            return;
        }
        put_byte('"');
        for (auto quote = text.find('"'); quote != std::string_view::npos; quote = text.find('"')) {
            put(text.substr(0, quote + 1));
            put_byte('"');
            text.remove_prefix(quote + 1);
        }
        put(text);
        put_byte('"');
    }

    void put_byte(char byte) {
        if (used_ == buffer_.size()) {
            drain();
        }
        buffer_[used_++] = byte;
    }

    void put(std::string_view bytes) {
        if (bytes.size() > buffer_.size() - used_) {
            drain();
            if (bytes.size() >= buffer_.size()) {
                hand_over(bytes);
                return;
            }
        }
        std::memcpy(buffer_.data() + used_, bytes.data(), bytes.size());
        used_ += bytes.size();
    }

    void drain() {
        hand_over(std::string_view(buffer_.data(), used_));
        used_ = 0;
    }

    void hand_over(std::string_view bytes) {
        if (failure_.empty() && !bytes.empty()) {
            if (auto written = file_.write(bytes); !written) {
                failure_ = std::move(written.error());
            }
        }
    }

    [[nodiscard]] std::expected<void, std::string> status() const {
        if (!failure_.empty()) {
            return std::unexpected(failure_);
        }
        return {};
    }

    util::AtomicFileWriter& file_;
    std::array<char, csv_buffer_size> buffer_{};
    std::size_t used_ = 0;
    std::string failure_;
};

// Writes the header and the rows into `file`; answers the preview and the row count.
std::expected<CsvWriteOutcome, std::string> write_records(util::AtomicFileWriter& file,
                                                          const util::Row& headers,
                                                          const std::vector<util::Row>& rows) {
    CsvRecordEncoder encoder(file);
    const std::size_t field_count = headers.size();
    if (auto written = encoder.write_record(headers, field_count); !written) {
        return std::unexpected(std::move(written.error()));
    }
    CsvWriteOutcome outcome;
    for (std::size_t index = 0; index < rows.size(); ++index) {
        const auto& row = rows[index];
        if (auto written = encoder.write_record(row, field_count); !written) {
            return std::unexpected(std::move(written.error()));
        }
        if (index < csv_preview_row_count) {
            auto& shown = outcome.preview.emplace_back(field_count);
            for (std::size_t field = 0; field < field_count && field < row.size(); ++field) {
                shown[field] = row[field];
            }
        }
    }
    if (auto flushed = encoder.flush(); !flushed) {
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
