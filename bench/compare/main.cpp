// Two run documents of about 30 MB each (20,000 tests, 1,000 sheet results, a
// class of 50,000 parameters) compared with compare_stored_runs, beside the
// project's JSON kit parsing the same two texts once each; then
// compare_parameters with 100,000 parameters per side (one removed, one
// order change) beside the same with 50,000. Best of three rounds each.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>

#include "core/compare/parameter_compare.h"
#include "core/compare/stored_comparison.h"
#include "core/json/json.h"

namespace {

using namespace quarnel;

double seconds_of(const std::function<void()>& work) {
    LARGE_INTEGER f, a, b;
    QueryPerformanceFrequency(&f);
    double best = 1e300;
    for (int round = 0; round < 3; ++round) {
        QueryPerformanceCounter(&a);
        work();
        QueryPerformanceCounter(&b);
        best = std::min(best, static_cast<double>(b.QuadPart - a.QuadPart) / f.QuadPart);
    }
    return best;
}

std::string document(const std::string& run_id, const std::string& hash, bool later) {
    const std::string filler(600, 'x');
    std::string t = "[", r = "[", rt = "[", p = "[";
    for (int i = 0; i < 20000; ++i) {
        if (i > 0) t += ',', rt += ',';
        const bool failing = later && i % 97 == 0;
        t += R"({"test":"group.test-)" + std::to_string(i) + R"(","class":"51A7E0016A1E40008000000000000001","class_name":"Gain",)"
             R"("verdict":")" + (failing ? "fail" : "pass") + R"(","code":")" + (failing ? "bad" : "ok") +
             R"(","message":")" + filler + R"(","reference":false,"measurements":{"peak":0.5,"note":")" + filler + R"("}})";
        rt += R"({"duration_ms":)" + std::to_string(later ? 40 + i % 7 : 40) + R"(,"timings":{"offline":{"mean_us":12}}})";
    }
    for (int i = 0; i < 1000; ++i) {
        if (i > 0) r += ',';
        r += R"({"sheet_id":"S-)" + std::to_string(i) + R"(","verdict":"pass","code":"ok","message":"",)"
             R"("from":[{"source":"group.test-)" + std::to_string(i) + R"("},{"source":"scan"}]})";
    }
    for (int i = 0; i < 50000; ++i) {
        if (i > 0) p += ',';
        p += R"({"id":)" + std::to_string(i) + R"(,"title":"Parameter )" + std::to_string(i) +
             R"(","short_title":"P","units":"dB","step_count":0,"default_normalized":0.5,"can_automate":true,)"
             R"("read_only":false,"is_hidden":false,"is_program_change":false,"is_bypass":false})";
    }
    t += "]", r += "]", rt += "]", p += "]";
    return R"({"schema":"quarnel.run/1","quarnel":{"version":"1.0.0"},"input":{"name":"Gain.vst3"},"hashes":{"plugin":")" +
           hash + R"("},"work_folder":{"path":"C:\\d\\runs\\)" + run_id +
           R"("},"plan":{"preset":"standard","planned":true,"only":[],"class":null,"seed":1},"environment":{"os":"w"},)"
           R"("thresholds":{"value_tolerance_n9":1000},"scan":{"outcome":{"kind":"completed"},"limits":{},"classes":[)"
           R"({"cid":"51A7E0016A1E40008000000000000001","name":"Gain","category":"Audio Module Class","vendor":"V",)"
           R"("detail":{"ok":true,"parameter_count":50000,"buses":[],"parameters":)" + p +
           R"(}}]},"tests":)" + t + R"(,"results":)" + r + R"(,"run":{"started_at":"2026-12-01T12:00:00","duration_ms":1000,"tests":)" +
           rt + "}}";
}

core::run_model::ScanClass parameter_class(std::uint32_t n, bool later) {
    core::run_model::ScanClass c;
    c.cid = "A";
    c.is_audio = c.detail_ok = true;
    for (std::uint32_t i = 0; i < n; ++i) {
        if (later && i == n / 2) continue;  // one removed
        core::run_model::Parameter p;
        p.id = i;
        p.title = "Parameter " + std::to_string(i);
        p.can_automate = true;
        c.parameters.push_back(std::move(p));
    }
    if (later) std::swap(c.parameters[10], c.parameters[11]);  // one order change
    return c;
}

}  // namespace

int wmain() {
    const std::string before = document("20261201-120000-aaaaaa", "B", false);
    const std::string after = document("20261202-120000-bbbbbb", "C", true);
    bool ok = true;
    const double parse = seconds_of([&] {
        ok = json::parse(before).has_value() && json::parse(after).has_value() && ok;
    });
    core::StoredComparison result;
    const double compare = seconds_of([&] {
        result = core::compare_stored_runs(before, after, "named", 1e-6, core::kComparisonRules);
    });
    if (!ok || !result.ok) {
        std::fprintf(stderr, "failed: %s\n", result.error.c_str());
        return 1;
    }
    std::printf("compare_stored_runs: %.1f MB + %.1f MB, %.3f s; the JSON kit parses both in %.3f s; ratio %.2f (target <= 4)\n",
                before.size() / 1e6, after.size() / 1e6, compare, parse, compare / parse);

    const core::run_model::ScanClass b50 = parameter_class(50000, false), a50 = parameter_class(50000, true);
    const core::run_model::ScanClass b100 = parameter_class(100000, false), a100 = parameter_class(100000, true);
    std::string code;
    const double half = seconds_of([&] { code = core::compare_parameters(b50, a50, 1e-6, nullptr, nullptr).code; });
    const double full = seconds_of([&] { code = core::compare_parameters(b100, a100, 1e-6, nullptr, nullptr).code; });
    std::printf("compare_parameters: 100000 per side %.4f s, 50000 per side %.4f s; ratio %.2f (target <= 2.5; %s)\n", full,
                half, full / half, code.c_str());
    return 0;
}
