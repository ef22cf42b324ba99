// The running screen: the run's pipeline, the stop button, the results as
// they stream in and the progress of each test group with the runner watch.
#include <algorithm>
#include <set>

#include "core/run_model/narrowed.h"
#include "ui/flow/flow.h"
#include "ui/results/run_summaries.h"
#include "ui/view/run_marks.h"
#include "ui/shell/dialogs.h"
#include "ui/shell/screens.h"
#include "ui/view/window_words.h"
#include "ui/widgets/widgets.h"

namespace quarnel::ui {

namespace {

const TestRow* row_at(const RunView& run, std::optional<std::int64_t> position) {
    if (!position || *position < 0 || static_cast<std::uint64_t>(*position) >= run.tests.size()) return nullptr;
    return &run.tests[static_cast<std::size_t>(*position)];
}

std::string sheet_ids_text(const TestRow& row) {
    std::string ids;
    for (std::size_t i = 0; i < row.sheet_ids.size(); ++i) ids += (i ? "・" : "") + row.sheet_ids[i];
    return ids;
}

std::string row_time_text(const TestRow& row) {
    return row.verdict && *row.verdict == "not_run" ? std::string("—") : duration_text(row.duration_ms);
}

std::string group_name(const std::string& code) {
    const std::string_view label = group_label(code);
    return label.empty() ? code : std::string(label);
}

}  // namespace

Pipeline run_pipeline(const RunView& run) {
    Pipeline p = pipeline_steps();
    const std::string check = stage_state(run, "check");
    const std::int32_t check_state = check == "finished"  ? widgets::pipeline_done
                                     : check == "started" ? widgets::pipeline_current
                                                          : widgets::pipeline_waiting;
    for (int i = 0; i < 2; ++i) {
        p[i].state = check_state;
        p[i].detail = check_state == widgets::pipeline_done ? "済み" : "";
    }
    // A static check that failed gets its failure mark, as on the plan and
    // the result, never the tick of a step that is merely over.
    if (check_state == widgets::pipeline_done && run.check_failed) p[1].state = widgets::pipeline_failed;
    const auto n = static_cast<std::int64_t>(run.tests.size());
    const auto f = static_cast<std::int64_t>(run.finished.size());
    const bool cancelled_finish = run.outcome && run.outcome->cancelled;
    const bool stopped = run.cancelling || cancelled_finish;

    const std::string scan = stage_state(run, "scan");
    const std::string plan = stage_state(run, "plan");
    p[2].state = plan == "finished" ? widgets::pipeline_done
                 : (scan == "todo" && plan == "todo") ? widgets::pipeline_waiting
                                                      : widgets::pipeline_current;
    if (plan == "finished")
        p[2].detail = core::run_model::narrowed_level_text(preset_label(run.preset), run.narrowed) + "、" + std::to_string(n) + " 件";
    else if (scan == "started")
        p[2].detail = "スキャン中";

    const std::string running = stage_state(run, "run");
    p[3].state = running == "finished" ? widgets::pipeline_done : running == "started" ? widgets::pipeline_current : widgets::pipeline_waiting;
    if (stopped && p[3].state != widgets::pipeline_waiting) p[3].state = widgets::pipeline_stopped;
    if (cancelled_finish) {
        const auto cancelled = std::count_if(run.tests.begin(), run.tests.end(),
                                             [](const TestRow& t) { return t.code == "cancelled"; });
        // Counted from where the stop came: the tests left then, those
        // unrun for their own reason among them, did not run.
        const std::int64_t ran = std::max<std::int64_t>(0, n - cancelled - run.outcome->unrun_own);
        p[3].detail = "止めた（" + std::to_string(ran) + " / " + std::to_string(n) + " 件）";
    } else if (run.cancelling) {
        p[3].detail = "止めています…";
    } else if (run.outcome && n > 0) {
        // An ended run counts the tests that ran, not those merely judged:
        // a test no runner took (the runner kept stopping, or it had a
        // reason of its own) is judged unrun without having run.
        const std::int64_t ran = std::max<std::int64_t>(0, n - run.outcome->unrun_own);
        p[3].detail = std::to_string(ran) + " / " + std::to_string(n) + " 件";
    } else if (n > 0) {
        p[3].detail = std::to_string(f) + " / " + std::to_string(n) + " 件";
    }
    // A test that crashed or hung in this step (with a sheet id or without
    // one) marks it, never a tick.
    std::int64_t ended = 0, hung = 0;
    for (const TestRow& t : run.tests)
        if (t.verdict && test_stopped_the_runner(*t.verdict, t.code)) {
            ++ended;
            if (t.code == "hung") ++hung;
        }
    if (ended > 0 && p[3].state != widgets::pipeline_waiting) {
        if (p[3].state == widgets::pipeline_done) p[3].state = widgets::pipeline_failed;
        p[3].detail += (p[3].detail.empty() ? "" : "、") + stopped_tests_text(ended, hung, ended - hung);
    }

    if (run.outcome) {
        const FinishedRun& result = *run.outcome;
        const VerdictTally sheets = sheet_tally(run);
        // Never a tick for a run that found failures, failed or was stopped.
        p[4].state = sheets.fail > 0 || sheets.crashed > 0 || result.exit_code == 3 || !result.errors.empty()
                         ? widgets::pipeline_failed
                     : result.cancelled || result.exit_code == 2 ? widgets::pipeline_stopped
                                                                 : widgets::pipeline_done;
        p[4].detail = result.cancelled ? "止めた" : "終わった";
    } else if (stage_state(run, "judge") == "todo" && stage_state(run, "save") == "todo") {
        p[4].state = widgets::pipeline_waiting;
    } else {
        p[4].state = widgets::pipeline_current;
        p[4].detail = "判定・保存";
    }
    return p;
}

std::string measured_bytes_text(std::int64_t bytes) {
    // A running runner always holds memory and a PC always has some free: 0
    // is what the system gives where it cannot measure (a Job's peak under
    // some systems), and is no figure.
    return bytes > 0 ? format_bytes(bytes) : std::string("測れない");
}

std::string run_name(const Model& m) {
    if (m.intake && !m.intake->name.empty()) return m.intake->name;
    return m.run ? m.run->message : std::string();
}

std::string run_settings_summary(const Model& m) {
    if (!m.run) return {};
    const RunView& run = *m.run;
    return run_name(m) + "、" + core::run_model::narrowed_level_text(preset_label(run.preset), run.narrowed) + "・" +
           std::string(strictness_label(run.strictness)) + "、" +
           (run.contained ? "AppContainer の中" : "AppContainer の外（承諾つき）");
}

std::string running_placeholder_text(const RunView& run) {
    if (stage_state_or_empty(run, "scan") == "started")
        return run.contained ? "スキャンしています（閉じ込めの中で読み込んでいます）…"
                             : "スキャンしています（承諾つきで、閉じ込めの外で読み込んでいます）…";
    if (stage_state_or_empty(run, "check") == "started") return "受け付けと静的チェックをしています…";
    return "テストの結果が、ここに流れてきます。";
}

std::vector<GroupProgress> group_progress(const RunView& run) {
    std::vector<GroupProgress> out;
    for (const TestRow& test : run.tests) {
        auto found = std::find_if(out.begin(), out.end(), [&](const GroupProgress& g) { return g.group == test.group; });
        if (found == out.end()) {
            out.push_back({test.group, 0, 0, true});
            found = out.end() - 1;
        }
        ++found->total;
        if (test.verdict) ++found->done;
        if (!test.supervisor) found->supervisor_only = false;
    }
    return out;
}

void test_cell(ViewContext& c, const TestRow& row, float width) {
    if (!row.sheet_ids.empty()) {
        // Several sheet ids wrap between ids rather than run into the reason
        // column (PERF-02・SYS-03・ / SYS-12).
        const std::string ids = widgets::shorten_text(sheet_ids_text(row), 60);
        float used = 0;
        bool one_line = true;
        {
            widgets::FontScope font(c.font_bold, 14);
            one_line = ImGui::CalcTextSize(ids.c_str()).x <= width;
            widgets::wrapped_text(ids, width, widgets::kBody);
            used = ImGui::GetItemRectSize().x;
        }
        // The test id goes beside the sheet ids only where both fit the
        // column; otherwise it would run into the reason column.
        const float gap = widgets::px(c, 6);
        if (one_line && used + gap + ImGui::CalcTextSize(row.id.c_str()).x <= width) ImGui::SameLine(0, gap);
    }
    widgets::fitted_text(row.id, widgets::kBody, 80);
    widgets::FontScope font(c.font_regular, 12.5f);
    widgets::wrapped_text(group_name(row.group) + (row.class_name.empty() ? std::string() : "・" + row.class_name), width,
                 widgets::kSecondary);
}

void verdict_tally_bar(ViewContext& c, const VerdictTally& tally, bool show_all) {
    const std::pair<const char*, std::int64_t> entries[] = {
        {"pass", tally.pass}, {"fail", tally.fail},           {"crashed", tally.crashed},
        {"warn", tally.warn}, {"reference", tally.reference}, {"not_run", tally.not_run}};
    const char* labels[] = {"合格", "不合格", "落ちた・固まった", "警告", "参考", "未実施"};
    const float room = ImGui::GetContentRegionAvail().x;
    const float x0 = ImGui::GetCursorPosX();
    float used = 0;
    bool first = true;
    for (std::size_t i = 0; i < 6; ++i) {
        const auto& [word, count] = entries[i];
        if (!show_all && count == 0 && i != 0) continue;
        const std::string text = std::string(labels[i]) + " " + std::to_string(count);
        float width = 0;
        {
            widgets::FontScope font(c.font_bold, 13);
            width = ImGui::CalcTextSize(text.c_str()).x + widgets::px(c, 38);
        }
        if (first) {
            ImGui::SetCursorPosX(x0);
        } else if (width + used > room) {
            ImGui::Dummy(ImVec2(1, widgets::px(c, 2)));
            ImGui::SetCursorPosX(x0);
            used = 0;
        } else {
            ImGui::SameLine(0, widgets::px(c, 8));
        }
        first = false;
        widgets::verdict_badge(c, word, text, 30);
        widgets::note_item_rect(c, "count:" + text);
        used += width + widgets::px(c, 8);
    }
}

// The room the finished tests' reasons ask for: their widest piece (a word,
// a figure with its unit, a figure's term in brackets), so that none is
// parted in its column. A reason does not change once its test finished:
// each is measured once, as it arrives, for the run and the scale drawn.
float reason_need(ViewContext& c, const RunView& run) {
    static float need = 0, scale = 0;
    static std::uint64_t started = 0;
    static std::size_t measured = 0;
    if (scale != c.scale || started != run.started_ms || measured > run.finished.size()) {
        need = 0;
        measured = 0;
        scale = c.scale;
        started = run.started_ms;
    }
    for (; measured < run.finished.size(); ++measured)
        if (const TestRow* row = row_at(run, run.finished[measured]))
            need = std::max(need, widgets::cell_need(c, c.font_regular, 14, window_text(row->message)));
    return need;
}

void draw_run_results(ViewContext& c, const TestRow* current, const RunView& run) {
    widgets::begin_card(c, "run-results", 18);
    widgets::section_heading(c, "流れてくる結果", "新しい順");
    const TestRow* shown = run.cancelling ? nullptr : current;
    if (!shown && run.finished.empty()) {
        widgets::colored_text(running_placeholder_text(run).c_str(), widgets::kSecondary);
        widgets::end_card();
        return;
    }
    widgets::Table table(c, {0.17f, 0.30f, 0.41f, 0.12f}, ImGui::GetContentRegionAvail().x);
    // The badge, the test id and the time are one line each, the sheet ids
    // ask for their widest id (they wrap between ids) and the reasons for
    // their widest piece: their columns take the room they need from the
    // others', so that a wide badge
    // (落ちた・固まった) never lies over the test beside it, nor the sheet
    // ids of a test over its reason.
    std::vector<float> needs(4, 0.0f);
    std::set<std::string> verdicts;
    if (shown) verdicts.insert("running");
    for (std::int64_t position : run.finished)
        if (const TestRow* row = row_at(run, position)) {
            verdicts.insert(row->verdict.value_or("not_run"));
            needs[1] = std::max(needs[1], widgets::cell_line_need(c, c.font_regular, 14, widgets::shorten_text(row->id, 80)));
            needs[1] = std::max(needs[1], widgets::cell_need(c, c.font_bold, 14, widgets::shorten_text(sheet_ids_text(*row), 60)));
            needs[3] = std::max(needs[3], widgets::cell_line_need(c, c.font_regular, 14, row_time_text(*row)));
        }
    needs[2] = reason_need(c, run);
    for (const std::string& verdict : verdicts)
        needs[0] = std::max(needs[0], widgets::verdict_badge_width(c, verdict, std::nullopt, 24) + widgets::px(c, 24));
    if (shown) {
        needs[1] = std::max(needs[1], widgets::cell_line_need(c, c.font_regular, 14, widgets::shorten_text(shown->id, 80)));
        needs[1] = std::max(needs[1], widgets::cell_need(c, c.font_bold, 14, widgets::shorten_text(sheet_ids_text(*shown), 60)));
    }
    widgets::table_header(table, {"判定", "テスト", "理由", "時間"}, needs);
    if (shown) {
        ImGui::PushID(-1);
        widgets::table_row(table, [&](std::size_t column, float width) {
            if (column == 0) widgets::verdict_badge(c, "running", std::nullopt, 24);
            if (column == 1) test_cell(c, *shown, width);
            if (column == 2) widgets::wrapped_text(window_text(shown->title), width, widgets::kSecondary);
            if (column == 3) widgets::body_text("—");
        });
        ImGui::PopID();
    }
    for (auto it = run.finished.rbegin(); it != run.finished.rend(); ++it) {
        const TestRow* row = row_at(run, *it);
        if (!row) continue;
        ImGui::PushID(static_cast<int>(*it));
        widgets::table_row(table, [&](std::size_t column, float width) {
            if (column == 0) widgets::verdict_badge(c, row->verdict.value_or("not_run"), std::nullopt, 24);
            if (column == 1) test_cell(c, *row, width);
            if (column == 2) widgets::wrapped_text(window_text(row->message), width, widgets::kSecondary);
            if (column == 3) widgets::body_text(row_time_text(*row).c_str());
        });
        ImGui::PopID();
    }
    widgets::end_card();
}

void draw_run_side(ViewContext& c, const RunView& run, const TestRow* current, const Model& m) {
    widgets::begin_card(c, "run-side", 18);
    widgets::section_heading(c, "まとまりごとの進み具合");
    {
        widgets::FontScope font(c.font_regular, 12.5f);
        widgets::colored_text("まとまりごとに、新しい実行役を起動します", widgets::kSecondary);
    }
    ImGui::Dummy(ImVec2(1, widgets::px(c, 6)));
    const std::vector<GroupProgress> groups = group_progress(run);
    if (groups.empty()) widgets::colored_text("計画を作っています…", widgets::kSecondary);
    const float room = ImGui::GetContentRegionAvail().x;
    for (const GroupProgress& g : groups) {
        const float r = ImGui::GetCursorPosY();
        const float x = ImGui::GetCursorPosX();
        {
            widgets::FontScope font(current && current->group == g.group ? c.font_bold : c.font_regular, 14);
            widgets::fitted_text(g.group + " " + std::string(group_label(g.group)), widgets::kBody, 60);
        }
        const std::string count = g.supervisor_only && g.done == 0
                                      ? std::string("監視役が最後に判定")
                                      : std::to_string(g.done) + " / " + std::to_string(g.total);
        const float after = ImGui::GetCursorPosY();
        {
            widgets::FontScope font(c.font_regular, 12.5f);
            ImGui::SetCursorPos(ImVec2(x + room - ImGui::CalcTextSize(count.c_str()).x, r + widgets::px(c, 2)));
            widgets::colored_text(count.c_str(), widgets::kSecondary);
        }
        ImGui::SetCursorPos(ImVec2(x, std::max(after, ImGui::GetCursorPosY())));
        widgets::progress_bar(c, g.total < 1 ? 0.0f : static_cast<float>(g.done) / static_cast<float>(g.total), room);
        ImGui::Dummy(ImVec2(1, widgets::px(c, 6)));
    }
    widgets::separator(c, 18);
    widgets::section_heading(c, "いまの判定");
    // The sheet ids' verdicts so far, counted as the result will count them.
    verdict_tally_bar(c, run.sheet_tally ? *run.sheet_tally : tally_verdicts(run), false);
    if (run.sheet_tally) {
        widgets::FontScope font(c.font_regular, 12.0f);
        const std::string counted =
            counted_items_text(run.sheet_items, static_cast<std::int64_t>(run.tests.size()), run.crashed_apart);
        widgets::wrapped_text(counted, ImGui::GetContentRegionAvail().x, widgets::kSecondary);
    }
    widgets::separator(c, 18);
    widgets::section_heading(c, "見張り");
    std::vector<widgets::Fact> rows;
    rows.push_back({"実行役", run.session < 1 ? std::string("まだ起動していません")
                                             : std::to_string(run.session) + " 回目の起動"});
    if (run.has_watch) {
        rows.push_back({"Job のメモリ", measured_bytes_text(run.job_memory_bytes) + "（これまでの最大）/ 上限 " +
                                            format_bytes(run.job_memory_max_bytes) +
                                            unenforced_limit_note(m.features.job_memory_enforced)});
        rows.push_back({"Job のプロセス", std::to_string(run.processes) + " / 上限 " + std::to_string(run.max_processes) +
                                              unenforced_limit_note(m.features.job_processes_enforced)});
        rows.push_back({"PC の空きメモリ", measured_bytes_text(run.available_bytes) + "（止める線 " +
                                               format_bytes(run.free_min_bytes) + "）"});
    }
    rows.push_back({"閉じ込め", run.contained ? "AppContainer の中・Job の中" : "Job の中（AppContainer の外。承諾つき）"});
    const auto elapsed = static_cast<std::int64_t>(m.now_ms) - static_cast<std::int64_t>(run.started_ms);
    rows.push_back({"経過", duration_text(elapsed)});
    {
        widgets::FontScope font(c.font_regular, 12.5f);
        widgets::facts(c, rows, 120);
    }
    widgets::end_card();
}

void draw_running(ViewContext& c) {
    Model& m = *c.model;
    const RunView& run = *m.run;
    if (run.outcome) {
        draw_finished(c);
        return;
    }
    pipeline_strip(c, run_pipeline(run));
    const std::vector<widgets::HeaderButton> buttons = {
        run.cancelling ? widgets::HeaderButton{"止めています…", widgets::button_outlined, false, {}}
                       : widgets::HeaderButton{"■ 止める", widgets::button_danger, true, {}}};
    if (page_header(c, "実行中", run_settings_summary(m), buttons) == 0) m.request_stop(dialog_stop_run);
    const TestRow* current = row_at(run, run.current);
    if (!run.cancelling && current && current->editor) {
        ImGui::Dummy(ImVec2(1, widgets::px(c, 16)));
        widgets::notice_box(c, 0, "ⓘ", {}, [&](float w) {
            {
                widgets::FontScope font(c.font_bold, 14);
                widgets::paragraph("エディターのテスト中です。マウスとキーボードを操作しないでください。", w);
            }
            widgets::paragraph("プラグインのウィンドウが画面に出ます（フォーカスは奪いません）。", w);
        });
    }
    if (run.cancelling) {
        ImGui::Dummy(ImVec2(1, widgets::px(c, 16)));
        widgets::notice_box(c, 3, "■", {}, [&](float w) {
            widgets::FontScope font(c.font_bold, 14);
            widgets::paragraph("止めています。動いている実行役を Job "
                      "ごと止めて、それまでの結果を判定・保存します。残りのテストは「未実施（使う人が止めた）」になります。",
                      w);
        });
    }
    if (!run.contained) {
        ImGui::Dummy(ImVec2(1, widgets::px(c, 16)));
        widgets::notice_box(c, 1, "▲",
                            "この回は、AppContainer の外で動かしています（承諾つき）。" +
                                held_guards_sentence(m, "効いています") + "。");
    }
    notice_area(c);
    ImGui::Dummy(ImVec2(1, widgets::px(c, 16)));
    two_columns(c, 2.0f / 3.0f, [&] { draw_run_results(c, current, run); },
                [&] { draw_run_side(c, run, current, m); });
}

}  // namespace quarnel::ui
