// Whole runs (run_plugin_tests) against the scripted fake runner: it scans as
// a one-class plug-in and then answers each test session as its script says,
// which shows the run's handling of what a real plug-in rarely does on cue:
// missing or foreign results, stops on given items, a runner that cannot be
// started again, a guard stop, a user who cancels.
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <windows.h>

#include "core/json/json.h"
#include "core/platform/files.h"
#include "core/platform/text.h"
#include "core/run/run.h"
#include "core/scan/framework_hints.h"
#include "core/scan/staged_copy.h"

using namespace quarnel::core;
namespace json = quarnel::json;
namespace platform = quarnel::platform;

namespace {

const std::string kFake = std::string(QUARNEL_TEST_BIN_DIR) + "\\fake_runner.exe";
const std::string kGain = std::string(QUARNEL_TEST_PLUGIN_DIR) + "\\QuarnelGain.vst3";

struct EventRecord {
    RunEventType type;
    RunStage stage;
    std::uint64_t test;
    std::uint32_t session;
};

struct ScriptedRun {
    PluginRunReport report;
    std::vector<EventRecord> events;
    std::atomic<bool> cancel{false};

    const TestResult& test(std::string_view id) const {
        for (const TestResult& t : report.tests)
            if (t.definition && t.definition->id == id) return t;
        ADD_FAILURE() << "no test " << id;
        static const TestResult none;
        return none;
    }
    std::size_t finished_events(std::uint64_t index) const {
        std::size_t n = 0;
        for (const EventRecord& e : events) n += e.type == RunEventType::test_finished && e.test == index;
        return n;
    }
};

// Runs `only` of the gain bundle with the fake runner following `script`
// (core/session/tests/fake_runner.cpp describes the script). `adjust` may
// change the options; `on_event` sees every event after it is recorded.
void run_scripted(ScriptedRun& run, const std::string& name, const std::string& script,
                  const std::vector<std::string>& only, const std::function<void(PluginRunOptions&)>& adjust = {},
                  const std::function<void(const RunEvent&)>& on_event = {}, const std::string& plugin = kGain,
                  bool planned = true) {
    const std::string folder = std::string(QUARNEL_TEST_TMP_DIR) + "\\scripted-runs\\" + name;
    platform::RemovalCounts counts;
    std::string error;
    platform::remove_directory_tree(folder, counts, error);
    ASSERT_TRUE(platform::create_directories(folder, error)) << error;
    const std::string script_file = folder + "\\script.json";
    ASSERT_TRUE(platform::write_file(script_file, script, error)) << error;
    ASSERT_TRUE(SetEnvironmentVariableA("QUARNEL_FAKE_RUN_SCRIPT", script_file.c_str()));

    PluginRunOptions o;
    o.selection.only = only;
    o.data_dir = folder + "\\data";
    o.runner_path = kFake;
    o.uncontained = true;
    o.consent = "flag";
    o.dumps = false;
    o.save = false;
    o.compare = false;
    o.cancel = &run.cancel;
    o.on_event = [&](const RunEvent& e) {
        run.events.push_back({e.type, e.stage, e.test, e.session});
        if (on_event) on_event(e);
    };
    if (adjust) adjust(o);
    run.report = run_plugin_tests(plugin, o);
    SetEnvironmentVariableA("QUARNEL_FAKE_RUN_SCRIPT", nullptr);
    ASSERT_TRUE(run.report.errors.empty()) << run.report.errors[0];
    ASSERT_EQ(run.report.planned, planned) << run_text_report(run.report);
}

std::string stop_script(const std::vector<int>& items) {
    std::string s = R"({"sessions": [{})";
    for (int item : items)
        s += R"(, {"runs": [{"step": [)" + std::to_string(item) + R"(, 40, "garbage-)" + std::to_string(item) +
             R"("], "then": "crash"}]})";
    return s + "]}";
}

}  // namespace

