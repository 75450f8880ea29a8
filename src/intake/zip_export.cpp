#include "src/intake/zip_export.h"

#include <cerrno>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include "src/documents/blob_store.h"
#include "src/documents/document_queries.h"
#include "src/intake/sanitize_file_name.h"
#include "src/util/atomic_file.h"
#include "src/util/file_descriptor.h"
#include "src/util/paths.h"
#include "src/util/system_error.h"
#include "src/util/text.h"

namespace zorvane::intake {
namespace {

// "name (n).ext", or "name (n)" when the name has no usable extension.
std::string numbered_name(const std::string& name, std::uint32_t number) {
    const auto suffix = " (" + std::to_string(number) + ")";
    const auto dot = name.rfind('.');
    const std::string_view whole(name);
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size() ||
        name.find(' ', dot + 1) != std::string::npos) {
        return fit_file_name(whole, suffix);
    }
    return fit_file_name(whole.substr(0, dot), suffix + name.substr(dot));
}

// Feeds one blob to the archive writer, opened only while the writer reads it, so one
// blob at a time is open and nothing of it stays in memory. A failure of the file system
// is kept as its text for the answer.
struct BlobSource {
    std::filesystem::path path;
    util::FileDescriptor file;
    std::optional<std::string> failure;
    zip_error_t error{};

    BlobSource() { zip_error_init(&error); }
    BlobSource(const BlobSource&) = delete;
    BlobSource& operator=(const BlobSource&) = delete;
    ~BlobSource() { zip_error_fini(&error); }

    zip_int64_t fail(int code) {
        const int system_error = errno;
        if (!failure) {
            failure = util::describe_errno(system_error);
        }
        zip_error_set(&error, code, system_error);
        return -1;
    }

    zip_int64_t handle(void* data, zip_uint64_t length, zip_source_cmd_t command) {
        switch (command) {
            case ZIP_SOURCE_SUPPORTS:
                return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ,
                                                      ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                      ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
            case ZIP_SOURCE_STAT: {
                auto* stat = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &error);
                if (stat == nullptr) {
                    return -1;
                }
                struct stat info {};
                if (::stat(path.c_str(), &info) != 0) {
                    return fail(ZIP_ER_OPEN);
                }
                zip_stat_init(stat);
                stat->size = static_cast<zip_uint64_t>(info.st_size);
                stat->valid |= ZIP_STAT_SIZE;
                return sizeof(zip_stat_t);
            }
            case ZIP_SOURCE_OPEN:
                file = util::FileDescriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
                if (file.get() < 0) {
                    return fail(ZIP_ER_OPEN);
                }
                return 0;
            case ZIP_SOURCE_READ: {
                ssize_t count = 0;
                do {
                    count = ::read(file.get(), data, length);
                } while (count < 0 && errno == EINTR);
                if (count < 0) {
                    return fail(ZIP_ER_READ);
                }
                return count;
            }
            case ZIP_SOURCE_CLOSE:
                file = util::FileDescriptor();
                return 0;
            case ZIP_SOURCE_ERROR:
                return zip_error_to_data(&error, data, length);
            case ZIP_SOURCE_FREE:
                return 0;  // owned by the export
            default:
                zip_error_set(&error, ZIP_ER_OPNOTSUPP, 0);
                return -1;
        }
    }

    static zip_int64_t callback(void* self, void* data, zip_uint64_t length,
                                zip_source_cmd_t command) {
        return static_cast<BlobSource*>(self)->handle(data, length, command);
    }
};

struct ArchiveDiscard {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using Archive = std::unique_ptr<zip_t, ArchiveDiscard>;

// The archive writer stores a local time in the entries' date fields; this is the moment
// whose local time reads as the current UTC time, so the entries carry UTC.
std::time_t utc_as_local_time(std::time_t now) {
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    utc.tm_isdst = -1;
    const auto shifted = std::mktime(&utc);
    return shifted == static_cast<std::time_t>(-1) ? now : shifted;
}

std::string archive_error(std::string_view prefix, zip_t* archive) {
    return std::string(prefix) + zip_strerror(archive);
}

}  // namespace

