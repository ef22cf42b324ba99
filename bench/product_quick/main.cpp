// The quick preset on a plug-in of the size people ship (QuarnelProductSize:
// a 21 MB module, 2,500 parameters, a 50 KB state, an editor) beside the
// same run on a small plug-in (QuarnelGain), each round measuring also a
// bare start of the runner program and a plain read and a plain load (the
// system's, in this process) of each module.
//
// The target is the peer's: quick at most 0.8 times the peer's lightest level
// on such a plug-in, as on small ones. The peer cannot be run here, so its
// time is stood in for by what was measured of it: on small plug-ins quick
// took a median 0.74 of that level's time, so the level is taken to need at
// least the small plug-in's quick time over 0.74 here, and on the
// product-size plug-in at least that plus one more plain load of the bigger
// module (no host tests a plug-in without loading it once). That is the
// strictest reading: the peer's own cost of a bigger module and of 2,500
// parameters counts once only.
//
// What a quick run spends beyond the small plug-in's is also set beside the
// plain loads of the module it makes (one for each runner session and each
// cycle of the lifecycle test): that part is the system's load of a bigger
// module, not the checker's work.
//   bench_product_quick PRODUCT_BUNDLE SMALL_BUNDLE DATA_FOLDER [rounds]
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/common/programs.h"
#include "core/platform/environment.h"
#include "core/platform/files.h"
#include "core/platform/text.h"
#include "core/words/run_folder.h"

namespace core = quarnel::core;
namespace json = quarnel::json;
namespace platform = quarnel::platform;
using quarnel::bench::median;
using quarnel::bench::time_program;

