#include "core/catalogue/strictness.h"
#include "core/run/run_document.h"
#include "core/run/run_profile.h"
#include "core/run_model/run_stop.h"
#include "core/words/exit_codes.h"
#include "core/run/sheet_results.h"
#include "core/run/supervisor_judges.h"

namespace quarnel::core {
namespace {

std::string outcome_word(SessionOutcome outcome) {
    switch (outcome) {
    case SessionOutcome::crashed: return "落ちた";
    case SessionOutcome::hung: return "固まった";
    case SessionOutcome::guard: return "歯止めが働いた";
    case SessionOutcome::runner_error: return "実行役の誤り";
    case SessionOutcome::cancelled: return "使う人が止めた";
    default: return "実行役を起動できなかった";
    }
}

// A test an outside tool runs: its own verdict stands beside the estimate.
bool is_outside_tool_test(const TestResult& test) {
    const SupervisorJudgeEntry* judge = test.definition ? find_supervisor_judge(test.definition->id) : nullptr;
    return judge && judge->stage == SupervisorStage::outside_tool;
}

std::string sheet_label(const TestDefinition& d) {
    if (d.sheet_ids.empty()) return d.record ? "記録用" : d.developer ? "チェック用" : "シートの ID なし";
    return join_strings(d.sheet_ids, "・");
}

std::string evidence_path(const PluginRunReport& r, const std::string& file) {
    std::string path = file;
    for (char& c : path)
        if (c == '/') c = '\\';
    const auto& work = r.scan.inspection.work_folder;
    if (work && !work->path.empty()) return work->path + "\\" + path;
    return path;
}

// What the run's exit code means, in the words of the command line's help.
std::string_view exit_code_meaning(int code) {
    switch (code) {
    case kExitOk: return "不合格なし";
    case kExitFailed: return "不合格あり";
    case kExitStopped: return "途中で止まった";
    default: return "入力やツールの誤り";
    }
}

// A run that stopped says why at the end of its summary line, as its
// document's error and its head do, with the exit code it ends with.
std::string stop_of_summary(const PluginRunReport& r) {
    const run_model::RunStop stop = run_model::run_stop(run_document_of(r));
    if (!stop.stopped()) return {};
    const int code = run_exit_code(r);
    return "。" + run_model::run_stop_text(stop) + "終了コード " + std::to_string(code) + "（" +
           std::string(exit_code_meaning(code)) + "）";
}

}  // namespace

std::string run_text_report(const PluginRunReport& r, std::string_view pick) {
    if (!r.errors.empty()) {
        // An error found after the scan ran keeps what the scan found in front of it.
        std::string t = r.scan.started_at.empty() ? std::string() : scan_text_report(r.scan, pick) + "\n";
        t += r.not_prepared ? "実行の用意ができないので、実行していません。\n" : "指定に誤りがあるので、実行していません。\n";
        for (const std::string& e : r.errors) t += "  - " + e + "\n";
        return t;
    }
    std::string t = scan_text_report(r.scan, pick);
    if (!r.planned) {
        // A run that stopped at its scan says so at the end of the scan's
        // summary line, the only one it has.
        const std::size_t summary = t.rfind("\nまとめ: ");
        const std::size_t end = summary == std::string::npos ? summary : t.find('\n', summary + 1);
        if (end != std::string::npos) t.insert(end, stop_of_summary(r));
        return t;
    }
    t += "\n==== テスト（段階: " + std::string(preset_name(r.selection.preset)) + "、厳しさ: " +
         std::string(strictness_label(r.strictness)) + "、乱数の種 " + std::to_string(r.seed) + "）====\n";
    for (const PluginKindDecision& d : r.kinds) {
        if (d.adjustments.empty() && d.source != "none") continue;
        t += "種類: " + d.class_name + " は " + kind_source_label(d) + "\n";
        for (const KindAdjustment& a : d.adjustments) t += "  - " + a.sheet_id + ": " + a.change + "\n";
    }
    if (r.tests.empty()) t += "実行するテストがありません。\n";
    const TestDefinition* previous = nullptr;
    for (const TestResult& test : r.tests) {
        if (!test.definition) continue;
        const TestDefinition& d = *test.definition;
        if (!previous || previous->group != d.group)
            t += std::string(group_code(d.group)) + " " + std::string(group_name(d.group)) + "\n";
        previous = &d;
        t += "  [" + verdict_display_name(test.verdict) + "] " + d.id + "（" + sheet_label(d) + "）";
        if (!test.class_name.empty()) t += " 「" + test.class_name + "」";
        t += "\n      " + test.message + "\n";
        for (const EvidenceFile& e : test.evidence) t += "      証跡: " + evidence_path(r, e.file) + "\n";
        if (test.has_stop && !test.stop.dump.empty()) t += "      ダンプ: " + test.stop.dump + "\n";
    }
    t += "\n==== シートの ID ごとの判定 ====\n";
    std::uint64_t passes = 0, fails = 0, warnings = 0, not_runs = 0;
    for (const RunSheetResult& s : r.sheet_results) {
        t += "  [" + verdict_display_name(s.verdict) + "] " + s.sheet_id + "  " + s.message + "\n";
        switch (s.verdict) {
        case Verdict::pass: ++passes; break;
        case Verdict::fail:
        case Verdict::crashed: ++fails; break;
        case Verdict::warn: ++warnings; break;
        case Verdict::not_run: ++not_runs; break;
        default: break;
        }
    }
    // As every headline counts it: a test that crashed or hung while no sheet
    // id carries it is one more failure, named beside the count.
    std::string apart;
    for (const TestResult& test : r.tests) {
        if (!crashed_apart(test)) continue;
        ++fails;
        apart += (apart.empty() ? "" : "、") + test.definition->id;
        if (!test.class_name.empty()) apart += "「" + test.class_name + "」";
        apart += test.code == "hung" ? ": 固まった" : ": 落ちた";
    }
    t += "\nまとめ: 合格 " + std::to_string(passes) + "、不合格 " + std::to_string(fails) +
         (apart.empty() ? std::string() : "（シートの ID のないテスト: " + apart + "）") + "、警告 " +
         std::to_string(warnings) + "、未実施 " + std::to_string(not_runs) + stop_of_summary(r) + "\n";
    if (!r.comparison_text.empty()) t += "\n" + r.comparison_text + "\n";
    t += "\n" + pluginval_levels_text(run_pluginval_estimate(r));
    for (const TestResult& test : r.tests)
        if (is_outside_tool_test(test) && test.verdict != Verdict::not_run)
            t += "  本物の pluginval（G12・LOAD-02。上の参考とは別の判定）: [" + verdict_display_name(test.verdict) + "] " +
                 test.message + "\n";
    t += "実行役: テストのために " + std::to_string(r.sessions.size()) + " 回起動した";
    std::string stops;
    std::size_t stopped = 0;
    for (const SessionResult& s : r.sessions) {
        if (s.outcome == SessionOutcome::completed) continue;
        ++stopped;
        stops += " " + outcome_word(s.outcome);
    }
    if (stopped > 0) t += "（うち " + std::to_string(stopped) + " 回は、途中で止まった:" + stops + "）";
    t += "\n";
    for (std::size_t i = 0; i < r.sessions.size(); ++i)
        for (const std::string& note : r.sessions[i].end_notes)
            t += "  " + std::to_string(i + 1) + " 回目の後始末: " + note + "\n";
    if (!r.run_json_path.empty()) t += "結果: " + r.run_json_path + "\n";
    if (!r.run_id.empty()) {
        t += "実行の ID: " + r.run_id;
        if (r.saved) t += "（保存した。quarnel-cli show " + r.run_id + " で見直せる）\n";
        else if (!r.save_error.empty()) t += "（保存できなかった: " + r.save_error + "）\n";
        else t += "（保存していない）\n";
    }
    return t;
}

}  // namespace quarnel::core