std::vector<std::string> zip_entry_names(const std::vector<ExportEntry>& entries) {
    std::vector<std::string> names;
    names.reserve(entries.size());
    std::set<std::string, std::less<>> used;
    // The last number each cleaned name took (1 for the name itself).
    std::map<std::string, std::uint32_t, std::less<>> taken;
    for (const auto& entry : entries) {
        auto cleaned = sanitize_file_name(entry.filename);
        auto& last = taken[cleaned];
        std::string name;
        if (last == 0 && !used.contains(cleaned)) {
            last = 1;
            name = cleaned;
        } else {
            auto number = std::max<std::uint32_t>(last + 1, 2);
            while (used.contains(numbered_name(cleaned, number))) {
                ++number;
            }
            last = number;
            name = numbered_name(cleaned, number);
        }
        used.insert(name);
        names.push_back(std::move(name));
    }
    return names;
}

std::expected<ZipExportResult, std::string> write_documents_zip(
    const std::filesystem::path& data_folder, const std::vector<ExportEntry>& entries,
    std::string_view dest_path, std::string_view shown_path) {
    const std::filesystem::path destination{std::string(dest_path)};
    if (const auto parent = destination.parent_path(); !parent.empty()) {
        std::error_code error;
        std::filesystem::create_directories(parent, error);
        if (error) {
            return std::unexpected(util::describe_system_error(error));
        }
    }
    // The writer would only find out at its final rename that a folder stands there.
    if (std::error_code error; std::filesystem::is_directory(destination, error)) {
        return std::unexpected("create zip: " + util::describe_errno(EISDIR));
    }
    if (auto replaceable = util::check_replaceable(destination); !replaceable) {
        return std::unexpected("create zip: " + replaceable.error());
    }
    // The archive is made under a temporary name beside the destination and renamed into
    // place by this function, after the destination is checked once more: the writer's own
    // rename would replace whatever stands at the name.
    const auto temporary =
        destination.parent_path() / util::temporary_file_name(destination.filename().string());
    struct RemoveUnlessPlaced {
        const std::filesystem::path& path;
        bool placed = false;
        ~RemoveUnlessPlaced() {
            if (!placed) {
                ::unlink(path.c_str());
            }
        }
    } leftover{temporary};

    // The writer reads the blobs when the archive is closed, and calls on its sources when
    // it is discarded, so they are declared first and go last.
    std::vector<std::unique_ptr<BlobSource>> sources;
    sources.reserve(entries.size());
    int open_error = 0;
    Archive archive(zip_open(temporary.c_str(), ZIP_CREATE | ZIP_EXCL, &open_error));
    if (!archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, open_error);
        std::string message = std::string("create zip: ") + zip_error_strerror(&error);
        zip_error_fini(&error);
        return std::unexpected(std::move(message));
    }

    const auto modified = utc_as_local_time(std::time(nullptr));
    const auto names = zip_entry_names(entries);
    for (std::size_t index = 0; index < entries.size(); ++index) {
        auto path = documents::blob_path(data_folder, entries[index].sha256);
        if (!path) {
            return std::unexpected(std::move(path.error()));
        }
        auto& source = sources.emplace_back(std::make_unique<BlobSource>());
        source->path = std::move(*path);
        zip_source_t* blob = zip_source_function(archive.get(), BlobSource::callback, source.get());
        if (blob == nullptr) {
            return std::unexpected(archive_error("zip start_file: ", archive.get()));
        }
        const auto added = zip_file_add(archive.get(), names[index].c_str(), blob, ZIP_FL_ENC_UTF_8);
        if (added < 0) {
            zip_source_free(blob);
            return std::unexpected(archive_error("zip start_file: ", archive.get()));
        }
        const auto entry = static_cast<zip_uint64_t>(added);
        if (zip_set_file_compression(archive.get(), entry, ZIP_CM_DEFLATE, 6) != 0 ||
            zip_file_set_mtime(archive.get(), entry, modified, 0) != 0 ||
            zip_file_set_external_attributes(archive.get(), entry, 0, ZIP_OPSYS_UNIX,
                                             0100644U << 16) != 0) {
            return std::unexpected(archive_error("zip start_file: ", archive.get()));
        }
    }

    if (zip_close(archive.get()) != 0) {
        for (const auto& source : sources) {
            if (source->failure) {
                return std::unexpected(*source->failure);
            }
        }
        const int code = zip_error_code_zip(zip_get_error(archive.get()));
        const auto prefix = code == ZIP_ER_TMPOPEN ? "create zip: "
                            : code == ZIP_ER_WRITE ? "zip write: "
                                                   : "zip finish: ";
        return std::unexpected(archive_error(prefix, archive.get()));
    }
    (void)archive.release();  // zip_close freed it

    // Flush the finished archive before it is put in place, and measure it.
    util::FileDescriptor written(::open(temporary.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (written.get() < 0 || ::fstat(written.get(), &info) != 0) {
        return std::unexpected(util::describe_errno(errno));
    }
    (void)::fsync(written.get());
    if (auto replaceable = util::check_replaceable(destination); !replaceable) {
        return std::unexpected("create zip: " + replaceable.error());
    }
    if (::rename(temporary.c_str(), destination.c_str()) != 0) {
        return std::unexpected("zip finish: " + util::describe_errno(errno));
    }
    leftover.placed = true;
    return ZipExportResult{std::string(shown_path), static_cast<std::uint32_t>(entries.size()),
                           static_cast<std::uint64_t>(info.st_size)};
}

std::expected<ZipExportResult, std::string> export_documents_zip(
    documents::ConnectionPool& pool, const std::filesystem::path& data_folder,
    const std::vector<std::string>& ids, std::string_view dest_path,
    const platform::PathGrants* grants) {
    const auto destination = util::trim_unicode_whitespace(dest_path);
    if (destination.empty()) {
        return std::unexpected(std::string("dest_path is required"));
    }
    if (ids.empty()) {
        return std::unexpected(std::string("ids is required"));
    }
    if (util::path_holds_nul(destination)) {
        return std::unexpected(std::string(util::path_holds_nul_message));
    }
    // A page may write only where the user chose to save in this run, and writes through
    // the folder opened beneath that choice (below), so a name swapped for a link cannot
    // move the write.
    if (grants != nullptr && !grants->is_granted(destination)) {
        return std::unexpected(std::string(platform::path_not_granted_message));
    }
    // Each document once, in the order first named.
    std::vector<std::string_view> wanted;
    std::set<std::string_view, std::less<>> seen;
    for (const auto& given : ids) {
        const auto id = util::trim_unicode_whitespace(given);
        if (!id.empty() && seen.insert(id).second) {
            wanted.push_back(id);
        }
    }
    if (wanted.size() > max_exported_documents) {
        return std::unexpected(std::string(too_many_documents_message));
    }
    std::vector<ExportEntry> entries;
    entries.reserve(wanted.size());
    std::uint64_t total_bytes = 0;
    for (const auto id : wanted) {
        auto document = documents::get_document(pool, id);
        if (!document) {
            return std::unexpected(std::move(document.error().message));
        }
        if (!*document) {
            return std::unexpected("Document not found: " + std::string(id));
        }
        total_bytes += (*document)->byte_size;
        if (total_bytes > max_exported_bytes) {
            return std::unexpected(std::string(export_too_large_message));
        }
        entries.push_back(ExportEntry{std::move((*document)->filename), std::move((*document)->sha256)});
    }
    if (entries.empty()) {
        return std::unexpected(std::string("No documents to export"));
    }
    if (grants == nullptr) {
        return write_documents_zip(data_folder, entries, destination, destination);
    }
    const auto place = platform::chosen_write_place(grants, destination, true);
    if (!place) {
        return std::unexpected(place.error().message());
    }
    return write_documents_zip(data_folder, entries, place->target_path().string(), destination);
}

}  // namespace zorvane::intake
