/*
 * Reads a Data folder through one shared listing step, which keeps the entries whose names pass as
 * company numbers, and builds the other answers on it: the numbers, the highest data version and
 * the number for a new company. The check of a user's folder goes in stages: blank text,
 * existence, kind, a write probe, then the versions and the numbers, each of these two listing the
 * folder afresh. Problems with the path itself become flags and warnings, while a failed listing
 * ends the call with its message.
 */
#include "src/import_export/tally_data_folder.h"

#include <algorithm>
#include <charconv>
#include <chrono>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "src/import_export/company_folder_inspection.h"
#include "src/import_export/folder_listing.h"
#include "src/util/text.h"

namespace zorvane::import_export {
namespace {

constexpr std::uint32_t release_3_data_version = 1800;

// The company folders of a Data folder with their names, in listing order.
struct CompanyFolder {
    // Kept beside the number because leading zeros are lost in parsing: "010000" gives 10000, and
    // only the name leads back to the folder.
    std::string name;
    std::uint64_t number = 0;
};

std::expected<std::vector<CompanyFolder>, std::string> company_folders(
    const std::filesystem::path& data_folder) {
    auto entries = list_folder(data_folder);
    if (!entries) {
        const auto& reason = entries.error().reason;
        // at_open tells a folder that could not be opened from a listing that broke off later;
        // either way no partial list is returned.
        return std::unexpected(entries.error().at_open
                                   ? fmt::format("failed to read data dir: {}", reason)
                                   : fmt::format("failed to read data dir entry: {}", reason));
    }
    std::vector<CompanyFolder> folders;
    for (const auto& entry : *entries) {
        if (const auto number =
                company_folder_number(entry.name, entry.kind == EntryKind::folder)) {
            folders.push_back(CompanyFolder{entry.name, *number});
        }
    }
    return folders;
}

// Takes digits off the low end and puts each in front, so 407 grows as 7, then 07, then 407.
// std::to_string has no overload for 128 bits.
std::string to_decimal(unsigned __int128 value) {
    // The loop below makes no digit for zero and would return an empty string.
    if (value == 0) {
        return "0";
    }
    std::string digits;
    while (value != 0) {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(value % 10)));
        value /= 10;
    }
    return digits;
}

}  // namespace

std::string name_time_stamp() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
    // A clock set before 1970 gives a negative count, which the unsigned cast would turn into a
    // huge number.
    return nanoseconds <= 0 ? std::string("0") : to_decimal(static_cast<unsigned __int128>(nanoseconds));
}

bool probe_dir_writable(const std::filesystem::path& folder) {
    const auto probe = folder / (".Vorlan-write-probe-" + name_time_stamp());
    // Really creating a file also catches what permission bits alone do not show, such as a
    // read-only mount.
    const int descriptor =
        ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        return false;
    }
    ::close(descriptor);
    ::unlink(probe.c_str());
    return true;
}

std::optional<std::uint64_t> company_folder_number(std::string_view name, bool real_folder) {
    // Digits only, so neither "." nor anything but ASCII can start it.
    if (!real_folder || !is_ascii_digits(name)) {
        return std::nullopt;
    }
    std::uint64_t number = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), number);
    // Digits past 64 bits, such as 18446744073709551616, end here with an out-of-range error, so
    // such a folder is not counted as a company.
    if (error != std::errc() || end != name.data() + name.size()) {
        return std::nullopt;
    }
    return number;
}

std::expected<std::vector<std::uint64_t>, std::string> list_company_numbers(
    const std::filesystem::path& data_folder) {
    auto folders = company_folders(data_folder);
    if (!folders) {
        return std::unexpected(std::move(folders.error()));
    }
    std::vector<std::uint64_t> numbers;
    numbers.reserve(folders->size());
    for (const auto& folder : *folders) {
        numbers.push_back(folder.number);
    }
    return numbers;
}

std::expected<std::optional<std::string>, std::string> max_data_version(
    const std::filesystem::path& data_folder) {
    auto folders = company_folders(data_folder);
    if (!folders) {
        return std::unexpected(std::move(folders.error()));
    }
    std::optional<std::uint32_t> highest;
    for (const auto& folder : *folders) {
        const auto inspection = inspect_company_folder((data_folder / folder.name).string());
        // A company that cannot be inspected or has no version is passed over, so one unreadable
        // folder does not hide the versions of the others.
        if (!inspection || !inspection->version) {
            continue;
        }
        const auto version = data_version_number(*inspection->version);
        highest = std::max(highest.value_or(0), version);
    }
    if (!highest) {
        return std::optional<std::string>();
    }
    return std::optional<std::string>(std::to_string(*highest));
}

std::expected<std::string, std::string> choose_company_number(
    const std::filesystem::path& data_folder, const std::optional<std::string>& source_name,
    std::string_view version) {
    // One below the smallest number to hand out, since the end of the function adds 1: with no
    // company above it, 99999 gives 100000 and 9999 gives 10000.
    const std::uint64_t floor =
        data_version_number(version) >= release_3_data_version ? 99999 : 9999;
    if (source_name) {
        const auto name = util::trim_unicode_whitespace(*source_name);
        // Six digits are asked for only under the higher floor; there "10000" is turned down even
        // if free, while a free "100000" passes.
        if (is_ascii_digits(name) && (floor == 9999 || name.size() >= 6) &&
            !anything_at(data_folder / std::string(name))) {
            return std::string(name);
        }
    }
    auto numbers = list_company_numbers(data_folder);
    if (!numbers) {
        return std::unexpected(std::move(numbers.error()));
    }
    std::uint64_t highest = floor;
    // Gaps are not filled: with 10000 and 10003 present under the lower floor, the result is
    // 10004.
    for (const auto number : *numbers) {
        highest = std::max(highest, number);
    }
    // Wider than the numbers themselves, so a folder named with the largest 64-bit number
    // does not wrap the next one round to 0.
    return to_decimal(static_cast<unsigned __int128>(highest) + 1);
}

std::expected<DataDirValidation, std::string> check_tally_data_dir(std::string_view data_dir) {
    const auto trimmed = util::trim_unicode_whitespace(data_dir);
    if (trimmed.empty()) {
        return std::unexpected(std::string("data_dir is required"));
    }
    const std::filesystem::path folder{std::string(trimmed)};
    DataDirValidation validation;
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0) {
        validation.warnings.emplace_back("Path does not exist.");
        return validation;
    }
    validation.exists = true;
    if (!S_ISDIR(status.st_mode)) {
        validation.warnings.emplace_back("Path is not a directory.");
        return validation;
    }
    validation.is_directory = true;
    validation.writable = probe_dir_writable(folder);
    auto version = max_data_version(folder);
    if (!version) {
        return std::unexpected(std::move(version.error()));
    }
    validation.max_data_version = std::move(*version);
    auto numbers = list_company_numbers(folder);
    if (!numbers) {
        return std::unexpected(std::move(numbers.error()));
    }
    validation.looks_like_data_dir = !numbers->empty();
    if (!validation.looks_like_data_dir) {
        validation.warnings.emplace_back(
            "No existing numeric company folders found. This may still work if Tally uses this "
            "path as its Data directory.");
    }
    if (!validation.writable) {
        validation.warnings.emplace_back("Directory is not writable.");
    }
    return validation;
}

}  // namespace zorvane::import_export
