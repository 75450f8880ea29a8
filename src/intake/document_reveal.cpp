/*
 * Shows a stored document in the file manager, either as a copy under its own file name or as the
 * blob itself. The copy goes into a folder named after the document's id, below a preview folder
 * in the cache. That folder is emptied and made anew on each call, so it holds just the current
 * copy. From the cache folder downwards each step works relative to an already opened folder, so a
 * name swapped for a link on the way cannot redirect it. Only the last call, to the opener, uses a
 * full path.
 */
#include "src/intake/document_reveal.h"

#include <array>
#include <cerrno>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "src/documents/blob_store.h"
#include "src/documents/document_queries.h"
#include "src/intake/sanitize_file_name.h"
#include "src/util/file_descriptor.h"
#include "src/util/system_error.h"

namespace zorvane::intake {
namespace {

constexpr std::string_view preview_folder_name = "zorvane-doc-preview";

// Lower-case hyphenated UUID text: the only form of id that may name a folder.
bool is_uuid_text(std::string_view id) {
    // 32 hex digits and 4 hyphens make 36 characters, with the hyphens at 8, 13, 18 and 23. As
    // slashes and dots are refused, an accepted id is a single path component and can be neither
    // "." nor "..", which matters because remove_tree_at deletes what it names.
    if (id.size() != 36) {
        return false;
    }
    for (std::size_t index = 0; index < id.size(); ++index) {
        const char character = id[index];
        if (index == 8 || index == 13 || index == 18 || index == 23) {
            if (character != '-') {
                return false;
            }
        } else if (!((character >= '0' && character <= '9') ||
                     (character >= 'a' && character <= 'f'))) {
            return false;
        }
    }
    return true;
}

// Reads errno, so it must directly follow the failed call. Descriptors closed on the way out do no
// harm: the text is made before the locals are destroyed.
std::unexpected<std::string> system_failure() {
    return std::unexpected(util::describe_errno(errno));
}

// The folder `name` inside `parent`, made 0700 when missing and narrowed to 0700 when it
// was made wider (best effort: a folder of another user stays as it is); a link there is
// refused.
std::expected<util::FileDescriptor, std::string> open_private_folder(int parent,
                                                                     const std::string& name) {
    // An existing entry is accepted at this point whatever it is; the open below decides whether
    // it is a real folder.
    if (::mkdirat(parent, name.c_str(), 0700) != 0 && errno != EEXIST) {
        return system_failure();
    }
    util::FileDescriptor folder(
        ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.get() < 0) {
        return system_failure();
    }
    struct stat info {};
    // The mask 077 picks the rights of group and others: 0755 leaves 055 and is narrowed, 0700
    // leaves 0 and is left alone. Check and change both go through the descriptor, so they concern
    // the folder that was opened, even if its name has since been given to another.
    if (::fstat(folder.get(), &info) == 0 && (info.st_mode & 077) != 0) {
        (void)::fchmod(folder.get(), 0700);
    }
    return folder;
}

// Removes `name` inside `parent` with everything in it, never following a link (a link is
// removed as itself). Failures are ignored: what cannot go stays.
void remove_tree_at(int parent, const char* name) {
    // The open fails for a plain file or a link as well as for a missing name. The first two are
    // then removed by the plain unlink, which does nothing for the third.
    util::FileDescriptor folder(
        ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.get() < 0) {
        (void)::unlinkat(parent, name, 0);
        return;
    }
    // closedir also closes the descriptor given to fdopendir, so the listing gets a duplicate and
    // `folder` stays usable for the calls below. If fdopendir fails, the duplicate is still ours
    // to close.
    const int listing = ::dup(folder.get());
    if (listing >= 0) {
        if (DIR* entries = ::fdopendir(listing); entries != nullptr) {
            while (const dirent* entry = ::readdir(entries)) {
                const std::string_view child = entry->d_name;
                // Following ".." would take the removal up into the parent folder.
                if (child == "." || child == "..") {
                    continue;
                }
                struct stat info {};
                // The entry itself is examined, not what it points to, so a link to a folder is
                // unlinked and its target is left untouched.
                if (::fstatat(folder.get(), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                    S_ISDIR(info.st_mode)) {
                    // Each level keeps two descriptors open while it goes deeper. The folder
                    // itself can be removed only once it is empty, hence the children first.
                    remove_tree_at(folder.get(), entry->d_name);
                } else {
                    (void)::unlinkat(folder.get(), entry->d_name, 0);
                }
            }
            ::closedir(entries);
        } else {
            ::close(listing);
        }
    }
    (void)::unlinkat(parent, name, AT_REMOVEDIR);
}

// Copies the file at `from` to a new file `name` (0600) inside the folder `to`.
std::expected<void, std::string> copy_into(const std::filesystem::path& from, int to,
                                           const std::string& name) {
    util::FileDescriptor source(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (source.get() < 0) {
        return system_failure();
    }
    util::FileDescriptor target(::openat(
        to, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (target.get() < 0) {
        return system_failure();
    }
    // Read in pieces of 64 KiB, so memory use does not grow with the file: 100,000 bytes can
    // arrive as 65,536 and 34,464, and a read of 0 then ends the loop.
    std::array<char, 64 * 1024> buffer{};
    while (true) {
        const auto count = ::read(source.get(), buffer.data(), buffer.size());
        // A signal interrupted the read before any data arrived; trying again loses nothing.
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            return system_failure();
        }
        if (count == 0) {
            break;
        }
        // A write may take only part of what it is given. If 40,000 of 65,536 bytes are accepted,
        // the next round starts at offset 40,000 with the remaining 25,536.
        for (ssize_t done = 0; done < count;) {
            const auto wrote = ::write(target.get(), buffer.data() + done,
                                       static_cast<std::size_t>(count - done));
            if (wrote < 0 && errno == EINTR) {
                continue;
            }
            if (wrote < 0) {
                return system_failure();
            }
            done += wrote;
        }
    }
    // Closed explicitly because some write errors show only on closing, and a destructor could not
    // report them.
    if (!target.close_now()) {
        return system_failure();
    }
    return {};
}

// Keeps the row and the path together: the row supplies the id and file name of the copy, the path
// its content.
struct FoundBlob {
    documents::DocumentRecord document;
    std::filesystem::path blob;
};

// The document and its blob file, which must be there.
std::expected<FoundBlob, std::string> find_blob(documents::ConnectionPool& pool,
                                                const std::filesystem::path& data_folder,
                                                std::string_view id) {
    auto document = documents::get_document(pool, id);
    if (!document) {
        return std::unexpected(std::move(document.error().message));
    }
    if (!*document) {
        return std::unexpected("Document not found: " + std::string(id));
    }
    auto blob = documents::blob_path(data_folder, (*document)->sha256);
    struct stat info {};
    // A hash that yields no path and a file that cannot be examined give the same message. The
    // test of `blob` must stay first, as the second half dereferences it.
    if (!blob || ::stat(blob->c_str(), &info) != 0) {
        return std::unexpected(std::string(blob_missing_message));
    }
    return FoundBlob{std::move(**document), std::move(*blob)};
}

}  // namespace

std::expected<void, std::string> reveal_document(documents::ConnectionPool& pool,
                                                 const std::filesystem::path& data_folder,
                                                 const std::filesystem::path& cache_folder,
                                                 platform::Opener& opener, std::string_view id) {
    auto found = find_blob(pool, data_folder, id);
    if (!found) {
        return std::unexpected(std::move(found.error()));
    }
    // Taken from the stored row, as a reference into `found`, which lives until the function
    // returns.
    const auto& document_id = found->document.id;
    if (!is_uuid_text(document_id)) {
        return std::unexpected("Document id cannot name a preview folder: " + document_id);
    }
    // The same text names the copy on disk and ends the path given to the opener, so it is worked
    // out once.
    const auto name = sanitize_file_name(found->document.filename);

    // The cache folder's own parent is the user's setting; from the program's folder on,
    // every step refuses links.
    std::error_code error;
    std::filesystem::create_directories(cache_folder.parent_path(), error);
    if (error) {
        return std::unexpected(util::describe_system_error(error));
    }
    util::FileDescriptor cache_parent(
        ::open(cache_folder.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (cache_parent.get() < 0) {
        return system_failure();
    }
    // The cache folder is opened by its last component, so the path must not end in a slash: its
    // filename() would then be empty and the creation would fail.
    auto cache = open_private_folder(cache_parent.get(), cache_folder.filename().string());
    if (!cache) {
        return std::unexpected(std::move(cache.error()));
    }
    auto previews = open_private_folder(cache->get(), std::string(preview_folder_name));
    if (!previews) {
        return std::unexpected(std::move(previews.error()));
    }
    // Clearing first drops a copy left under an earlier file name. Removal ignores its failures,
    // but mkdirat accepts no existing folder here, so leftovers that could not be removed stop the
    // reveal instead of mixing with the new copy.
    remove_tree_at(previews->get(), document_id.c_str());
    if (::mkdirat(previews->get(), document_id.c_str(), 0700) != 0) {
        return system_failure();
    }
    // The folder exists by now; this call serves to get its descriptor, with links refused.
    auto folder = open_private_folder(previews->get(), document_id);
    if (!folder) {
        return std::unexpected(std::move(folder.error()));
    }
    if (auto copied = copy_into(found->blob, folder->get(), name); !copied) {
        return copied;
    }
    // Built from the same parts as the folders opened above and used only after copy_into has
    // closed the finished file.
    return opener.reveal_file(cache_folder / preview_folder_name / document_id / name);
}

std::expected<void, std::string> reveal_document_in_dir(documents::ConnectionPool& pool,
                                                        const std::filesystem::path& data_folder,
                                                        platform::Opener& opener,
                                                        std::string_view id) {
    auto found = find_blob(pool, data_folder, id);
    if (!found) {
        return std::unexpected(std::move(found.error()));
    }
    // No copy is made, so the file appears under its name in the store. The id needs no UUID check
    // because no folder is named after it.
    return opener.reveal_file(found->blob);
}

}  // namespace zorvane::intake
