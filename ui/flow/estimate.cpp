// The estimate section of the run choices, the memory warning and the
// feature rows of the home screen.
#include <algorithm>
#include <cmath>

#include "ui/flow/flow.h"
#include "ui/shell/screens.h"
#include "ui/view/window_words.h"
#include "ui/widgets/widgets.h"

namespace quarnel::ui {

namespace {

std::int64_t at_least_one(double v) {
    const auto n = static_cast<std::int64_t>(v);
    return n < 1 ? 1 : n;
}

std::string join_lines(const std::vector<std::string>& lines) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out += '\n';
        out += lines[i];
    }
    return out;
}

void editor_tests_note(ViewContext& c, const Estimate& e, float width) {
    {
        widgets::FontScope font(c.font_bold, 14);
        widgets::paragraph("エディターのテストが " + std::to_string(e.editor) + " 件あります。", width);
    }
    widgets::paragraph("プラグインのウィンドウが画面に出ます。終わるまで、マウスとキーボードを操作しないでください。", width);
}

}  // namespace

std::string approx_duration_text(std::int64_t low_ms, std::int64_t high_ms) {
    const double low = static_cast<double>(low_ms);
    const double high = static_cast<double>(high_ms);
    if (high >= 60000) {
        return "約 " + std::to_string(at_least_one(std::round(low / 60000))) + "〜" +
               std::to_string(at_least_one(std::ceil(high / 60000))) + " 分";
    }
    return "約 " + std::to_string(at_least_one(std::round(low / 1000))) + "〜" +
           std::to_string(at_least_one(std::round(high / 1000))) + " 秒";
}

std::string estimate_tests_text(const Estimate& e) {
    std::string text = std::to_string(e.tests) + " 件（動かすもの " + std::to_string(e.runnable) + " 件";
    if (e.supervisor > 0) text += "、監視役だけで判定するもの " + std::to_string(e.supervisor) + " 件";
    if (e.not_run > 0) text += "、理由つきの未実施 " + std::to_string(e.not_run) + " 件";
    return text + "）";
}

std::string estimate_duration_text(const Estimate& e) {
    std::string text = approx_duration_text(e.low_ms, e.high_ms);
    if (e.editor > 0)
        text += "（エディターのテスト " + approx_duration_text(e.editor_low_ms, e.editor_high_ms) + " を含む）";
    return text + "　仮の目安";
}

bool memory_short(const Model& m) {
    const std::int64_t available = m.features.available_memory_bytes;
    const std::int64_t start = m.features.start_memory_bytes;
    return available > 0 && start > 0 && available < start;
}

std::string memory_warning_text(const Model& m) {
    return "この PC の空きメモリ（" + format_bytes(m.features.available_memory_bytes) +
           "）が、プラグインを動かすのに要る量（" + format_bytes(m.features.start_memory_bytes) +
           "。歯止めの残す量に、起動の余裕 256 MB "
           "を足したもの）より少ないので、このままではテストを動かせません（未実施になります）。ほかのアプリを閉じてから、"
           "プラグインを入れ直すと、測り直します。";
}

void estimate_box(ViewContext& c) {
    const Model& m = *c.model;
    if (!m.scan) {
        widgets::colored_text("スキャンのあとで出します。", widgets::kSecondary);
        return;
    }
    if (m.scan->status != "ok") {
        widgets::colored_text(awaiting_outside_consent(m) ? "閉じ込めの外でスキャンし直すと、見積もれます。"
                                                          : "スキャンで読み込めなかったので、見積もれません。",
                              widgets::kSecondary);
        return;
    }
    if (!m.estimate) {
        widgets::colored_text("見積もっています…", widgets::kSecondary);
        return;
    }
    const Estimate& e = *m.estimate;
    if (!e.errors.empty()) {
        widgets::notice_box(c, 2, "✕", window_text(join_lines(e.errors)));
        return;
    }
    widgets::facts(c,
          {{"テスト", estimate_tests_text(e)},
           {"時間の目安", estimate_duration_text(e)},
           {"実行役", "まとまりごとに起動（約 " + std::to_string(e.runners) + " 回）"}},
          160);
    if (!e.notes.empty()) {
        ImGui::Dummy(ImVec2(1, widgets::px(c, 6)));
        widgets::notice_box(c, 1, "▲", window_text(join_lines(e.notes)));
        widgets::note_item_rect(c, "estimate-notes");
    }
    ImGui::Dummy(ImVec2(1, 1));
    widgets::note_item_rect(c, "estimate-ready");
    if (e.editor > 0) {
        ImGui::Dummy(ImVec2(1, widgets::px(c, 6)));
        widgets::notice_box(c, 0, "ⓘ", {}, [&](float width) { editor_tests_note(c, e, width); });
    }
}

void check_row(ViewContext& c, std::string_view verdict, std::string_view title, std::string_view text,
               std::string_view tag) {
    const float x0 = ImGui::GetCursorPosX();
    const float width = ImGui::GetContentRegionAvail().x;
    ImGui::Dummy(ImVec2(1, widgets::px(c, 8)));
    const float y0 = ImGui::GetCursorPosY();
    widgets::verdict_badge(c, verdict, std::string(), 24);
    ImGui::SetCursorPos(ImVec2(x0 + widgets::px(c, 34), y0 + widgets::px(c, 2)));
    ImGui::BeginGroup();
    {
        widgets::FontScope font(c.font_bold, 14);
        const std::string shown = widgets::printable_text(title);
        widgets::body_text(shown.c_str());
    }
    if (!tag.empty()) {
        ImGui::SameLine(0, widgets::px(c, 6));
        widgets::FontScope font(c.font_regular, 12);
        widgets::fitted_text(tag, widgets::kSecondary, 60);
    }
    {
        widgets::FontScope font(c.font_regular, 12.5f);
        widgets::wrapped_text(text, width - widgets::px(c, 34), widgets::kSecondary);
    }
    ImGui::EndGroup();
    ImGui::SetCursorPosX(x0);
    ImGui::Dummy(ImVec2(1, widgets::px(c, 8)));
    widgets::dotted_rule(c, ImGui::GetCursorScreenPos(), width);
}

}  // namespace quarnel::ui