// One batch of four tests whose results come in order: the k-th result is
// the k-th test's, so a foreign, an unreadable or a missing one is that
// test's runner error while the others are judged. The events of the run come
// in their documented order.
TEST(ScriptedRunnerRun, ResultsOfABatchAndTheOrderOfEvents) {
    ScriptedRun run;
    run_scripted(run, "results", R"({"sessions": [{}, {"runs": ["result", "foreign", "unreadable", "none"]}]})",
                 {"safe.runaway-gain", "safe.first-block", "safe.dc-offset", "safe.silence-in"});
    const PluginRunReport& r = run.report;
    ASSERT_EQ(r.sessions.size(), 1u);
    ASSERT_EQ(r.session_tests[0].size(), 4u);
    const std::vector<std::uint64_t> batch = r.session_tests[0];
    // The first result reached its judge, which refuses its empty measurements.
    const TestResult& judged = r.tests[batch[0]];
    EXPECT_EQ(judged.message.rfind("実行役から届いた計測値が決まりに合わないので、判定できない", 0), 0u) << judged.message;
    EXPECT_EQ(judged.session, 1u);
    struct Expected {
        const char* message_start;
    };
    const Expected broken[] = {
        {"実行役から、頼んだものとは違うテストの結果が届いた"},
        {"実行役から届いたテストの結果が決まりに合わない: 「status」が done・error のどちらでもない"},
        {"実行役から、このテストの計測値が届かなかった"},
    };
    for (std::size_t k = 1; k < 4; ++k) {
        const TestResult& t = r.tests[batch[k]];
        SCOPED_TRACE(t.definition->id);
        EXPECT_EQ(t.verdict, Verdict::not_run);
        EXPECT_EQ(t.code, "runner_error");
        EXPECT_EQ(t.message.rfind(broken[k - 1].message_start, 0), 0u) << t.message;
        EXPECT_EQ(t.session, 1u);
    }

    // check → scan → plan (with its estimate) → run: the session, each test
    // started in batch order, the session's end, each test finished → judge.
    std::vector<EventRecord> expected = {
        {RunEventType::stage_started, RunStage::check, 0, 0},  {RunEventType::stage_finished, RunStage::check, 0, 0},
        {RunEventType::stage_started, RunStage::scan, 0, 0},   {RunEventType::stage_finished, RunStage::scan, 0, 0},
        {RunEventType::stage_started, RunStage::plan, 0, 0},   {RunEventType::plan_ready, RunStage::plan, 0, 0},
        {RunEventType::stage_finished, RunStage::plan, 0, 0},  {RunEventType::stage_started, RunStage::run, 0, 0},
        {RunEventType::runner_started, RunStage::run, 0, 1}};
    for (std::uint64_t index : batch) expected.push_back({RunEventType::test_started, RunStage::run, index, 1});
    expected.push_back({RunEventType::runner_finished, RunStage::run, 0, 1});
    for (std::uint64_t index : batch) expected.push_back({RunEventType::test_finished, RunStage::run, index, 0});
    expected.push_back({RunEventType::stage_finished, RunStage::run, 0, 0});
    expected.push_back({RunEventType::stage_started, RunStage::judge, 0, 0});
    std::vector<EventRecord> seen;
    for (const EventRecord& e : run.events)
        if (e.type != RunEventType::watch) seen.push_back(e);
    ASSERT_GE(seen.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("event " + std::to_string(i));
        EXPECT_EQ(seen[i].type, expected[i].type);
        EXPECT_EQ(seen[i].stage, expected[i].stage);
        EXPECT_EQ(seen[i].test, expected[i].test);
        EXPECT_EQ(seen[i].session, expected[i].session);
    }
    // The run ends with its last stage finished, after everything else.
    EXPECT_EQ(seen.back().type, RunEventType::stage_finished);
    EXPECT_GE(static_cast<int>(seen.back().stage), static_cast<int>(RunStage::judge));
}

