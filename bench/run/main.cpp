// What a run costs on top of its tests, and what writing its document costs.
//
// 1. A standard run of the gain plug-in outside the container; its own cost
//    per session is (run duration - the tests' runner time) / sessions. The
//    reference is a bare runner session (start, hello, one unload, shutdown)
//    of the same runner, timed in the same run. The run is also set beside
//    the tests' runner time plus one bare session per session; the same for
//    a plug-in that crashes once, when one is given.
// 2. The run's report is widened to 64 classes (its per-class tests copied
//    for each, about 3,500 tests); run_report_json of it beside the JSON kit
//    writing the same document from its parsed tree, and all of finish_run
//    (observation, sheet results, the record, history save, run.json) beside
//    the kit's parse and write of the same document. The history save itself
//    beside writing the run's document and rows once: the document's text
//    from its record and the rows' texts, in one plain new file written and
//    flushed once, with its folder.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/common/bench_session.h"
#include "bench/common/plain_write.h"
#include "core/json/json.h"
#include "core/platform/environment.h"
#include "core/platform/files.h"
#include "core/platform/runner_process.h"
#include "core/platform/text.h"
#include "core/protocol/messages.h"
#include "core/run/finish_run.h"
#include "core/run/run.h"
#include "core/run/run_state.h"
#include "core/run_model/run_writer.h"
#include "core/store/run_record.h"
#include "core/session/runner_session.h"
#include "core/session/sandbox.h"
#include "core/words/run_folder.h"

namespace core = quarnel::core;
namespace json = quarnel::json;
namespace platform = quarnel::platform;
namespace bench = quarnel::bench;

