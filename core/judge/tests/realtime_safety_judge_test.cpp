// The real-time safety judge's findings in their order, and what the timing
// and the watch say of a class that was never exercised.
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
        const TestJudgement j = judge_registered(test_id::kPerfRealtimeSafety, r.m, r.t, level(r.level));
        EXPECT_EQ(verdict_code(j), r.expected) << j.message;
        EXPECT_NE(j.message.find(r.part), std::string::npos) << r.expected << ": " << j.message;
    }
    const Thresholds th;
    EXPECT_EQ(judge_registered(test_id::kPerfRealtimeSafety, safety({{"wait", kind(3)}}, waits1), safety_timings(1, 1), th).message,
              kPerformanceRunnerError + std::string("待機の回数と、待ち時間の指定ごとの回数の合計が合わない"));
    EXPECT_EQ(judge_registered(test_id::kPerfRealtimeSafety, with(safety({{"wait", kind(184)}}, waits1), {{"/wait_timeouts", "<delete>"}}),
                                         safety_timings(1, 1), th)
                  .message,
              kPerformanceRunnerError + std::string("待機を数えたのに、「wait_timeouts」か、時間の「wait」がない"));
    EXPECT_EQ(judge_registered(test_id::kPerfRealtimeSafety, with(safety({}), {{"/watched_blocks", "0"}}), quiet, th).message,
              kPerformanceRunnerError + std::string("慣らしのあとに処理したブロックが 0"));
    EXPECT_EQ(judge_registered(test_id::kPerfRealtimeSafety, with(safety({}), {{"/missing", R"([1])"}}), quiet, th).message,
              kPerformanceRunnerError + std::string("「missing」の形が違う"));
    EXPECT_EQ(judge_registered(test_id::kPerfRealtimeSafety, with(safety({}), {{"/found/network", "<delete>"}}), quiet, th).message,
              kPerformanceRunnerError + std::string("「network」がない"));
    TestJudgement j = judge_registered(test_id::kPerfRealtimeSafety, with(safety({}), {{"/watch", "false"}}), quiet, th);
    EXPECT_EQ(verdict_code(j), "not_run no_watch");
    EXPECT_EQ(j.message, "音声処理スレッドの見張り（OS の関数の差し替え）を入れられなかったので、確かめていない");
    j = judge_registered(test_id::kPerfRealtimeSafety, with(safety({}), {{"/watch", "false"}, {"/watch_error", R"("差し替えられる関数がなかった")"}}),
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
        return judge_registered(test_id::kPerfBlockTiming, measurements(R"(,"offline_blocks":468,"realtime_ms":10000)" + buses), timings, th);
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
    EXPECT_EQ(verdict_code(judge_registered(test_id::kPerfBlockTiming, measurements(synth), doc(R"({"offline":)" + timing(100) + R"(,"realtime":)" +
                                                                          realtime(10668) + "}"),
                                                   th)),
              "fail too_slow");

    const Json quiet = safety_timings(0, 0);
    const auto watched = [&](const std::map<std::string, std::string>& kinds, const std::string& buses) {
        return with(safety(kinds), {{"/input_buses", "0"}, {"/output_buses", buses}, {"/event_input_buses", "1"}});
    };
    j = judge_registered(test_id::kPerfRealtimeSafety, watched({}, "0"), quiet, th);
    EXPECT_EQ(verdict_code(j), "not_run not_exercised");
    EXPECT_TRUE(j.message.ends_with("（何もないまま呼んだ結果: 慣らし（16 ブロック）のあとの 184 ブロックで、メモリの確保・ロック・"
                                    "待機・ファイル・通信・デバッグ出力は、見つからなかった）"))
        << j.message;
    EXPECT_EQ(verdict_code(judge_registered(test_id::kPerfRealtimeSafety, watched({{"allocation", kind(368)}}, "0"), quiet, th)),
              "fail allocation");
    EXPECT_EQ(verdict_code(judge_registered(test_id::kPerfRealtimeSafety, with(safety({}), {{"/input_buses", "0"}, {"/output_buses", "0"}}), quiet, th)),
              "pass ok");
}

}  // namespace
}  // namespace quarnel::core::performance_judges_test
