// The quick preset's audio tests (safe.nan-inf.signals, safe.runaway-gain,
// safe.returns-to-silence) on a reverb that costs what a product's does,
// beside the same tests on a plain gain in the same rounds. For each test:
// its time, the seconds of audio it rendered, and the seconds of that its
// judge reads, from the run's own document:
//   - safe.nan-inf.signals reads each case's first second (its window);
//   - safe.runaway-gain reads each case's first second and every second it
//     followed a level still rising;
//   - safe.returns-to-silence reads one second after the plug-in's latency
//     and reported tail (doubled for a reverb) have passed, which it cannot
//     reach without rendering the signal and the wait before it: all of it.
// The reverb's own cost of a second of audio is the difference of the two
// plug-ins' time for the same renders of safe.nan-inf.signals (15 seconds
// each), measured in the same round.
//   bench_reverb_quick REVERB_BUNDLE GAIN_BUNDLE DATA_FOLDER [rounds]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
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

namespace {

constexpr const char* kTests[] = {"safe.nan-inf.signals", "safe.runaway-gain", "safe.returns-to-silence"};

struct TestFigures {
    double ms = 0;
    double rendered_s = 0;  // the render counters' samples
    double judged_s = 0;    // the audio its judge reads
    std::string verdict;
};

// The three tests' figures of the newest run in the data folder; empty when
// the run or one of them is missing.
std::map<std::string, TestFigures> figures_of(const json::Json& doc) {
    std::map<std::string, TestFigures> out;
    if (!doc.contains("tests") || !doc.contains("run") || !doc["run"].contains("tests")) return {};
    for (const auto& t : doc["run"]["tests"])
        if (t.contains("test") && t.contains("duration_ms") && t["duration_ms"].is_number())
            out[t["test"].get<std::string>()].ms = t["duration_ms"].get<double>();
    for (const auto& t : doc["tests"]) {
        const std::string id = t.value("test", "");
        if (!out.count(id) || !t.contains("measurements") || !t["measurements"].is_object()) continue;
        const json::Json& m = t["measurements"];
        TestFigures& f = out[id];
        f.verdict = t.value("verdict", "");
        const double rate = m.value("sample_rate", 48000.0);
        f.rendered_s = m.value("samples", 0.0) / rate;
        if (id == "safe.returns-to-silence") {
            f.judged_s = f.rendered_s;
            continue;
        }
        const double window = rate;
        for (const auto& c : m.value("cases", json::Json::array()))
            f.judged_s += c.value("seconds", 1.0) * window / rate;
    }
    for (const char* id : kTests)
        if (!out.count(id) || out[id].verdict.empty()) return {};
    return out;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 4) {
        std::printf("usage: bench_reverb_quick REVERB_BUNDLE GAIN_BUNDLE DATA_FOLDER [rounds]\n");
        return 2;
    }
    const std::string reverb = platform::to_utf8(argv[1]);
    const std::string gain = platform::to_utf8(argv[2]);
    const std::string data = platform::to_utf8(argv[3]);
    const int rounds = argc > 4 ? std::max(1, std::atoi(platform::to_utf8(argv[4]).c_str())) : 5;
    const std::string cli = core::join_path(platform::executable_folder(), "quarnel-cli.exe");
    const std::string output = core::join_path(data, "output.txt");
    std::string made;
    if (!platform::create_directories(data, made)) {
        std::printf("error: cannot make %s: %s\n", data.c_str(), made.c_str());
        return 1;
    }
    auto run = [&](const std::string& bundle, const std::string& folder) {
        const quarnel::bench::QuickRun r = quarnel::bench::quick_run(cli, bundle, folder, output);
        std::map<std::string, TestFigures> f = r.document ? figures_of(*r.document) : std::map<std::string, TestFigures>{};
        if (r.document && f.empty()) std::printf("error: the quick run of %s lacks an audio test's figures\n", bundle.c_str());
        return f;
    };
    std::map<std::string, std::vector<double>> reverb_ms, gain_ms, rendered, judged;
    std::map<std::string, std::string> verdicts;
    std::vector<double> per_second;
    for (int i = 0; i <= rounds; ++i) {
        const auto r = run(reverb, core::join_path(data, "reverb"));
        const auto g = run(gain, core::join_path(data, "gain"));
        if (r.empty() || g.empty()) return 1;
        if (i == 0) continue;  // reads the programs from disk and makes the histories
        for (const char* id : kTests) {
            reverb_ms[id].push_back(r.at(id).ms);
            gain_ms[id].push_back(g.at(id).ms);
            rendered[id].push_back(r.at(id).rendered_s);
            judged[id].push_back(r.at(id).judged_s);
            verdicts[id] = r.at(id).verdict;
        }
        const TestFigures& rn = r.at(kTests[0]);
        const TestFigures& gn = g.at(kTests[0]);
        if (rn.rendered_s > 0) per_second.push_back((rn.ms - gn.ms) / rn.rendered_s);
    }
    const double cost = median(per_second);
    std::printf("medians of %d rounds; the reverb's own processing: %.1f ms a second of audio\n", rounds, cost);
    double total = 0, total_rendered = 0, total_judged = 0;
    for (const char* id : kTests) {
        const double ms = median(reverb_ms[id]), r = median(rendered[id]), j = median(judged[id]);
        total += ms;
        total_rendered += r;
        total_judged += j;
        std::printf("%-24s %-4s %6.0f ms (the gain: %4.0f ms), rendered %5.1f s of audio, its judge reads %5.1f s\n", id,
                    verdicts[id].c_str(), ms, median(gain_ms[id]), r, j);
    }
    std::printf("the three tests: %.0f ms, rendered %.1f s, read by their judges %.1f s: %.1f s rendered beyond what the judges "
                "read\n",
                total, total_rendered, total_judged, total_rendered - total_judged);
    // safe.runaway-gain's first second of each case is the render
    // safe.nan-inf.signals made of the same case: the same signal, set and
    // seed through a fresh instance.
    const double twice = median(rendered[kTests[0]]);
    std::printf("of the renders, %.1f s are made twice across the tests (safe.runaway-gain renders safe.nan-inf.signals' "
                "cases again, each in its own session): %.0f ms of the reverb's processing\n",
                twice, twice * cost);
    return 0;
}
