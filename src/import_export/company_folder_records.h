// The JSON forms of the company-folder commands' answers: what a company folder holds, what
// a Data folder offers, what an installation did and where the Data folder was found. All
// are written only; every key is written every time, an absent value as null.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/record_table.h"

namespace zorvane::import_export {

// What one folder holds at its top level, and whether it looks like a company folder.
struct TallyFolderInspection {
    bool is_tally_folder = false;
    // The data version of the core files, digits exactly as in their names.
    std::optional<std::string> version;
    // The folder's own name, numeric or not.
    std::optional<std::string> source_company_number;
    std::uint32_t file_count = 0;
    std::uint64_t byte_size = 0;
    std::vector<std::string> warnings;

    friend bool operator==(const TallyFolderInspection&, const TallyFolderInspection&) = default;

    static const auto& record_table() {
        static const auto table = records::table(
            "TallyFolderInspection",
            records::key("isTallyFolder", &TallyFolderInspection::is_tally_folder),
            records::key("version", &TallyFolderInspection::version),
            records::key("sourceCompanyNumber", &TallyFolderInspection::source_company_number),
            records::key("fileCount", &TallyFolderInspection::file_count),
            records::key("byteSize", &TallyFolderInspection::byte_size),
            records::key("warnings", &TallyFolderInspection::warnings));
        return table;
    }
};

struct DataDirValidation {
    bool exists = false;
    bool is_directory = false;
    bool writable = false;
    bool looks_like_data_dir = false;
    // Decimal without leading zeros.
    std::optional<std::string> max_data_version;
    std::vector<std::string> warnings;

    friend bool operator==(const DataDirValidation&, const DataDirValidation&) = default;

    static const auto& record_table() {
        static const auto table = records::table(
            "DataDirValidation", records::key("exists", &DataDirValidation::exists),
            records::key("isDirectory", &DataDirValidation::is_directory),
            records::key("writable", &DataDirValidation::writable),
            records::key("looksLikeDataDir", &DataDirValidation::looks_like_data_dir),
            records::key("maxDataVersion", &DataDirValidation::max_data_version),
            records::key("warnings", &DataDirValidation::warnings));
        return table;
    }
};

struct CompanyInstallResult {
    std::string new_number;
    std::string target_path;
    std::optional<std::string> version;
    // The source folder's own name, not the number it was installed under.
    std::optional<std::string> source_company_number;
    std::vector<std::string> warnings;

    static const auto& record_table() {
        static const auto table = records::table(
            "CompanyInstallResult", records::key("newNumber", &CompanyInstallResult::new_number),
            records::key("targetPath", &CompanyInstallResult::target_path),
            records::key("version", &CompanyInstallResult::version),
            records::key("sourceCompanyNumber", &CompanyInstallResult::source_company_number),
            records::key("warnings", &CompanyInstallResult::warnings));
        return table;
    }
};

struct DataDirDetection {
    std::optional<std::string> path;
    // "tally.ini (<its path>)" or the label of the default folder that held companies.
    std::optional<std::string> source;
    std::vector<std::string> warnings;

    friend bool operator==(const DataDirDetection&, const DataDirDetection&) = default;

    static const auto& record_table() {
        static const auto table = records::table(
            "DataDirDetection", records::key("path", &DataDirDetection::path),
            records::key("source", &DataDirDetection::source),
            records::key("warnings", &DataDirDetection::warnings));
        return table;
    }
};

}  // namespace zorvane::import_export
