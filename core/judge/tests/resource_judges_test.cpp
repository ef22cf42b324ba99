// The performance judges of what instances cost and keep: growth over the
// supervisor's checkpoints in the long run, the threads per instance, and the
// group's ids, by tables.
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

TEST(InstanceCost, PartsFromTheCheckpoints) {
    const Json m = measurements(R"(,"cost_ms":5000,"checkpoints_missed":0)");
    const Json t = doc(R"({"realtime":)" + realtime(2000) + "}");
    const std::vector<TestCheckpoint> all = {
        checkpoint("before-create", 52428800, 0, 0, 100, 1000), checkpoint("prepared", 65431142, 0, 0, 400, 2000),
        checkpoint("cost-start", 65431142, 0, 0, 1000, 10000), checkpoint("cost-end", 65431142, 0, 0, 7000, 3010000)};
    TestJudgement j = judge_registered(test_id::kPerfInstanceCost, m, t, Thresholds{}, all);
    EXPECT_EQ(verdict_code(j), "reference measured");
    EXPECT_EQ(j.message, "1 インスタンスあたり（48 kHz・512 サンプル）: 音声処理の使った割合は平均 18.7%・99 パーセンタイル 18.8%"
                         "（process の時間 ÷ ブロックの長さ）、メモリ約 12.4 MB（作って準備した分）、実行役の CPU 約 50.0%"
                         "（1 コアに対して。実時間ペースで 6000 ミリ秒処理した間。Quarnel が締め切りの直前に待つ分（1 コアの 5% ほどまで）も入る）"
                         "（公表するための数。良し悪しは決めない）");
    // Beyond the one core an audio thread can use (and the pacing's wait),
    // the runner's CPU ran on threads the plug-in started.
    std::vector<TestCheckpoint> busy = all;
    busy[3].cpu_time_us = 10000 + 6000 * 3463;
    EXPECT_NE(judge_registered(test_id::kPerfInstanceCost, m, t, Thresholds{}, busy)
                  .message.find("実行役の CPU 約 346.3%（1 コアに対して。実時間ペースで 6000 ミリ秒処理した間。Quarnel が締め切りの直前に"
                                "待つ分（1 コアの 5% ほどまで）も入る）。音声処理スレッドが使えるのは 1 コアまでなので、少なくとも 241.3% は、"
                                "プラグインが自分で動かしたほかのスレッドの分（この PC の負荷ではない）（公表するための数"),
              std::string::npos)
        << judge_registered(test_id::kPerfInstanceCost, m, t, Thresholds{}, busy).message;
    busy[3].cpu_time_us = 10000 + 6000 * 1050;
    EXPECT_EQ(judge_registered(test_id::kPerfInstanceCost, m, t, Thresholds{}, busy).message.find("音声処理スレッドが使えるのは"), std::string::npos);
    std::vector<TestCheckpoint> shrunk = all;
    shrunk[1].private_bytes = 1;
    EXPECT_NE(judge_registered(test_id::kPerfInstanceCost, m, t, Thresholds{}, shrunk).message.find("メモリ約 0.0 MB"), std::string::npos);
    j = judge_registered(test_id::kPerfInstanceCost, with(m, {{"/checkpoints_missed", "2"}}), t, Thresholds{}, {all[0]});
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
    TestJudgement j = judge_registered(test_id::kPerfLongRun, m, th, long_series(0, 0, 500));
    EXPECT_EQ(verdict_code(j), "pass ok");
    ASSERT_EQ(j.sheet_verdicts.size(), 3u);
    EXPECT_EQ(j.message.find("30 秒、処理し続けた（パラメーター 16 個を動かしながら。3000 ミリ秒ごとに監視役が測った。最初の区切りは慣らし）。"
                             "PERF-02: メモリ（Job の中のプロセスの合計）は +0.0 MB（0/9 区切りで増えた）。増え続けてはいない"),
              0u)
        << j.message;
    // No parameter to move is said so, not counted as 0 moved.
    const Json still = measurements(R"(,"duration_ms":30000,"interval_ms":3000,"intervals":10,"moved_parameters":0,"checkpoints_missed":0)");
    EXPECT_EQ(judge_registered(test_id::kPerfLongRun, still, th, long_series(0, 0, 500))
                  .message.find("30 秒、処理し続けた（動かせるパラメーターはなく、既定値のまま。3000 ミリ秒ごとに監視役が測った。最初の区切りは慣らし）。"),
              0u);
    // Handles not observable (Wine): SYS-12 alone is not run, with the true
    // count; memory and threads, measured, decide the test.
    j = judge_registered(test_id::kPerfLongRun, m, th, long_series(0, 0));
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
    j = judge_registered(test_id::kPerfLongRun, m, th, long_series(8388608 / 9 + 1, 0));
    EXPECT_EQ(verdict_code(j), "warn memory_growing");
    j = judge_registered(test_id::kPerfLongRun, m, th, long_series(33554432 / 9 + 1, 1, 500));
    EXPECT_EQ(verdict_code(j), "fail memory_growing");
    EXPECT_EQ(j.sheet_verdicts[1].code, "threads_growing");
    // Steady growth of exactly the warning size is no warning; one byte more is.
    auto exact = long_series(0, 0, 500);
    for (std::size_t i = 2; i < exact.size(); ++i) exact[i].private_bytes = 100000000 + (i - 1) * 932067;
    exact.back().private_bytes = 100000000 + 8388608;
    EXPECT_EQ(judge_registered(test_id::kPerfLongRun, m, th, exact).sheet_verdicts[0].verdict, Verdict::pass);
    *exact.back().private_bytes += 1;
    EXPECT_EQ(judge_registered(test_id::kPerfLongRun, m, th, exact).sheet_verdicts[0].code, "memory_growing");
    // Only some checkpoints answered: too few intervals to tell growth.
    std::vector<TestCheckpoint> few = {long_series(0, 0)[0], long_series(0, 0)[5], long_series(0, 0)[10]};
    j = judge_registered(test_id::kPerfLongRun, m, th, few);
    EXPECT_EQ(verdict_code(j), "not_run not_observed");
    EXPECT_TRUE(j.sheet_verdicts.empty());
    auto missing_threads = long_series(0, 0, 500);
    missing_threads[4].plugin_threads.reset();
    j = judge_registered(test_id::kPerfLongRun, m, th, missing_threads);
    EXPECT_EQ(verdict_code(j), "pass ok");
    EXPECT_EQ(verdict_code(TestJudgement{j.sheet_verdicts[1].verdict, j.sheet_verdicts[1].code}), "not_run not_observed");
    EXPECT_TRUE(j.sheet_verdicts[1].message.ends_with("スレッドの始まりの場所を読めなかった計測が、監視役が測った 11 回のうち 1 回あるので、判定しない"))
        << j.sheet_verdicts[1].message;
    missing_threads[2].private_bytes.reset();
    EXPECT_EQ(verdict_code(judge_registered(test_id::kPerfLongRun, m, th, missing_threads)), "pass ok");
    // Nothing measured at all: then the whole test is not run.
    for (TestCheckpoint& c : missing_threads) c.private_bytes.reset(), c.handles.reset();
    EXPECT_EQ(verdict_code(judge_registered(test_id::kPerfLongRun, m, th, missing_threads)), "not_run not_observed");
    // A measured warning outweighs a figure that is absent.
    j = judge_registered(test_id::kPerfLongRun, m, th, long_series(8388608 / 9 + 1, 0));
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
    TestJudgement j = judge_registered(test_id::kPerfLongRun, synth, th, long_series(0, 0));
    EXPECT_EQ(verdict_code(j), "not_run not_exercised") << j.message;
    EXPECT_EQ(j.sheet_verdicts[0].code, "not_exercised") << j.sheet_verdicts[0].message;
    EXPECT_NE(j.sheet_verdicts[0].message.find("ノートもイベントも送っていない"), std::string::npos);
    EXPECT_NE(j.sheet_verdicts[0].message.find("（何もないまま呼んだ結果: "), std::string::npos);
    EXPECT_NE(j.sheet_verdicts[0].message.find("増え続けてはいない）"), std::string::npos) << j.sheet_verdicts[0].message;
    EXPECT_EQ(j.sheet_verdicts[1].sheet_id, "SYS-03");
    EXPECT_EQ(verdict_code(TestJudgement{j.sheet_verdicts[1].verdict, j.sheet_verdicts[1].code}), "pass ok")
        << j.sheet_verdicts[1].message;
    EXPECT_EQ(j.sheet_verdicts[2].code, "not_observed");
    EXPECT_EQ(verdict_code(judge_registered(test_id::kPerfLongRun, through, th, long_series(0, 0, 500))), "not_run not_exercised");
    EXPECT_EQ(verdict_code(judge_registered(test_id::kPerfLongRun, synth, th, long_series(33554432 / 9 + 1, 0))), "fail memory_growing");
    EXPECT_EQ(verdict_code(judge_registered(test_id::kPerfLongRun, sounding, th, long_series(0, 0, 500))), "pass ok");
    // Garbage is no sound: a sampler that played its uncleared buffer was
    // not played either.
    const Json garbage = measurements(run + R"(,"input_buses":0,"output_buses":1,"event_input_buses":1,"output_peak_cdb":52000)");
    j = judge_registered(test_id::kPerfLongRun, garbage, th, long_series(0, 0, 500));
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
    TestJudgement j = judge_registered(test_id::kPerfLongRun, m, Thresholds{}, list);
    EXPECT_EQ(j.sheet_verdicts[1].verdict, Verdict::pass);  // 3 rises of 9: not steady
    const std::uint32_t steady[] = {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 11};
    for (std::uint32_t i = 0; i <= 10; ++i) list[i].plugin_threads = steady[i];
    Thresholds th;
    th.perf_threads_grow_fail = 8;  // grown by 8 over 8 rises of 9 intervals
    j = judge_registered(test_id::kPerfLongRun, m, th, list);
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
    TestJudgement j = judge_registered(test_id::kSysThreadsPerInstance, m, th, series({3, 4, 5, 7, 11}, {1, 2, 4, 8}));
    EXPECT_EQ(verdict_code(j), "pass ok");
    EXPECT_EQ(j.message, "インスタンスを 8 個まで増やした。プラグインの側から始まったスレッド（作る前との差）: 1 個で +1、2 個で +2、"
                         "4 個で +4、8 個で +8。際限なく増えてはいない");
    EXPECT_EQ(verdict_code(judge_registered(test_id::kSysThreadsPerInstance, m, th, series({0, 5, 10, 20, 40}, {1, 2, 4, 8}))),
              "warn threads_per_instance");
    const Json deep = measurements(R"(,"steps":[1,2,4,8,16],"created":16,"checkpoints_missed":0)");
    j = judge_registered(test_id::kSysThreadsPerInstance, deep, th, series({0, 5, 10, 20, 40, 80}, {1, 2, 4, 8, 16}));
    EXPECT_EQ(verdict_code(j), "fail threads_per_instance");
    EXPECT_NE(j.message.find("。16 個で 80 本増え、目安（64 本）を超えた"), std::string::npos);
    // The last step's checkpoint missing: the step before decides.
    j = judge_registered(test_id::kSysThreadsPerInstance, m, th, series({0, 5, 10, 20}, {1, 2, 4}));
    EXPECT_NE(j.message.find("インスタンスを 4 個まで増やした"), std::string::npos);
    EXPECT_EQ(verdict_code(judge_registered(test_id::kSysThreadsPerInstance, m, th, series({5, 4}, {1}))), "pass ok");
    auto no_base = series({3, 4}, {1});
    no_base[0].plugin_threads.reset();
    EXPECT_EQ(verdict_code(judge_registered(test_id::kSysThreadsPerInstance, m, th, no_base)), "not_run not_observed");
    EXPECT_EQ(verdict_code(judge_registered(test_id::kSysThreadsPerInstance, m, th, series({3}, {}))), "not_run not_observed");
    EXPECT_EQ(judge_registered(test_id::kSysThreadsPerInstance, with(m, {{"/steps", R"([1,0])"}}), th, series({3, 4}, {1})).message,
              kPerformanceRunnerError + std::string("「steps」の形が違う"));
    EXPECT_EQ(judge_registered(test_id::kSysThreadsPerInstance, with(m, {{"/steps", "<delete>"}}), th, {}).message,
              kPerformanceRunnerError + std::string("「steps」がない"));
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