// Five isolated tests, one session each: a crash in the first, a failed load
// in the second, a good third session after which the runner cannot be started
// any more. The earlier sessions keep their results; only the tests still
// waiting get launch_failed.
TEST(ScriptedRunnerRun, CrashLoadFailureAndALateLaunchFailure) {
    ScriptedRun run;
    run_scripted(run, "late-launch",
                 R"({"sessions": [{}, {"runs": ["crash"]}, {"load": "fail"}, {"rename_self": true}]})",
                 {"load.block-sizes", "safe.nan-inf.signals", "safe.recovers-from-bad-input", "auto.fast-sweep",
                  "perf.denormals"});
    const PluginRunReport& r = run.report;
    ASSERT_EQ(r.sessions.size(), 4u) << run_text_report(r);
    EXPECT_EQ(r.sessions[3].outcome, SessionOutcome::launch_failed);
    EXPECT_TRUE(r.session_tests[3].empty());

    const TestResult& crashed = run.test("load.block-sizes");
    EXPECT_EQ(crashed.verdict, Verdict::crashed);
    EXPECT_EQ(crashed.session, 1u);
    ASSERT_TRUE(crashed.has_stop);
    EXPECT_EQ(crashed.stop.phase, "test");
    EXPECT_EQ(crashed.stop.exception_code, 0xC0000005u);

    const TestResult& not_loaded = run.test("safe.nan-inf.signals");
    EXPECT_EQ(not_loaded.verdict, Verdict::fail);
    EXPECT_EQ(not_loaded.code, "load_failed");
    EXPECT_EQ(not_loaded.message, "テストの前の読み込みに失敗した（スキャンのときは読み込めた）: 台本どおり読み込めない");
    EXPECT_EQ(not_loaded.session, 2u);

    const TestResult& judged = run.test("safe.recovers-from-bad-input");
    EXPECT_EQ(judged.session, 3u);
    EXPECT_EQ(judged.message.rfind("実行役から届いた計測値が決まりに合わないので、判定できない", 0), 0u) << judged.message;

    for (const char* id : {"auto.fast-sweep", "perf.denormals"}) {
        SCOPED_TRACE(id);
        const TestResult& t = run.test(id);
        EXPECT_EQ(t.verdict, Verdict::not_run);
        EXPECT_EQ(t.code, "launch_failed");
        EXPECT_EQ(t.message.rfind("実行役を起動できない: ", 0), 0u) << t.message;
        EXPECT_EQ(t.session, 0u);
    }
    // A session that could not be started outranks the crash.
    EXPECT_EQ(run_exit_code(r), 3);
}

// A resumable test that stops on items: three stops on consecutive items
// give up the rest at once; stops apart from each other give it up at the
// eighth. Either way one more session ends the test, which keeps the first
// stop, its first session, and is announced once, when it ends.
TEST(ScriptedRunnerRun, ResumableStopsGiveTheRestUp) {
    struct Case {
        const char* name;
        std::vector<int> items;
        std::uint64_t abandoned_from;
    };
    const Case cases[] = {
        {"three-in-a-row", {5, 6, 7}, 8},
        {"eight-segments", {2, 4, 6, 8, 10, 12, 14, 16}, 17},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedRun run;
        run_scripted(run, c.name, stop_script(c.items), {"state.garbage"});
        const PluginRunReport& r = run.report;
        // One session per stop, and the one that finishes the remaining items.
        EXPECT_EQ(r.sessions.size(), c.items.size() + 1) << run_text_report(r);
        const TestResult& t = run.test("state.garbage");
        EXPECT_EQ(t.session, 1u);
        EXPECT_EQ(t.verdict, Verdict::crashed) << t.code << " " << t.message;
        ASSERT_TRUE(t.has_stop);
        EXPECT_EQ(t.stop.phase, "test");
        EXPECT_EQ(t.stop.kind, SessionOutcome::crashed);
        json::ParseError error;
        auto m = json::parse(t.measurements.text(), &error);
        ASSERT_TRUE(m && m->is_object()) << t.measurements.text();
        EXPECT_EQ((*m)["total"], 40);
        EXPECT_EQ((*m)["abandoned_from"], c.abandoned_from);
        EXPECT_EQ((*m)["stopped"].size(), c.items.size());
        EXPECT_EQ(run.finished_events(0), 1u);
    }
}

