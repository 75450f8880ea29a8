/*
 * Checks an update ZIP and unpacks it into a folder. The check walks the list of entries, judges
 * each by name and kind, adds up the declared sizes and returns the text of VERSION; unpacking
 * opens the ZIP anew, judges every entry again and counts the bytes it really reads. Both read
 * contents through read_entry, which streams pieces under a limit. Unpacking does not notice a
 * missing file, so the check has to come first.
 */
#include "src/platform/update_package.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include "src/util/file_descriptor.h"
#include "src/util/system_error.h"

namespace zorvane::platform {
namespace {

// zip_discard closes the archive without writing anything back, which suits one that is only read.
struct ArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;

constexpr std::size_t max_version_bytes = 64;

std::expected<Archive, std::string> open_archive(const std::filesystem::path& path) {
    int error = 0;
    // ZIP_CHECKCONS makes libzip compare the archive's headers with each other and refuse the file
    // when they disagree.
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (archive == nullptr) {
        // There is no archive to ask for an error text after a failed open, so the bare code is
        // turned into one; the text is copied before zip_error_fini frees it.
        zip_error_t described;
        zip_error_init_with_code(&described, error);
        std::string message = "the package is not a readable ZIP: ";
        message += zip_error_strerror(&described);
        zip_error_fini(&described);
        return std::unexpected(message);
    }
    return Archive(archive);
}

// The whole name must match, so "bin/zorvane" is no package name.
bool is_package_name(std::string_view name) {
    return name == "VERSION" ||
           std::find(installed_program_names.begin(), installed_program_names.end(), name) !=
               installed_program_names.end();
}

// One entry's refusal, or nothing when it is a regular file of a known name.
std::optional<std::string> entry_fault(zip_t* archive, zip_uint64_t index, std::string_view name) {
    // The tests on ".." and slashes come before the list of known names only to give a more exact
    // message; that list would refuse such names too.
    if (name.find("..") != std::string_view::npos || name.starts_with('/')) {
        return "the package holds a path outside its folder: \"" + std::string(name) + "\"";
    }
    if (name.ends_with('/')) {
        return "the package holds a folder: \"" + std::string(name) + "\"";
    }
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    // The upper 16 bits hold a file mode only when the entry was made on Unix. For example,
    // 0xA1FF0000 shifted by 16 is octal 120777, a link, even if the entry is named "zorvane".
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) == 0 &&
        system == ZIP_OPSYS_UNIX) {
        const auto mode = static_cast<mode_t>(attributes >> 16U);
        if (S_ISLNK(mode)) {
            return "the package holds a link: \"" + std::string(name) + "\"";
        }
        // A mode with no type bits passes as a plain file, since a ZIP may record permissions
        // alone.
        if ((mode & S_IFMT) != 0 && !S_ISREG(mode)) {
            return "the package holds something other than a file: \"" + std::string(name) + "\"";
        }
    }
    if (!is_package_name(name)) {
        return "the package holds an unexpected file: \"" + std::string(name) + "\"";
    }
    return std::nullopt;
}

// "1.4.0\n" gives first 0 and last 4, so five characters remain. Text of nothing but blanks gives
// an empty string.
std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

// Reads an entry in pieces, handing each to `take`; fails past `limit` bytes.
template <typename Take>
std::expected<std::uint64_t, std::string> read_entry(zip_t* archive, zip_uint64_t index,
                                                     std::uint64_t limit, Take take) {
    std::unique_ptr<zip_file_t, EntryCloser> file(zip_fopen_index(archive, index, 0));
    if (!file) {
        return std::unexpected("cannot read the package: " + std::string(zip_strerror(archive)));
    }
    // One buffer of 1 MiB serves the whole entry, so memory use does not grow with the entry's
    // size.
    std::vector<char> piece(1U << 20);
    std::uint64_t total = 0;
    while (true) {
        const auto got = zip_fread(file.get(), piece.data(), piece.size());
        if (got < 0) {
            return std::unexpected("cannot read the package: " + std::string(zip_file_strerror(file.get())));
        }
        if (got == 0) {
            return total;
        }
        total += static_cast<std::uint64_t>(got);
        // Tested before the piece is handed on, so `take` never sees bytes past the limit: with a
        // limit of 64, an entry of 64 bytes passes and one of 65 fails.
        if (total > limit) {
            return std::unexpected(std::string("the package is larger than 1 GiB unpacked"));
        }
        if (auto taken = take(std::string_view(piece.data(), static_cast<std::size_t>(got))); !taken) {
            return std::unexpected(taken.error());
        }
    }
}

}  // namespace

// A write may take only part of the bytes: if 4 of 10 are written, the loop goes on with the other
// 6. An interrupted call wrote nothing and is repeated unchanged.
std::expected<void, std::string> write_whole(int descriptor, std::string_view bytes) {
    while (!bytes.empty()) {
        const auto wrote = ::write(descriptor, bytes.data(), bytes.size());
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote < 0) {
            return std::unexpected(util::describe_errno(errno));
        }
        bytes.remove_prefix(static_cast<std::size_t>(wrote));
    }
    return {};
}

