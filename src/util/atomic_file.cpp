#include "src/util/atomic_file.h"

#include <cerrno>
#include <cstdio>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "src/util/file_mode.h"
#include "src/util/random_id.h"
#include "src/util/system_error.h"

namespace zorvane::util {
namespace {

constexpr std::string_view temporary_marker = ".tmp-";
constexpr std::size_t temporary_suffix_digits = 16;  // 8 random bytes in hex

// ".NAME.tmp-" and 16 hex digits: the names AtomicFileWriter gives.
bool is_temporary_name(std::string_view name) {
    if (!name.starts_with('.') || name.size() < 1 + temporary_marker.size() + temporary_suffix_digits) {
        return false;
    }
    const auto suffix = name.substr(name.size() - temporary_suffix_digits);
    const auto marker =
        name.substr(name.size() - temporary_suffix_digits - temporary_marker.size(),
                    temporary_marker.size());
    return marker == temporary_marker &&
           suffix.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// Puts `from` at `to` only when nothing is at `to`. renameat2 does it in one step; file
// systems that refuse its flag get a hard link and an unlink, which is as exclusive.
int rename_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
        return errno;
    }
    if (::link(from.c_str(), to.c_str()) != 0) {
        return errno;
    }
    ::unlink(from.c_str());
    return 0;
}

}  // namespace

std::expected<AtomicFileWriter, std::string> AtomicFileWriter::create(
    const std::filesystem::path& folder, std::string_view name, AtomicWriteOptions options) {
    std::string temporary_name(".");
    temporary_name.append(name);
    temporary_name.append(temporary_marker);
    temporary_name.append(to_hex(secure_random_bytes(8)));
    auto temporary = folder / temporary_name;
    const int descriptor =
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, options.mode);
    if (descriptor < 0) {
        return std::unexpected(describe_errno(errno));
    }
    AtomicFileWriter writer(folder, std::move(temporary), descriptor, options);
    if (options.exact_mode && ::fchmod(descriptor, options.mode) != 0) {
        return std::unexpected(describe_errno(errno));
    }
    return writer;
}

AtomicFileWriter::AtomicFileWriter(std::filesystem::path folder, std::filesystem::path temporary,
                                   int descriptor, AtomicWriteOptions options)
    : folder_(std::move(folder)),
      temporary_(std::move(temporary)),
      descriptor_(descriptor),
      options_(options) {}

AtomicFileWriter::AtomicFileWriter(AtomicFileWriter&& other) noexcept
    : folder_(std::move(other.folder_)),
      temporary_(std::exchange(other.temporary_, {})),
      descriptor_(std::exchange(other.descriptor_, -1)),
      options_(other.options_) {}

AtomicFileWriter::~AtomicFileWriter() {
    if (descriptor_ >= 0) {
        ::close(descriptor_);
    }
    if (!temporary_.empty()) {
        ::unlink(temporary_.c_str());
    }
}

std::expected<void, std::string> AtomicFileWriter::write(std::string_view bytes) {
    while (!bytes.empty()) {
        const auto written = ::write(descriptor_, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(describe_errno(errno));
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

std::expected<void, std::string> AtomicFileWriter::finish_writing() {
    if (descriptor_ < 0) {
        return {};
    }
    if (options_.sync && ::fsync(descriptor_) != 0) {
        return std::unexpected(describe_errno(errno));
    }
    // A late write error of some file systems shows up only when closing.
    const int closed = ::close(std::exchange(descriptor_, -1));
    if (closed != 0) {
        return std::unexpected(describe_errno(errno));
    }
    return {};
}

std::expected<void, std::string> AtomicFileWriter::close() {
    return finish_writing();
}

void AtomicFileWriter::sync_folder() const {
    if (!options_.sync) {
        return;
    }
    const int descriptor =
        ::open(folder_.empty() ? "." : folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor >= 0) {
        ::fsync(descriptor);
        ::close(descriptor);
    }
}

std::expected<void, std::string> AtomicFileWriter::commit(const std::filesystem::path& target) {
    if (auto finished = finish_writing(); !finished) {
        return finished;
    }
    if (::rename(temporary_.c_str(), target.c_str()) != 0) {
        return std::unexpected(describe_errno(errno));
    }
    temporary_.clear();
    sync_folder();
    return {};
}

std::expected<bool, std::string> AtomicFileWriter::commit_without_replacing(
    const std::filesystem::path& target) {
    if (auto finished = finish_writing(); !finished) {
        return std::unexpected(std::move(finished.error()));
    }
    const int error_number = rename_without_replacing(temporary_, target);
    if (error_number == EEXIST) {
        return false;
    }
    if (error_number != 0) {
        return std::unexpected(describe_errno(error_number));
    }
    temporary_.clear();
    sync_folder();
    return true;
}

std::expected<void, std::string> write_file_atomically(const std::filesystem::path& target,
                                                       std::string_view bytes,
                                                       AtomicWriteOptions options) {
    auto writer = AtomicFileWriter::create(target.parent_path(), target.filename().string(), options);
    if (!writer) {
        return std::unexpected(std::move(writer.error()));
    }
    if (auto written = writer->write(bytes); !written) {
        return written;
    }
    return writer->commit(target);
}

AtomicWriteOptions user_file_options() {
    return {.mode = user_file_mode(), .exact_mode = true};
}

std::size_t remove_interrupted_writes(const std::filesystem::path& folder) {
    std::size_t removed = 0;
    std::error_code error;
    // Links are not followed: only what lies in the folder itself is ours to clean.
    for (std::filesystem::recursive_directory_iterator entry(
             folder, std::filesystem::directory_options::skip_permission_denied, error), end;
         !error && entry != end; entry.increment(error)) {
        if (entry->is_regular_file(error) && is_temporary_name(entry->path().filename().native()) &&
            std::filesystem::remove(entry->path(), error)) {
            ++removed;
        }
    }
    return removed;
}

}  // namespace zorvane::util
