#include "src/util/file_mode.h"

#include <atomic>

#include <sys/stat.h>

namespace zorvane::util {
namespace {

constexpr mode_t no_umask_yet = ~mode_t{0};
std::atomic<mode_t> user_umask{no_umask_yet};

}  // namespace

void keep_new_files_private() {
    const mode_t previous = ::umask(077);
    mode_t expected = no_umask_yet;
    if (!user_umask.compare_exchange_strong(expected, previous)) {
        ::umask(077);  // a second call: the first one's umask stays remembered
    }
}

mode_t user_file_mode() {
    mode_t mask = user_umask.load();
    if (mask == no_umask_yet) {
        // umask cannot be read without being set; set it straight back.
        mask = ::umask(022);
        ::umask(mask);
    }
    return 0666 & ~mask;
}

}  // namespace zorvane::util