// A guard stop in ui.many-editors after the runner announced its third
// editor is this machine's limit (two editors), not the plug-in's fault. The
// guard here is the run's time limit, which then also leaves the next test
// not run and the run cut short.
TEST(ScriptedRunnerRun, GuardStopOfManyEditorsAndTheRunTimeLimit) {
    ScriptedRun run;
    run_scripted(run, "guard",
                 R"({"sessions": [{}, {"runs": [{"step": [3, 32, "editor-3"], "then": "hang"}]}]})",
                 {"ui.many-editors", "ui.render-load"},
                 [](PluginRunOptions& o) { o.limits.run_limit_ms = 25000; });
    const PluginRunReport& r = run.report;
    const TestResult& editors = run.test("ui.many-editors");
    if (editors.verdict == Verdict::not_run && editors.session == 0)
        GTEST_SKIP() << "editor tests not planned here: " << editors.code << " " << editors.message;
    EXPECT_EQ(editors.verdict, Verdict::warn) << editors.message;
    EXPECT_EQ(editors.code, "limit_reached");
    EXPECT_NE(editors.message.find("。この PC では 2 個まで（プラグインの問題とは言い切れない）"), std::string::npos)
        << editors.message;
    ASSERT_TRUE(editors.has_stop);
    EXPECT_EQ(editors.stop.kind, SessionOutcome::guard);
    EXPECT_EQ(editors.stop.code, "run_time");

    const TestResult& next = run.test("ui.render-load");
    EXPECT_EQ(next.verdict, Verdict::not_run);
    EXPECT_EQ(next.code, "time_limit");
    EXPECT_EQ(next.message, "1 回の実行の時間の上限（25 秒）を超えたので、実行していない");
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(run_exit_code(r), 2);
}

// Cancelling while a test runs ends its session at once; that test and the
// ones after it are not run "cancelled", and a cancelled run never ends 0.
TEST(ScriptedRunnerRun, CancellingStopsTheSessionAndTheRest) {
    ScriptedRun run;
    run_scripted(run, "cancel", R"({"sessions": [{}, {"runs": ["hang"]}]})",
                 {"safe.nan-inf.signals", "state.during-processing"}, {}, [&](const RunEvent& e) {
                     if (e.type == RunEventType::test_started) run.cancel = true;
                 });
    const PluginRunReport& r = run.report;
    ASSERT_EQ(r.sessions.size(), 1u);
    EXPECT_EQ(r.sessions[0].outcome, SessionOutcome::cancelled);
    for (const char* id : {"safe.nan-inf.signals", "state.during-processing"}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(run.test(id).verdict, Verdict::not_run);
        EXPECT_EQ(run.test(id).code, "cancelled");
    }
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(run_exit_code(r), 2);
}

// A stop in the last session leaves the tests the supervisor judges after the
// sessions unjudged as well, as the stop dialog says: nothing is judged after
// the stop that had not been judged when it came. (A test has run before the
// stop, so the supervisor would have something to judge.)
TEST(ScriptedRunnerRun, CancellingInTheLastSessionLeavesTheSupervisorsTestsUnrun) {
    ScriptedRun run;
    int started = 0;
    run_scripted(run, "cancel-last", R"({"sessions": [{}, {"runs": ["result", "hang"]}]})",
                 {"safe.nan-inf.signals", "state.during-processing", "sys.child-processes"}, {},
                 [&](const RunEvent& e) {
                     if (e.type == RunEventType::test_started && ++started == 2) run.cancel = true;
                 });
    const PluginRunReport& r = run.report;
    ASSERT_FALSE(r.sessions.empty());
    EXPECT_EQ(r.sessions.back().outcome, SessionOutcome::cancelled);
    EXPECT_NE(run.test("safe.nan-inf.signals").code, "cancelled") << "the test that ran stays judged";
    EXPECT_EQ(run.test("sys.child-processes").verdict, Verdict::not_run);
    EXPECT_EQ(run.test("sys.child-processes").code, "cancelled") << run.test("sys.child-processes").message;
}

