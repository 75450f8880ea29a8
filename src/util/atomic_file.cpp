#include "src/util/atomic_file.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include "src/util/file_descriptor.h"
#include "src/util/random_id.h"
#include "src/util/system_error.h"

namespace zorvane::util {
namespace {

bool write_all(int descriptor, std::string_view bytes) {
    while (!bytes.empty()) {
        const auto written = ::write(descriptor, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

void sync_folder(const std::filesystem::path& folder) {
    const int descriptor =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor >= 0) {
        ::fsync(descriptor);
        ::close(descriptor);
    }
}

}  // namespace

std::expected<void, std::string> write_file_atomically(const std::filesystem::path& target,
                                                       std::string_view bytes,
                                                       AtomicWriteOptions options) {
    const auto folder = target.parent_path();
    std::string temporary_name(".");
    temporary_name.append(target.filename().string());
    temporary_name.append(".tmp-");
    temporary_name.append(to_hex(secure_random_bytes(8)));
    const auto temporary = folder / temporary_name;

    FileDescriptor file(
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, options.mode));
    if (file.get() < 0) {
        return std::unexpected(describe_errno(errno));
    }
    auto fail = [&](int error_number) -> std::expected<void, std::string> {
        ::unlink(temporary.c_str());
        return std::unexpected(describe_errno(error_number));
    };
    if (!write_all(file.get(), bytes)) {
        return fail(errno);
    }
    if (options.sync && ::fsync(file.get()) != 0) {
        return fail(errno);
    }
    if (!file.close_now()) {
        return fail(errno);
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        return fail(errno);
    }
    if (options.sync) {
        sync_folder(folder);
    }
    return {};
}

}  // namespace zorvane::util
