// The performance judges: readers of the timing documents, and the judges of
// the processing time (block timing, denormals, idle load) by tables.
#include <gtest/gtest.h>

#include <map>

#include "core/judge/tests/judge_fixture.h"
#include "core/judge/performance_judges.h"
#include "core/judge/tests/judge_documents.h"
#include "core/judge/tests/performance_documents.h"

namespace quarnel::core::performance_judges_test {
namespace {

using testing::audio_run_members;
using testing::Changes;
using testing::doc;
using testing::judge_registered;
using testing::verdict_code;
using testing::with;

TEST(PerformanceReaders, TimingDocumentsAndTexts) {
    struct Case {
        std::string long_calls;
        std::string problem;
    };
    std::string many = "[";
    for (int i = 0; i < 4096; ++i) many += std::string(i ? "," : "") + "[10,1]";
    const Case cases[] = {
        {many + "]", ""},
        {many + ",[10,1]]", "「long_calls」がない、または配列ではない"},
        {"[[12]]", "「long_calls」の形が違う"},
        {"[[12,-1]]", "「long_calls」の形が違う"},
        {"[[12,3.0]]", "「long_calls」の形が違う"},
    };
    for (const Case& c : cases) {
        FieldReader reader;
        CallTimingStats s;
        EXPECT_EQ(read_call_timing(reader, doc(timing(5, c.long_calls)), s), c.problem.empty());
        EXPECT_EQ(reader.problem, c.problem);
    }
    FieldReader reader;
    CallTimingStats s;
    // Percentiles are upper edges of 10-microsecond buckets, the longest
    // call is exact: a percentile is never read above it.
    EXPECT_TRUE(read_call_timing(
        reader, doc(R"({"calls":100,"mean_us":30,"p99_us":40,"max_us":37,"long_calls":[],"p50_us":40})"), s));
    EXPECT_EQ(s.p99_us, 37u);
    EXPECT_EQ(s.p50_us, 37u);
    EXPECT_NE(judge_registered(test_id::kPerfBlockTiming, measurements(R"(,"offline_blocks":468,"realtime_ms":10000)"),
                                      doc(R"({"offline":{"calls":100,"mean_us":30,"p99_us":40,"max_us":37,"long_calls":[]},)"
                                          R"("realtime":)" + realtime(4) + "}"),
                                      Thresholds{})
                  .message.find("99 パーセンタイル 37 マイクロ秒・最悪 37 マイクロ秒"),
              std::string::npos);
    EXPECT_TRUE(read_call_timing(reader, doc(timing(5, "[]", 1099511627776ull)), s));
    EXPECT_FALSE(read_call_timing(reader, doc(timing(5, "[]", 1099511627777ull)), s));
    EXPECT_EQ(reader.problem, "「calls」が範囲の外");

    const std::pair<std::string, std::string> texts[] = {
        {microseconds_text(999), "999 マイクロ秒"}, {microseconds_text(1049), "1.0 ミリ秒"},
        {microseconds_text(1050), "1.1 ミリ秒"},    {microseconds_text(12345), "12.3 ミリ秒"},
        {tenths_text(1234), "123.4"},               {nanoseconds_text(999), "999 ナノ秒"},
        {nanoseconds_text(10666666), "10.7 ミリ秒"}, {percent_of_text(37, 0), "37 マイクロ秒"},
        {percent_of_text(50, 200), "25%（50 マイクロ秒）"}, {permille_text(1, 0), "0"},
        {permille_text(1, 3), "33.3"},              {rounded_megabytes_text(13002342), "12.4 MB"},
    };
    for (const auto& [got, want] : texts) EXPECT_EQ(got, want);
    std::string list;
    append_count_text(list, "a", 0);
    append_count_text(list, "b", 2);
    append_count_text(list, "c", 3);
    EXPECT_EQ(list, "b 2 回・c 3 回");
}

TEST(PerformanceReaders, CheckpointsAndGrowth) {
    std::vector<TestCheckpoint> list = {checkpoint("x", 1, 1, 1), checkpoint("x", 2, 2, 2)};
    list[0].ok = false;
    EXPECT_EQ(find_checkpoint(list, "x"), &list[1]);
    EXPECT_EQ(find_checkpoint(list, "y"), nullptr);

    std::vector<TestCheckpoint> five;
    for (std::uint64_t v : {100, 150, 160, 170, 170}) five.push_back(checkpoint("c", v, 0, 0));
    std::vector<const TestCheckpoint*> series;
    for (const auto& c : five) series.push_back(&c);
    const GrowthSummary g = summarize_memory_growth(series);
    EXPECT_TRUE(g.ok);
    EXPECT_EQ(g.growth, 20u);
    EXPECT_EQ(g.rises, 2u);
    EXPECT_EQ(g.intervals, 3u);
    EXPECT_FALSE(grows_steadily(g));
    series.resize(3);
    EXPECT_FALSE(grows_steadily(summarize_memory_growth(series)));  // one interval never grows steadily
    five[2].handles.reset();
    series.assign({&five[0], &five[1], &five[2], &five[3]});
    EXPECT_FALSE(summarize_handle_growth(series).ok);
}

TEST(BlockTiming, TooSlowWarningsAndPass) {
    const Json m = measurements(R"(,"offline_blocks":468,"realtime_ms":10000)");
    const auto timings = [](std::uint64_t paced_mean, const std::string& bands = "[]", std::uint64_t misses = 0) {
        return doc(R"({"offline":)" + timing(100, bands) + R"(,"realtime":)" + realtime(paced_mean, misses) + "}");
    };
    Thresholds normal, strict;
    strict.perf_too_slow_warn_pct = 70;
    TestJudgement j = judge_registered(test_id::kPerfBlockTiming, m, timings(200), normal);
    EXPECT_EQ(verdict_code(j), "pass ok");
    EXPECT_EQ(j.message,
              "オフラインで 100 ブロック、process は平均 100 マイクロ秒・99 パーセンタイル 110 マイクロ秒・最悪 120 マイクロ秒。"
              "実時間ペース（MMCSS に入れなかった）で 100 ブロック、使った割合は平均 1.8%・99 パーセンタイル 1.9%、締め切りに"
              "間に合わなかったのは 0 回（ブロックの長さ 10.7 ミリ秒）。スパイクはなく、締め切りにも間に合った（時間で決まる判定）");
    EXPECT_EQ(verdict_code(judge_registered(test_id::kPerfBlockTiming, m, timings(10667), normal)), "pass ok");
    j = judge_registered(test_id::kPerfBlockTiming, m, timings(10668), normal);
    EXPECT_EQ(verdict_code(j), "fail too_slow");
    EXPECT_NE(j.message.find("。使った割合の平均が 100% を超えた（実時間で処理できない。DAW では音が途切れ続ける）"), std::string::npos);
    EXPECT_EQ(verdict_code(judge_registered(test_id::kPerfBlockTiming, m, timings(8534), strict)), "warn near_too_slow");
    EXPECT_EQ(verdict_code(judge_registered(test_id::kPerfBlockTiming, m, timings(8534), normal)), "pass ok");
    // Spike limit max(100 * 20, 10667 * 50 / 100) = 5333: band 53 does not count, 54 does.
    EXPECT_EQ(verdict_code(judge_registered(test_id::kPerfBlockTiming, m, timings(200, "[[53,4]]"), normal)), "pass ok");
    j = judge_registered(test_id::kPerfBlockTiming, m, timings(8534, "[[54,4]]"), strict);
    EXPECT_EQ(verdict_code(j), "warn near_too_slow");
    EXPECT_NE(j.message.find("余裕が少ない）。オフラインで、5.3 ミリ秒（平均の 20 倍と、ブロックの長さの 50% の、大きいほう）を超えた"
                             " process が 4 回あった（スパイク）（時間で決まる判定）"),
              std::string::npos)
        << j.message;
    EXPECT_EQ(verdict_code(judge_registered(test_id::kPerfBlockTiming, m, timings(200, "[]", 3), normal)), "warn deadline_missed");
    EXPECT_EQ(judge_registered(test_id::kPerfBlockTiming, m, doc(R"({"offline":)" + timing(100) + "}"), normal).message,
              kPerformanceRunnerError + std::string("「offline」・「realtime」がない"));
    EXPECT_EQ(judge_registered(test_id::kPerfBlockTiming, m, doc(R"({"offline":)" + timing(100, "[]", 0) + R"(,"realtime":)" + realtime(5) + "}"),
                                      normal)
                  .message,
              kPerformanceRunnerError + std::string("process を呼んだ回数が 0"));
    EXPECT_EQ(verdict_code(judge_registered(test_id::kPerfBlockTiming, with(m, {{"/non_finite_samples", "3"}}), timings(200), normal)),
              "fail non_finite");
}

// A late block whose own call was short started late: this PC was busy. Only
// a call of half the period or more makes a miss the plug-in's (recorded
// from a run with one late block in 939, the call 5 microseconds).
TEST(BlockTiming, LateBlocksAreThePlugInsOnlyWhenItsCallExplainsThem) {
    const Json m = measurements(R"(,"offline_blocks":468,"realtime_ms":10000)");
    const auto timings = [](std::uint64_t misses, const std::string& late, std::uint64_t longest,
                            const std::string& offline_bands = "[]") {
        std::string r = realtime(4, misses);
        r.pop_back();
        return doc(R"({"offline":)" + timing(3, offline_bands) + R"(,"realtime":)" + r + R"(,"late_calls":)" + late +
                   R"(,"late_max_call_us":)" + std::to_string(longest) + "}}");
    };
    const Thresholds th;
    struct Case {
        const char* name;
        Json timings;
        const char* verdict_code;
        const char* part;
    } cases[] = {
        {"one late block of 939, its call 5 microseconds", timings(1, "[[0,1]]", 5), "pass ok",
         "。スパイクはなかった。実時間ペースで、締め切りに 1 回間に合わなかったが、そのブロックの process は最長 5 マイクロ秒（ブロックの"
         "長さの 50% 未満）で、遅れたのは処理を始めるのが遅れた分（いちばん遅れたのは 2.5 ミリ秒）。この PC の負荷なので、プラグインの"
         "せいとはしない（時間で決まる判定）"},
        {"a call just under half the period", timings(2, "[[53,2]]", 5399), "pass ok", "プラグインのせいとはしない"},
        {"a call of half the period", timings(3, "[[0,2],[54,1]]", 5400), "warn deadline_missed",
         "実時間ペースで、締め切りに 3 回間に合わなかった（いちばん遅れたのは 2.5 ミリ秒。そのブロックの process だけで、ブロックの"
         "長さの 50%（5.3 ミリ秒）以上かかったのは 1 回。PC の負荷でも起きるので、警告まで）"},
        {"the machine's misses beside spikes", timings(1, "[[0,1]]", 5, "[[60,2]]"), "warn spikes",
         "回あった（スパイク）。実時間ペースで、締め切りに 1 回間に合わなかったが"},
        {"no late call figures: every miss counts", doc(R"({"offline":)" + timing(3) + R"(,"realtime":)" + realtime(4, 1) + "}"),
         "warn deadline_missed", "締め切りに 1 回間に合わなかった（いちばん遅れたのは 2.5 ミリ秒。PC の負荷でも起きるので、警告まで）"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TestJudgement j = judge_registered(test_id::kPerfBlockTiming, m, c.timings, th);
        EXPECT_EQ(verdict_code(j), c.verdict_code) << j.message;
        EXPECT_NE(j.message.find(c.part), std::string::npos) << j.message;
    }
    EXPECT_EQ(judge_registered(test_id::kPerfBlockTiming, m, timings(1, "[[0]]", 5), th).message,
              kPerformanceRunnerError + std::string("「late_calls」の形が違う"));
}

// Recorded from runs of plug-ins whose own work is microseconds on a PC with
// a load average of 10 to 20: single calls of several milliseconds during
// which the audio thread did not run. The thread's CPU time there moves in
// steps of 10 ms: a reading is 0 or a whole step, never in between. A long
// call is the plug-in's when its own CPU time explains it beyond what the
// step can blur; where the figure cannot decide, or is not given, only a
// repeat makes it the plug-in's.
TEST(BlockTiming, LongCallsAreThePlugInsOnlyWhenItsOwnTimeExplainsThem) {
    const Json m = measurements(R"(,"offline_blocks":468,"realtime_ms":10000)");
    // Offline mean 3 microseconds: the spike limit is 5333 microseconds.
    const auto offline = [](const std::string& bands, const std::string& cpu, std::uint64_t step = 10000) {
        std::string o = timing(3, bands);
        if (cpu.empty()) return o;
        o.pop_back();
        return o + (cpu == "unknown" ? R"(,"cpu_known":false,"long_calls_cpu":[]})"
                                     : R"(,"cpu_known":true,"long_calls_cpu":)" + cpu +
                                           R"(,"cpu_step_us":)" + std::to_string(step) + "}");
    };
    const auto paced = [](std::uint64_t misses, const std::string& late, std::uint64_t longest, const std::string& cpu) {
        std::string r = realtime(4, misses);
        r.pop_back();
        return r + R"(,"cpu_step_us":10000,"late_calls":)" + late + R"(,"late_max_call_us":)" + std::to_string(longest) +
               R"(,"late_cpu_known":true,"late_calls_cpu":)" + cpu + "}";
    };
    const auto timings = [](const std::string& o, const std::string& r) {
        return doc(R"({"offline":)" + o + R"(,"realtime":)" + r + "}");
    };
    const std::string on_time = paced(0, "[]", 0, "[]");
    const Thresholds th;
    struct Case {
        const char* name;
        Json timings;
        const char* verdict_code;
        const char* part;
    } cases[] = {
        {"one call of 6 ms that read no tick", timings(offline("[[60,1]]", "[[60,0]]"), on_time), "pass ok",
         "。オフラインで、5.3 ミリ秒 を超えた process が 1 回あったが、1 回だけで、繰り返していない（この PC の負荷でも起きる。"
         "音声処理スレッドが自分で使った CPU の時間は 0 マイクロ秒 と読めたが、この PC では 10.0 ミリ秒 刻みでしか進まないので、"
         "決め手にならない）ので、プラグインのせいとはしない。締め切りには間に合った（時間で決まる判定）"},
        // The 4-microsecond plug-in: one call of 10.7 ms that straddled a
        // step read a whole step of its own.
        {"one call of 10.7 ms that read one tick", timings(offline("[[107,1]]", "[[107,10000]]"), on_time), "pass ok",
         "1 回だけで、繰り返していない（この PC の負荷でも起きる。音声処理スレッドが自分で使った CPU の時間は 10.0 ミリ秒 と読めたが"},
        {"that call read as two ticks: never more than its time", timings(offline("[[107,1]]", "[[107,20000]]"), on_time),
         "pass ok", "CPU の時間は 10.8 ミリ秒 と読めたが"},
        // A fine clock decides what the coarse one cannot.
        {"one call of 10.7 ms on a fine clock, the thread not running",
         timings(offline("[[107,1]]", "[[107,20]]", 1), on_time), "pass ok",
         "その間に音声処理スレッドが自分で使った CPU の時間は 20 マイクロ秒 で、かかった時間（10.7 ミリ秒 以上）の半分に届かない"},
        {"one call of 10.7 ms on a fine clock, the thread running",
         timings(offline("[[107,1]]", "[[107,10600]]", 1), on_time), "warn spikes", "回あった（スパイク）（時間で決まる判定）"},
        {"a call of 30 ms the thread spun through", timings(offline("[[300,1]]", "[[300,30000]]"), on_time), "warn spikes",
         "を超えた process が 1 回あった（スパイク）"},
        // A busy PC stretches the wall time of work the plug-in really did:
        // a third of each call is the thread's own, yet more than the line.
        {"ten calls of 30 ms the thread ran a third of", timings(offline("[[300,10]]", "[[300,100000]]"), on_time),
         "warn spikes", "を超えた process が 10 回あった（スパイク）"},
        // Many calls blur less than one: their sum tells.
        {"twenty calls of 11 ms that read one tick in all", timings(offline("[[110,20]]", "[[110,10000]]"), on_time),
         "pass ok",
         "その 20 回で音声処理スレッドが自分で使った CPU の時間は合わせて 10.0 ミリ秒 で、かかった時間の合計（220.0 ミリ秒 以上）の半分に届かない"},
        // Within the blur, a repeat decides.
        {"five calls of 6 ms, one tick in all", timings(offline("[[60,5]]", "[[60,10000]]"), on_time), "warn spikes",
         "回あった（スパイク）（音声処理スレッドの CPU の時間は、この PC では 10.0 ミリ秒 刻みでしか進まず決め手にならないので、繰り返したことで判定した）"},
        {"no thread time: one call is no repetition", timings(offline("[[60,1]]", ""), on_time), "pass ok",
         "回あったが、1 回だけで、繰り返していない"},
        {"thread time unreadable: one call", timings(offline("[[60,1]]", "unknown"), on_time), "pass ok",
         "この PC では読めなかった"},
        {"the step not learnt: the figure is no evidence", timings(offline("[[300,1]]", "[[300,30000]]", 0), on_time),
         "pass ok", "CPU の時間は、どの刻みで進むのかが分からないので、決め手にならない"},
        {"no thread time: the call repeats", timings(offline("[[60,2]]", ""), on_time), "warn spikes", "回あった（スパイク）"},
        {"a late block whose long call read no tick", timings(offline("[]", "[]"), paced(1, "[[60,1]]", 6000, "[[60,0]]")),
         "pass ok",
         "。スパイクはなかった。実時間ペースで、締め切りに 1 回間に合わなかった。そのブロックの process は最長 6.0 ミリ秒 かかったが、"
         "1 回だけで、繰り返していない（この PC の負荷でも起きる。音声処理スレッドが自分で使った CPU の時間は 0 マイクロ秒 と読めたが"},
        {"a late block whose long call read one tick", timings(offline("[]", "[]"), paced(1, "[[60,1]]", 6000, "[[60,10000]]")),
         "pass ok", "6.1 ミリ秒 と読めたが、この PC では 10.0 ミリ秒 刻みでしか進まないので、決め手にならない）ので、プラグインのせいとはしない"},
        // The longest late call beside the sum of several: said as a sum.
        {"late blocks whose long calls the thread did not run",
         timings(offline("[]", "[]"), paced(20, "[[0,3],[110,17]]", 14000, "[[110,0]]")), "pass ok",
         "そのブロックの process は最長 14.0 ミリ秒 かかったが、その 17 回で音声処理スレッドが自分で使った CPU の時間は合わせて 0 マイクロ秒 で、"
         "かかった時間の合計（187.0 ミリ秒 以上）の半分に届かない"},
        {"late blocks whose long calls the thread ran", timings(offline("[]", "[]"), paced(3, "[[300,3]]", 30000, "[[300,90000]]")),
         "warn deadline_missed", "締め切りに 3 回間に合わなかった（いちばん遅れたのは 2.5 ミリ秒。PC の負荷でも起きるので、警告まで）"},
        {"two late blocks within the blur: a repeat", timings(offline("[]", "[]"), paced(2, "[[60,2]]", 6000, "[[60,10000]]")),
         "warn deadline_missed", "警告まで）（音声処理スレッドの CPU の時間は、この PC では 10.0 ミリ秒 刻みでしか進まず決め手にならないので、繰り返したことで判定した）"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TestJudgement j = judge_registered(test_id::kPerfBlockTiming, m, c.timings, th);
        EXPECT_EQ(verdict_code(j), c.verdict_code) << j.message;
        EXPECT_NE(j.message.find(c.part), std::string::npos) << j.message;
    }
    EXPECT_EQ(judge_registered(test_id::kPerfBlockTiming, m, timings(offline("[[60,1]]", "[[60]]"), on_time), th).message,
              kPerformanceRunnerError + std::string("「long_calls_cpu」の形が違う"));

    // A coarse figure decides the same whatever phase of its clock a call
    // fell on: each call of the same run read at every tick it could read.
    struct Phases {
        const char* name;
        std::string band;
        std::string count;
        std::vector<std::uint64_t> readings;
        const char* verdict_code;
    } phases[] = {
        {"the 4-microsecond plug-in's single long call", "107", "1", {0, 10000, 20000}, "pass ok"},
        {"a heavy plug-in's three calls of 6 ms", "60", "3", {0, 10000, 20000, 30000}, "warn spikes"},
    };
    for (const Phases& p : phases) {
        SCOPED_TRACE(p.name);
        for (std::uint64_t r : p.readings) {
            const Json t = timings(offline("[[" + p.band + "," + p.count + "]]", "[[" + p.band + "," + std::to_string(r) + "]]"),
                                   on_time);
            EXPECT_EQ(verdict_code(judge_registered(test_id::kPerfBlockTiming, m, t, th)), p.verdict_code) << r;
        }
    }
    for (std::uint64_t r : {0, 10000}) {
        EXPECT_EQ(verdict_code(judge_registered(test_id::kPerfBlockTiming,
                      m, timings(offline("[]", "[]"), paced(1, "[[60,1]]", 6000, "[[60," + std::to_string(r) + "]]")), th)),
                  "pass ok")
            << r;
    }
}

// Where the thread's own time cannot decide (within its step, or not read),
// a count of late blocks is weighed against the stand-in that took every
// other block of the same paced run: recorded on a PC loaded 7 times its
// cores, two late calls of 14.5 and 16.1 ms among the plug-in's, the thread
// running 0 microseconds in them. What the stand-in's count explains by
// chance and the load is the machine's; older results without a stand-in
// keep the repeat rule.
TEST(BlockTiming, RepeatsAreWeighedAgainstTheStandIn) {
    const auto m = [](const std::string& extra) {
        return measurements(R"(,"offline_blocks":468,"realtime_ms":10000)" + extra);
    };
    const std::string load = R"(,"load":{"processors":8,"busy_tenths":930,"runner_tenths":100})";
    const std::string loaded = R"(,"realtime_again_ms":0)" + load;
    const auto paced = [](std::uint64_t calls, std::uint64_t misses, const std::string& late, std::uint64_t longest,
                          const std::string& cpu, bool cpu_known = true) {
        return R"({"calls":)" + std::to_string(calls) +
               R"(,"mean_us":200,"p99_us":400,"max_us":16100,"long_calls":[],"period_us":10667,"misses":)" +
               std::to_string(misses) + R"(,"max_late_us":5500,"pro_audio":false,"cpu_step_us":10000,"late_calls":)" + late +
               R"(,"late_max_call_us":)" + std::to_string(longest) + R"(,"late_cpu_known":)" +
               (cpu_known ? "true" : "false") + R"(,"late_calls_cpu":)" + cpu + "}";
    };
    const auto stand_in = [&](std::uint64_t calls, std::uint64_t misses, const std::string& late,
                              std::uint64_t work_us = 200) {
        std::string r = paced(calls, misses, late, 0, "[]");
        r.pop_back();
        return r + R"(,"stand_in_us":)" + std::to_string(work_us) + "}";
    };
    const auto timings = [](const std::string& realtime, const std::string& reference = "") {
        return doc(R"({"offline":)" + timing(3) + R"(,"realtime":)" + realtime +
                   (reference.empty() ? std::string() : R"(,"reference":)" + reference) + "}");
    };
    const std::string two_late = paced(457, 2, "[[145,1],[161,1]]", 16100, "[[145,0],[161,0]]");
    const std::string twelve_late = paced(457, 12, "[[60,12]]", 6000, "[[60,40000]]");
    const std::string quiet = stand_in(457, 0, "[]");
    const Thresholds th;
    struct Case {
        const char* name;
        Json m;
        Json timings;
        const char* verdict_code;
        const char* part;
    } cases[] = {
        {"the recorded two late calls", m(loaded), timings(two_late, quiet), "pass ok",
         "。実時間ペースで、締め切りに 2 回間に合わなかった。そのブロックの process は最長 16.1 ミリ秒 かかったが、音声処理スレッドが"
         "自分で使った CPU の時間（0 マイクロ秒 と読めた）は、この PC では 10.0 ミリ秒 刻みでしか進まないので、決め手にならない。"
         "同じ実時間ペースで 1 ブロックおきに、プラグインの代わりに、その process の中央値（200 マイクロ秒）だけ動く呼び出しを入れると、"
         "ブロックの長さの 50%（5.3 ミリ秒）以上かかって締め切りに間に合わなかったのは 457 ブロックのうち 0 回（プラグインは "
         "457 ブロックのうち 2 回）。この差は、偶然と PC の負荷で説明がつく（PC の負荷: 実時間ペースのあいだ、CPU（論理プロセッサー "
         "8 個）の 93.0% が使われていた（そのうち、実行役（プラグインを動かすプロセス）の外で使われていたのは 83.0%））ので、"
         "プラグインのせいとはしない（時間で決まる判定）"},
        {"no stand-in: the repeat rule", m(""), timings(two_late), "warn deadline_missed", "繰り返したことで判定した"},
        {"the stand-in held up as often", m(loaded), timings(twelve_late, stand_in(457, 10, "[[0,2],[58,10]]")), "pass ok",
         "457 ブロックのうち 10 回（プラグインは 457 ブロックのうち 12 回）。この差は、偶然と PC の負荷で説明がつく"},
        {"twelve beside none: the plug-in's", m(loaded), timings(twelve_late, quiet), "warn deadline_missed",
         "実時間ペースで、締め切りに 12 回間に合わなかった（いちばん遅れたのは 5.5 ミリ秒。PC の負荷でも起きるので、警告まで）"
         "（音声処理スレッドが自分で使った CPU の時間（40.0 ミリ秒 と読めた）は、この PC では 10.0 ミリ秒 刻みでしか進まないので、"
         "決め手にならない。同じ実時間ペースで 1 ブロックおきに"},
        {"measured again near the line", m(R"(,"realtime_again_ms":10000)"),
         timings(paced(700, 8, "[[60,8]]", 6000, "[[60,30000]]"), stand_in(700, 0, "[]")), "warn deadline_missed",
         "（プラグインは 700 ブロックのうち 8 回）。この差は、偶然や PC の負荷では説明がつかない（PC の負荷は、この PC では読めなかった））"},
        // Said wherever the verdict then came from: here the thread's own
        // time, which shows it waited in the late calls while the stand-in
        // was never held up: its own waiting.
        {"measured again, decided by the thread's time", m(R"(,"realtime_again_ms":10000)" + load),
         timings(paced(900, 17, "[[110,17]]", 14000, "[[110,0]]"), stand_in(900, 0, "[]")), "warn deadline_missed",
         "（ブロックの長さ 10.7 ミリ秒）。締め切りに間に合わなかったブロックの数が、プラグインのせいかどうかの判定の線に近かったので、"
         "実時間ペースをさらに 10000 ミリ秒測り直し、合わせて判定した。"},
        {"no thread time: one late call weighed", m(loaded),
         timings(paced(457, 1, "[[60,1]]", 6000, "[]", false), quiet), "pass ok",
         "かかったが、音声処理スレッドが自分で使った CPU の時間は、この PC では読めなかった。同じ実時間ペースで"},
        // Calls the thread waited through are the plug-in's own waiting
        // unless the stand-in beside them was held up as often; calls it
        // ran through, its own time decides alone.
        {"calls the thread did not run", m(loaded), timings(paced(457, 17, "[[110,17]]", 14000, "[[110,0]]"), quiet),
         "warn deadline_missed",
         "かかった時間の合計（187.0 ミリ秒 以上）の半分に届かない（スレッドは動いていなかった）が、同じ実時間ペースのほかの呼び出しは"
         "それほど待たされていないので、プラグインが自分で待っていた。同じ実時間ペースで 1 ブロックおきに"},
        {"calls the thread did not run, the stand-in held up as often", m(loaded),
         timings(paced(457, 17, "[[110,17]]", 14000, "[[110,0]]"), stand_in(457, 15, "[[0,2],[110,15]]")), "pass ok",
         "かかった時間の合計（187.0 ミリ秒 以上）の半分に届かない（スレッドが動いていなかった。この PC の負荷）。この PC の負荷なので、"
         "プラグインのせいとはしない"},
        {"calls the thread ran", m(loaded), timings(paced(457, 3, "[[300,3]]", 30000, "[[300,90000]]"), quiet),
         "warn deadline_missed", "PC の負荷でも起きるので、警告まで）（時間で決まる判定）"},
        // A heavy plug-in: its usual call of 8 ms is past the line, and the
        // stand-in working as long is late as often.
        {"a heavy plug-in's late blocks, run through", m(loaded),
         timings(paced(428, 63, "[[110,63]]", 12500, "[[110,630000]]"), stand_in(428, 160, "[[110,160]]", 8000)), "pass ok",
         "かかったが、ふだんの process（中央値 8.0 ミリ秒）からしてブロックの長さの 50%（5.3 ミリ秒）以上かかるので、"
         "音声処理スレッドが自分で動いていたことは決め手にならない。同じ実時間ペースで"},
        {"a heavy plug-in late beyond its stand-in", m(loaded),
         timings(paced(428, 30, "[[110,30]]", 12500, "[[110,300000]]"), stand_in(428, 5, "[[110,5]]", 8000)),
         "warn deadline_missed", "決め手にならない。同じ実時間ペースで 1 ブロックおきに"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TestJudgement j = judge_registered(test_id::kPerfBlockTiming, c.m, c.timings, th);
        EXPECT_EQ(verdict_code(j), c.verdict_code) << j.message;
        EXPECT_NE(j.message.find(c.part), std::string::npos) << j.message;
    }
    EXPECT_EQ(judge_registered(test_id::kPerfBlockTiming, cases[0].m, cases[0].timings, th).message.find("測り直し"), std::string::npos);
    for (const Case& c : cases) {
        if (std::string_view(c.name).starts_with("calls the thread ran")) {
            EXPECT_EQ(judge_registered(test_id::kPerfBlockTiming, c.m, c.timings, th).message.find("1 ブロックおきに"), std::string::npos) << c.name;
        }
    }
    // A stand-in that never ran compares nothing; one without its work is
    // no stand-in the runner writes.
    EXPECT_EQ(verdict_code(judge_registered(test_id::kPerfBlockTiming, m(loaded), timings(two_late, stand_in(0, 0, "[]")), th)),
              "warn deadline_missed");
    EXPECT_EQ(verdict_code(judge_registered(test_id::kPerfBlockTiming, m(loaded), timings(two_late, paced(457, 0, "[]", 0, "[]")), th)),
              "not_run runner_error");
}

// The stand-in's calls show what the PC did to running work at that moment:
// a mean share that reaches a line only by that stretch is the machine's (a
// heavy plug-in of 6 ms a block read 108 % on a PC loaded many times over).
TEST(BlockTiming, AMeanOverTheLineOnlyByTheMachinesStretchIsUndecided) {
    const Json m = measurements(R"(,"offline_blocks":468,"realtime_ms":10000,"realtime_again_ms":0,)"
                                R"("load":{"processors":2,"busy_tenths":1000,"runner_tenths":20})");
    const auto paced = [](std::uint64_t mean, const std::string& tail = "") {
        return R"({"calls":40,"mean_us":)" + std::to_string(mean) + R"(,"p99_us":)" + std::to_string(mean + 10) +
               R"(,"max_us":)" + std::to_string(mean + 20) +
               R"(,"long_calls":[],"period_us":10667,"misses":0,"max_late_us":0,"pro_audio":false,"cpu_step_us":10000,)"
               R"("late_calls":[],"late_max_call_us":0,"late_cpu_known":true,"late_calls_cpu":[])" +
               tail + "}";
    };
    const auto timings = [&](std::uint64_t plugin_mean, std::uint64_t work, std::uint64_t stand_in_mean) {
        return doc(R"({"offline":)" + timing(100) + R"(,"realtime":)" + paced(plugin_mean) + R"(,"reference":)" +
                   paced(stand_in_mean, R"(,"stand_in_us":)" + std::to_string(work)) + "}");
    };
    Thresholds normal, strict;
    strict.perf_too_slow_warn_pct = 70;
    struct Case {
        const char* name;
        Json timings;
        const Thresholds& th;
        const char* verdict_code;
        const char* part;
    } cases[] = {
        {"stretched over the line", timings(11550, 6000, 11000), normal, "not_run load_stretched",
         "。使った割合の平均は 100% を超えたが、同じ実時間ペースで 1 ブロックおきに入れた、自分で 6.0 ミリ秒 だけ動く呼び出しも、"
         "平均 11.0 ミリ秒 かかった（この PC の負荷で、動いている時間が延びた）。その分を除くと、使った割合の平均は 59.0% で、"
         "100% に届かない。プラグインの処理が、この PC の負荷で延びたのか、自分で待っていたのかは見分けられない（PC の負荷: "
         "実時間ペースのあいだ、CPU（論理プロセッサー 2 個）の 100.0% が使われていた（そのうち、実行役（プラグインを動かすプロセス）の外で"
         "使われていたのは 98.0%））ので、実時間で処理できるかどうかは判定しない。"},
        {"over the line with the stretch taken out", timings(17000, 6000, 9000), normal, "fail too_slow",
         "。使った割合の平均が 100% を超えた（実時間で処理できない。"},
        {"no stretch", timings(10668, 6000, 6000), normal, "fail too_slow", "を超えた（実時間で処理できない。"},
        // The warning's line is held against the mean as measured: a call
        // that waits on the clock is not stretched as work is.
        {"stretched over the warning's line", timings(8534, 6000, 9000), strict, "warn near_too_slow",
         "使った割合の平均が、警告の目安 70% を超えた"},
        {"stretched over both lines", timings(11550, 6000, 11000), strict, "not_run load_stretched",
         "ので、実時間で処理できるかどうかは判定しない"},
        {"under the warning's line", timings(7000, 6000, 9000), strict, "pass ok", "。スパイクはなく"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TestJudgement j = judge_registered(test_id::kPerfBlockTiming, m, c.timings, c.th);
        EXPECT_EQ(verdict_code(j), c.verdict_code) << j.message;
        EXPECT_NE(j.message.find(c.part), std::string::npos) << j.message;
    }
}

// A wait on the clock held up at its end lasts as long as the hold-up: a few
// such calls carry the mean over the line (a spin of 8 ms read 19 ms on
// average on two processors 78 % busy outside the runner, its stand-in left
// alone). Where the audio thread did not run through them and the outside
// load stretches the other calls as far as the mean, the PC or the plug-in's
// own waiting held them up, and which cannot be told; the plug-in's own time,
// its ordinary calls, its threads or a quiet PC keep the finding.
TEST(BlockTiming, AMeanCarriedOnlyByCallsTheThreadDidNotRunThroughIsUndecidedOnABusyPc) {
    const auto m = [](const std::string& load) {
        return measurements(R"(,"offline_blocks":468,"realtime_ms":300,"realtime_again_ms":0,"load":)" + load);
    };
    const std::string busy = R"({"processors":2,"busy_tenths":1000,"runner_tenths":220})";
    const std::string quiet = R"({"processors":2,"busy_tenths":270,"runner_tenths":220})";
    const std::string filled = R"({"processors":2,"busy_tenths":1000,"runner_tenths":990,"audio_tenths":250})";
    // 24 calls of `usual` microseconds and 3 of 100 ms, the thread's own
    // time in those 3 `held_cpu` in all.
    const auto timings = [](std::uint64_t usual, std::uint64_t held_cpu, bool cpu_known = true) {
        const std::uint64_t mean = (24 * usual + 300000) / 27;
        const std::string band = std::to_string(usual / 100);
        const std::string paced =
            R"({"calls":27,"mean_us":)" + std::to_string(mean) + R"(,"p99_us":100000,"max_us":100000,"long_calls":[[)" +
            band + R"(,24],[1000,3]],"cpu_known":)" + (cpu_known ? "true" : "false") + R"(,"long_calls_cpu":[[)" + band +
            "," + std::to_string(24 * usual) + "],[1000," + std::to_string(held_cpu) +
            R"(]],"period_us":10667,"misses":0,"max_late_us":0,"pro_audio":false,"cpu_step_us":10000,)"
            R"("late_calls":[],"late_max_call_us":0,"late_cpu_known":true,"late_calls_cpu":[]})";
        const std::string stand_in =
            R"({"calls":13,"mean_us":8200,"p99_us":8300,"max_us":8300,"long_calls":[],"period_us":10667,"misses":0,)"
            R"("max_late_us":0,"pro_audio":false,"cpu_step_us":10000,"late_calls":[],"late_max_call_us":0,)"
            R"("late_cpu_known":true,"late_calls_cpu":[],"stand_in_us":8000})";
        return doc(R"({"offline":)" + timing(100) + R"(,"realtime":)" + paced + R"(,"reference":)" + stand_in + "}");
    };
    const Thresholds th;
    struct Case {
        const char* name;
        Json m;
        Json timings;
        const char* verdict_code;
    } cases[] = {
        {"held up on a busy PC", m(busy), timings(8000, 30000), "not_run load_stretched"},
        {"the same on a quiet PC", m(quiet), timings(8000, 30000), "fail too_slow"},
        {"the thread ran through the long calls", m(busy), timings(8000, 290000), "fail too_slow"},
        {"the other calls over the line", m(busy), timings(12000, 30000), "fail too_slow"},
        {"the processors filled by the plug-in", m(filled), timings(8000, 30000), "fail too_slow"},
        {"the thread's own time not read", m(busy), timings(8000, 30000, false), "fail too_slow"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TestJudgement j = judge_registered(test_id::kPerfBlockTiming, c.m, c.timings, th);
        EXPECT_EQ(verdict_code(j), c.verdict_code) << j.message;
    }
    const TestJudgement j = judge_registered(test_id::kPerfBlockTiming, cases[0].m, cases[0].timings, th);
    EXPECT_NE(j.message.find("。使った割合の平均は 100% を超えたが、押し上げたのは、ブロックの長さ（10.7 ミリ秒）以上かかった 3 回の "
                             "process（合わせて 300.0 ミリ秒 以上）で、その間に音声処理スレッドが自分で使った CPU の時間は、"
                             "読みの刻みを見込んでも合わせて 50.0 ミリ秒 まで（スレッドが動いていなかった）。その分だけ動いたとすると、"
                             "使った割合の平均は 84.0% で、100% に届かない。プラグインの処理が、この PC の負荷で延びたのか、"
                             "自分で待っていたのかは見分けられない（PC の負荷: 実時間ペースのあいだ、CPU（論理プロセッサー 2 個）の "
                             "100.0% が使われていた（そのうち、実行役（プラグインを動かすプロセス）の外で使われていたのは 78.0%））ので、"
                             "実時間で処理できるかどうかは判定しない"),
              std::string::npos)
        << j.message;
}

// Only the stretch the PC's load outside the runner explains is the
// machine's: the runner's own threads (the plug-in's among them) stretch the
// stand-in as much as the plug-in, and what they take is the plug-in's. A
// plug-in whose own threads fill the processors is a finding of its own,
// and its late blocks are its own doing; a stand-in held up beyond what the
// outside load explains weighs nothing. Without the runner's own share the
// load cannot be split, and the stretch stays undecided.
TEST(BlockTiming, OnlyTheLoadOutsideTheRunnerIsTheMachines) {
    const auto m = [](const std::string& load) {
        return measurements(R"(,"offline_blocks":468,"realtime_ms":10000,"realtime_again_ms":0,"load":)" + load);
    };
    const auto paced = [](std::uint64_t mean, std::uint64_t misses, const std::string& late, const std::string& cpu,
                          const std::string& tail = "") {
        return R"({"calls":400,"mean_us":)" + std::to_string(mean) + R"(,"p99_us":)" + std::to_string(mean + 10) +
               R"(,"max_us":)" + std::to_string(mean + 20) + R"(,"long_calls":[],"period_us":10667,"misses":)" +
               std::to_string(misses) + R"(,"max_late_us":9000,"pro_audio":false,"cpu_step_us":10000,"late_calls":)" + late +
               R"(,"late_max_call_us":7000,"late_cpu_known":true,"late_calls_cpu":)" + cpu + tail + "}";
    };
    const auto timings = [&](const std::string& plugin, std::uint64_t work, std::uint64_t stand_in_mean,
                             std::uint64_t stand_in_misses = 0, const std::string& stand_in_late = "[]") {
        return doc(R"({"offline":)" + timing(100) + R"(,"realtime":)" + plugin + R"(,"reference":)" +
                   paced(stand_in_mean, stand_in_misses, stand_in_late, "[]", R"(,"stand_in_us":)" + std::to_string(work)) +
                   "}");
    };
    const std::string over = paced(11550, 0, "[]", "[]");
    // Every block late by a call of 6 ms, the thread's own time within its
    // step of the line; the stand-in as often late.
    const std::string late = paced(6500, 40, "[[60,40]]", "[[60,130000]]");
    const std::string filled = R"({"processors":2,"busy_tenths":1000,"runner_tenths":990,"audio_tenths":250})";
    const Thresholds th;
    struct Case {
        const char* name;
        Json m;
        Json timings;
        const char* verdict_code;
        std::vector<const char*> parts;
    } cases[] = {
        {"a stretch the runner's own threads made", m(filled), timings(over, 6000, 11000), "fail too_slow",
         {"。使った割合の平均が 100% を超えた（実時間で処理できない。DAW では音が途切れ続ける）。同じ実時間ペースで 1 ブロックおきに入れた、"
          "自分で 6.0 ミリ秒 だけ動く呼び出しも、平均 11.0 ミリ秒 かかったが、実行役（プラグインを動かすプロセス）の外の負荷で説明がつくのは"
          "平均 6.1 ミリ秒 までで、それを除いても 100% を超える。残りは実行役の中で延びた分（プラグインのスレッドが CPU を使っていた）なので、"
          "この PC の負荷とはしない（PC の負荷: 実時間ペースのあいだ、CPU（論理プロセッサー 2 個）の 100.0% が使われていた（そのうち、"
          "実行役（プラグインを動かすプロセス）の外で使われていたのは 1.0%））。実時間ペースのあいだ、実行役（プラグインを動かすプロセス）"
          "だけで CPU（論理プロセッサー 2 個）の 99.0% を使い（ほかのプログラムが残した 99.0% のほとんど）、そのうち音声処理スレッドのほかのスレッドが 74.0%（プロセッサー約 1.4 個分）"
          "を使っていた。プラグインが自分のスレッドで CPU を埋めている（この PC の負荷ではない。"}},
        {"the same stretch the outside load explains", m(R"({"processors":2,"busy_tenths":1000,"runner_tenths":400})"),
         timings(over, 6000, 11000), "not_run load_stretched", {"（そのうち、実行役（プラグインを動かすプロセス）の外で使われていたのは 60.0%）"}},
        {"part of the stretch explained, enough", m(R"({"processors":2,"busy_tenths":1000,"runner_tenths":700})"),
         timings(over, 6000, 11000), "not_run load_stretched", {"その分を除くと、使った割合の平均は 75.8% で"}},
        {"a load that cannot be split", m(R"({"processors":2,"busy_tenths":1000})"), timings(over, 6000, 11000),
         "not_run load_stretched",
         {"（PC の負荷: 実時間ペースのあいだ、CPU（論理プロセッサー 2 個）の 100.0% が使われていた（実行役（プラグインを動かすプロセス）が"
          "自分で使った分は読めず、外で使われていた分に分けられない））"}},
        {"late beside a stand-in the machine held up", m(R"({"processors":4,"busy_tenths":950,"runner_tenths":100})"),
         timings(late, 6000, 6100, 40, "[[60,40]]"), "pass ok", {"。この差は、偶然と PC の負荷で説明がつく"}},
        {"late beside a stand-in held up beyond the outside load",
         m(R"({"processors":4,"busy_tenths":800,"runner_tenths":700,"audio_tenths":250})"),
         timings(late, 6000, 11000, 40, "[[60,40]]"), "warn deadline_missed",
         {"かかったが、実行役（プラグインを動かすプロセス）の外の負荷で説明がつくのは平均 6.7 ミリ秒 までなので、その呼び出しの遅れは、"
          "この PC の負荷の目安にしない（PC の負荷: "}},
        {"blocks started late on processors the plug-in filled", m(filled),
         timings(paced(4000, 30, "[[5,30]]", "[]"), 4000, 4100), "warn deadline_missed",
         {"。実時間ペースで、締め切りに 30 回間に合わなかった（いちばん遅れたのは 9.0 ミリ秒。プラグインが自分のスレッドで CPU を埋めていたので、"
          "この PC の負荷とはしない）。実時間ペースのあいだ、実行役（プラグインを動かすプロセス）だけで CPU"}},
        {"in time, the processors filled", m(filled), timings(paced(4000, 0, "[]", "[]"), 4000, 4100), "warn fills_processors",
         {"プラグインが自分のスレッドで CPU を埋めている（この PC の負荷ではない。DAW では、ほかのトラックや DAW 自身の処理が CPU を使えなくなる）"}},
        {"in time, the runner busy with its audio thread alone",
         m(R"({"processors":2,"busy_tenths":1000,"runner_tenths":950,"audio_tenths":600})"),
         timings(paced(4000, 0, "[]", "[]"), 4000, 4100), "pass ok", {"。スパイクはなく、締め切りにも間に合った"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TestJudgement j = judge_registered(test_id::kPerfBlockTiming, c.m, c.timings, th);
        EXPECT_EQ(verdict_code(j), c.verdict_code) << j.message;
        for (const char* part : c.parts) EXPECT_NE(j.message.find(part), std::string::npos) << part << "\n" << j.message;
        // Filled processors rest on the plug-in's share of them, which a busy
        // PC does not give: no timing verdict.
        if (j.verdict == Verdict::warn)
            EXPECT_EQ(j.message.find("時間で決まる判定") == std::string::npos, j.code == "fills_processors") << j.message;
    }
}

// A mean raised by a few held-up calls leaves the median where it was (a
// recorded run: tiny 83 microseconds on average, median unchanged); a
// slowdown of the plug-in's own moves both.
TEST(Denormals, TheMedianMustMoveWithTheMean) {
    const Json m = measurements(R"(,"blocks_per_case":187)");
    const auto with_median = [](std::uint64_t mean, std::uint64_t p50) {
        std::string t = timing(mean);
        t.pop_back();
        return t + R"(,"p50_us":)" + std::to_string(p50) + "}";
    };
    const auto timings = [&](const std::string& tiny, const std::string& tail) {
        return doc(R"({"normal":)" + with_median(10, 10) + R"(,"tiny":)" + tiny + R"(,"tail":)" + tail +
                   R"(,"tiny_ftz":)" + with_median(10, 10) + "}");
    };
    const Thresholds th;
    TestJudgement j = judge_registered(test_id::kPerfDenormals, m, timings(with_median(83, 10), with_median(10, 10)), th);
    EXPECT_EQ(verdict_code(j), "pass ok");
    EXPECT_NE(j.message.find("。極小値のノイズで平均が 83 マイクロ秒 になったが、中央値は 10 マイクロ秒（ふつうの音は 10 マイクロ秒）で、"
                             "ほとんどの process は遅くなっていない。"),
              std::string::npos)
        << j.message;
    j = judge_registered(test_id::kPerfDenormals, m, timings(with_median(520, 510), with_median(83, 10)), th);
    EXPECT_EQ(verdict_code(j), "warn denormal_slowdown");
    EXPECT_NE(j.message.find("。極小値のノイズで 520 マイクロ秒（ふつうの音の 4 倍を超えた）"), std::string::npos) << j.message;
    EXPECT_NE(j.message.find("。音のあとの無音で平均が 83 マイクロ秒 になったが"), std::string::npos) << j.message;
    // Without a median (an older result) the mean alone decides, as before.
    EXPECT_EQ(verdict_code(judge_registered(test_id::kPerfDenormals, m, timings(timing(83), with_median(10, 10)), th)), "warn denormal_slowdown");
}

TEST(Denormals, FloorFactorAndFtzSentence) {
    const Json m = measurements(R"(,"blocks_per_case":187)");
    const auto timings = [](std::uint64_t normal, std::uint64_t tiny, std::uint64_t tail, std::uint64_t ftz) {
        return doc(R"({"normal":)" + timing(normal) + R"(,"tiny":)" + timing(tiny) + R"(,"tail":)" + timing(tail) +
                   R"(,"tiny_ftz":)" + timing(ftz) + "}");
    };
    const Thresholds th;
    EXPECT_EQ(verdict_code(judge_registered(test_id::kPerfDenormals, m, timings(10, 60, 10, 10), th)), "pass ok");
    TestJudgement j = judge_registered(test_id::kPerfDenormals, m, timings(10, 500, 10, 250), th);
    EXPECT_EQ(verdict_code(j), "warn denormal_slowdown");
    EXPECT_EQ(j.message.find("FTZ・DAZ を入れると速くなる"), std::string::npos);
    j = judge_registered(test_id::kPerfDenormals, m, timings(10, 500, 100, 249), th);
    EXPECT_NE(j.message.find("。極小値のノイズで 500 マイクロ秒、音のあとの無音で 100 マイクロ秒（ふつうの音の 4 倍を超えた）"),
              std::string::npos);
    EXPECT_NE(j.message.find("。FTZ・DAZ を入れると速くなるので、プラグインの中でデノーマルの対策をしていない（時間で決まる判定）"),
              std::string::npos);
    EXPECT_EQ(judge_registered(test_id::kPerfDenormals, m, doc(R"({"normal":)" + timing(10) + "}"), th).message,
              kPerformanceRunnerError + std::string("「normal」・「tiny」・「tail」・「tiny_ftz」がない"));
}

TEST(IdleLoad, AlwaysMeasured) {
    const Json m = measurements(R"(,"blocks_per_case":187,"bypass":true)");
    TestJudgement j = judge_registered(test_id::kPerfIdleLoad, m, doc(R"({"normal":)" + timing(200) + R"(,"silence":)" + timing(50) +
                                                  R"(,"bypass":)" + timing(200) + "}"));
    EXPECT_EQ(verdict_code(j), "reference measured");
    EXPECT_EQ(j.message, "process の平均（ふつうの処理 200 マイクロ秒 を 100% として）: 無音中は 25%（50 マイクロ秒）、バイパス中は "
                         "100%（200 マイクロ秒）（参考。下がるほど、無駄な処理が少ない）");
    j = judge_registered(test_id::kPerfIdleLoad, m, doc(R"({"normal":)" + timing(0) + R"(,"silence":)" + timing(3) + R"(,"bypass":null})"));
    EXPECT_EQ(j.message, "process の平均は、ふつうの処理で 1 マイクロ秒に届かず、割合では比べられない: 無音中は 3 マイクロ秒。"
                         "バイパスのパラメーターはない（参考。下がるほど、無駄な処理が少ない）");
    // A base of a few whole microseconds gives no share: one microsecond
    // more or less would be tens of per cent.
    struct Base {
        std::uint64_t normal;
        const char* text;
    } bases[] = {
        {1, "process の平均は、ふつうの処理で 1 マイクロ秒（時間は 1 マイクロ秒刻みなので、10 マイクロ秒に届かないと割合では比べられない）: "
            "無音中は 0 マイクロ秒、バイパス中は 2 マイクロ秒（参考。"},
        {9, "ふつうの処理で 9 マイクロ秒（時間は 1 マイクロ秒刻みなので"},
        {10, "process の平均（ふつうの処理 10 マイクロ秒 を 100% として）: 無音中は 0%（0 マイクロ秒）、バイパス中は 20%（2 マイクロ秒）"},
    };
    for (const Base& b : bases) {
        j = judge_registered(test_id::kPerfIdleLoad, m, doc(R"({"normal":)" + timing(b.normal) + R"(,"silence":)" + timing(0) + R"(,"bypass":)" +
                                        timing(2) + "}"));
        EXPECT_EQ(verdict_code(j), "reference measured");
        EXPECT_NE(j.message.find(b.text), std::string::npos) << j.message;
        EXPECT_EQ(j.message.find("%") != std::string::npos, b.normal >= 10) << j.message;
    }
}

}  // namespace
}  // namespace quarnel::core::performance_judges_test