// A run whose own document cannot be written (here a folder already holds
// the name run.json when the run comes to save) names the path and keeps no
// path to a file that is not there; the judged results stay.
TEST(ScriptedRunnerRun, RunJsonThatCannotBeWritten) {
    ScriptedRun run;
    std::string blocked;
    run_scripted(run, "run-json", R"({"sessions": [{}, {"runs": ["result"]}]})", {"safe.first-block"}, {},
                 [&](const RunEvent& e) {
                     if (e.type != RunEventType::stage_started || e.stage != RunStage::save || !e.report) return;
                     const auto& work = e.report->scan.inspection.work_folder;
                     ASSERT_TRUE(work.has_value());
                     blocked = work->path + "\\run.json";
                     std::string error;
                     ASSERT_TRUE(platform::create_directories(blocked, error)) << error;
                 });
    const PluginRunReport& r = run.report;
    ASSERT_FALSE(blocked.empty());
    EXPECT_TRUE(r.run_json_path.empty()) << r.run_json_path;
    EXPECT_EQ(r.run_json_error.rfind("run.json を書けない（" + blocked + "）: ", 0), 0u) << r.run_json_error;
    EXPECT_GT(r.run_json_error.size(), ("run.json を書けない（" + blocked + "）: ").size());
    EXPECT_EQ(run.test("safe.first-block").session, 1u);
    EXPECT_FALSE(r.document_text.empty());
}

