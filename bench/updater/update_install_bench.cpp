// Verifying and installing a 200 MiB update package: the minisign check (the hashed "ED"
// form, the file read in pieces), the ZIP check and the install into an installed copy
// (unpack with every file flushed, the rename into versions/, the switch of R/current and
// the clean-up). The aim is under 5 s and under 64 MiB of memory above what the process
// held before; `peak_extra_MiB` reports the second. The package is made once, signed by a
// key made with `minisign -G` for the run; each iteration lays out a fresh copy, untimed.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>
#include <zip.h>

#include "src/platform/minisign.h"
#include "src/platform/update_install.h"
#include "src/platform/update_package.h"
#include "tests/src/platform/update_fixtures.h"
#include "tests/support/peak_memory.h"
#include "tests/support/temp_folder.h"

namespace zorvane::platform {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t package_mib = 200;

// Bytes that do not compress, as programs hardly do, written a MiB at a time.
void write_program(const fs::path& path, std::size_t mib, std::uint32_t seed) {
    std::ofstream out(path, std::ios::binary);
    std::string piece(1U << 20, '\0');
    for (std::size_t block = 0; block < mib; ++block) {
        for (auto& byte : piece) {
            seed = seed * 1664525U + 1013904223U;
            byte = static_cast<char>(seed >> 24U);
        }
        out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
    }
}

struct Package {
    zorvane::testing::TempFolder folder;
    fs::path zip = folder.path() / "package.zip";
    MinisignPublicKey key;
    MinisignSignature signature;

    Package() {
        const auto sources = folder.path() / "programs";
        fs::create_directories(sources);
        std::ofstream(sources / "VERSION") << "0.13.8\n";
        write_program(sources / "zorvane", package_mib / 4, 1);
        write_program(sources / "zorvane-window", package_mib / 4, 2);
        write_program(sources / "zorvane-pdf", package_mib / 2, 3);
        int error = 0;
        zip_t* archive = zip_open(zip.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        for (const char* name : {"VERSION", "zorvane", "zorvane-window", "zorvane-pdf"}) {
            zip_source_t* source = zip_source_file(archive, (sources / name).c_str(), 0, -1);
            const auto index = zip_file_add(archive, name, source, ZIP_FL_ENC_UTF_8);
            zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 1);
        }
        zip_close(archive);
        fs::remove_all(sources);
        const auto release = testing::make_release_key(folder.path(), "release");
        key = *read_minisign_public_key_base64(release.pubkey);
        signature = *read_minisign_signature(testing::sign_file(release, zip));
    }
};

void BM_VerifyAndInstall200MiB(benchmark::State& state) {
    static Package package;
    std::size_t peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        zorvane::testing::TempFolder copy_folder;
        const auto root = copy_folder.path() / "R";
        fs::create_directories(root);
        const auto copy = *installed_copy_of(testing::lay_out_installed_copy(root, "0.13.7"));
        zorvane::testing::PeakMemoryWatch memory;
        state.ResumeTiming();

        auto verified = verify_minisign_file(package.key, package.signature, package.zip);
        auto checked = check_update_package(package.zip);
        auto installed = verified && checked ? install_update(copy, package.zip, checked->version)
                                             : std::expected<void, std::string>();

        state.PauseTiming();
        peak = std::max(peak, memory.growth_bytes());
        if (!verified || !checked || !installed) {
            state.SkipWithError("the install failed");
        }
        state.ResumeTiming();
    }
    state.counters["peak_extra_MiB"] = static_cast<double>(peak) / (1024.0 * 1024.0);
    state.counters["package_MiB"] = static_cast<double>(fs::file_size(package.zip)) / (1024.0 * 1024.0);
}
BENCHMARK(BM_VerifyAndInstall200MiB)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace zorvane::platform
