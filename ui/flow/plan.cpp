// The plan screen: what the intake found and how the run will go, with the
// start button held back until nothing stands in its way.
#include <algorithm>

#include "ui/flow/flow.h"
#include "ui/shell/screens.h"
#include "ui/view/run_request_fields.h"
#include "ui/view/window_words.h"
#include "ui/widgets/widgets.h"

namespace quarnel::ui {

namespace {

void folder_card(ViewContext& c, const std::vector<FolderEntry>& folder) {
    ImGui::Dummy(ImVec2(1, widgets::px(c, 16)));
    widgets::begin_card(c, "plan-folder", 18);
    {
        widgets::FontScope font(c.font_bold, 15);
        widgets::paragraph_full_width("このフォルダーに、プラグインが " + std::to_string(folder.size()) +
                             " 個ありました。1 つ選んでください");
    }
    ImGui::Dummy(ImVec2(1, widgets::px(c, 6)));
    if (folder.empty()) widgets::colored_text("このフォルダーには、プラグイン（.vst3）が見つかりませんでした。", widgets::kSecondary);
    for (std::size_t i = 0; i < folder.size(); ++i) {
        const FolderEntry& entry = folder[i];
        ImGui::PushID(static_cast<int>(i));
        const std::string label = widgets::shorten_text(entry.name, 80) +
                                  (entry.is_directory ? "（バンドル）" : "（単一ファイル）") + "##candidate";
        const bool pressed = widgets::button(c, label.c_str(), widgets::button_outlined, true, {});
        ImGui::SameLine(0, widgets::px(c, 8));
        {
            widgets::FontScope font(c.font_mono, 12);
            ImGui::SetCursorPosY(ImGui::GetCursorPosY() + widgets::px(c, 8));
            widgets::fitted_text(entry.path, widgets::kSecondary, 200);
        }
        if (pressed) c.send("open_path", string_field_json("path", entry.path));
        ImGui::PopID();
    }
    widgets::end_card();
}

// The one action the plan waits for, where this PC has no AppContainer: the
// consent to scan outside, across the page under its header, not at the
// foot of the static checks. When the wait begins the page is scrolled, once,
// so that its tick and its button are in view (a window too short for the
// whole box keeps them, rather than the warning's first lines, in view).
void consent_box(ViewContext& c) {
    Model& m = *c.model;
    ImGui::Dummy(ImVec2(1, widgets::px(c, 16)));
    const float top = ImGui::GetCursorPosY();
    widgets::notice_box(c, 1, "▲", {}, [&](float w) { rescan_offer(c, w); });
    const float bottom = ImGui::GetCursorPosY();
    widgets::note_rect(c, "consent-box", ImVec2(ImGui::GetWindowPos().x, ImGui::GetWindowPos().y + top - ImGui::GetScrollY()),
                       ImVec2(ImGui::GetWindowPos().x + ImGui::GetWindowWidth(),
                              ImGui::GetWindowPos().y + bottom - ImGui::GetScrollY()));
    // The box fits its content over a frame or two: its place is taken once
    // it stands still.
    ConsentView& seen = m.consent_view;
    const bool settled = seen.bottom == bottom;
    seen.bottom = bottom;
    if (seen.placed || !settled) return;
    seen.placed = true;
    const float view = ImGui::GetWindowHeight();
    const float scroll = ImGui::GetScrollY();
    const float margin = widgets::px(c, 16);
    if (bottom + margin > scroll + view) ImGui::SetScrollY(std::max(0.0f, bottom + margin - view));
}

}  // namespace

std::string check_summary_text(const std::vector<SheetRow>& rows) {
    static constexpr std::pair<const char*, const char*> kOrder[] = {
        {"pass", "合格"}, {"fail", "不合格"}, {"warn", "警告"}, {"reference", "参考"}, {"not_run", "未実施"}};
    std::string out;
    for (const auto& [key, label] : kOrder) {
        const auto n = std::count_if(rows.begin(), rows.end(), [&](const SheetRow& r) { return r.verdict == key; });
        if (n == 0) continue;
        if (!out.empty()) out += "、";
        out += std::string(label) + " " + std::to_string(n);
    }
    return out;
}

Pipeline plan_pipeline(const Model& m) {
    Pipeline p = pipeline_steps();
    if (!m.intake) {
        p[0].state = widgets::pipeline_current;
        p[0].detail = "プラグインを入れる";
        return p;
    }
    const IntakeView& in = *m.intake;
    const bool folder = in.folder.has_value();
    // A refused input (a missing path, a file of the wrong kind) ends the
    // intake there; failures among the checks mark the check step.
    p[0].state = !folder && !in.accepted ? widgets::pipeline_failed : widgets::pipeline_done;
    p[0].detail = input_shape_label(in.shape);
    const bool check_failed = std::any_of(in.results.begin(), in.results.end(), [](const SheetRow& r) {
        return r.verdict == "fail" || r.verdict == "crashed";
    });
    // A refused input (a missing path) was never checked: the check step
    // waits rather than reading as the step under way.
    p[1].state = folder         ? widgets::pipeline_current
                 : check_failed ? widgets::pipeline_failed
                 : !in.accepted ? widgets::pipeline_waiting
                                : widgets::pipeline_done;
    p[1].detail = folder ? std::string("1 つ選んでください")
                         : (in.results.empty() ? std::string("—") : check_summary_text(in.results));
    if (in.accepted && !folder) {
        p[2].state = widgets::pipeline_current;
        if (!m.scan) {
            p[2].detail = "スキャン中";
        } else if (m.scan->status == "ok") {
            p[2].detail = std::string(preset_label(m.run_form.preset));
        } else if (awaiting_outside_consent(m)) {
            p[2].detail = "承諾を待っています";
        } else {
            p[2].state = widgets::pipeline_failed;
            p[2].detail = "始められない";
        }
    }
    return p;
}

Pipeline workflow_pipeline(const Model& m) {
    if (m.run) return run_pipeline(*m.run);
    // Once the run of the plug-in in hand has ended, its stored result takes
    // the finished run's place: the steps stand as that result shows them,
    // not back at the plan.
    if (m.intake && m.document && !m.intake->sha256.empty() &&
        m.document->document.facts.plugin_hash == m.intake->sha256)
        return m.document->digest.pipeline;
    if (m.intake && m.intake->ended_steps) return *m.intake->ended_steps;
    if (m.intake) return plan_pipeline(m);
    return home_pipeline();
}

std::optional<std::string> start_blockers(const Model& m) {
    if (m.run && m.run->running) return "実行の途中です";
    if (m.busy) return *m.busy;
    if (!m.intake || !m.intake->accepted || m.intake->folder) return "プラグインを 1 つ入れてください";
    if (!m.scan) return "スキャンが終わるのを待っています";
    if (awaiting_outside_consent(m))
        return "この PC では AppContainer を使えないので、先に閉じ込めの外でスキャンし直してください（警告を読んで、印を付けてから）";
    // A scan that started no runner has its own reason (the PC's free
    // memory, say), which no static check tells.
    if (m.scan->status != "ok" && m.scan->load == "none")
        return "実行役を起動しなかったので、テストを始められません: " + window_text(m.scan->message);
    if (m.scan->status != "ok")
        return "スキャンで読み込めなかったので、テストを始められません（静的チェックの結果を見てください）";
    if (!split_test_filter(m.run_form.only).invalid.empty()) return "テストを絞る欄に、ID の形でないものがあります";
    if (!m.estimate || !m.estimate->errors.empty()) return "見積もりを出せないので、始められません";
    if (m.run_form.profile && !m.run_form.profile->error.empty()) return "プロファイルを読めません";
    if (m.run_form.uncontained && !m.run_form.consent)
        return "AppContainer の外で動かすには、警告を読んで印を付けてください";
    return std::nullopt;
}

std::string uncontained_risk_text(const Model& m) {
    // The App's warning is the command line's: shown here as prose, without
    // the option the window replaces with its check box.
    return m.features.uncontained_warning.empty() ? std::string("AppContainer の外では、OS がプラグインを止めなくなります。")
                                                  : window_text(m.features.uncontained_warning);
}

void two_columns(ViewContext& c, float fraction, const std::function<void()>& left,
                 const std::function<void()>& right) {
    const float available = ImGui::GetContentRegionAvail().x;
    const float gap = widgets::px(c, 16);
    const float left_width = (available - gap) * fraction;
    const float right_width = available - gap - left_width;
    const ImVec2 origin = ImGui::GetCursorPos();
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse;
    ImGui::BeginChild("##left", ImVec2(left_width, 0), ImGuiChildFlags_AutoResizeY, flags);
    if (left) left();
    ImGui::EndChild();
    const float left_end = ImGui::GetCursorPosY();
    float right_end = left_end;
    if (right) {
        ImGui::SetCursorPos(ImVec2(origin.x + left_width + gap, origin.y));
        ImGui::BeginChild("##right", ImVec2(right_width, 0), ImGuiChildFlags_AutoResizeY, flags);
        right();
        ImGui::EndChild();
        right_end = ImGui::GetCursorPosY();
    }
    ImGui::SetCursorPos(ImVec2(origin.x, std::max(left_end, right_end)));
    widgets::tight_spacer();
}

void draw_plan(ViewContext& c) {
    Model& m = *c.model;
    pipeline_strip(c, plan_pipeline(m));
    const std::optional<std::string> blocker = start_blockers(m);
    const IntakeView& in = *m.intake;
    const int pressed = widgets::page_header(c, "確認と計画", in.input,
                                    {{"別のプラグインにする", widgets::button_outlined, true, {}},
                                     {"テストを始める", widgets::button_primary, !blocker, blocker.value_or(std::string())}});
    if (pressed == 0) {
        m.go_to(ModelScreen::home);
        return;
    }
    if (pressed == 1 && !blocker) c.send("start_run", run_request_fields(m));
    notice_area(c);
    if (!in.error.empty()) {
        ImGui::Dummy(ImVec2(1, widgets::px(c, 16)));
        widgets::notice_box(c, 2, "✕", window_text(in.error));
    }
    if (!in.reason_message.empty()) {
        ImGui::Dummy(ImVec2(1, widgets::px(c, 16)));
        widgets::notice_box(c, in.accepted ? 1 : 2, in.accepted ? "▲" : "✕", window_text(in.reason_message));
    }
    if (memory_short(m)) {
        ImGui::Dummy(ImVec2(1, widgets::px(c, 16)));
        widgets::notice_box(c, 1, "▲", memory_warning_text(m));
    }
    if (awaiting_outside_consent(m)) consent_box(c);
    else m.consent_view = ConsentView{};
    if (in.folder) {
        folder_card(c, *in.folder);
    } else if (!in.results.empty()) {
        ImGui::Dummy(ImVec2(1, widgets::px(c, 16)));
        const bool accepted = in.accepted;
        two_columns(c, 0.5f, [&] { static_check_panel(c); },
                    accepted ? std::function<void()>([&] { plan_panel(c); }) : std::function<void()>());
    }
}

}  // namespace quarnel::ui