// What the run itself adds to or takes from a judged result, beside the
// judge's words: a checkpoint reaches only the test at the batch position it
// was asked in; at normal strictness the only addition to a message that
// names a framework is the framework hint; a seed above 2^53 enters the
// random-call plan (here seen in a sequence's evidence file) as 2^53.
TEST(ScriptedRunnerRun, JudgingAdjustmentsOfTheRun) {
    namespace fs = std::filesystem;
    // The gain bundle with a framework's marks in its module: the fake runner
    // never loads it, the scan reads the marks.
    const fs::path marked = fs::path(QUARNEL_TEST_TMP_DIR) / "scripted-runs" / "marked" / "QuarnelGain.vst3";
    std::error_code ec;
    fs::remove_all(marked.parent_path(), ec);
    fs::create_directories(marked.parent_path());
    fs::copy(fs::path(kGain), marked, fs::copy_options::recursive);
    {
        std::ofstream dll(marked / "Contents" / "x86_64-win" / "QuarnelGain.vst3", std::ios::binary | std::ios::app);
        for (int i = 0; i < 25; ++i) dll << ".?AVAudioProcessor@juce@@";
        dll << "JUCE v7.0.5";
    }
    struct Case {
        const char* name;
        std::string script;
        std::vector<std::string> only;
        std::function<void(PluginRunOptions&)> adjust;
        std::string plugin;
        std::function<void(const ScriptedRun&)> check;
    };
    const Case cases[] = {
        {"checkpoint-position",
         R"({"sessions": [{}, {"runs": [{"checkpoint": {"test": "safe.first-block", "name": "asked-early"}},
                                        {"checkpoint": {"name": "asked-in-place"}}]}]})",
         {"safe.runaway-gain", "safe.first-block"}, {}, kGain,
         [](const ScriptedRun& run) {
             const TestResult& first = run.test("safe.runaway-gain");
             const TestResult& second = run.test("safe.first-block");
             ASSERT_EQ(first.session, second.session) << "one batch";
             EXPECT_TRUE(first.checkpoints.empty()) << first.checkpoints;
             EXPECT_NE(second.checkpoints.find("asked-in-place"), std::string::npos) << second.checkpoints;
             EXPECT_EQ(second.checkpoints.find("asked-early"), std::string::npos) << second.checkpoints;
         }},
        // A session whose protocol broke in a reference test is ours: no
        // record of the plug-in's behaviour (it was booked "reference").
        {"reference-test-protocol-broken", R"({"sessions": [{}, {"runs": ["broken_line"]}]})",
         {"ref.oversized-block"}, {}, kGain,
         [](const ScriptedRun& run) {
             const TestResult& t = run.test("ref.oversized-block");
             EXPECT_EQ(t.verdict, Verdict::not_run) << t.message;
             EXPECT_EQ(t.code, "runner_error") << t.message;
             EXPECT_EQ(t.message.find("（参考。"), std::string::npos) << t.message;
         }},
        {"normal-strictness-framework-hint",
         R"({"sessions": [{}, {"runs": [{"error": "JUCE の assert で止まった"}]}]})", {"safe.first-block"}, {},
         marked.string(),
         [](const ScriptedRun& run) {
             const TestResult& t = run.test("safe.first-block");
             const auto& frameworks = run.report.scan.inspection.frameworks;
             ASSERT_TRUE(frameworks.has_value());
             const std::string judged = "実行役がテストを動かせなかった: JUCE の assert で止まった";
             const std::string hint = framework_hint_text(*frameworks, judged);
             ASSERT_FALSE(hint.empty());
             EXPECT_EQ(t.message, judged + hint);
         }},
        {"seed-capped-in-random-call-plan",
         R"({"sessions": [{}, {"runs": [{"measurements": {"sample_rate": 48000, "block": 512, "prepared": true,
            "failure": null, "blocks": 10, "samples": 5120, "process_failures": 0, "first_failure": null,
            "unwritten_samples": 0, "input_modified_samples": 0, "non_finite_samples": 0, "thread_violations": 0,
            "evidence_case": null, "seed": 9007199254740992, "sequences": 1, "length": 4, "total": 1,
            "budget_ms": 180000, "caps": {"editor": false, "bypass": false, "program_steps": 0, "movable": 0},
            "caps_given": true, "skipped": 0, "time_limited": null, "calls": 4, "refused": {}, "unavailable": {},
            "double_unsupported": 0, "mismatched": 0,
            "ran": [{"sequence": 1, "calls": 4, "ended": "done", "ended_at": 0, "unusable_kind": null,
                     "peak_cdb": -1200, "peak_position": 3, "non_finite": 2, "non_finite_position": 2,
                     "process_failures": 0, "failure_position": 0, "failure_result": 0, "unwritten": 0,
                     "unwritten_position": 0}]}}]}]})",
         {"deep.random-calls"},
         [](PluginRunOptions& o) {
             o.selection.preset = Preset::deep;
             o.seed = 9007199254740992ull + 5;
         },
         kGain,
         [](const ScriptedRun& run) {
             const TestResult& t = run.test("deep.random-calls");
             EXPECT_EQ(t.code, "random_calls_non_finite") << t.message;
             const auto& work = run.report.scan.inspection.work_folder;
             ASSERT_TRUE(work.has_value());
             std::ifstream file(work->path + "\\evidence\\deep.random-calls." + t.class_id + ".sequence-1.txt",
                                std::ios::binary);
             ASSERT_TRUE(file) << "no sequence file";
             const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
             EXPECT_NE(text.find("乱数の種: 9007199254740992\r\n"), std::string::npos) << text;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedRun run;
        run_scripted(run, c.name, c.script, c.only, c.adjust, {}, c.plugin);
        c.check(run);
    }
}