// Flushing a file does not flush its name in the folder, so new or renamed entries need this
// separate fsync on the folder itself.
std::expected<void, std::string> flush_folder(const std::filesystem::path& folder) {
    util::FileDescriptor descriptor(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (descriptor.get() < 0 || ::fsync(descriptor.get()) != 0) {
        return std::unexpected(util::describe_errno(errno));
    }
    return {};
}

std::expected<CheckedPackage, std::string> check_update_package(const std::filesystem::path& zip) {
    auto archive = open_archive(zip);
    if (!archive) {
        return std::unexpected(archive.error());
    }
    const auto count = zip_get_num_entries(archive->get(), 0);
    std::set<std::string, std::less<>> names;
    std::uint64_t unpacked = 0;
    std::optional<zip_uint64_t> version_index;
    for (zip_int64_t index = 0; index < count; ++index) {
        zip_stat_t stat;
        // libzip marks in `valid` which fields it filled in; a name or size without its bit must
        // not be read.
        if (zip_stat_index(archive->get(), static_cast<zip_uint64_t>(index), 0, &stat) != 0 ||
            (stat.valid & ZIP_STAT_NAME) == 0 || (stat.valid & ZIP_STAT_SIZE) == 0) {
            return std::unexpected(std::string("cannot read the package's list of files"));
        }
        const std::string_view name(stat.name);
        if (auto fault = entry_fault(archive->get(), static_cast<zip_uint64_t>(index), name)) {
            return std::unexpected(*fault);
        }
        if (!names.emplace(name).second) {
            return std::unexpected("the package holds \"" + std::string(name) + "\" twice");
        }
        // These are the sizes the ZIP declares, so a package that admits to being too large is
        // refused before anything is unpacked.
        unpacked += stat.size;
        if (unpacked > max_unpacked_package_bytes) {
            return std::unexpected(std::string("the package is larger than 1 GiB unpacked"));
        }
        if (name == "VERSION") {
            version_index = static_cast<zip_uint64_t>(index);
        }
    }
    // Every name so far is a known one and none came twice, so the right count means each is
    // present. That is also what guarantees version_index is set when it is read below.
    if (names.size() != installed_program_names.size() + 1) {
        return std::unexpected(std::string("the package must hold VERSION, zorvane, zorvane-window and zorvane-pdf"));
    }
    std::string version;
    auto read = read_entry(archive->get(), *version_index, max_version_bytes, [&](std::string_view piece) {
        version += piece;
        return std::expected<void, std::string>();
    });
    if (!read) {
        // read_entry has a single message for passing its limit, and here the limit was VERSION's
        // 64 bytes. The comparison is by text, so both strings must change together.
        return std::unexpected(read.error() == "the package is larger than 1 GiB unpacked"
                                   ? std::string("the package's VERSION is too long")
                                   : read.error());
    }
    return CheckedPackage{trimmed(version)};
}

std::expected<void, std::string> unpack_update_package(const std::filesystem::path& zip,
                                                       const std::filesystem::path& folder) {
    auto archive = open_archive(zip);
    if (!archive) {
        return std::unexpected(archive.error());
    }
    const auto count = zip_get_num_entries(archive->get(), 0);
    std::uint64_t unpacked = 0;
    for (zip_int64_t index = 0; index < count; ++index) {
        const auto entry = static_cast<zip_uint64_t>(index);
        // A string_view must not be built from null; an unreadable name becomes an empty one,
        // which entry_fault refuses as unexpected.
        const char* raw_name = zip_get_name(archive->get(), entry, 0);
        const std::string_view name = raw_name == nullptr ? std::string_view() : raw_name;
        if (auto fault = entry_fault(archive->get(), entry, name)) {
            return std::unexpected(*fault);
        }
        const mode_t mode = name == "VERSION" ? 0644 : 0755;
        const auto target = folder / std::string(name);
        // O_EXCL demands a new file, so a repeated name fails here instead of overwriting the
        // first. Files already written stay behind on failure, for the caller to remove.
        util::FileDescriptor file(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
        if (file.get() < 0) {
            return std::unexpected("cannot write the update: " + util::describe_errno(errno));
        }
        // Each entry gets what the earlier ones left over: after 300 MiB of a 1 GiB limit, the
        // next may unpack to 724 MiB.
        auto wrote = read_entry(archive->get(), entry, max_unpacked_package_bytes - unpacked,
                                [&](std::string_view piece) -> std::expected<void, std::string> {
                                    if (auto written = write_whole(file.get(), piece); !written) {
                                        return std::unexpected("cannot write the update: " + written.error());
                                    }
                                    return {};
                                });
        if (!wrote) {
            return std::unexpected(wrote.error());
        }
        unpacked += *wrote;
        // The umask may have cut the mode given to open, for example 0755 to 0700 under 077, so it
        // is set again. A failed flush or close counts as a failed write.
        if (::fchmod(file.get(), mode) != 0 || ::fsync(file.get()) != 0 || !file.close_now()) {
            return std::unexpected("cannot write the update: " + util::describe_errno(errno));
        }
    }
    if (auto flushed = flush_folder(folder); !flushed) {
        return std::unexpected("cannot write the update: " + flushed.error());
    }
    return {};
}

}  // namespace zorvane::platform
