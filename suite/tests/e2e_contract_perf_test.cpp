// The VST 3 contract, performance and reference tests end to end: the
// supervisor's session loop starts the real runner, which loads the fault
// modules and QuarnelGain and runs each test on the named class; the
// supervisor answers the checkpoints, and every result is judged from its
// payload and the checkpoint summaries as a run judges it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "core/catalogue/strictness.h"
#include "core/json/json.h"
#include "core/judge/dispatcher.h"
#include "core/judge/resumable.h"
#include "core/session/snapshot_document.h"
#include "suite/tests/busy_cpu.h"
#include "suite/tests/runner_session.h"

namespace quarnel::suite {
namespace {

using json::Json;
namespace proto = core::protocol;

struct TestRun {
    std::string test;
    std::string class_name;
    std::string conditions = "{}";
};

struct Session {
    core::SessionResult result;
    std::map<std::string, std::string> class_ids;  // name -> cid
    std::string module;
    std::map<std::string, core::RunnerTestResult> results;  // "test|class name"
    // The last case the runner announced for a test.
    std::map<std::string, std::uint64_t> last_step;

    const core::RunnerTestResult* find(const std::string& test, const std::string& class_name) const {
        const auto it = results.find(test + "|" + class_name);
        return it == results.end() ? nullptr : &it->second;
    }
    std::vector<core::TestCheckpoint> checkpoints(const std::string& test, const std::string& class_name) const {
        std::vector<const core::CheckpointSnapshot*> list;
        for (const auto& c : result.checkpoints)
            if (c.test == test && c.class_id == class_ids.at(class_name)) list.push_back(&c);
        return core::thread_origin_summary(list, std::string(QUARNEL_TEST_PLUGIN_DIR) + "\\" + module + ".vst3");
    }
    core::TestJudgement judge(const std::string& test, const std::string& class_name,
                              const core::Thresholds& thresholds = core::default_thresholds()) const {
        const core::RunnerTestResult* r = find(test, class_name);
        EXPECT_TRUE(r) << test << " on " << class_name;
        if (r == nullptr) return {};
        return core::judge_test_result(*r, thresholds, checkpoints(test, class_name));
    }
};

Session run_session(const std::string& module, const std::vector<TestRun>& runs, bool expect_completed = true) {
    Session s;
    s.module = module;
    {
        testing::PluginSession probe(module);
        EXPECT_TRUE(probe.loaded.ok) << probe.loaded.message;
        for (const auto& c : probe.classes) s.class_ids[c.name] = c.cid;
    }
    std::vector<testing::SessionRun> session_runs;
    for (const TestRun& r : runs) {
        EXPECT_TRUE(s.class_ids.count(r.class_name)) << r.class_name;
        session_runs.push_back({r.test, s.class_ids[r.class_name], r.conditions});
    }
    s.result = testing::run_plugin_session(module, session_runs, expect_completed).result;
    std::map<std::string, std::string> names;
    for (const auto& [name, cid] : s.class_ids) names[cid] = name;
    for (const auto& d : s.result.data) {
        const auto payload = json::parse(d.payload);
        if (!payload) continue;
        const std::string key = payload->value("test", "") + "|" + names[payload->value("class", "")];
        if (d.kind == "test_step") s.last_step[key] = payload->value("index", 0u);
        if (d.kind != "test_result") continue;
        core::RunnerTestResult r;
        std::string problem;
        EXPECT_TRUE(core::read_runner_result(d.payload, r, problem)) << problem;
        s.results.emplace(key, r);
    }
    return s;
}

std::string verdict_code(const core::TestJudgement& j) { return std::string(core::verdict_name(j.verdict)) + " " + j.code; }

constexpr const char* kShortPerf =
    R"({"counts":{"perf_offline_ms":1000,"perf_realtime_ms":1000,"perf_cost_ms":1000,"perf_long_ms":1000}})";

TEST(ContractPerfEndToEnd, QuarnelGainIsHealthy) {
    const char* const tests[] = {"vst3.bus.activation", "vst3.bus.arrangements", "vst3.parameter-flush",
                                 "vst3.silence-flags", "vst3.output-parameters", "vst3.parameter-flags",
                                 "vst3.process-context", "perf.block-timing", "perf.denormals", "perf.idle-load",
                                 "perf.instance-cost", "perf.long-run", "perf.realtime-safety",
                                 "sys.threads-per-instance", "ref.out-of-range-values", "ref.oversized-block",
                                 "ref.locale"};
    std::vector<TestRun> runs;
    for (const char* t : tests) runs.push_back({t, "QuarnelGain", kShortPerf});
    const Session s = run_session("QuarnelGain", runs);
    const std::map<std::string, std::string> expected = {
        {"vst3.bus.activation", "pass ok"},
        {"vst3.bus.arrangements", "pass ok"},
        {"vst3.parameter-flush", "pass ok"},
        {"vst3.silence-flags", "pass ok"},
        // No meters and no output changes: not judged, as for any such plug-in.
        {"vst3.output-parameters", "not_run no_output_parameters"},
        {"vst3.parameter-flags", "pass ok"},
        {"vst3.process-context", "not_run human_check"},
        {"perf.denormals", "pass ok"},
        {"perf.idle-load", "reference measured"},
        {"perf.instance-cost", "reference measured"},
        {"perf.realtime-safety", "pass ok"},
        {"sys.threads-per-instance", "pass ok"},
        {"ref.out-of-range-values", "reference ok"},
        {"ref.oversized-block", "reference ok"},
        {"ref.locale", "reference ok"},
    };
    for (const auto& [test, want] : expected) {
        const core::TestJudgement j = s.judge(test, "QuarnelGain");
        EXPECT_EQ(verdict_code(j), want) << test << ": " << j.message;
    }
    const Json flush = *json::parse(s.find("vst3.parameter-flush", "QuarnelGain")->measurements.text());
    EXPECT_EQ(flush["tried"][0]["difference_cdb"], -20000);  // honours zero-sample changes
    // Block timing passes, or warns of deadlines missed on a busy machine; it never fails.
    const core::TestJudgement timing = s.judge("perf.block-timing", "QuarnelGain");
    EXPECT_TRUE(verdict_code(timing) == "pass ok" || verdict_code(timing) == "warn deadline_missed") << timing.message;
    // The handle count is not observable under Wine: SYS-12 is not measured,
    // never passed, and the memory and threads measured still decide the test.
    const core::TestJudgement long_run = s.judge("perf.long-run", "QuarnelGain");
    EXPECT_EQ(verdict_code(long_run), "pass ok") << long_run.message;
    ASSERT_EQ(long_run.sheet_verdicts.size(), 3u) << long_run.message;
    EXPECT_EQ(long_run.sheet_verdicts[0].code, "ok");
    EXPECT_EQ(long_run.sheet_verdicts[1].code, "ok");
    EXPECT_NE(long_run.sheet_verdicts[2].verdict, core::Verdict::pass);
    const Json watch = *json::parse(s.find("perf.realtime-safety", "QuarnelGain")->measurements.text());
    EXPECT_EQ(watch["watch"], true) << watch.dump();
    EXPECT_EQ(watch["missing"], Json::array());

    // The deep preset's 16 instances.
    const Session deep = run_session(
        "QuarnelGain", {{"sys.threads-per-instance", "QuarnelGain", R"({"counts":{"perf_instances_max":16}})"}});
    EXPECT_EQ(verdict_code(deep.judge("sys.threads-per-instance", "QuarnelGain")), "pass ok");
}

TEST(ContractPerfEndToEnd, ContractFaultsShowTheirFaults) {
    const Session s = run_session("ContractFaults", {
                                                        {"vst3.bus.activation", "NanWithAuxInputOff"},
                                                        {"vst3.bus.activation", "TenAuxInputs"},
                                                        {"vst3.parameter-flush", "IgnoresFlushChanges"},
                                                        {"vst3.silence-flags", "SilentAfterSilence"},
                                                        {"vst3.silence-flags", "CutsTailOnFlaggedInput"},
                                                        {"vst3.output-parameters", "UndeclaredOutputId"},
                                                        {"vst3.output-parameters", "OutputValueOutOfRange"},
                                                        {"vst3.output-parameters", "WritableOutputParameter"},
                                                        {"vst3.output-parameters", "MeterNeverSent"},
                                                        {"vst3.parameter-flags", "TwoBypassParameters"},
                                                        {"vst3.parameter-flags", "ProgramListMismatch"},
                                                        {"vst3.process-context", "DividesByTempo"},
                                                    });
    const std::pair<TestRun, std::string> expected[] = {
        {{"vst3.bus.activation", "NanWithAuxInputOff"}, "fail bus_activation_failed"},
        {{"vst3.bus.activation", "TenAuxInputs"}, "pass ok"},
        {{"vst3.parameter-flush", "IgnoresFlushChanges"}, "warn flush_value_ignored"},
        {{"vst3.silence-flags", "SilentAfterSilence"}, "fail stuck_silent"},
        {{"vst3.silence-flags", "CutsTailOnFlaggedInput"}, "warn silence_flag_changes_output"},
        {{"vst3.output-parameters", "UndeclaredOutputId"}, "fail output_parameter_invalid"},
        {{"vst3.output-parameters", "OutputValueOutOfRange"}, "fail output_parameter_invalid"},
        {{"vst3.output-parameters", "WritableOutputParameter"}, "warn output_writable_parameter"},
        {{"vst3.output-parameters", "MeterNeverSent"}, "reference meters_not_sent"},
        {{"vst3.parameter-flags", "TwoBypassParameters"}, "warn parameter_flags_mismatch"},
        {{"vst3.parameter-flags", "ProgramListMismatch"}, "warn program_list_mismatch"},
        {{"vst3.process-context", "DividesByTempo"}, "fail context_non_finite"},
    };
    for (const auto& [run, want] : expected) {
        const core::TestJudgement j = s.judge(run.test, run.class_name);
        EXPECT_EQ(verdict_code(j), want) << run.class_name << ": " << j.message;
    }
    const core::TestJudgement ten = s.judge("vst3.bus.activation", "TenAuxInputs");
    EXPECT_NE(ten.message.find("補助の音声の入力 10 個、補助の音声の出力 2 個を、10 通り"), std::string::npos) << ten.message;
    EXPECT_NE(ten.message.find("（バスが多いので、先頭の 8 個だけ）"), std::string::npos);
    EXPECT_EQ(s.judge("vst3.parameter-flags", "TwoBypassParameters").sheet_verdicts[0].sheet_id, "AUTO-07");
    EXPECT_EQ(s.judge("vst3.parameter-flags", "ProgramListMismatch").sheet_verdicts[1].sheet_id, "STATE-09");

    const Session keeps = run_session("QuarnelKeepsStereo", {{"vst3.bus.arrangements", "QuarnelKeepsStereo"}});
    EXPECT_EQ(verdict_code(keeps.judge("vst3.bus.arrangements", "QuarnelKeepsStereo")), "fail arrangement_mismatch");
    const Session lying = run_session("ProcessFaults", {{"vst3.silence-flags", "LyingSilenceFlags"}});
    EXPECT_EQ(verdict_code(lying.judge("vst3.silence-flags", "LyingSilenceFlags")), "fail silence_flag_with_sound");
}

TEST(ContractPerfEndToEnd, CrashInABusCaseResumesAfterIt) {
    // The null write crashes the runner in the first case with the sidechain
    // off; a new session skips the cases already stopped on and goes on.
    const std::string key = "vst3.bus.activation|NullWriteWithAuxInputOff";
    std::vector<core::ItemStop> stops;
    std::vector<std::string> segments;
    std::vector<std::int64_t> skip;
    for (std::uint64_t session = 1; session <= 4; ++session) {
        Json conditions = Json::object();
        conditions["skip"] = Json(skip);
        const Session s = run_session(
            "ContractFaults", {{"vst3.bus.activation", "NullWriteWithAuxInputOff", json::write_compact(conditions)}},
            false);
        if (const core::RunnerTestResult* r = s.find("vst3.bus.activation", "NullWriteWithAuxInputOff")) {
            segments.push_back(r->measurements.text());
            break;
        }
        EXPECT_EQ(core::outcome_name(s.result.outcome), "crashed") << s.result.code << " " << s.result.message;
        ASSERT_TRUE(s.last_step.count(key));
        const std::uint64_t stopped = s.last_step.at(key);
        stops.push_back({stopped, stopped == 2 ? "all-off" : "off-in1", "crashed", session});
        skip.push_back(static_cast<std::int64_t>(stopped));
    }
    ASSERT_EQ(stops.size(), 2u);
    EXPECT_EQ(stops[0].index, 2u);
    EXPECT_EQ(stops[1].index, 3u);
    ASSERT_EQ(segments.size(), 1u);
    const Json last = *json::parse(segments[0]);
    EXPECT_EQ(last["skipped"], 2);
    EXPECT_EQ(last["items"].size(), 1u);  // case 1, all on, measured after the two stops
    core::RunnerTestResult merged;
    merged.test = "vst3.bus.activation";
    merged.status = "done";
    merged.measurements.set_text(core::merge_result_segments(3, segments, stops, 0));
    const core::TestJudgement rest = core::judge_test_result(merged, core::default_thresholds(), {});
    EXPECT_EQ(verdict_code(rest), "pass ok") << rest.message;
    core::TestJudgement stop;
    stop.verdict = core::Verdict::crashed;
    stop.code = "crashed";
    stop.message = "実行役が落ちた";
    const core::TestJudgement j = core::merge_stops_into_judgement(stop, rest, stops, 3, 0, "vst3.bus.activation");
    EXPECT_EQ(verdict_code(j), "crashed crashed");
    EXPECT_NE(j.message.find("2 番（全部オフ）"), std::string::npos) << j.message;
}

// Busy threads of this test compete with the runner's audio thread for the
// whole session, as a loaded CI machine does: the gain plug-in's own work
// stays microseconds while single calls take milliseconds of wall time. The
// timing verdicts rest on the audio thread's own time and on what repeats, so
// the load gives no warning (the threads are bounded: one per core, stopped
// when the session ends).
TEST(ContractPerfEndToEnd, TimingOnABusyCpuIsNotThePlugIns) {
    BusyCpu load;
    const Session s = run_session("QuarnelGain", {{"perf.block-timing", "QuarnelGain", kShortPerf},
                                                  {"perf.denormals", "QuarnelGain", kShortPerf}});
    load.stop();
    for (const char* test : {"perf.block-timing", "perf.denormals"}) {
        const core::TestJudgement j = s.judge(test, "QuarnelGain");
        EXPECT_EQ(verdict_code(j), "pass ok") << test << ": " << j.message;
    }
    // This platform gives the thread's own time (in scheduler ticks), so the
    // long calls were weighed by it rather than by their repetition.
    const core::RunnerTestResult* timing = s.find("perf.block-timing", "QuarnelGain");
    ASSERT_TRUE(timing);
    const Json t = *json::parse(timing->timings.text());
    EXPECT_EQ(t["offline"]["cpu_known"], true) << t.dump();
    EXPECT_TRUE(t["offline"]["p50_us"].is_number_integer()) << t.dump();
    EXPECT_EQ(t["realtime"]["late_cpu_known"], true) << t.dump();
}

TEST(ContractPerfEndToEnd, PerfFaultsShowTheirFaults) {
    const std::string quick = kShortPerf;
    const Session s = run_session(
        "PerfFaults",
        {
            {"perf.block-timing", "Spins15msPerBlock", quick},
            {"perf.block-timing", "Spins8msPerBlock", quick},
            {"perf.block-timing", "SpikeEvery100th", R"({"counts":{"perf_offline_ms":2000,"perf_realtime_ms":1000}})"},
            {"perf.denormals", "SlowOnSubnormal"},
            {"perf.idle-load", "BusyOnSilenceAndBypass"},
            {"perf.realtime-safety", "HeapAllocPerBlock"},
            {"perf.realtime-safety", "AllocatesInWarmup"},
            {"perf.realtime-safety", "CreatesFilePerBlock"},
            {"perf.realtime-safety", "Sleeps5msPerBlock"},
            {"perf.realtime-safety", "LockHeldByOwnThread"},
            {"perf.realtime-safety", "UncontendedLock"},
            {"perf.realtime-safety", "DebugOutputPerBlock"},
            {"perf.long-run", "GrowsMemory", R"({"counts":{"perf_long_ms":15000}})"},
            {"perf.long-run", "StartsThreadEverySecond", R"({"counts":{"perf_long_ms":15000}})"},
            {"perf.long-run", "LeaksHandleEvery100ms", quick},
            {"sys.threads-per-instance", "FiveThreadsPerInstance"},
        });
    const core::Thresholds strict = core::strictness_thresholds(core::Strictness::strict);
    const std::pair<TestRun, std::string> expected[] = {
        {{"perf.denormals", "SlowOnSubnormal"}, "warn denormal_slowdown"},
        {{"perf.idle-load", "BusyOnSilenceAndBypass"}, "reference measured"},
        {{"perf.realtime-safety", "HeapAllocPerBlock"}, "fail allocation"},
        {{"perf.realtime-safety", "AllocatesInWarmup"}, "pass ok"},
        {{"perf.realtime-safety", "CreatesFilePerBlock"}, "fail blocking_call"},
        {{"perf.realtime-safety", "Sleeps5msPerBlock"}, "fail blocking_wait"},
        {{"perf.realtime-safety", "LockHeldByOwnThread"}, "fail blocking_lock"},
        {{"perf.realtime-safety", "UncontendedLock"}, "pass ok"},
        {{"perf.realtime-safety", "DebugOutputPerBlock"}, "warn debug_output"},
        {{"perf.long-run", "GrowsMemory"}, "fail memory_growing"},
        {{"perf.long-run", "StartsThreadEverySecond"}, "fail threads_growing"},
        {{"sys.threads-per-instance", "FiveThreadsPerInstance"}, "warn threads_per_instance"},
    };
    for (const auto& [run, want] : expected) {
        const core::TestJudgement j = s.judge(run.test, run.class_name);
        EXPECT_EQ(verdict_code(j), want) << run.class_name << ": " << j.message;
    }
    // A call that waits on the clock (these spin on it) cannot be told on a
    // PC that stretches every call from work the machine slowed: over the
    // failing line only by the stand-in's stretch, the test says it cannot
    // decide, and never passes. Only a PC busy outside the runner stretches
    // it so: a 15-ms call reaches the line of 10.7 ms only by a stretch of
    // 1.4, which needs about 29 % of the processors busy with other
    // programs (the most a share u of them can stretch work is 1 / (1 - u)).
    // Below a quarter, the finding stands.
    const auto slow_or_undecided = [&](const char* class_name, const core::Thresholds& th, const char* want) {
        const core::TestJudgement j = s.judge("perf.block-timing", class_name, th);
        const Json m = *json::parse(s.find("perf.block-timing", class_name)->measurements.text());
        ASSERT_TRUE(m["load"].is_object()) << m.dump();
        ASSERT_TRUE(m["load"].contains("runner_tenths")) << "the runner's own share was not read: " << m["load"].dump();
        const std::int64_t outside =
            m["load"]["busy_tenths"].get<std::int64_t>() - m["load"]["runner_tenths"].get<std::int64_t>();
        std::printf("%s: load outside the runner %lld tenths: %s\n", class_name, static_cast<long long>(outside),
                    verdict_code(j).c_str());
        if (outside >= 250 && j.message.find("自分で待っていたのかは見分けられない") != std::string::npos)
            EXPECT_EQ(verdict_code(j), "not_run load_stretched") << class_name << ": " << j.message;
        else
            EXPECT_EQ(verdict_code(j), want) << class_name << ": " << j.message;
    };
    slow_or_undecided("Spins15msPerBlock", core::default_thresholds(), "fail too_slow");
    slow_or_undecided("Spins8msPerBlock", strict, "warn near_too_slow");
    EXPECT_EQ(s.judge("perf.block-timing", "SpikeEvery100th").code, "spikes");
    EXPECT_NE(s.judge("perf.denormals", "SlowOnSubnormal").message.find("FTZ・DAZ を入れると速くなるので"), std::string::npos);
    core::Thresholds level2;
    level2.perf_rt_lock_level = 2;
    EXPECT_EQ(verdict_code(s.judge("perf.realtime-safety", "UncontendedLock", level2)), "fail lock");
    // The warm-up's calls are named for what they were: set-ups made only
    // then, or a lock of every block that went on.
    const std::string warmup = s.judge("perf.realtime-safety", "AllocatesInWarmup").message;
    EXPECT_NE(warmup.find("ブロックの間に、メモリの確保・解放 "), std::string::npos) << warmup;
    EXPECT_NE(warmup.find("メモリの確保・解放は慣らしの間だけ）"), std::string::npos) << warmup;
    const std::string lock = s.judge("perf.realtime-safety", "UncontendedLock").message;
    EXPECT_NE(lock.find("ロックは慣らしのあとも続いた）"), std::string::npos) << lock;
    EXPECT_EQ(lock.find("準備"), std::string::npos) << lock;
    const Json heap = *json::parse(s.find("perf.realtime-safety", "HeapAllocPerBlock")->measurements.text());
    EXPECT_EQ(heap["found"]["allocation"]["first_block"], 17) << heap.dump();
    EXPECT_EQ(heap["found"]["allocation"]["modules"][0]["name"], "PerfFaults.vst3");
    // Idle load: as busy on silence and bypassed as on sound.
    const std::string idle = s.judge("perf.idle-load", "BusyOnSilenceAndBypass").message;
    const std::size_t at = idle.find("無音中は ");
    ASSERT_NE(at, std::string::npos) << idle;
    const int share = std::atoi(idle.c_str() + at + std::string("無音中は ").size());
    // Gross effect only: on a busy machine the sound blocks' own time swings.
    EXPECT_GE(share, 50) << idle;
    EXPECT_LE(share, 150) << idle;
    EXPECT_EQ(s.judge("perf.long-run", "GrowsMemory").sheet_verdicts[0].sheet_id, "PERF-02");
    EXPECT_EQ(s.judge("perf.long-run", "StartsThreadEverySecond").sheet_verdicts[1].code, "threads_growing");
    // Handles cannot be counted under Wine: SYS-12 is not measured, never a pass.
    const core::TestJudgement handles = s.judge("perf.long-run", "LeaksHandleEvery100ms");
    ASSERT_EQ(handles.sheet_verdicts.size(), 3u) << handles.message;
    EXPECT_NE(handles.sheet_verdicts[2].verdict, core::Verdict::pass);
    if (handles.sheet_verdicts[2].verdict == core::Verdict::not_run)
        std::printf("SYS-12 not observable here: %s\n", handles.sheet_verdicts[2].message.c_str());

    const Session deep = run_session(
        "PerfFaults", {{"sys.threads-per-instance", "FiveThreadsPerInstance", R"({"counts":{"perf_instances_max":16}})"}});
    EXPECT_EQ(verdict_code(deep.judge("sys.threads-per-instance", "FiveThreadsPerInstance")), "fail threads_per_instance");
}

TEST(ContractPerfEndToEnd, ReferenceFaultsAreRecordedNeverJudged) {
    const Session s = run_session("ReferenceFaults", {
                                                         {"ref.out-of-range-values", "NanForInfinity"},
                                                         {"ref.out-of-range-values", "ControllerKeepsOutOfRange"},
                                                         {"ref.oversized-block", "RefusesOversizedBlocks"},
                                                         {"ref.oversized-block", "NanOnOversizedBlocks"},
                                                         {"ref.locale", "ChangesLocaleInInitialize"},
                                                     });
    const std::pair<TestRun, std::string> expected[] = {
        {{"ref.out-of-range-values", "NanForInfinity"}, "reference non_finite"},
        {{"ref.out-of-range-values", "ControllerKeepsOutOfRange"}, "reference value_out_of_range"},
        {{"ref.oversized-block", "RefusesOversizedBlocks"}, "reference ok"},
        {{"ref.oversized-block", "NanOnOversizedBlocks"}, "reference non_finite"},
        {{"ref.locale", "ChangesLocaleInInitialize"}, "reference locale_changed"},
    };
    for (const auto& [run, want] : expected) {
        const core::TestJudgement j = s.judge(run.test, run.class_name);
        EXPECT_EQ(verdict_code(j), want) << run.class_name << ": " << j.message;
    }
    EXPECT_NE(s.judge("ref.oversized-block", "RefusesOversizedBlocks").message.find("1024 サンプル: 断った（失敗を返した）"),
              std::string::npos);
    // The plug-in shares the runner's C runtime here: its setlocale shows as
    // the runner's own runtime changing, its SetThreadLocale as the thread's.
    EXPECT_NE(s.judge("ref.locale", "ChangesLocaleInInitialize").message.find("作成・初期化で、"), std::string::npos);
}

}  // namespace
}  // namespace quarnel::suite