// Our own copy of the plug-in in the run folder removed or cut short while
// the run goes on (an antivirus, a drive that went away) is never booked
// against the plug-in: a session is not started on it, and a load that failed
// or a session that stopped on it leaves the tests not run. What ran before
// is judged; the run ends as the tool's failure (3).
TEST(ScriptedRunnerRun, OurCopyChangedUnderTheRunIsNotThePluginsFault) {
    const auto remove = [](const std::string& module) { std::filesystem::remove(module); };
    const auto cut = [](const std::string& module) { std::filesystem::resize_file(module, 0); };
    struct Case {
        const char* name;
        const char* script;
        std::vector<std::string> only;
        // The event at which the copy's module is changed, and the how many-th of it.
        RunEventType when;
        RunStage stage;
        int nth;
        std::function<void(const std::string&)> change;
        const char* what;
        bool planned;
        std::size_t sessions;
        // The tests judged before the change; the rest is not run.
        std::vector<std::string> judged;
        // Changed while a session that loaded the copy (outside the
        // AppContainer) ran: the words name the session.
        const char* session = nullptr;
    };
    const Case cases[] = {
        {"removed before the scan session", R"({"sessions": [{}]})", {"safe.runaway-gain"},
         RunEventType::stage_started, RunStage::scan, 1, remove, " がない", false, 0, {}},
        {"removed before the test sessions", R"({"sessions": [{}, {}, {}]})", {"safe.runaway-gain", "state.garbage"},
         RunEventType::plan_ready, RunStage::plan, 1, remove, " がない", true, 0, {}},
        {"cut by the runner of the scan session", R"({"sessions": [{"cut_module_on_load": true}, {}, {}]})",
         {"safe.runaway-gain", "state.garbage"}, RunEventType::plan_ready, RunStage::plan, 1, nullptr,
         " の大きさが、", true, 0, {}, "スキャンのセッション"},
        // Found as the load was to be sent: before the plug-in was loaded.
        {"removed while a runner starts, whose load then fails", R"({"sessions": [{}, {"load": "fail"}]})",
         {"safe.runaway-gain"}, RunEventType::runner_started, RunStage::run, 1, remove, " がない", true, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedRun run;
        int seen = 0;
        bool changed = false;
        const std::string name = std::string("copy-") + std::to_string(&c - cases);
        const std::filesystem::path runs =
            std::filesystem::path(QUARNEL_TEST_TMP_DIR) / "scripted-runs" / name / "data" / "runs";
        run_scripted(
            run, name, c.script, c.only, {},
            [&](const RunEvent& e) {
                if (e.type != c.when || e.stage != c.stage || ++seen != c.nth) return;
                // The run's one folder (the scan's report is not the run's yet
                // while the scan goes on).
                for (const auto& entry : std::filesystem::directory_iterator(runs))
                    if (entry.is_directory() && c.change)
                        c.change((entry.path() / "plugin/QuarnelGain.vst3/Contents/x86_64-win/QuarnelGain.vst3").string());
                changed = true;
            },
            kGain, c.planned);
        const PluginRunReport& r = run.report;
        ASSERT_TRUE(changed) << "the copy was never changed";
        ASSERT_TRUE(r.scan.inspection.work_folder);
        const std::string folder = strip_long_path_prefix(r.scan.inspection.work_folder->plugin_path);
        const std::string start =
            c.session ? "Quarnel の作業用の写し（" + folder + "）が、プラグインを読み込んでいた" + c.session +
                            "のあいだに、変わった・なくなった（その前には、スキャンしたとおりだった）。AppContainer の外で動かしたので、"
                            "プラグインが自分のバンドルのファイルを書き換えた・消したのかもしれない: Contents/x86_64-win/QuarnelGain.vst3" +
                            c.what
                      : "Quarnel の作業用の写し（" + folder +
                            "）が、実行の途中で変わった・なくなった（プラグインのせいではない）: Contents/x86_64-win/QuarnelGain.vst3" +
                            c.what;
        EXPECT_EQ(run_exit_code(r), 3) << run_text_report(r);
        EXPECT_EQ(r.sessions.size(), c.sessions);
        if (!c.planned) {
            EXPECT_EQ(r.scan.copy_problem.rfind(start, 0), 0u) << r.scan.copy_problem;
            EXPECT_EQ(r.scan.session.outcome, SessionOutcome::launch_failed);
            for (const SheetResult& sheet : r.scan.results)
                if (sheet.sheet_id == "LOAD-01") {
                    EXPECT_EQ(sheet.verdict, Verdict::not_run);
                    EXPECT_EQ(sheet.code, kCopyChangedCode);
                    EXPECT_EQ(sheet.message, r.scan.copy_problem);
                }
            EXPECT_NE(scan_text_report(r.scan).find("実行役: 起動していない\n"), std::string::npos);
            continue;
        }
        EXPECT_EQ(r.copy_problem.rfind(start, 0), 0u) << r.copy_problem;
        for (const std::string& id : c.only) {
            SCOPED_TRACE(id);
            const TestResult& t = run.test(id);
            EXPECT_FALSE(t.has_stop);
            if (std::find(c.judged.begin(), c.judged.end(), id) != c.judged.end()) {
                EXPECT_NE(t.code, kCopyChangedCode);
                continue;
            }
            EXPECT_EQ(t.verdict, Verdict::not_run);
            EXPECT_EQ(t.code, kCopyChangedCode);
            EXPECT_EQ(t.message, r.copy_problem);
        }
        for (const RunSheetResult& sheet : r.sheet_results) {
            EXPECT_NE(sheet.verdict, Verdict::fail) << sheet.sheet_id << " " << sheet.message;
            EXPECT_NE(sheet.verdict, Verdict::crashed) << sheet.sheet_id << " " << sheet.message;
        }
    }
}

// The copy changed while a test of the plug-in ran outside the AppContainer
// (as the plug-in writing its own bundle would change it): a finding of that
// test, with what changed, beside what the test itself came to; the copy is
// made again from the original and the run goes on with the tests after it.
TEST(ScriptedRunnerRun, TheCopyChangedWhileATestRanIsThatTestsFinding) {
    const auto cut = [](const std::string& module) { std::filesystem::resize_file(module, 0); };
    struct Case {
        const char* name;
        const char* script;
        int nth;  // the test_started event at which the module is cut
        const char* found;  // the test the finding is on
        Verdict verdict;
    };
    const Case cases[] = {
        {"cut short during a test that then crashes", R"({"sessions": [{}, {"runs": ["result", "crash"]}, {}]})", 2,
         "safe.first-block", Verdict::crashed},
        {"cut short during a session that ends well", R"({"sessions": [{}, {}, {}]})", 1, "safe.runaway-gain",
         Verdict::fail},
    };
    const std::vector<std::string> only = {"safe.runaway-gain", "safe.first-block", "state.garbage"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedRun run;
        int seen = 0;
        bool changed = false;
        const std::string name = std::string("own-bundle-") + std::to_string(&c - cases);
        const std::filesystem::path runs =
            std::filesystem::path(QUARNEL_TEST_TMP_DIR) / "scripted-runs" / name / "data" / "runs";
        std::string module;
        run_scripted(
            run, name, c.script, only, {},
            [&](const RunEvent& e) {
                if (e.type != RunEventType::test_started || e.stage != RunStage::run || ++seen != c.nth) return;
                for (const auto& entry : std::filesystem::directory_iterator(runs))
                    if (entry.is_directory()) {
                        module = (entry.path() / "plugin/QuarnelGain.vst3/Contents/x86_64-win/QuarnelGain.vst3").string();
                        cut(module);
                    }
                changed = true;
            },
            kGain, true);
        const PluginRunReport& r = run.report;
        ASSERT_TRUE(changed) << "the copy was never changed";
        EXPECT_TRUE(r.copy_problem.empty()) << r.copy_problem;
        EXPECT_EQ(r.sessions.size(), 2u);
        EXPECT_EQ(run_exit_code(r), c.verdict == Verdict::crashed ? 2 : 1) << run_text_report(r);
        const TestResult& t = run.test(c.found);
        EXPECT_EQ(t.verdict, c.verdict);
        const std::string during = std::string("（実行役の 1 番めのセッション（safe.runaway-gain ほか 1 件）の、") + c.found +
                                   " のあいだ。AppContainer の外で動かした）: Contents/x86_64-win/QuarnelGain.vst3 の大きさが、";
        EXPECT_EQ(t.message.rfind("プラグインが、自分のバンドルのファイルを書き換えた・消した" + during, 0), 0u) << t.message;
        EXPECT_NE(t.message.find("元のバンドルから写し直して、続けた"), std::string::npos) << t.message;
        for (const std::string& id : only) EXPECT_NE(run.test(id).code, kCopyChangedCode) << id;
        EXPECT_EQ(run.test("state.garbage").session, 2u);
        EXPECT_GT(std::filesystem::file_size(module), 0u) << "the copy was made again";
    }
}
