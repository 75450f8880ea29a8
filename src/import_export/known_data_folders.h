// The Data folders the program itself answered in this run: whatever detect_tally_data_dir
// found. A Data folder the page names is accepted when the user chose it, when detection
// answered it, or when it is the one saved in the settings; this remembers the second.
// Nothing is kept across runs. Any thread may call any member.
#pragma once

#include <filesystem>
#include <mutex>
#include <set>
#include <string_view>

namespace zorvane::import_export {

class KnownDataFolders {
  public:
    KnownDataFolders() = default;
    KnownDataFolders(const KnownDataFolders&) = delete;
    KnownDataFolders& operator=(const KnownDataFolders&) = delete;

    void remember(std::string_view folder);
    [[nodiscard]] bool contains(std::string_view folder) const;

  private:
    mutable std::mutex lock_;
    std::set<std::filesystem::path> folders_;
};

// Whether two path texts name the same folder written alike: compared in their lexically
// normal forms, so "a/b/", "a/./b" and "a/b" match while links are not looked through.
[[nodiscard]] bool same_folder_text(std::string_view left, std::string_view right);

}  // namespace zorvane::import_export
