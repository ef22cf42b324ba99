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
