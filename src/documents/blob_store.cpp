#include "src/documents/blob_store.h"

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <system_error>

#include <fcntl.h>
#include <fmt/format.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include "src/util/atomic_file.h"
#include "src/util/file_descriptor.h"
#include "src/util/random_id.h"
#include "src/util/read_file.h"
#include "src/util/system_error.h"

namespace zorvane::documents {
namespace {

// Creates one folder readable by its owner only; an existing folder is left as it is.
std::expected<void, std::string> create_private_folder(const std::filesystem::path& folder) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return std::unexpected(fmt::format("Cannot create folder {}: {}", folder.string(),
                                           util::describe_errno(errno)));
    }
    return {};
}

// Whether the file system reports anything at the path.
bool exists_at(const std::filesystem::path& path) {
    std::error_code error;
    const auto status = std::filesystem::symlink_status(path, error);
    return !error && status.type() != std::filesystem::file_type::not_found;
}

// Whether the blob file is there, marking it in use now (its time of change) so that a sweep
// of orphaned blobs, in this process or another, leaves it to the row about to name it.
bool blob_in_place(const std::filesystem::path& path) {
    if (::utimensat(AT_FDCWD, path.c_str(), nullptr, AT_SYMLINK_NOFOLLOW) == 0) {
        return true;
    }
    return errno != ENOENT && exists_at(path);
}

bool is_lower_hex_digit(char character) {
    return (character >= '0' && character <= '9') || (character >= 'a' && character <= 'f');
}

}  // namespace

std::filesystem::path documents_folder(const std::filesystem::path& data_folder) {
    return data_folder / "documents";
}

std::filesystem::path blob_folder(const std::filesystem::path& data_folder) {
    return documents_folder(data_folder) / "blobs";
}

std::string sha256_hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // One-shot digest of a fixed algorithm: fails only when the library cannot allocate.
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
        std::abort();
    }
    return util::to_hex(std::string_view(reinterpret_cast<const char*>(digest), length));
}

bool is_blob_key(std::string_view key) {
    if (key.size() != 64) {
        return false;
    }
    for (const char character : key) {
        if (!is_lower_hex_digit(character)) {
            return false;
        }
    }
    return true;
}

std::expected<std::filesystem::path, std::string> blob_path(
    const std::filesystem::path& data_folder, std::string_view key) {
    if (!is_blob_key(key)) {
        return std::unexpected(
            std::string("Invalid blob key: expected 64 lower-case hexadecimal digits"));
    }
    return blob_folder(data_folder) / std::string(key.substr(0, 2)) / std::string(key);
}

std::expected<void, std::string> ensure_blob_dirs(const std::filesystem::path& data_folder) {
    std::error_code error;
    std::filesystem::create_directories(data_folder, error);
    if (error) {
        return std::unexpected(fmt::format("Cannot create folder {}: {}", data_folder.string(),
                                           util::describe_system_error(error)));
    }
    if (auto created = create_private_folder(documents_folder(data_folder)); !created) {
        return created;
    }
    return create_private_folder(blob_folder(data_folder));
}

namespace {

// The two-digit folder of a blob, and the blob folder above it when that went missing.
std::expected<void, std::string> create_shard_folder(const std::filesystem::path& data_folder,
                                                     const std::filesystem::path& shard) {
    if (::mkdir(shard.c_str(), 0700) == 0 || errno == EEXIST) {
        return {};
    }
    if (errno != ENOENT) {
        return std::unexpected(util::describe_errno(errno));
    }
    if (auto folders = ensure_blob_dirs(data_folder); !folders) {
        return folders;
    }
    if (::mkdir(shard.c_str(), 0700) == 0 || errno == EEXIST) {
        return {};
    }
    return std::unexpected(util::describe_errno(errno));
}

}  // namespace

void make_blob_folders_private(const std::filesystem::path& data_folder) {
    const auto tighten = [](const std::filesystem::path& folder) {
        struct stat info {};
        if (::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
            (info.st_mode & 077) != 0) {
            ::chmod(folder.c_str(), 0700);
        }
    };
    tighten(documents_folder(data_folder));
    const auto blobs = blob_folder(data_folder);
    tighten(blobs);
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(blobs, error)) {
        tighten(entry.path());
    }
}

std::expected<void, std::string> write_blob(const std::filesystem::path& data_folder,
                                            std::string_view key, std::string_view bytes) {
    const auto path = blob_path(data_folder, key);
    if (!path) {
        return std::unexpected(path.error());
    }
    if (blob_in_place(*path)) {
        return {};
    }
    if (auto shard = create_shard_folder(data_folder, path->parent_path()); !shard) {
        return shard;
    }
    // A temporary name of its own per write: two first stores of the same content each
    // rename a complete file, and the last rename leaves identical bytes in place.
    return util::write_file_atomically(*path, bytes, {.mode = 0600});
}