namespace {

using clock_type = std::chrono::steady_clock;

constexpr double kQuickOverLevelOnSmall = 0.74;
constexpr double kTarget = 0.8;

double ms_since(clock_type::time_point start) {
    return std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
}

// The module of a bundle Name.vst3: Contents/x86_64-win/Name.vst3.
std::string module_of(const std::string& bundle) {
    return core::join_path(core::join_path(core::join_path(bundle, "Contents"), "x86_64-win"),
                           std::string(core::file_name_of(bundle)));
}

// One read of the whole file in 1 MiB pieces, as a program reads a file it
// does nothing with.
double plain_read(const std::string& path) {
    const auto t0 = clock_type::now();
    std::string error;
    std::uint64_t bytes = 0;
    if (!platform::read_file_pieces(path, [&](std::span<const std::uint8_t> piece) { bytes += piece.size(); }, "", error))
        return -1;
    return bytes > 0 ? ms_since(t0) : -1;
}

// The system's load of the module into this process and its release.
double plain_load(const std::string& path) {
    const auto t0 = clock_type::now();
    HMODULE module = LoadLibraryExW(platform::to_wide(path).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module == nullptr) return -1;
    FreeLibrary(module);
    return ms_since(t0);
}

struct Quick {
    double wall = -1;
    double tests = 0;
    double loads = 0;  // the module's loads the run made
};

// A quick run of the bundle into its own data folder, with the loads of the
// module it made: the scan's session, each test session, and each cycle the
// lifecycle test completed load it once.
Quick quick_of(const std::string& cli, const std::string& bundle, const std::string& data, const std::string& output) {
    Quick q;
    const quarnel::bench::QuickRun run = quarnel::bench::quick_run(cli, bundle, data, output);
    if (!run.document || !run.document->contains("sessions")) return q;
    const json::Json& doc = *run.document;
    q.wall = run.wall;
    q.tests = quarnel::bench::tests_time_of_newest_run(data);
    q.loads = 1 + static_cast<double>(doc["sessions"].size());
    for (const auto& t : doc["tests"])
        if (t.value("test", "") == "load.lifecycle.repeat" && t.contains("measurements") &&
            t["measurements"].is_object() && t["measurements"].contains("completed"))
            q.loads += t["measurements"]["completed"].get<double>();
    return q;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 4) {
        std::printf("usage: bench_product_quick PRODUCT_BUNDLE SMALL_BUNDLE DATA_FOLDER [rounds]\n");
        return 2;
    }
    const std::string product = platform::to_utf8(argv[1]);
    const std::string small = platform::to_utf8(argv[2]);
    const std::string data = platform::to_utf8(argv[3]);
    const int rounds = argc > 4 ? std::max(1, std::atoi(platform::to_utf8(argv[4]).c_str())) : 5;
    const std::string bin = platform::executable_folder();
    const std::string runner = core::join_path(bin, "quarnel-runner-x64.exe");
    const std::string cli = core::join_path(bin, "quarnel-cli.exe");
    const std::string output = core::join_path(data, "output.txt");
    const std::string product_module = module_of(product), small_module = module_of(small);
    std::string made;
    if (!platform::create_directories(data, made)) {
        std::printf("error: cannot make %s: %s\n", data.c_str(), made.c_str());
        return 1;
    }
    std::vector<double> bare, read_p, read_s, load_p, load_s, quick_p, quick_s, tests_p, tests_s, loads_p;
    // The first round is not counted: it reads the programs and the modules
    // from disk and makes the histories the later runs save into.
    for (int i = 0; i <= rounds; ++i) {
        const double b = time_program(runner, {"--version"}, output);
        const double rp = plain_read(product_module), rs = plain_read(small_module);
        const double lp = plain_load(product_module), ls = plain_load(small_module);
        // Each round starts with the other plug-in, so that neither always
        // finds the machine as the other left it.
        Quick p, s;
        if (i % 2 == 0) {
            p = quick_of(cli, product, core::join_path(data, "product"), output);
            s = quick_of(cli, small, core::join_path(data, "small"), output);
        } else {
            s = quick_of(cli, small, core::join_path(data, "small"), output);
            p = quick_of(cli, product, core::join_path(data, "product"), output);
        }
        if (b < 0 || rp < 0 || rs < 0 || lp < 0 || ls < 0 || p.wall < 0 || s.wall < 0) {
            std::printf("error: a reference or a quick run failed (bare start %.0f, reads %.0f %.0f, loads %.0f %.0f)\n", b,
                        rp, rs, lp, ls);
            return 1;
        }
        std::printf("round %d%s: quick %.0f ms (product) and %.0f ms (small), bare start %.1f ms\n", i,
                    i == 0 ? " (not counted)" : "", p.wall, s.wall, b);
        if (i == 0) continue;
        bare.push_back(b);
        read_p.push_back(rp);
        read_s.push_back(rs);
        load_p.push_back(lp);
        load_s.push_back(ls);
        quick_p.push_back(p.wall);
        quick_s.push_back(s.wall);
        tests_p.push_back(p.tests);
        tests_s.push_back(s.tests);
        loads_p.push_back(p.loads);
    }
    const double b = median(bare), rp = median(read_p), rs = median(read_s), lp = median(load_p), ls = median(load_s);
    const double qp = median(quick_p), qs = median(quick_s);
    std::printf("medians of %d rounds:\n", rounds);
    std::printf("bare start of the runner: %.1f ms\n", b);
    std::printf("plain read of the module: product %.1f ms, small %.1f ms\n", rp, rs);
    std::printf("plain load of the module (load and release in this process): product %.1f ms, small %.1f ms\n", lp, ls);
    std::printf("quarnel-cli run --preset quick, small plug-in: %.0f ms (tests' own runner time %.0f ms) = %.1f bare starts\n",
                qs, median(tests_s), qs / b);
    std::printf("quarnel-cli run --preset quick, product-size plug-in: %.0f ms (tests' own runner time %.0f ms) = %.1f bare starts\n",
                qp, median(tests_p), qp / b);
    const double extra = qp - qs, loads = median(loads_p);
    std::printf("  beyond the small plug-in's: %.0f ms = %.1f plain reads of the module; the run loads the module %.0f "
                "times, %.0f ms of it the system's load of the bigger module (%.0f x %.1f ms)\n",
                extra, rp > 0 ? extra / rp : 0.0, loads, loads * (lp - ls), loads, lp - ls);
    const double level = qs / kQuickOverLevelOnSmall + (lp - ls);
    const double ratio = qp / level;
    std::printf("stand-in of the peer's lightest level on the product-size plug-in: %.0f ms (small quick / %.2f + one more "
                "load of the bigger module)\n",
                level, kQuickOverLevelOnSmall);
    std::printf("quick / that stand-in = %.2f (target <= %.2f: %s)\n", ratio, kTarget, ratio <= kTarget ? "held" : "NOT held");
    return 0;
}
