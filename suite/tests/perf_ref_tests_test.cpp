// The performance, threads-per-instance and reference tests in process:
// their timing statistics, checkpoint names and documents on the reference
// plug-in and on the fault classes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/json/json.h"
#include "suite/perf_timing_tests.h"
#include "suite/ref_tests.h"
#include "suite/runner_test_table.h"
#include "suite/tests/inprocess.h"

namespace quarnel::suite {
namespace {

using json::Json;
using testing::PluginSession;

Json parsed(const std::string& text) {
    auto m = json::parse(text);
    EXPECT_TRUE(m && m->is_object()) << text;
    return m ? *m : Json::object();
}

struct PerfFaultSession : PluginSession {
    PerfFaultSession(const std::string& module, const std::string& class_name) : PluginSession(module) {
        context.class_id.clear();
        for (const auto& c : classes)
            if (c.name == class_name) context.class_id = c.cid;
        EXPECT_FALSE(context.class_id.empty()) << class_name;
    }
    // Records every checkpoint asked for and confirms it.
    void record_checkpoints() {
        context.checkpoint = [this](std::string_view name) {
            checkpoints.emplace_back(name);
            return true;
        };
    }
    std::vector<std::string> checkpoints;
};

ProcessTiming timing_of(const std::vector<std::uint64_t>& times) {
    ProcessTiming t;
    for (std::uint64_t us : times) {
        ++t.buckets[std::min<std::uint64_t>(us / 10, 19999)];
        ++t.count;
        t.total_us += us;
        t.max_us = std::max(t.max_us, us);
    }
    return t;
}

TEST(CallTiming, PercentileAndLongCallBands) {
    struct Case {
        std::vector<std::uint64_t> times;
        const char* expected;
    };
    std::vector<std::uint64_t> hundred;
    for (int i = 0; i < 100; ++i) hundred.push_back(200 + i % 10);
    const Case cases[] = {
        {{}, R"({"calls":0,"mean_us":0,"p99_us":0,"max_us":0,"long_calls":[]})"},
        {hundred, R"({"calls":100,"mean_us":204,"p99_us":210,"max_us":209,"long_calls":[]})"},
        {{250000}, R"({"calls":1,"mean_us":250000,"p99_us":250000,"max_us":250000,"long_calls":[[1999,1]]})"},
        {{999, 1000, 1099}, R"({"calls":3,"mean_us":1032,"p99_us":1100,"max_us":1099,"long_calls":[[10,2]]})"},
    };
    // The members that tell the plug-in's own time from the machine's come
    // after these; they are checked below.
    const auto without_own_time = [](Json o) {
        for (const char* key : {"p50_us", "cpu_known", "cpu_step_us", "long_calls_cpu", "late_calls_cpu", "late_cpu_known"}) o.erase(key);
        return o;
    };
    for (const Case& c : cases) {
        Json o = Json::object();
        call_timing_json(o, timing_of(c.times));
        EXPECT_EQ(json::write_compact(without_own_time(o)), c.expected);
    }
    {
        ProcessTiming t = timing_of({10, 10, 12, 2500, 30000});
        t.long_cpu_us[25] = 2000;
        t.long_cpu_us[300] = 20000;
        Json o = Json::object();
        call_timing_json(o, t);
        EXPECT_EQ(o["p50_us"], 20);  // the long calls do not move the median
        EXPECT_EQ(o["cpu_known"], true);
        EXPECT_EQ(json::write_compact(o["long_calls_cpu"]), "[[25,2000],[300,20000]]");
        t.cpu_known = false;
        call_timing_json(o, t);
        EXPECT_EQ(o["cpu_known"], false);
    }
    Json rt = Json::object();
    ConcurrentResult none;
    realtime_timing_json(rt, ProcessTiming{}, none);
    EXPECT_EQ(json::write_compact(without_own_time(rt)),
              R"({"calls":0,"mean_us":0,"p99_us":0,"max_us":0,"long_calls":[],"period_us":0,"misses":0,)"
              R"("max_late_us":0,"pro_audio":false,"late_calls":[],"late_max_call_us":0})");
    // The late blocks' own calls, by their bands.
    ConcurrentResult late;
    late.late_call_bands.assign(2000, 0);
    late.late_call_bands[0] = 3;
    late.late_call_bands[54] = 1;
    late.late_max_call_us = 5400;
    late.late_call_cpu_us.assign(2000, 0);
    late.late_call_cpu_us[54] = 10000;
    rt = Json::object();
    realtime_timing_json(rt, ProcessTiming{}, late);
    EXPECT_EQ(json::write_compact(rt["late_calls"]), "[[0,3],[54,1]]");
    EXPECT_EQ(json::write_compact(rt["late_calls_cpu"]), "[[54,10000]]");  // calls of 1 ms and more only
    EXPECT_EQ(rt["late_max_call_us"], 5400);
}

TEST(InstanceSteps, PowersOfTwoThenTheLargest) {
    EXPECT_EQ(instance_steps(2), (std::vector<std::uint64_t>{1, 2}));
    EXPECT_EQ(instance_steps(8), (std::vector<std::uint64_t>{1, 2, 4, 8}));
    EXPECT_EQ(instance_steps(12), (std::vector<std::uint64_t>{1, 2, 4, 8, 12}));
    EXPECT_EQ(instance_steps(32), (std::vector<std::uint64_t>{1, 2, 4, 8, 16, 32}));
    EXPECT_EQ(instance_steps(1), (std::vector<std::uint64_t>{1}));
}

TEST(ValueText, SpecialValuesAndSixDigits) {
    EXPECT_EQ(value_text(std::numeric_limits<double>::quiet_NaN()), "nan");
    EXPECT_EQ(value_text(std::numeric_limits<double>::infinity()), "+inf");
    EXPECT_EQ(value_text(-std::numeric_limits<double>::infinity()), "-inf");
    EXPECT_EQ(value_text(-0.5), "-0.5");
    EXPECT_EQ(value_text(1.5), "1.5");
    EXPECT_EQ(value_text(1.0 / 3.0), "0.333333");
}

TEST(BlockTiming, OfflineAndPacedRunsOfAKnownLoad) {
    PerfFaultSession spins("PerfFaults", "Spins2msPerBlock");
    spins.context.counts.perf_offline_ms = 1000;
    spins.context.counts.perf_realtime_ms = 1000;
    const TestOutput out = run_perf_block_timing(spins.context);
    const Json m = parsed(out.measurements), t = parsed(out.timings);
    EXPECT_EQ(m["offline_blocks"], 93);
    EXPECT_EQ(m["realtime_ms"], 1000);
    EXPECT_EQ(m["prepared"], true);
    EXPECT_EQ(t["offline"]["calls"], 93);
    EXPECT_GE(t["offline"]["mean_us"].get<int>(), 2000);
    EXPECT_EQ(t["realtime"]["period_us"], 10667);
    EXPECT_EQ(t["realtime"]["pro_audio"], false);  // the stand-in audio thread has no MMCSS
    // At least the paced second, at one block per period (far below: the
    // machine may be busy).
    EXPECT_GE(t["realtime"]["calls"].get<int>(), 16);
    // Every other paced block was the stand-in's, working as long as the
    // plug-in's median call: its calls take that long too.
    ASSERT_TRUE(t.contains("reference")) << out.timings;
    const Json& r = t["reference"];
    EXPECT_LE(std::abs(r["calls"].get<int>() - t["realtime"]["calls"].get<int>()), 1) << out.timings;
    EXPECT_EQ(r["period_us"], 10667);
    const std::uint64_t work = r["stand_in_us"].get<std::uint64_t>();
    EXPECT_GE(work, 2000u) << out.timings;
    EXPECT_NEAR(static_cast<double>(work), t["realtime"]["p50_us"].get<double>(), 50.0) << out.timings;
    EXPECT_GE(r["p50_us"].get<std::uint64_t>(), work - 10) << out.timings;
    // The stand-in counts only the time it runs, so on a busy PC its calls
    // stretch as a plug-in's own work would: its time is held to its work
    // only where the PC had room to spare.
    const bool room = m["load"].is_object() && m["load"]["busy_tenths"].get<int>() < 300;
    if (room) EXPECT_LE(r["p50_us"].get<std::uint64_t>(), work + 200) << out.timings << out.measurements;
    EXPECT_TRUE(m["realtime_again_ms"] == 0 || m["realtime_again_ms"] == 1000) << out.measurements;
    EXPECT_TRUE(m["load"].is_null() || m["load"]["busy_tenths"].get<int>() <= 1000) << out.measurements;

    PluginSession missing("QuarnelGain");
    missing.context.class_id = "00000000000000000000000000000000";
    const TestOutput failed = run_perf_block_timing(missing.context);
    EXPECT_EQ(parsed(failed.measurements)["prepared"], false);
    EXPECT_EQ(parsed(failed.timings)["realtime"]["period_us"], 0);
}

// The paced run is measured again only when the plug-in's late blocks of
// its own long calls lie near what the stand-in's beside them explain, both
// counted from the run's line; a further run adds to the first.
TEST(BlockTiming, MeasuredAgainNearTheLineOnly) {
    const auto late = [](std::size_t band, std::uint32_t n) {
        ConcurrentResult r;
        r.paced = true;
        r.period_us = 10667;
        r.late_call_bands.assign(2000, 0);
        r.late_call_cpu_us.assign(2000, 0);
        r.late_call_bands[band] = n;
        r.late_call_cpu_us[band] = 1000ull * n;
        r.late_blocks = n;
        r.max_late_us = 100 * band;
        r.late_max_call_us = 100 * band;
        return r;
    };
    ProcessTiming paced;
    paced.count = 457;
    const auto reference = std::make_unique<PacedReference>();
    reference->timing.count = 457;
    reference->paced = late(60, 0);
    struct Case {
        std::size_t band;
        std::uint32_t own;
        std::uint64_t line_pct;
        bool again;
    } cases[] = {
        {60, 2, 50, false}, {60, 5, 50, true}, {60, 7, 50, true}, {60, 12, 50, false},
        // Calls of 4 ms reach a line of 30 % of the period, not one of 50 %.
        {40, 5, 50, false}, {40, 5, 30, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(late_blocks_near_line(paced, late(c.band, c.own), *reference, c.line_pct), c.again)
            << c.own << " in band " << c.band << " at " << c.line_pct << "%";
    reference->paced = late(60, 4);
    EXPECT_FALSE(late_blocks_near_line(paced, late(60, 7), *reference, 50));

    ConcurrentResult first = late(60, 5);
    first.pro_audio = true;
    ConcurrentResult more = late(80, 2);
    more.late_call_bands[60] = 1;
    more.late_cpu_known = false;
    add_paced_run(first, more);
    EXPECT_EQ(first.late_blocks, 7u);
    EXPECT_EQ(first.late_call_bands[60], 6u);
    EXPECT_EQ(first.late_call_bands[80], 2u);
    EXPECT_EQ(first.late_call_cpu_us[80], 2000u);
    EXPECT_EQ(first.max_late_us, 8000u);
    EXPECT_EQ(first.late_max_call_us, 8000u);
    EXPECT_FALSE(first.pro_audio);
    EXPECT_FALSE(first.late_cpu_known);
    EXPECT_EQ(late_from_line(first, 50), 8u);
}

TEST(Denormals, SlowOnlyWithoutFlushToZero) {
    PerfFaultSession slow("PerfFaults", "SlowOnSubnormal");
    const TestOutput out = run_perf_denormals(slow.context);
    const Json t = parsed(out.timings);
    EXPECT_EQ(parsed(out.measurements)["blocks_per_case"], 187);
    ASSERT_TRUE(t.contains("tiny_ftz")) << out.timings;
    EXPECT_GE(t["tiny"]["mean_us"].get<int>(), 500);
    EXPECT_LT(t["tiny_ftz"]["mean_us"].get<int>(), 250);
    EXPECT_LT(t["tail"]["mean_us"].get<int>(), 250);
    EXPECT_EQ(t["normal"]["calls"], 187);
}

TEST(IdleLoad, BypassParameterFoundOrNot) {
    PerfFaultSession busy("PerfFaults", "BusyOnSilenceAndBypass");
    TestOutput out = run_perf_idle_load(busy.context);
    Json t = parsed(out.timings);
    EXPECT_EQ(parsed(out.measurements)["bypass"], true);
    EXPECT_GE(t["silence"]["mean_us"].get<int>(), 300);
    EXPECT_GE(t["bypass"]["mean_us"].get<int>(), 300);

    PerfFaultSession plain("PerfFaults", "Spins2msPerBlock");
    out = run_perf_idle_load(plain.context);
    EXPECT_EQ(parsed(out.measurements)["bypass"], false);
    EXPECT_TRUE(parsed(out.timings)["bypass"].is_null());
}

TEST(ResourceTests, CheckpointsAskedAtTheirMoments) {
    PerfFaultSession cost("PerfFaults", "Spins2msPerBlock");
    cost.record_checkpoints();
    cost.context.counts.perf_cost_ms = 1000;
    TestOutput out = run_perf_instance_cost(cost.context);
    EXPECT_EQ(cost.checkpoints, (std::vector<std::string>{"before-create", "prepared", "cost-start", "cost-end"}));
    EXPECT_EQ(parsed(out.measurements)["checkpoints_missed"], 0);
    EXPECT_EQ(parsed(out.timings)["realtime"]["period_us"], 10667);

    PluginSession gain("QuarnelGain");
    gain.context.counts.perf_long_ms = 1000;
    out = run_perf_long_run(gain.context);  // no checkpoint callback: every request is missed
    Json m = parsed(out.measurements);
    EXPECT_EQ(m["interval_ms"], 100);
    EXPECT_EQ(m["intervals"], 10);
    EXPECT_EQ(m["moved_parameters"], 1);  // the gain; the bypass is never moved
    EXPECT_EQ(m["checkpoints_missed"], 11);
    EXPECT_GT(parsed(out.timings)["blocks"].get<int>(), 16);
}

TEST(ThreadsPerInstance, StepsCheckpointsAndCreationStop) {
    PerfFaultSession five("PerfFaults", "FiveThreadsPerInstance");
    five.record_checkpoints();
    five.context.counts.perf_instances_max = 4;
    Json m = parsed(run_sys_threads_per_instance(five.context).measurements);
    EXPECT_EQ(five.checkpoints, (std::vector<std::string>{"instances-0", "instances-1", "instances-2", "instances-4"}));
    EXPECT_EQ(m["steps"], Json::parse("[1,2,4]"));
    EXPECT_EQ(m["created"], 4);
    EXPECT_EQ(m["checkpoints_missed"], 0);
    EXPECT_EQ(m["prepared"], true);

    PluginSession fifth("QuarnelFailsFifth");
    fifth.context.counts.perf_instances_max = 8;
    m = parsed(run_sys_threads_per_instance(fifth.context).measurements);
    EXPECT_EQ(m["created"], 4);
    EXPECT_EQ(m["checkpoints_missed"], 4);  // no callback: instances-0, -1, -2, -4; -8 never asked
    EXPECT_EQ(m["prepared"], false);
}

TEST(RealtimeSafety, WithoutAWatchEveryKeyIsWritten) {
    PluginSession gain("QuarnelGain");
    const TestOutput out = run_perf_realtime_safety(gain.context);
    const Json m = parsed(out.measurements), t = parsed(out.timings);
    EXPECT_EQ(m["watch"], false);
    EXPECT_EQ(m["watch_error"], "見張りを始められなかった");
    EXPECT_EQ(m["watched_blocks"], 184);
    EXPECT_EQ(m["found"]["debug_output"]["count"], 0);
    EXPECT_EQ(m["wait_timeouts"]["infinite"], 0);
    EXPECT_EQ(t["blocks"], 200);
    EXPECT_EQ(t["lock"]["worst_block"], 0);
}

TEST(RefLocale, StagesAsFarAsTheInstanceGot) {
    PluginSession gain("QuarnelGain");
    Json m = parsed(run_ref_locale(gain.context).measurements);
    EXPECT_EQ(m["readable"], false);
    EXPECT_TRUE(m["stages"].empty());

    LocaleSnapshot snapshot;
    snapshot.taken = true;
    snapshot.crt_locale = "C";
    snapshot.thread_ui_language = 0x0411;
    gain.context.locale_now = [&] { return snapshot; };
    m = parsed(run_ref_locale(gain.context).measurements);
    ASSERT_EQ(m["stages"].size(), 7u);
    EXPECT_EQ(m["stages"][0]["stage"], "before-load");
    EXPECT_EQ(m["stages"][0]["ok"], false);  // the load command took none here
    EXPECT_EQ(m["stages"][6]["stage"], "destroyed");
    EXPECT_EQ(m["stages"][3]["thread_ui_language"], 0x0411);

    PluginSession faults("InstanceFaults");
    faults.context.locale_now = [&] { return snapshot; };
    for (const auto& c : faults.classes)
        if (c.name == "InitializeThrows") faults.context.class_id = c.cid;
    m = parsed(run_ref_locale(faults.context).measurements);
    EXPECT_EQ(m["stages"].size(), 2u) << m.dump();
}

TEST(RefOutOfRange, NonFiniteOutputAndControllerValues) {
    PluginSession gain("QuarnelGain");
    Json m = parsed(run_ref_out_of_range_values(gain.context).measurements);
    EXPECT_EQ(m["parameters_total"], 2);
    EXPECT_EQ(m["parameters_tested"], 1);
    EXPECT_EQ(m["cases"], 5);
    EXPECT_EQ(m["non_finite_cases"], 0);
    EXPECT_EQ(m["controller_out_of_range"], 0);

    PerfFaultSession nan("ReferenceFaults", "NanForInfinity");
    m = parsed(run_ref_out_of_range_values(nan.context).measurements);
    EXPECT_EQ(m["non_finite_cases"], 2);
    EXPECT_EQ(m["non_finite_examples"][0]["value"], "plus-inf");
    EXPECT_EQ(m["controller_out_of_range"], 0);

    PerfFaultSession keeps("ReferenceFaults", "ControllerKeepsOutOfRange");
    m = parsed(run_ref_out_of_range_values(keeps.context).measurements);
    EXPECT_EQ(m["non_finite_cases"], 0);
    EXPECT_EQ(m["controller_out_of_range"], 5);
    EXPECT_EQ(m["controller_examples"][1]["got"], "1.5");
    EXPECT_EQ(m["controller_examples"][2]["got"], "nan");
}

TEST(RefOversizedBlock, RefusedAndNonFiniteBlocks) {
    PluginSession gain("QuarnelGain");
    Json m = parsed(run_ref_oversized_block(gain.context).measurements);
    EXPECT_EQ(m["prepared_max"], 512);
    ASSERT_EQ(m["cases"].size(), 2u);
    EXPECT_EQ(m["cases"][1]["samples"], 4096);
    EXPECT_EQ(m["cases"][1]["process_failures"], 0);
    EXPECT_EQ(m["cases"][1]["unwritten"], 0);

    PerfFaultSession refuses("ReferenceFaults", "RefusesOversizedBlocks");
    m = parsed(run_ref_oversized_block(refuses.context).measurements);
    EXPECT_EQ(m["cases"][0]["process_failures"], 1);
    EXPECT_EQ(m["cases"][0]["unwritten"], 2048);  // refused without writing its two channels
    EXPECT_EQ(m["cases"][0]["non_finite"], 0);

    PerfFaultSession nan("ReferenceFaults", "NanOnOversizedBlocks");
    m = parsed(run_ref_oversized_block(nan.context).measurements);
    EXPECT_EQ(m["cases"][0]["non_finite"], 1024);
    EXPECT_EQ(m["cases"][1]["non_finite"], 7168);
    EXPECT_EQ(m["cases"][1]["after_non_finite"], 0);
}

}  // namespace
}  // namespace quarnel::suite
