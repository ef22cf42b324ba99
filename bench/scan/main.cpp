// Static inspection of one large single-file plug-in (the copy that hashes and
// scans the input on its way, the code signature check, the PE reader),
// beside two passes of the system's SHA-256 over the same file; and the clue
// scan alone, with its throughput.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "core/platform/files.h"
#include "core/platform/sha256.h"
#include "core/platform/text.h"
#include "core/scan/framework_hints.h"
#include "core/scan/static_inspection.h"

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_scan <plug-in .vst3 file> <data folder>\n");
        return 2;
    }
    const std::string plugin = quarnel::platform::to_utf8(argv[1]);
    const std::string data = quarnel::platform::to_utf8(argv[2]);
    using clock = std::chrono::steady_clock;

    std::string error;
    auto file = quarnel::platform::open_read_only_file(plugin, error);
    if (!file) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    const double size_mb = static_cast<double>(file->size()) / 1048576.0;
    auto source = quarnel::core::make_file_byte_source(std::move(file));
    // Warm the cache the same way the inspection will find it.
    quarnel::core::scan_dll_needles(*source, quarnel::core::kNeedleScanCap);
    // The reads alone, in the clue scan's chunk size.
    auto t0 = clock::now();
    {
        std::vector<std::uint8_t> buffer(4194304);
        for (std::uint64_t pos = 0; pos < source->size(); pos += buffer.size()) {
            const std::uint64_t n = std::min<std::uint64_t>(buffer.size(), source->size() - pos);
            source->read_at(pos, std::span<std::uint8_t>(buffer.data(), n));
        }
    }
    const double read_s = std::chrono::duration<double>(clock::now() - t0).count();
    t0 = clock::now();
    const auto clues = quarnel::core::scan_dll_needles(*source, quarnel::core::kNeedleScanCap);
    const double needle_s = std::chrono::duration<double>(clock::now() - t0).count();

    // What the inspection may cost at most: the input is read and hashed
    // once and its copy written once, within two passes of the system's
    // SHA-256 over the same file. Both are timed in turn three times and the
    // quickest of each kept, so that a moment of load on a busy machine
    // weighs on neither figure.
    double two_hashes_s = 1e9, inspect_s = 1e9;
    quarnel::core::StaticInspection s;
    for (int round = 0; round < 3; ++round) {
        t0 = clock::now();
        for (int pass = 0; pass < 2; ++pass) {
            if (!quarnel::platform::sha256_file(plugin, error)) {
                std::fprintf(stderr, "%s\n", error.c_str());
                return 2;
            }
        }
        two_hashes_s = std::min(two_hashes_s, std::chrono::duration<double>(clock::now() - t0).count());

        quarnel::core::IntakeOptions options;
        options.data_folder = data;
        t0 = clock::now();
        s = quarnel::core::inspect_plugin(plugin, options);
        inspect_s = std::min(inspect_s, std::chrono::duration<double>(clock::now() - t0).count());
        if (!s.error.empty() || !s.accepted) {
            std::fprintf(stderr, "inspection refused: %s %s\n", s.reason.message.c_str(), s.error.c_str());
            return 2;
        }
        std::string remove_error;
        quarnel::platform::RemovalCounts counts;
        if (s.work_folder && round < 2) quarnel::platform::remove_directory_tree(s.work_folder->path, counts, remove_error);
    }
    std::printf("file_mb %.1f\n", size_mb);
    std::printf("needle_scan_s %.3f (%.2f GB/s, read %llu bytes)\n", needle_s,
                static_cast<double>(clues.bytes_read) / needle_s / 1e9,
                static_cast<unsigned long long>(clues.bytes_read));
    std::printf("read_only_s %.3f\n", read_s);
    std::printf("inspect_s %.3f\n", inspect_s);
    std::printf("two_sha256_passes_s %.3f\n", two_hashes_s);
    std::printf("staged %s\n", s.work_folder ? s.work_folder->path.c_str() : "");
    return 0;
}