namespace {

using clock_type = std::chrono::steady_clock;

double ms_since(clock_type::time_point t0) {
    return std::chrono::duration<double, std::milli>(clock_type::now() - t0).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// One bare uncontained session; negative when it does not complete.
double time_bare_session(const std::string& runner, const std::string& root, const std::string& work) {
    bench::UncontainedSession session;
    if (!bench::uncontained_session(runner, root, work, 1, session)) return -1;
    core::SessionRequest& request = session.request;
    request.steps.push_back(core::SessionStep{"unload", core::protocol::unload_command(), 1, false, 0, ""});
    const auto t0 = clock_type::now();
    const core::SessionResult r = core::run_runner_session(request);
    const double ms = ms_since(t0);
    if (r.outcome != core::SessionOutcome::completed) {
        std::printf("error: bare session %s: %s\n", core::outcome_name(r.outcome).c_str(), r.message.c_str());
        return -1;
    }
    return ms;
}

core::PluginRunOptions run_options(const std::string& data) {
    core::PluginRunOptions o;
    core::apply_strictness(core::Strictness::normal, o);
    o.data_dir = data;
    o.uncontained = true;
    o.consent = "flag";
    o.compare = false;
    return o;
}

// Writing the run's document and rows once, as plainly as it can be done
// durably: the document's text made from its record, the texts of its test,
// sheet and session rows, all in one file written at once and flushed once,
// with its folder. Negative when the file cannot be written.
double time_plain_write(const quarnel::core::run_model::Document& document, const std::string& path) {
    const auto t0 = clock_type::now();
    std::string bytes = quarnel::core::run_model::write_run_document(document);
    quarnel::bench::append_row_texts(document, bytes);
    return quarnel::bench::write_durably(path, bytes) ? ms_since(t0) : -1;
}

// The report with its per-class tests repeated for `classes` classes, each
// under a class id and name of its own.
core::PluginRunReport widened(const core::PluginRunReport& report, int classes) {
    core::PluginRunReport out = report;
    out.tests.clear();
    for (const core::TestResult& t : report.tests)
        if (t.class_id.empty()) out.tests.push_back(t);
    for (int k = 0; k < classes; ++k) {
        char cid[33];
        std::snprintf(cid, sizeof cid, "BE7C0000000000000000000000%06X", static_cast<unsigned>(k));
        for (const core::TestResult& t : report.tests) {
            if (t.class_id.empty()) continue;
            core::TestResult copy = t;
            copy.class_id = cid;
            copy.class_name = "Class " + std::to_string(k);
            out.tests.push_back(std::move(copy));
        }
    }
    return out;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) {
        std::printf("usage: bench_run PLUGIN DATA_FOLDER [repetitions [CRASHING_PLUGIN]]\n");
        return 2;
    }
    const std::string plugin = platform::to_utf8(argv[1]);
    const std::string data = platform::to_utf8(argv[2]);
    const int repetitions = argc > 3 ? std::max(1, std::atoi(platform::to_utf8(argv[3]).c_str())) : 5;
    const std::string runner = core::join_path(platform::executable_folder(), "quarnel-runner-x64.exe");
    const std::string root = core::join_path(data, "bare-root");
    const std::string work = core::join_path(data, "bare-work");
    std::string error;
    if (!platform::create_directories(root, error) || !platform::create_directories(work, error)) {
        std::printf("error: cannot create %s: %s\n", data.c_str(), error.c_str());
        return 1;
    }

    // One untimed bare session first, so that neither side pays for reading
    // the runner from disk the first time.
    if (time_bare_session(runner, root, work) < 0) return 1;
    std::vector<double> bare;
    for (int i = 0; i < repetitions; ++i) {
        const double ms = time_bare_session(runner, root, work);
        if (ms < 0) return 1;
        bare.push_back(ms);
    }
    const double bare_ms = median(bare);
    std::printf("bare runner session: median %.1f ms (%d sessions)\n", bare_ms, repetitions);
    // A standard run, beside what its tests ask for: the tests' own runner
    // time (their waits included) plus one session start per session.
    const auto standard_run = [&](const std::string& bundle, const char* folder, const char* label,
                                  core::PluginRunReport& out) {
        const auto run_start = clock_type::now();
        out = core::run_plugin_tests(bundle, run_options(core::join_path(data, folder)));
        const double run_ms = ms_since(run_start);
        if (out.sessions.empty() || !out.errors.empty()) {
            std::printf("error: the run of %s did not get to its sessions (%zu errors)\n", label, out.errors.size());
            for (const std::string& e : out.errors) std::printf("  %s\n", e.c_str());
            return false;
        }
        std::uint64_t tests_ms = 0;
        for (const core::TestResult& t : out.tests) tests_ms += t.duration_ms;
        std::size_t crashed = 0;
        for (const core::SessionResult& s : out.sessions) crashed += s.outcome == core::SessionOutcome::crashed;
        const double sessions = static_cast<double>(out.sessions.size());
        const double per_session = (run_ms - static_cast<double>(tests_ms)) / sessions;
        std::printf("standard run of %s: %.0f ms, tests' runner time %llu ms, %zu sessions (%zu crashed), %zu tests\n",
                    label, run_ms, static_cast<unsigned long long>(tests_ms), out.sessions.size(), crashed,
                    out.tests.size());
        std::printf("  run's own cost per session: %.1f ms; per session / bare session = %.2f (target <= 1.5)\n",
                    per_session, per_session / bare_ms);
        std::printf("  run / (tests' runner time + sessions x bare session) = %.2f (target <= 1.2)\n",
                    run_ms / (static_cast<double>(tests_ms) + sessions * bare_ms));
        return true;
    };
    core::PluginRunReport report;
    if (!standard_run(plugin, "run", "the given plug-in", report)) return 1;
    if (argc > 4) {
        core::PluginRunReport crashing;
        if (!standard_run(platform::to_utf8(argv[4]), "run-crashing", "the plug-in that crashes once", crashing))
            return 1;
    }

    const core::PluginRunReport wide = widened(report, 64);
    std::vector<double> writer, kit_write, kit_parse, finish, fill, judge_part, save_part, text, plain;
    const std::string finish_data = core::join_path(data, "finish");
    for (int i = 0; i < repetitions; ++i) {
        auto t0 = clock_type::now();
        const std::string document = core::run_report_json(wide);
        writer.push_back(ms_since(t0));
        t0 = clock_type::now();
        const quarnel::core::run_model::Document record = core::run_document_of(wide);
        fill.push_back(ms_since(t0));
        t0 = clock_type::now();
        const std::string text_report = core::run_text_report(wide);
        text.push_back(ms_since(t0));
        t0 = clock_type::now();
        auto tree = json::parse(document);
        kit_parse.push_back(ms_since(t0));
        if (!tree) {
            std::printf("error: the run document does not parse\n");
            return 1;
        }
        t0 = clock_type::now();
        const std::string again = json::write_indented(*tree);
        kit_write.push_back(ms_since(t0));
        if (again.size() + 1 < document.size() / 2) std::printf("warning: the kit wrote a much shorter document\n");

        // finish_run on a state of its own, in a new run folder.
        core::RunState state;
        state.options = run_options(finish_data);
        state.report = wide;
        state.start_tick = platform::tick_count_ms();
        std::string folder;
        if (!core::create_run_folder(finish_data, folder, error)) {
            std::printf("error: cannot create a run folder: %s\n", error.c_str());
            return 1;
        }
        state.report.scan.inspection.work_folder->path = folder;
        t0 = clock_type::now();
        core::finish_run(state);
        finish.push_back(ms_since(t0));
        judge_part.push_back(static_cast<double>(state.report.finish_ms));
        save_part.push_back(static_cast<double>(state.report.save_ms));
        if (!state.report.save_error.empty() || !state.report.run_json_error.empty())
            std::printf("warning: finish_run: %s %s\n", state.report.save_error.c_str(),
                        state.report.run_json_error.c_str());
        if (!state.report.document) {
            std::printf("error: finish_run left no record of the run\n");
            return 1;
        }
        const double p = time_plain_write(*state.report.document, core::join_path(folder, "plain.bin"));
        if (p < 0) {
            std::printf("error: the plain write failed\n");
            return 1;
        }
        plain.push_back(p);
    }
    const double w = median(writer), kw = median(kit_write), kp = median(kit_parse), f = median(finish);
    std::printf("64-class report: %zu tests\n", wide.tests.size());
    std::printf("run_report_json: median %.1f ms; JSON kit writing the same document: median %.1f ms\n", w, kw);
    std::printf("run_report_json / kit = %.2f (target <= 2)\n", w / kw);
    std::printf("  of which filling the record: median %.1f ms\n", median(fill));
    std::printf("JSON kit parsing the same document: median %.1f ms; parse and write %.1f ms\n", kp, kp + kw);
    std::printf("finish_run: median %.1f ms; finish_run / kit's write = %.2f; / kit's parse and write = %.2f "
                "(target <= 2)\n",
                f, f / kw, f / (kp + kw));
    std::printf("  of which judging and the comparison model %.1f ms, the history save %.1f ms\n", median(judge_part),
                median(save_part));
    std::printf("  the save writes the text report (%.1f ms)\n", median(text));
    std::printf("history save: median %.1f ms; its document and rows written once, plainly: median %.1f ms; "
                "save / plain = %.2f (target <= 1)\n",
                median(save_part), median(plain), median(save_part) / median(plain));
    return 0;
}
