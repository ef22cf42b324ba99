// The intake of a bundle of many small files (the walk, the hash of every
// file, the copy into a new run folder, the module's PE facts, clue scan and
// signature check) beside one read of the same files in the same run: each
// file opened, read to its end in 1 MiB pieces and closed; once with the
// system's SHA-256 of every file on the way (what sha256sum does, and what
// the intake cannot do without), once bare.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "core/platform/files.h"
#include "core/platform/sha256.h"
#include "core/platform/text.h"
#include "core/scan/bundle_layout.h"
#include "core/scan/intake_reading.h"
#include "core/scan/static_inspection.h"

namespace {

using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point start) {
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

// One read of every listed file, each hashed on the way when `digest` is
// given; false when one cannot be read.
bool read_every_file(const std::string& bundle, const std::vector<quarnel::core::PluginFile>& files,
                     std::vector<std::uint8_t>& buffer, quarnel::platform::Sha256Stream* digest,
                     std::uint64_t& bytes) {
    bytes = 0;
    for (const quarnel::core::PluginFile& f : files) {
        if (digest) digest->restart();
        const std::wstring path = quarnel::platform::to_wide(quarnel::core::join_relative(bundle, f.path));
        HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
        if (h == INVALID_HANDLE_VALUE) return false;
        DWORD got = 0;
        do {
            if (!ReadFile(h, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
                CloseHandle(h);
                return false;
            }
            bytes += got;
            if (digest) digest->feed(std::span<const std::uint8_t>(buffer.data(), got));
        } while (got != 0);
        CloseHandle(h);
        if (digest && !digest->finish_hex()) return false;
    }
    return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_intake <bundle .vst3 folder> <data folder>\n");
        return 2;
    }
    const std::string bundle = quarnel::platform::to_utf8(argv[1]);
    const std::string data = quarnel::platform::to_utf8(argv[2]);

    auto view = quarnel::core::make_os_file_system();
    const quarnel::core::BundleWalk walk = quarnel::core::walk_bundle(*view, bundle);
    if (!walk.complete || walk.files.empty()) {
        std::fprintf(stderr, "the bundle cannot be walked whole\n");
        return 2;
    }
    std::vector<std::uint8_t> buffer(1048576);
    quarnel::platform::Sha256Stream digest;
    std::uint64_t bytes = 0;
    // Every measurement starts from the page cache.
    if (!read_every_file(bundle, walk.files, buffer, &digest, bytes)) {
        std::fprintf(stderr, "a file of the bundle cannot be read or hashed\n");
        return 2;
    }

    // The machine is shared: the three are timed in turn seven times and
    // the quickest of each kept, so that a moment of load weighs on none.
    double read_s = 1e9, hashing_read_s = 1e9, intake_s = 1e9;
    for (int round = 0; round < 7; ++round) {
        auto t0 = clock_type::now();
        read_every_file(bundle, walk.files, buffer, nullptr, bytes);
        read_s = std::min(read_s, seconds_since(t0));
        t0 = clock_type::now();
        read_every_file(bundle, walk.files, buffer, &digest, bytes);
        hashing_read_s = std::min(hashing_read_s, seconds_since(t0));

        quarnel::core::IntakeOptions options;
        options.data_folder = data;
        t0 = clock_type::now();
        const quarnel::core::StaticInspection s = quarnel::core::inspect_plugin(bundle, options);
        intake_s = std::min(intake_s, seconds_since(t0));
        if (!s.error.empty() || !s.accepted || !s.work_folder || !s.work_folder->copy_verified) {
            std::fprintf(stderr, "intake refused: %s %s\n", s.reason.message.c_str(), s.error.c_str());
            return 2;
        }
        if (s.files.size() != walk.files.size()) {
            std::fprintf(stderr, "intake hashed %zu of %zu files\n", s.files.size(), walk.files.size());
            return 2;
        }
        std::string error;
        quarnel::platform::RemovalCounts counts;
        quarnel::platform::remove_directory_tree(s.work_folder->path, counts, error);
    }
    std::printf("files %zu\n", walk.files.size());
    std::printf("bytes %llu\n", static_cast<unsigned long long>(bytes));
    std::printf("plain_read_s %.3f\n", read_s);
    std::printf("hashing_read_s %.3f\n", hashing_read_s);
    std::printf("intake_s %.3f\n", intake_s);
    return 0;
}
