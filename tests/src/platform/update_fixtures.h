// Fixtures of the self-update's tests: release keys made with `minisign -G` in a temporary
// folder (the release key's secret half exists only there), signatures made with
// `minisign -S`, ZIP packages with any entries, and an installed copy laid out as a user
// would have it.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <zip.h>

#include "src/util/base64.h"
#include "tests/support/file_text.h"

namespace zorvane::platform::testing {

namespace fs = std::filesystem;

inline std::string shell_quote(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

inline bool run_quietly(const std::string& command) {
    return std::system((command + " </dev/null >/dev/null 2>&1").c_str()) == 0;
}

struct ReleaseKey {
    fs::path public_file;
    fs::path secret_file;
    // The configuration's form: the Base64 of the public-key file.
    std::string pubkey;
};

inline ReleaseKey make_release_key(const fs::path& folder, const std::string& name) {
    ReleaseKey key{folder / (name + ".pub"), folder / (name + ".key"), {}};
    run_quietly("minisign -G -W -p " + shell_quote(key.public_file) + " -s " + shell_quote(key.secret_file));
    key.pubkey = util::encode_base64(zorvane::testing::read_file(key.public_file));
    return key;
}

// The .minisig text of `file`; `legacy` signs the bytes themselves ("Ed") instead of their
// hash ("ED").
inline std::string sign_file(const ReleaseKey& key, const fs::path& file, bool legacy = false,
                             const std::string& trusted_comment = "release") {
    const auto signature = fs::path(file.string() + ".minisig");
    run_quietly("minisign -S " + std::string(legacy ? "-l " : "") + "-s " + shell_quote(key.secret_file) +
                " -m " + shell_quote(file) + " -x " + shell_quote(signature) + " -t " +
                shell_quote(trusted_comment));
    return zorvane::testing::read_file(signature);
}

struct ZipEntry {
    enum class Kind { file, folder, link };
    std::string name;
    std::string bytes;
    Kind kind = Kind::file;
};

inline void write_zip(const fs::path& path, const std::vector<ZipEntry>& entries) {
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    for (const auto& entry : entries) {
        if (entry.kind == ZipEntry::Kind::folder) {
            zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_UTF_8);
            continue;
        }
        zip_source_t* source = zip_source_buffer(archive, entry.bytes.data(), entry.bytes.size(), 0);
        const auto index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        const mode_t mode = entry.kind == ZipEntry::Kind::link ? (S_IFLNK | 0777) : (S_IFREG | 0755);
        zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                         static_cast<zip_uint32_t>(mode) << 16U);
    }
    zip_close(archive);
}

// VERSION and the three programs, each a small script that names the version.
inline std::vector<ZipEntry> package_entries(const std::string& version) {
    std::vector<ZipEntry> entries{{"VERSION", version + "\n"}};
    for (const std::string name : {"zorvane", "zorvane-window", "zorvane-pdf"}) {
        entries.push_back({name, "#!/bin/sh\necho " + name + " " + version + "\n"});
    }
    return entries;
}

// R/versions/<version>/ with the three programs and R/current pointing at it; answers the
// running program's path.
inline fs::path lay_out_installed_copy(const fs::path& root, const std::string& version) {
    const auto folder = root / "versions" / version;
    fs::create_directories(folder);
    for (const std::string name : {"zorvane", "zorvane-window", "zorvane-pdf"}) {
        zorvane::testing::write_file(folder / name, "#!/bin/sh\n");
        fs::permissions(folder / name, fs::perms(0755));
    }
    fs::create_symlink("versions/" + version, root / "current");
    return folder / "zorvane";
}

}  // namespace zorvane::platform::testing
