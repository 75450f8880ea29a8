// One running program (the window or `zorvane serve`) per data folder, so two programs never
// write the same settings store and chat database over each other. The lock is an exclusive
// flock on "zorvane.lock" in the data folder, held while the object lives; the kernel drops
// it when the process ends, however it ends, so a crash leaves nothing to clean up.
// `zorvane call` takes no lock: it is the user's own hand beside a running window.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace zorvane::platform {

inline constexpr std::string_view data_folder_lock_file = "zorvane.lock";

class DataFolderLock {
  public:
    // Creates the data folder (owner only) when missing. Refuses with "another Zorvane is
    // already running on the data folder {folder}" while another program holds it. (What
    // earlier runs left behind is swept by the set-up, documents/blob_sweep.h.)
    [[nodiscard]] static std::expected<DataFolderLock, std::string> acquire(
        const std::filesystem::path& data_folder);

    DataFolderLock(DataFolderLock&& other) noexcept;
    DataFolderLock& operator=(DataFolderLock&&) = delete;
    DataFolderLock(const DataFolderLock&) = delete;
    DataFolderLock& operator=(const DataFolderLock&) = delete;
    ~DataFolderLock();

    // Lets go before the object goes away (a restart hands the folder to the new program).
    void release();

  private:
    explicit DataFolderLock(int descriptor) : descriptor_(descriptor) {}
    int descriptor_;
};

}  // namespace zorvane::platform
