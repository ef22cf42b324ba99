// The performance judges: readers of the timing documents, growth over the
// supervisor's checkpoints, and each judge's decisions by tables.
#include <gtest/gtest.h>

#include <map>

#include "core/judge/tests/judge_fixture.h"
#include "core/judge/performance_judges.h"
#include "core/judge/tests/judge_documents.h"

namespace quarnel::core::performance_judges_test {
namespace {

using testing::audio_run_members;
using testing::Changes;
using testing::doc;
using testing::verdict_code;
using testing::with;

constexpr const char* kPerformanceRunnerError = "実行役から届いた計測値が決まりに合わないので、判定できない: ";

Json measurements(const std::string& extra = "") { return doc("{" + audio_run_members() + extra + "}"); }

std::string timing(std::uint64_t mean, const std::string& bands = "[]", std::uint64_t calls = 100) {
    return R"({"calls":)" + std::to_string(calls) + R"(,"mean_us":)" + std::to_string(mean) + R"(,"p99_us":)" +
           std::to_string(mean + 10) + R"(,"max_us":)" + std::to_string(mean + 20) + R"(,"long_calls":)" + bands + "}";
}

std::string realtime(std::uint64_t mean, std::uint64_t misses = 0) {
    std::string t = timing(mean);
    t.pop_back();
    return t + R"(,"period_us":10667,"misses":)" + std::to_string(misses) + R"(,"max_late_us":2500,"pro_audio":false})";
}

TestCheckpoint checkpoint(const std::string& name, std::optional<std::uint64_t> memory,
                          std::optional<std::uint32_t> threads, std::optional<std::uint32_t> handles,
                          std::uint64_t at_ms = 0, std::optional<std::uint64_t> cpu = std::nullopt) {
    TestCheckpoint c;
    c.name = name;
    c.ok = true;
    c.private_bytes = memory;
    c.plugin_threads = threads;
    c.handles = handles;
    c.at_ms = at_ms;
    c.cpu_time_us = cpu;
    return c;
}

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
    EXPECT_NE(judge_perf_block_timing(measurements(R"(,"offline_blocks":468,"realtime_ms":10000)"),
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
    TestJudgement j = judge_perf_block_timing(m, timings(200), normal);
    EXPECT_EQ(verdict_code(j), "pass ok");
    EXPECT_EQ(j.message,
              "オフラインで 100 ブロック、process は平均 100 マイクロ秒・99 パーセンタイル 110 マイクロ秒・最悪 120 マイクロ秒。"
              "実時間ペース（MMCSS に入れなかった）で 100 ブロック、使った割合は平均 1.8%・99 パーセンタイル 1.9%、締め切りに"
              "間に合わなかったのは 0 回（ブロックの長さ 10.7 ミリ秒）。スパイクはなく、締め切りにも間に合った（時間で決まる判定）");
    EXPECT_EQ(verdict_code(judge_perf_block_timing(m, timings(10667), normal)), "pass ok");
    j = judge_perf_block_timing(m, timings(10668), normal);
    EXPECT_EQ(verdict_code(j), "fail too_slow");
    EXPECT_NE(j.message.find("。使った割合の平均が 100% を超えた（実時間で処理できない。DAW では音が途切れ続ける）"), std::string::npos);
    EXPECT_EQ(verdict_code(judge_perf_block_timing(m, timings(8534), strict)), "warn near_too_slow");
    EXPECT_EQ(verdict_code(judge_perf_block_timing(m, timings(8534), normal)), "pass ok");
    // Spike limit max(100 * 20, 10667 * 50 / 100) = 5333: band 53 does not count, 54 does.
    EXPECT_EQ(verdict_code(judge_perf_block_timing(m, timings(200, "[[53,4]]"), normal)), "pass ok");
    j = judge_perf_block_timing(m, timings(8534, "[[54,4]]"), strict);
    EXPECT_EQ(verdict_code(j), "warn near_too_slow");
    EXPECT_NE(j.message.find("余裕が少ない）。オフラインで、5.3 ミリ秒（平均の 20 倍と、ブロックの長さの 50% の、大きいほう）を超えた"
                             " process が 4 回あった（スパイク）（時間で決まる判定）"),
              std::string::npos)
        << j.message;
    EXPECT_EQ(verdict_code(judge_perf_block_timing(m, timings(200, "[]", 3), normal)), "warn deadline_missed");
    EXPECT_EQ(judge_perf_block_timing(m, doc(R"({"offline":)" + timing(100) + "}"), normal).message,
              kPerformanceRunnerError + std::string("「offline」・「realtime」がない"));
    EXPECT_EQ(judge_perf_block_timing(m, doc(R"({"offline":)" + timing(100, "[]", 0) + R"(,"realtime":)" + realtime(5) + "}"),
                                      normal)
                  .message,
              kPerformanceRunnerError + std::string("process を呼んだ回数が 0"));
    EXPECT_EQ(verdict_code(judge_perf_block_timing(with(m, {{"/non_finite_samples", "3"}}), timings(200), normal)),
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
        const TestJudgement j = judge_perf_block_timing(m, c.timings, th);
        EXPECT_EQ(verdict_code(j), c.verdict_code) << j.message;
        EXPECT_NE(j.message.find(c.part), std::string::npos) << j.message;
    }
    EXPECT_EQ(judge_perf_block_timing(m, timings(1, "[[0]]", 5), th).message,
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
        const TestJudgement j = judge_perf_block_timing(m, c.timings, th);
        EXPECT_EQ(verdict_code(j), c.verdict_code) << j.message;
        EXPECT_NE(j.message.find(c.part), std::string::npos) << j.message;
    }
    EXPECT_EQ(judge_perf_block_timing(m, timings(offline("[[60,1]]", "[[60]]"), on_time), th).message,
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
            EXPECT_EQ(verdict_code(judge_perf_block_timing(m, t, th)), p.verdict_code) << r;
        }
    }
    for (std::uint64_t r : {0, 10000}) {
        EXPECT_EQ(verdict_code(judge_perf_block_timing(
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
    const std::string load = R"(,"load":{"processors":8,"busy_tenths":930})";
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
         "8 個）の 93.0% が使われていた）ので、プラグインのせいとはしない（時間で決まる判定）"},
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
        // time, which shows it did not run in the late calls.
        {"measured again, decided by the thread's time", m(R"(,"realtime_again_ms":10000)" + load),
         timings(paced(900, 17, "[[110,17]]", 14000, "[[110,0]]"), stand_in(900, 0, "[]")), "pass ok",
         "（ブロックの長さ 10.7 ミリ秒）。締め切りに間に合わなかったブロックの数が、プラグインのせいかどうかの判定の線に近かったので、"
         "実時間ペースをさらに 10000 ミリ秒測り直し、合わせて判定した。"},
        {"no thread time: one late call weighed", m(loaded),
         timings(paced(457, 1, "[[60,1]]", 6000, "[]", false), quiet), "pass ok",
         "かかったが、音声処理スレッドが自分で使った CPU の時間は、この PC では読めなかった。同じ実時間ペースで"},
        // What the thread's own time decides, it decides alone.
        {"calls the thread did not run", m(loaded), timings(paced(457, 17, "[[110,17]]", 14000, "[[110,0]]"), quiet),
         "pass ok", "かかった時間の合計（187.0 ミリ秒 以上）の半分に届かない"},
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
        const TestJudgement j = judge_perf_block_timing(c.m, c.timings, th);
        EXPECT_EQ(verdict_code(j), c.verdict_code) << j.message;
        EXPECT_NE(j.message.find(c.part), std::string::npos) << j.message;
    }
    EXPECT_EQ(judge_perf_block_timing(cases[0].m, cases[0].timings, th).message.find("測り直し"), std::string::npos);
    for (const Case& c : cases) {
        if (std::string_view(c.name).starts_with("calls the thread")) {
            EXPECT_EQ(judge_perf_block_timing(c.m, c.timings, th).message.find("1 ブロックおきに"), std::string::npos) << c.name;
        }
    }
    // A stand-in that never ran compares nothing; one without its work is
    // no stand-in the runner writes.
    EXPECT_EQ(verdict_code(judge_perf_block_timing(m(loaded), timings(two_late, stand_in(0, 0, "[]")), th)),
              "warn deadline_missed");
    EXPECT_EQ(verdict_code(judge_perf_block_timing(m(loaded), timings(two_late, paced(457, 0, "[]", 0, "[]")), th)),
              "not_run runner_error");
}

// The stand-in's calls show what the PC did to running work at that moment:
// a mean share that reaches a line only by that stretch is the machine's (a
// heavy plug-in of 6 ms a block read 108 % on a PC loaded many times over).
TEST(BlockTiming, AMeanOverTheLineOnlyByTheMachinesStretchIsUndecided) {
    const Json m = measurements(R"(,"offline_blocks":468,"realtime_ms":10000,"realtime_again_ms":0,)"
                                R"("load":{"processors":2,"busy_tenths":1000})");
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
         "実時間ペースのあいだ、CPU（論理プロセッサー 2 個）の 100.0% が使われていた）ので、実時間で処理できるかどうかは判定しない。"},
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
        const TestJudgement j = judge_perf_block_timing(m, c.timings, c.th);
        EXPECT_EQ(verdict_code(j), c.verdict_code) << j.message;
        EXPECT_NE(j.message.find(c.part), std::string::npos) << j.message;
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
    TestJudgement j = judge_perf_denormals(m, timings(with_median(83, 10), with_median(10, 10)), th);
    EXPECT_EQ(verdict_code(j), "pass ok");
    EXPECT_NE(j.message.find("。極小値のノイズで平均が 83 マイクロ秒 になったが、中央値は 10 マイクロ秒（ふつうの音は 10 マイクロ秒）で、"
                             "ほとんどの process は遅くなっていない。"),
              std::string::npos)
        << j.message;
    j = judge_perf_denormals(m, timings(with_median(520, 510), with_median(83, 10)), th);
    EXPECT_EQ(verdict_code(j), "warn denormal_slowdown");
    EXPECT_NE(j.message.find("。極小値のノイズで 520 マイクロ秒（ふつうの音の 4 倍を超えた）"), std::string::npos) << j.message;
    EXPECT_NE(j.message.find("。音のあとの無音で平均が 83 マイクロ秒 になったが"), std::string::npos) << j.message;
    // Without a median (an older result) the mean alone decides, as before.
    EXPECT_EQ(verdict_code(judge_perf_denormals(m, timings(timing(83), with_median(10, 10)), th)), "warn denormal_slowdown");
}

TEST(Denormals, FloorFactorAndFtzSentence) {
    const Json m = measurements(R"(,"blocks_per_case":187)");
    const auto timings = [](std::uint64_t normal, std::uint64_t tiny, std::uint64_t tail, std::uint64_t ftz) {
        return doc(R"({"normal":)" + timing(normal) + R"(,"tiny":)" + timing(tiny) + R"(,"tail":)" + timing(tail) +
                   R"(,"tiny_ftz":)" + timing(ftz) + "}");
    };
    const Thresholds th;
    EXPECT_EQ(verdict_code(judge_perf_denormals(m, timings(10, 60, 10, 10), th)), "pass ok");
    TestJudgement j = judge_perf_denormals(m, timings(10, 500, 10, 250), th);
    EXPECT_EQ(verdict_code(j), "warn denormal_slowdown");
    EXPECT_EQ(j.message.find("FTZ・DAZ を入れると速くなる"), std::string::npos);
    j = judge_perf_denormals(m, timings(10, 500, 100, 249), th);
    EXPECT_NE(j.message.find("。極小値のノイズで 500 マイクロ秒、音のあとの無音で 100 マイクロ秒（ふつうの音の 4 倍を超えた）"),
              std::string::npos);
    EXPECT_NE(j.message.find("。FTZ・DAZ を入れると速くなるので、プラグインの中でデノーマルの対策をしていない（時間で決まる判定）"),
              std::string::npos);
    EXPECT_EQ(judge_perf_denormals(m, doc(R"({"normal":)" + timing(10) + "}"), th).message,
              kPerformanceRunnerError + std::string("「normal」・「tiny」・「tail」・「tiny_ftz」がない"));
}

TEST(IdleLoad, AlwaysMeasured) {
    const Json m = measurements(R"(,"blocks_per_case":187,"bypass":true)");
    TestJudgement j = judge_perf_idle_load(m, doc(R"({"normal":)" + timing(200) + R"(,"silence":)" + timing(50) +
                                                  R"(,"bypass":)" + timing(200) + "}"));
    EXPECT_EQ(verdict_code(j), "reference measured");
    EXPECT_EQ(j.message, "process の平均（ふつうの処理 200 マイクロ秒 を 100% として）: 無音中は 25%（50 マイクロ秒）、バイパス中は "
                         "100%（200 マイクロ秒）（参考。下がるほど、無駄な処理が少ない）");
    j = judge_perf_idle_load(m, doc(R"({"normal":)" + timing(0) + R"(,"silence":)" + timing(3) + R"(,"bypass":null})"));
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
        j = judge_perf_idle_load(m, doc(R"({"normal":)" + timing(b.normal) + R"(,"silence":)" + timing(0) + R"(,"bypass":)" +
                                        timing(2) + "}"));
        EXPECT_EQ(verdict_code(j), "reference measured");
        EXPECT_NE(j.message.find(b.text), std::string::npos) << j.message;
        EXPECT_EQ(j.message.find("%") != std::string::npos, b.normal >= 10) << j.message;
    }
}

TEST(InstanceCost, PartsFromTheCheckpoints) {
    const Json m = measurements(R"(,"cost_ms":5000,"checkpoints_missed":0)");
    const Json t = doc(R"({"realtime":)" + realtime(2000) + "}");
    const std::vector<TestCheckpoint> all = {
        checkpoint("before-create", 52428800, 0, 0, 100, 1000), checkpoint("prepared", 65431142, 0, 0, 400, 2000),
        checkpoint("cost-start", 65431142, 0, 0, 1000, 10000), checkpoint("cost-end", 65431142, 0, 0, 7000, 3010000)};
    TestJudgement j = judge_perf_instance_cost(m, t, all);
    EXPECT_EQ(verdict_code(j), "reference measured");
    EXPECT_EQ(j.message, "1 インスタンスあたり（48 kHz・512 サンプル）: 音声処理の使った割合は平均 18.7%・99 パーセンタイル 18.8%"
                         "（process の時間 ÷ ブロックの長さ）、メモリ約 12.4 MB（作って準備した分）、実行役の CPU 約 50.0%"
                         "（1 コアに対して。実時間ペースで 6000 ミリ秒処理した間。Quarnel が締め切りまで待つ分も入る）"
                         "（公表するための数。良し悪しは決めない）");
    std::vector<TestCheckpoint> shrunk = all;
    shrunk[1].private_bytes = 1;
    EXPECT_NE(judge_perf_instance_cost(m, t, shrunk).message.find("メモリ約 0.0 MB"), std::string::npos);
    j = judge_perf_instance_cost(with(m, {{"/checkpoints_missed", "2"}}), t, {all[0]});
    EXPECT_EQ(j.message.find("メモリ"), std::string::npos);
    EXPECT_NE(j.message.find("。OS からの計測のうち 2 回は、監視役の返事が届かなかった（公表するための数"), std::string::npos);
}

std::vector<TestCheckpoint> long_series(std::uint64_t memory_step, std::uint32_t thread_step,
                                        std::optional<std::uint32_t> handles = std::nullopt) {
    std::vector<TestCheckpoint> list;
    for (std::uint32_t i = 0; i <= 10; ++i)
        list.push_back(checkpoint("long-" + std::to_string(i), 100000000 + i * memory_step, 3 + i * thread_step, handles));
    return list;
}

TEST(LongRun, SheetsAndOverallVerdict) {
    const Json m = measurements(R"(,"duration_ms":30000,"interval_ms":3000,"intervals":10,"moved_parameters":16,"checkpoints_missed":0)");
    Thresholds th;
    TestJudgement j = judge_perf_long_run(m, th, long_series(0, 0, 500));
    EXPECT_EQ(verdict_code(j), "pass ok");
    ASSERT_EQ(j.sheet_verdicts.size(), 3u);
    EXPECT_EQ(j.message.find("30 秒、処理し続けた（パラメーター 16 個を動かしながら。3000 ミリ秒ごとに監視役が測った。最初の区切りは慣らし）。"
                             "PERF-02: メモリ（Job の中のプロセスの合計）は +0.0 MB（0/9 区切りで増えた）。増え続けてはいない"),
              0u)
        << j.message;
    // No parameter to move is said so, not counted as 0 moved.
    const Json still = measurements(R"(,"duration_ms":30000,"interval_ms":3000,"intervals":10,"moved_parameters":0,"checkpoints_missed":0)");
    EXPECT_EQ(judge_perf_long_run(still, th, long_series(0, 0, 500))
                  .message.find("30 秒、処理し続けた（動かせるパラメーターはなく、既定値のまま。3000 ミリ秒ごとに監視役が測った。最初の区切りは慣らし）。"),
              0u);
    // Handles not observable (Wine): SYS-12 alone is not run, with the true
    // count; memory and threads, measured, decide the test.
    j = judge_perf_long_run(m, th, long_series(0, 0));
    EXPECT_EQ(verdict_code(j), "pass ok");
    EXPECT_EQ(j.sheet_verdicts[2].verdict, Verdict::not_run);
    EXPECT_EQ(j.sheet_verdicts[2].code, "not_observed");
    EXPECT_TRUE(j.sheet_verdicts[2].message.ends_with(
        "ハンドルは、監視役が測った 11 回のどれでも読めなかった（この PC では、この数が得られない）ので、判定しない"))
        << j.sheet_verdicts[2].message;
    EXPECT_NE(j.message.find("。SYS-12: ハンドルは、監視役が測った 11 回"), std::string::npos) << j.message;
    // One sentence, one count of intervals: the 11 measurements make the 9
    // intervals after the warm-up that the growth texts count.
    for (std::size_t at = j.message.find(" 区切り"); at != std::string::npos; at = j.message.find(" 区切り", at + 1))
        EXPECT_EQ(j.message.substr(at - 2, 2), "/9") << j.message;
    j = judge_perf_long_run(m, th, long_series(8388608 / 9 + 1, 0));
    EXPECT_EQ(verdict_code(j), "warn memory_growing");
    j = judge_perf_long_run(m, th, long_series(33554432 / 9 + 1, 1, 500));
    EXPECT_EQ(verdict_code(j), "fail memory_growing");
    EXPECT_EQ(j.sheet_verdicts[1].code, "threads_growing");
    // Steady growth of exactly the warning size is no warning; one byte more is.
    auto exact = long_series(0, 0, 500);
    for (std::size_t i = 2; i < exact.size(); ++i) exact[i].private_bytes = 100000000 + (i - 1) * 932067;
    exact.back().private_bytes = 100000000 + 8388608;
    EXPECT_EQ(judge_perf_long_run(m, th, exact).sheet_verdicts[0].verdict, Verdict::pass);
    *exact.back().private_bytes += 1;
    EXPECT_EQ(judge_perf_long_run(m, th, exact).sheet_verdicts[0].code, "memory_growing");
    // Only some checkpoints answered: too few intervals to tell growth.
    std::vector<TestCheckpoint> few = {long_series(0, 0)[0], long_series(0, 0)[5], long_series(0, 0)[10]};
    j = judge_perf_long_run(m, th, few);
    EXPECT_EQ(verdict_code(j), "not_run not_observed");
    EXPECT_TRUE(j.sheet_verdicts.empty());
    auto missing_threads = long_series(0, 0, 500);
    missing_threads[4].plugin_threads.reset();
    j = judge_perf_long_run(m, th, missing_threads);
    EXPECT_EQ(verdict_code(j), "pass ok");
    EXPECT_EQ(verdict_code(TestJudgement{j.sheet_verdicts[1].verdict, j.sheet_verdicts[1].code}), "not_run not_observed");
    EXPECT_TRUE(j.sheet_verdicts[1].message.ends_with("スレッドの始まりの場所を読めなかった計測が、監視役が測った 11 回のうち 1 回あるので、判定しない"))
        << j.sheet_verdicts[1].message;
    missing_threads[2].private_bytes.reset();
    EXPECT_EQ(verdict_code(judge_perf_long_run(m, th, missing_threads)), "pass ok");
    // Nothing measured at all: then the whole test is not run.
    for (TestCheckpoint& c : missing_threads) c.private_bytes.reset(), c.handles.reset();
    EXPECT_EQ(verdict_code(judge_perf_long_run(m, th, missing_threads)), "not_run not_observed");
    // A measured warning outweighs a figure that is absent.
    j = judge_perf_long_run(m, th, long_series(8388608 / 9 + 1, 0));
    EXPECT_EQ(j.sheet_verdicts[2].verdict, Verdict::not_run);
    EXPECT_EQ(verdict_code(j), "warn memory_growing");
}

// A synthesizer never played and a MIDI tool: "no growth" of a class given
// nothing passes nothing, and keeps what was measured; growth while idle is
// still its own. Threads do not wait for sound: their row keeps its pass,
// and the unplayed memory row still decides the test.
TEST(LongRun, NothingExercisedPassesNothing) {
    const std::string run = R"(,"duration_ms":30000,"interval_ms":3000,"intervals":10,"moved_parameters":0,"checkpoints_missed":0)";
    const Json synth = measurements(run + R"(,"input_buses":0,"output_buses":1,"event_input_buses":1,"output_peak_cdb":-20000)");
    const Json through = measurements(run + R"(,"input_buses":0,"output_buses":0,"event_input_buses":1)");
    const Json sounding = measurements(run + R"(,"input_buses":0,"output_buses":1,"event_input_buses":1,"output_peak_cdb":-1200)");
    const Thresholds th;
    TestJudgement j = judge_perf_long_run(synth, th, long_series(0, 0));
    EXPECT_EQ(verdict_code(j), "not_run not_exercised") << j.message;
    EXPECT_EQ(j.sheet_verdicts[0].code, "not_exercised") << j.sheet_verdicts[0].message;
    EXPECT_NE(j.sheet_verdicts[0].message.find("ノートもイベントも送っていない"), std::string::npos);
    EXPECT_NE(j.sheet_verdicts[0].message.find("（何もないまま呼んだ結果: "), std::string::npos);
    EXPECT_NE(j.sheet_verdicts[0].message.find("増え続けてはいない）"), std::string::npos) << j.sheet_verdicts[0].message;
    EXPECT_EQ(j.sheet_verdicts[1].sheet_id, "SYS-03");
    EXPECT_EQ(verdict_code(TestJudgement{j.sheet_verdicts[1].verdict, j.sheet_verdicts[1].code}), "pass ok")
        << j.sheet_verdicts[1].message;
    EXPECT_EQ(j.sheet_verdicts[2].code, "not_observed");
    EXPECT_EQ(verdict_code(judge_perf_long_run(through, th, long_series(0, 0, 500))), "not_run not_exercised");
    EXPECT_EQ(verdict_code(judge_perf_long_run(synth, th, long_series(33554432 / 9 + 1, 0))), "fail memory_growing");
    EXPECT_EQ(verdict_code(judge_perf_long_run(sounding, th, long_series(0, 0, 500))), "pass ok");
    // Garbage is no sound: a sampler that played its uncleared buffer was
    // not played either.
    const Json garbage = measurements(run + R"(,"input_buses":0,"output_buses":1,"event_input_buses":1,"output_peak_cdb":52000)");
    j = judge_perf_long_run(garbage, th, long_series(0, 0, 500));
    EXPECT_EQ(verdict_code(j), "not_run not_exercised");
    EXPECT_NE(j.message.find("PERF-02: ノートもイベントも送っていないうえ、音声の入力もなく、出力は音ではなかった（ピーク +520.0 dBFS。"),
              std::string::npos)
        << j.message;
}

TEST(LongRun, ThreadsAtTheLimitFail) {
    const Json m = measurements(R"(,"duration_ms":30000,"interval_ms":3000,"intervals":10,"moved_parameters":0,"checkpoints_missed":0)");
    std::vector<TestCheckpoint> list;
    // Nine intervals after the warm-up, eight of them rising, +3 in all.
    const std::uint32_t threads[] = {2, 3, 3, 4, 4, 5, 5, 5, 6, 6, 6};
    for (std::uint32_t i = 0; i <= 10; ++i) list.push_back(checkpoint("long-" + std::to_string(i), 1000, threads[i], 10));
    TestJudgement j = judge_perf_long_run(m, Thresholds{}, list);
    EXPECT_EQ(j.sheet_verdicts[1].verdict, Verdict::pass);  // 3 rises of 9: not steady
    const std::uint32_t steady[] = {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 11};
    for (std::uint32_t i = 0; i <= 10; ++i) list[i].plugin_threads = steady[i];
    Thresholds th;
    th.perf_threads_grow_fail = 8;  // grown by 8 over 8 rises of 9 intervals
    j = judge_perf_long_run(m, th, list);
    EXPECT_EQ(verdict_code(j), "fail threads_growing");
    EXPECT_NE(j.sheet_verdicts[1].message.find("プラグインの側から始まったスレッドは +8 本（8/9 区切りで増えた）"), std::string::npos);
}

TEST(ThreadsPerInstance, LastMeasuredStepDecides) {
    const Json m = measurements(R"(,"steps":[1,2,4,8],"created":8,"checkpoints_missed":0)");
    const auto series = [](std::vector<std::uint32_t> threads, std::vector<std::uint64_t> steps) {
        std::vector<TestCheckpoint> list = {checkpoint("instances-0", 0, threads[0], 0)};
        for (std::size_t i = 0; i < steps.size(); ++i)
            list.push_back(checkpoint("instances-" + std::to_string(steps[i]), 0, threads[i + 1], 0));
        return list;
    };
    const Thresholds th;
    TestJudgement j = judge_sys_threads_per_instance(m, th, series({3, 4, 5, 7, 11}, {1, 2, 4, 8}));
    EXPECT_EQ(verdict_code(j), "pass ok");
    EXPECT_EQ(j.message, "インスタンスを 8 個まで増やした。プラグインの側から始まったスレッド（作る前との差）: 1 個で +1、2 個で +2、"
                         "4 個で +4、8 個で +8。際限なく増えてはいない");
    EXPECT_EQ(verdict_code(judge_sys_threads_per_instance(m, th, series({0, 5, 10, 20, 40}, {1, 2, 4, 8}))),
              "warn threads_per_instance");
    const Json deep = measurements(R"(,"steps":[1,2,4,8,16],"created":16,"checkpoints_missed":0)");
    j = judge_sys_threads_per_instance(deep, th, series({0, 5, 10, 20, 40, 80}, {1, 2, 4, 8, 16}));
    EXPECT_EQ(verdict_code(j), "fail threads_per_instance");
    EXPECT_NE(j.message.find("。16 個で 80 本増え、目安（64 本）を超えた"), std::string::npos);
    // The last step's checkpoint missing: the step before decides.
    j = judge_sys_threads_per_instance(m, th, series({0, 5, 10, 20}, {1, 2, 4}));
    EXPECT_NE(j.message.find("インスタンスを 4 個まで増やした"), std::string::npos);
    EXPECT_EQ(verdict_code(judge_sys_threads_per_instance(m, th, series({5, 4}, {1}))), "pass ok");
    auto no_base = series({3, 4}, {1});
    no_base[0].plugin_threads.reset();
    EXPECT_EQ(verdict_code(judge_sys_threads_per_instance(m, th, no_base)), "not_run not_observed");
    EXPECT_EQ(verdict_code(judge_sys_threads_per_instance(m, th, series({3}, {}))), "not_run not_observed");
    EXPECT_EQ(judge_sys_threads_per_instance(with(m, {{"/steps", R"([1,0])"}}), th, series({3, 4}, {1})).message,
              kPerformanceRunnerError + std::string("「steps」の形が違う"));
    EXPECT_EQ(judge_sys_threads_per_instance(with(m, {{"/steps", "<delete>"}}), th, {}).message,
              kPerformanceRunnerError + std::string("「steps」がない"));
}

std::string kind(std::uint64_t count, std::uint64_t warmup = 0, const std::string& modules = "[]",
                 const std::string& sites = "[]") {
    return R"({"count":)" + std::to_string(count) + R"(,"warmup":)" + std::to_string(warmup) + R"(,"first_block":)" +
           std::to_string(count ? 17 : 0) + R"(,"modules":)" + modules + R"(,"other_modules":0,"sites":)" + sites +
           R"(,"other_sites":0})";
}

Json safety(const std::map<std::string, std::string>& kinds, const std::string& timeouts = R"({"zero":0,"yield":0,"finite":0,"infinite":0})",
            const std::string& missing = "[]") {
    std::string found;
    for (const char* k : {"allocation", "lock", "wait", "file", "network", "debug_output"}) {
        const auto it = kinds.find(k);
        found += std::string(found.empty() ? "" : ",") + "\"" + k + "\":" + (it == kinds.end() ? kind(0) : it->second);
    }
    return measurements(R"(,"watch":true,"watch_error":"","warmup_blocks":16,"watched_blocks":184,"missing":)" + missing +
                        R"(,"found":{)" + found + R"(},"wait_timeouts":)" + timeouts);
}

Json safety_timings(std::uint64_t wait_single, std::uint64_t wait_total, std::uint64_t lock_single = 0,
                    std::uint64_t lock_total = 0) {
    const auto summary = [](std::uint64_t single, std::uint64_t total) {
        return R"({"max_single_ns":)" + std::to_string(single) + R"(,"max_single_block":20,"worst_block_total_ns":)" +
               std::to_string(total) + R"(,"worst_block":21})";
    };
    return doc(R"({"blocks":200,"ignored":{},"wait":)" + summary(wait_single, wait_total) + R"(,"lock":)" +
               summary(lock_single, lock_total) + "}");
}

Thresholds level(int which) {
    Thresholds th;  // normal
    if (which == 0) {  // lenient
        th.perf_rt_allocation_warn_max = 1000000;
        th.perf_rt_lock_level = 0;
        th.perf_rt_wait_single_warn_pct = 50;
        th.perf_rt_wait_single_fail_pct = 50;
        th.perf_rt_wait_total_warn_pct = 75;
        th.perf_rt_wait_total_fail_pct = 75;
    } else if (which == 2) {  // strict
        th.perf_rt_allocation_warn_max = 0;
        th.perf_rt_wait_single_warn_pct = 1;
        th.perf_rt_wait_single_fail_pct = 10;
        th.perf_rt_wait_total_warn_pct = 5;
        th.perf_rt_wait_total_fail_pct = 25;
    }
    return th;
}

TEST(RealtimeSafety, FindingsInTheirOrder) {
    const std::string plugin_module = R"([{"name":"Fault.vst3","kind":"plugin","count":368}])";
    const std::string sites = R"([{"module":"Fault.vst3","offset":4660,"count":184},{"module":"Fault.vst3","offset":0,"count":184}])";
    const std::string waits1 = R"({"zero":0,"yield":0,"finite":184,"infinite":0})";
    struct Row {
        Json m;
        Json t;
        int level;
        std::string expected, part;
    };
    const Json quiet = safety_timings(0, 0);
    const std::vector<Row> rows = {
        {safety({}), quiet, 1, "pass ok",
         "慣らし（16 ブロック）のあとの 184 ブロックで、メモリの確保・ロック・待機・ファイル・通信・デバッグ出力は、見つからなかった"},
        {safety({{"file", kind(184)}, {"allocation", kind(368)}}), quiet, 1, "fail blocking_call",
         "、音声処理スレッドが止まりうる呼び出しをした: ファイルの操作 184 回（最初はブロック 17）、メモリの確保・解放 368 回"},
        // A quarter of the block exactly is only a warning; one more nanosecond fails.
        {safety({{"wait", kind(184)}}, waits1), safety_timings(2666666, 2666666), 1, "warn blocking_wait", ""},
        {safety({{"wait", kind(184)}}, waits1), safety_timings(2666667, 2666667), 1, "fail blocking_wait", ""},
        {safety({{"wait", kind(184)}}, waits1), safety_timings(4266666, 4266666), 0, "pass ok", "待機はあったが、線を超えて止まらなかった"},
        {safety({{"lock", kind(184)}}), safety_timings(0, 0, 3000000, 3000000), 1, "fail blocking_lock", ""},
        {safety({{"lock", kind(184)}}), safety_timings(0, 0, 600000, 600000), 1, "warn blocking_lock", ""},
        {safety({{"lock", kind(184)}}), safety_timings(0, 0, 1000, 1000), 1, "pass ok", "取り合いで線を超えて待たされなかったので合格"},
        {safety({{"lock", kind(184)}}), safety_timings(0, 0, 1000, 1000), 0, "pass ok", "（この厳しさでは、ロックは合格）"},
        {safety({{"lock", kind(184)}}), doc(R"({"wait":{}})"), 1, "warn lock", "、ロックを取った: ロック 184 回"},
        {safety({{"allocation", kind(1)}}), quiet, 2, "fail allocation", ""},
        {safety({{"allocation", kind(3)}}), quiet, 1, "warn allocation", "、メモリの確保・解放をした（4 回以下なので警告）: "},
        {safety({{"allocation", kind(5, 0, plugin_module, sites)}}), quiet, 1, "fail allocation",
         "呼んだモジュール: Fault.vst3（プラグイン）368 回。呼んだ所: Fault.vst3+0x1234 184 回、Fault.vst3+0x0 184 回）"},
        {safety({{"debug_output", kind(184)}}), quiet, 1, "warn debug_output", "。デバッガーがつながっていると、そのたびに待たされる"},
        // Five set-ups, each once at its own call site: still counted by the
        // line, and named as one-time set-ups at first use.
        {safety({{"allocation", kind(5, 0, R"([{"name":"Fault.vst3","kind":"plugin","count":5}])",
                                     R"([{"module":"Fault.vst3","offset":16,"count":1},{"module":"Fault.vst3","offset":32,"count":1},)"
                                     R"({"module":"Fault.vst3","offset":48,"count":1},{"module":"Fault.vst3","offset":64,"count":1},)"
                                     R"({"module":"Fault.vst3","offset":80,"count":1}])")}}),
         quiet, 1, "fail allocation",
         "（5 回とも、呼んだ所ごとに 1 回だけで、ブロックごとには繰り返していない: 初めて使ったときの一度きりの準備"},
        // Nineteen calls of a thread-local set-up, all in block 17 (some from
        // one site): one-time all the same.
        {with(safety({{"allocation", kind(19, 0, R"([{"name":"Fault.vst3","kind":"plugin","count":19}])",
                                          R"([{"module":"Fault.vst3","offset":16,"count":4},{"module":"Fault.vst3","offset":32,"count":1}])")}}),
              {{"/found/allocation/blocks_with_calls", "1"}}),
         quiet, 1, "fail allocation",
         "（19 回とも、ブロック 17 の中だけで、そのあとのブロックでは繰り返していない: 初めて使ったときの一度きりの準備"},
        {safety({{"allocation", kind(3, 0, R"([{"name":"Fault.vst3","kind":"plugin","count":3}])",
                                     R"([{"module":"Fault.vst3","offset":16,"count":2},{"module":"Fault.vst3","offset":32,"count":1}])")}}),
         quiet, 1, "warn allocation", "（そのうち 1 回は、呼んだ所ごとに 1 回だけの、初めて使ったときの一度きりの準備。"},
        // The warm-up's calls named for what they were: here set-ups made
        // only then; below also a framework's lock of every block.
        {safety({{"allocation", kind(0, 16)}}), quiet, 1, "pass ok",
         "（慣らしの 16 ブロックの間に、メモリの確保・解放 16 回。慣らしの間のものは判定に入れない。メモリの確保・解放は慣らしの間だけ）"},
        {safety({{"allocation", kind(0, 8)}, {"lock", kind(184, 8)}}), safety_timings(0, 0, 1000, 1000), 1, "pass ok",
         "（慣らしの 16 ブロックの間に、メモリの確保・解放 8 回・ロック 8 回。慣らしの間のものは判定に入れない。"
         "メモリの確保・解放は慣らしの間だけで、ロックは慣らしのあとも続いた）"},
        {safety({{"wait", kind(2)}}, R"({"zero":0,"yield":0,"finite":0,"infinite":2})"), safety_timings(100, 100), 1,
         "pass ok", "【無限に待つ指定の待機が 2 回あった】"},
        // Nothing found while some functions were never watched: not a pass.
        {safety({}, R"({"zero":0,"yield":0,"finite":0,"infinite":0})", R"(["WaitOnAddress"])"), quiet, 1, "not_run no_watch",
         "WaitOnAddress に入らなかった"},
    };
    for (const Row& r : rows) {
        const TestJudgement j = judge_perf_realtime_safety(r.m, r.t, level(r.level));
        EXPECT_EQ(verdict_code(j), r.expected) << j.message;
        EXPECT_NE(j.message.find(r.part), std::string::npos) << r.expected << ": " << j.message;
    }
    const Thresholds th;
    EXPECT_EQ(judge_perf_realtime_safety(safety({{"wait", kind(3)}}, waits1), safety_timings(1, 1), th).message,
              kPerformanceRunnerError + std::string("待機の回数と、待ち時間の指定ごとの回数の合計が合わない"));
    EXPECT_EQ(judge_perf_realtime_safety(with(safety({{"wait", kind(184)}}, waits1), {{"/wait_timeouts", "<delete>"}}),
                                         safety_timings(1, 1), th)
                  .message,
              kPerformanceRunnerError + std::string("待機を数えたのに、「wait_timeouts」か、時間の「wait」がない"));
    EXPECT_EQ(judge_perf_realtime_safety(with(safety({}), {{"/watched_blocks", "0"}}), quiet, th).message,
              kPerformanceRunnerError + std::string("慣らしのあとに処理したブロックが 0"));
    EXPECT_EQ(judge_perf_realtime_safety(with(safety({}), {{"/missing", R"([1])"}}), quiet, th).message,
              kPerformanceRunnerError + std::string("「missing」の形が違う"));
    EXPECT_EQ(judge_perf_realtime_safety(with(safety({}), {{"/found/network", "<delete>"}}), quiet, th).message,
              kPerformanceRunnerError + std::string("「network」がない"));
    TestJudgement j = judge_perf_realtime_safety(with(safety({}), {{"/watch", "false"}}), quiet, th);
    EXPECT_EQ(verdict_code(j), "not_run no_watch");
    EXPECT_EQ(j.message, "音声処理スレッドの見張り（OS の関数の差し替え）を入れられなかったので、確かめていない");
    j = judge_perf_realtime_safety(with(safety({}), {{"/watch", "false"}, {"/watch_error", R"("差し替えられる関数がなかった")"}}),
                                   quiet, th);
    EXPECT_NE(j.message.find("（差し替えられる関数がなかった）"), std::string::npos);
}

// A class played by events that was never sent one, or that never made a
// sound: its timings and its quiet watch are shown, but pass nothing. What
// is found on nothing stands; a class without buses or events is timed as
// it always was.
TEST(RealtimeAndTiming, NothingExercisedPassesNothing) {
    const std::string synth = R"(,"input_buses":0,"output_buses":1,"event_input_buses":1,"output_peak_cdb":-20000)";
    const std::string through = R"(,"input_buses":0,"output_buses":0,"event_input_buses":1)";
    const std::string bare = R"(,"input_buses":0,"output_buses":0,"event_input_buses":0)";
    const std::string sounding = R"(,"input_buses":0,"output_buses":1,"event_input_buses":1,"output_peak_cdb":-1200)";
    const Json timings = doc(R"({"offline":)" + timing(100) + R"(,"realtime":)" + realtime(200) + "}");
    const Thresholds th;
    const auto block = [&](const std::string& buses) {
        return judge_perf_block_timing(measurements(R"(,"offline_blocks":468,"realtime_ms":10000)" + buses), timings, th);
    };
    TestJudgement j = block(synth);
    EXPECT_EQ(verdict_code(j), "not_run not_exercised");
    EXPECT_TRUE(j.message.starts_with("ノートもイベントも送っていないうえ、音声の入力もないので、出力は最後まで無音だった。"
                                      "鳴らしたときの処理は、確かめていない（何もないまま呼んだ結果: 音声の入力がないので、"
                                      "何も入れずに処理した。オフラインで 100 ブロック"))
        << j.message;
    j = block(through);
    EXPECT_EQ(verdict_code(j), "not_run not_exercised");
    EXPECT_TRUE(j.message.starts_with("ノートもイベントも送っていないうえ、音声の入力も出力もないので、process は何も受け取らずに"
                                      "呼ばれただけだった。イベントを処理したときのことは、確かめていない（"))
        << j.message;
    EXPECT_EQ(verdict_code(block(bare)), "pass ok");
    EXPECT_EQ(verdict_code(block(sounding)), "pass ok");
    EXPECT_EQ(verdict_code(judge_perf_block_timing(measurements(synth), doc(R"({"offline":)" + timing(100) + R"(,"realtime":)" +
                                                                          realtime(10668) + "}"),
                                                   th)),
              "fail too_slow");

    const Json quiet = safety_timings(0, 0);
    const auto watched = [&](const std::map<std::string, std::string>& kinds, const std::string& buses) {
        return with(safety(kinds), {{"/input_buses", "0"}, {"/output_buses", buses}, {"/event_input_buses", "1"}});
    };
    j = judge_perf_realtime_safety(watched({}, "0"), quiet, th);
    EXPECT_EQ(verdict_code(j), "not_run not_exercised");
    EXPECT_TRUE(j.message.ends_with("（何もないまま呼んだ結果: 慣らし（16 ブロック）のあとの 184 ブロックで、メモリの確保・ロック・"
                                    "待機・ファイル・通信・デバッグ出力は、見つからなかった）"))
        << j.message;
    EXPECT_EQ(verdict_code(judge_perf_realtime_safety(watched({{"allocation", kind(368)}}, "0"), quiet, th)),
              "fail allocation");
    EXPECT_EQ(verdict_code(judge_perf_realtime_safety(with(safety({}), {{"/input_buses", "0"}, {"/output_buses", "0"}}), quiet, th)),
              "pass ok");
}

TEST(PerformanceGroup, IdsAndArguments) {
    TestJudgement out;
    out.code = "untouched";
    for (const char* id : {"perf.long-runs", "perf.long-ru", "perf", "sys.threads"})
        EXPECT_FALSE(core::testing::judge_registered(id, Json::object(), Json::object(), Thresholds{}, {}, out)) << id;
    EXPECT_EQ(out.code, "untouched");
    // Idle load is judged without its checkpoints even when there are some.
    const std::vector<TestCheckpoint> cps = {checkpoint("long-0", 1, 1, 1)};
    EXPECT_TRUE(core::testing::judge_registered("perf.idle-load", measurements(),
                                        doc(R"({"normal":)" + timing(5) + R"(,"silence":)" + timing(5) + "}"), Thresholds{},
                                        cps, out));
    EXPECT_EQ(verdict_code(out), "reference measured");
}

}  // namespace
}  // namespace quarnel::core::performance_judges_test