std::expected<std::optional<PendingBlob>, std::string> write_pending_blob(
    const std::filesystem::path& data_folder, std::string_view key, std::string_view bytes) {
    auto path = blob_path(data_folder, key);
    if (!path) {
        return std::unexpected(path.error());
    }
    if (blob_in_place(*path)) {
        return std::nullopt;
    }
    if (auto shard = create_shard_folder(data_folder, path->parent_path()); !shard) {
        return std::unexpected(std::move(shard.error()));
    }
    auto writer =
        util::AtomicFileWriter::create(path->parent_path(), key, {.mode = 0600, .sync = false});
    if (!writer) {
        return std::unexpected(std::move(writer.error()));
    }
    if (auto written = writer->write(bytes); !written) {
        return std::unexpected(std::move(written.error()));
    }
    if (auto closed = writer->close(); !closed) {
        return std::unexpected(std::move(closed.error()));
    }
    return PendingBlob(std::move(*writer), std::move(*path));
}

std::expected<void, std::string> place_pending_blobs(const std::filesystem::path& data_folder,
                                                     std::vector<PendingBlob*> blobs) {
    if (blobs.empty()) {
        return {};
    }
    const util::FileDescriptor folder(
        ::open(blob_folder(data_folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0) {
        return std::unexpected(util::describe_errno(errno));
    }
    // One flush of the file system for any number of files (a flush of each file and its
    // folder cost two disk flushes apiece): first the contents under their temporary
    // names, then the renames, so a blob's name never reaches the disk before its bytes.
    if (::syncfs(folder.get()) != 0) {
        return std::unexpected(util::describe_errno(errno));
    }
    for (auto* blob : blobs) {
        if (auto placed = blob->writer_.commit(blob->target_); !placed) {
            return placed;
        }
    }
    if (::syncfs(folder.get()) != 0) {
        return std::unexpected(util::describe_errno(errno));
    }
    return {};
}

std::expected<util::FileDescriptor, std::string> open_blob(const std::filesystem::path& data_folder,
                                                           std::string_view key) {
    const auto path = blob_path(data_folder, key);
    if (!path) {
        return std::unexpected(path.error());
    }
    util::FileDescriptor file(::open(path->c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) {
        return std::unexpected(util::describe_errno(errno));
    }
    return file;
}

std::expected<std::string, std::string> read_blob(const std::filesystem::path& data_folder,
                                                  std::string_view key) {
    const auto file = open_blob(data_folder, key);
    if (!file) {
        return std::unexpected(file.error());
    }
    auto bytes =
        util::read_descriptor_bytes(file->get(), std::numeric_limits<std::uint64_t>::max() - 1);
    if (!bytes) {
        return std::unexpected(util::describe_errno(bytes.error().error_number));
    }
    return std::move(*bytes);
}

std::expected<void, std::string> delete_blob(const std::filesystem::path& data_folder,
                                             std::string_view key) {
    const auto path = blob_path(data_folder, key);
    if (!path) {
        return std::unexpected(path.error());
    }
    if (!exists_at(*path)) {
        return {};
    }
    std::error_code error;
    std::filesystem::remove(*path, error);
    if (error) {
        return std::unexpected(util::describe_system_error(error));
    }
    return {};
}

std::expected<std::string, std::string> read_import_file(std::string_view path_text) {
    const util::FileDescriptor file(
        ::open(std::string(path_text).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (file.get() < 0) {
        return std::unexpected(
            fmt::format("Cannot read {}: {}", path_text, util::describe_errno(errno)));
    }
    return read_import_descriptor(file.get(), path_text);
}

std::expected<std::string, std::string> read_import_descriptor(int descriptor,
                                                               std::string_view path_text) {
    const auto cannot_read = [&](std::string_view reason) {
        return std::unexpected(fmt::format("Cannot read {}: {}", path_text, reason));
    };
    const auto too_large = [&](std::uint64_t size) {
        return std::unexpected(
            fmt::format("File exceeds 25 MB limit ({} bytes): {}", size, path_text));
    };
    // Only a regular file is a document: a FIFO or a device could block the read forever
    // or never end.
    auto bytes = util::read_regular_descriptor(descriptor, import_size_limit);
    if (!bytes) {
        if (bytes.error().too_large) {
            return too_large(bytes.error().bytes_seen);
        }
        return cannot_read(bytes.error().reason(import_size_limit));
    }
    return std::move(*bytes);
}

}  // namespace zorvane::documents
