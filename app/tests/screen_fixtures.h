#pragma once
// What the real-window tests show on the screens: a run under way, a
// stored run's document and the history of two plug-ins, as the model holds
// them or as App's messages bring them.
#include <string>

#include "ui/model.h"

namespace quarnel::app::test {

// QuarnelGain's run at its first group: one test passed, one running, and
// one of the next group crashed.
inline ui::RunView running_run() {
    ui::RunView run;
    run.running = true;
    run.preset = "standard";
    run.strictness = "normal";
    run.message = "QuarnelGain";
    run.stages = {{"check", "finished"}, {"scan", "finished"}, {"plan", "finished"}, {"run", "started"}};
    for (int i = 0; i < 3; ++i) {
        ui::TestRow t;
        t.index = i;
        t.id = "LOAD-0" + std::to_string(i + 1);
        t.group = "G01";
        t.title = "読み込みのテスト";
        if (i == 0) t.verdict = "pass";
        run.tests.push_back(t);
    }
    // A crashed test: its wide badge beside its sheet id.
    ui::TestRow crashed;
    crashed.index = 3;
    crashed.id = "safe.process-throws";
    crashed.group = "G02";
    crashed.title = "処理で例外を投げても落ちない";
    crashed.sheet_ids = {"SAFE-01"};
    crashed.verdict = "crashed";
    crashed.message = "実行役が落ちた（0xC0000005、読み込み違反）";
    crashed.duration_ms = 1250;
    run.tests.push_back(crashed);
    run.finished = {0, 3};
    run.current = 1;
    return run;
}

// The same run further on: the block timing and the idle load of the
// performance group have finished, their reasons the long runs of figures
// and units the judges write; of the three tests left, one will not run.
inline ui::RunView running_run_with_timings() {
    ui::RunView run = running_run();
    ui::TestRow timing;
    timing.index = 4;
    timing.id = "perf.block-timing";
    timing.group = "G07";
    timing.title = "ブロックごとの処理時間が、平均から大きく跳ねないか。実時間のペースで、締め切りに間に合うか";
    timing.sheet_ids = {"PERF-04"};
    timing.verdict = "pass";
    timing.message =
        "オフラインで 468 ブロック、process は平均 1 マイクロ秒・99 パーセンタイル 3 マイクロ秒・最悪 22 マイクロ秒。"
        "実時間ペースで 940 ブロック、使った割合は平均 0.1%・99 パーセンタイル 0.2%、締め切りに間に合わなかったのは 0 回"
        "（ブロックの長さ 10.7 ミリ秒）";
    timing.duration_ms = 12400;
    ui::TestRow idle;
    idle.index = 5;
    idle.id = "perf.idle-load";
    idle.group = "G07";
    idle.title = "無音やバイパスのとき、処理が軽くなるか";
    idle.reference = true;
    idle.verdict = "reference";
    idle.message =
        "process の平均は、ふつうの処理で 9 マイクロ秒（時間は 1 マイクロ秒刻みなので、10 マイクロ秒に届かないと割合では"
        "比べられない）: 無音中は 8 マイクロ秒。バイパスのパラメーターはない（参考。下がるほど、無駄な処理が少ない）";
    idle.duration_ms = 3100;
    // The one running now answers to three sheet ids.
    ui::TestRow long_run;
    long_run.index = 6;
    long_run.id = "perf.long-run";
    long_run.group = "G07";
    long_run.title = "しばらく処理し続けても、メモリ・スレッド・ハンドルが増え続けないか";
    long_run.sheet_ids = {"PERF-02", "SYS-03", "SYS-12"};
    run.tests.push_back(timing);
    run.tests.push_back(idle);
    run.tests.push_back(long_run);
    run.finished = {0, 3, 4, 5};
    run.current = 6;
    // One of the two left will not run for a reason of its own: the stop
    // dialog's longer words.
    run.tests[2].will_not_run = true;
    return run;
}

// The terms the window keeps whole on a line, as the judges write them: a
// test's reason with words joined by ・, and one with a figure's term in
// brackets.
inline const char* const kNanReason = "出力に NaN・inf が 12 サンプル出た（最初は 3 ブロックめ、左のチャンネル）";
inline const char* const kRateReason =
    "1 インスタンスあたり（48 kHz・512 サンプル）: 音声処理の使った割合は平均 18.7%・99 パーセンタイル 18.8%"
    "（公表するための数。良し悪しは決めない）";

// The timings' run with two more finished tests, whose reasons hold those
// terms.
inline ui::RunView running_run_with_terms() {
    ui::RunView run = running_run_with_timings();
    ui::TestRow nan;
    nan.index = 7;
    nan.id = "safe.nan-inf.signals";
    nan.group = "G02";
    nan.title = "NaN・無限大を出さない";
    nan.sheet_ids = {"SAFE-03"};
    nan.verdict = "fail";
    nan.message = kNanReason;
    nan.duration_ms = 900;
    ui::TestRow rate;
    rate.index = 8;
    rate.id = "perf.instance-cost";
    rate.group = "G07";
    rate.title = "1 インスタンスあたりの重さ";
    rate.reference = true;
    rate.verdict = "reference";
    rate.message = kRateReason;
    rate.duration_ms = 6100;
    run.tests.push_back(nan);
    run.tests.push_back(rate);
    run.finished = {0, 3, 4, 5, 7, 8};
    return run;
}

inline ui::IntakeView missing_path_intake() {
    ui::IntakeView in;
    in.input = "C:\\Plugins\\Missing.vst3";
    in.shape = "missing";
    in.reason_message = "見つかりません";
    in.results = {{"LOAD-12", "fail", "", "見つかりません", {}}};
    return in;
}

inline const char* const kRunViewMessage = R"({"type":"run_view","payload":{"run_id":"R1","work_folder":true,"evidence_folder":false,"document":{
  "format":"quarnel.run/1","exit_code":1,"input":{"name":"QuarnelGain.vst3","shape":"bundle"},"plan":{"preset":"quick"},
  "scan":{"classes":[{"name":"QuarnelGain","version":"1.0.0","category":"Audio Module Class"}]},
  "run":{"started_at":"2025-01-31T12:34:56"},"sessions":[{}],
  "tests":[{"test":"load.speed","title":"読み込みの速さ","group":"G01","verdict":"pass","sheet_ids":["LOAD-01"]},
           {"test":"safe.nan","title":"NaN を出さない","group":"G02","verdict":"fail","message":"NaN が出た","sheet_ids":["SAFE-02"]}],
  "results":[{"sheet_id":"SAFE-02","verdict":"fail","message":"NaN が出た","from":[{"source":"safe.nan"}]}],
  "comparison":{"status":"compared","baseline":{"version":"0.9.0","run_id":"R0"},"changes":[
    {"kind":"regressed","id":"safe.nan","before":{"verdict":"pass"},"after":{"verdict":"fail"}}]}}}})";

inline const char* const kHistoryMessage = R"({"type":"history","payload":{"runs":[
  {"id":"R2","plugin":"QuarnelGain","vendor":"Quarnel","started_at":"2025-02-01T09:00:00","version":"1.0.0","preset":"quick","isolation":"contained","counts":{"fail":1}},
  {"id":"R1","plugin":"Other","vendor":"V","started_at":"2025-01-31T12:34:56","version":"2.0","preset":"standard","isolation":"uncontained"}]}})";

}  // namespace quarnel::app::test
