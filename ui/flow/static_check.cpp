// The static check card of the plan screen: each check with its sources,
// the file facts and the classes the contained scan read out, or why the
// scan failed together with the offer to scan again outside.
#include <algorithm>

#include "ui/flow/flow.h"
#include "ui/view/run_request_fields.h"
#include "ui/view/window_words.h"
#include "ui/widgets/widgets.h"

namespace quarnel::ui {

namespace {

constexpr ImU32 kWarningText = widgets::rgba(94, 58, 0);
constexpr ImU32 kErrorText = widgets::rgba(109, 20, 20);

void check_cell(ViewContext& c, const SheetRow& row, std::size_t column, float width) {
    switch (column) {
    case 0: widgets::verdict_badge(c, row.verdict, std::nullopt, 24); break;
    case 1: {
        widgets::FontScope font(c.font_bold, 14);
        widgets::fitted_text(row.sheet_id, widgets::kBody, 20);
        break;
    }
    default:
        widgets::wrapped_text(window_text(row.message), width, widgets::kSecondary);
        for (std::size_t i = 0; i < row.sources.size(); ++i) {
            const SheetSource& source = row.sources[i];
            ImGui::PushID(static_cast<int>(i));
            const std::string label =
                widgets::shorten_text(source.title + "（確認日 " + source.checked_on + "）", 120) + "##source";
            widgets::FontScope font(c.font_regular, 12.5f);
            widgets::ColorScope colour(ImGuiCol_Text, widgets::kAccent);
            // Only secure web addresses leave for the shell; a document could
            // name anything else.
            if (ImGui::Selectable(label.c_str(), false) && source.url.starts_with("https://"))
                c.send("open_external", string_field_json("url", source.url));
            ImGui::PopID();
        }
        break;
    }
}

std::string optional_number(const std::optional<std::int64_t>& n) {
    return n ? std::to_string(*n) : std::string("—");
}

std::string class_kind_text(const ClassRow& row) {
    return row.sub_categories.empty() ? class_category_word(row.category) : row.sub_categories;
}

std::string class_buses_text(const ClassRow& row) {
    if (!row.audio_inputs) return "—";
    return "音声 入 " + std::to_string(*row.audio_inputs) + "・出 " + std::to_string(row.audio_outputs.value_or(0)) +
           (row.event_buses ? "・イベント" : "");
}

std::string class_editor_text(const ClassRow& row) {
    return !row.editor ? "—" : (*row.editor ? "あり" : "なし");
}

void class_block(ViewContext& c, const ClassRow& row, bool first) {
    const float width = ImGui::GetContentRegionAvail().x;
    if (!first) widgets::dotted_rule(c, ImGui::GetCursorScreenPos(), width);
    ImGui::Dummy(ImVec2(1, widgets::px(c, 8)));
    {
        widgets::FontScope font(c.font_bold, 14);
        widgets::paragraph(row.name.empty() ? std::string("（名前なし）") : row.name, width);
    }
    {
        widgets::FontScope font(c.font_mono, 12);
        widgets::wrapped_text(row.cid, width, widgets::kSecondary);
    }
    ImGui::Dummy(ImVec2(1, widgets::px(c, 4)));
    widgets::facts(c,
          {{"種類", class_kind_text(row)},
           {"パラメーター", optional_number(row.parameters)},
           {"バス", class_buses_text(row)},
           {"エディター", class_editor_text(row)}},
          96);
    ImGui::Dummy(ImVec2(1, widgets::px(c, 6)));
}

void class_cell(ViewContext& c, const ClassRow& row, std::size_t column, float width) {
    switch (column) {
    case 0: {
        {
            widgets::FontScope font(c.font_bold, 14);
            widgets::paragraph(row.name.empty() ? std::string("（名前なし）") : row.name, width);
        }
        widgets::FontScope font(c.font_mono, 12);
        widgets::wrapped_text(row.cid, width, widgets::kSecondary);
        break;
    }
    case 1: widgets::paragraph(class_kind_text(row), width); break;
    case 2: widgets::body_text(optional_number(row.parameters).c_str()); break;
    case 3: widgets::paragraph(class_buses_text(row), width); break;
    default: widgets::body_text(class_editor_text(row).c_str()); break;
    }
}

}  // namespace

void static_check_panel(ViewContext& c) {
    const Model& m = *c.model;
    const IntakeView& in = *m.intake;
    widgets::begin_card(c, "plan-static", 18);
    widgets::section_heading(c, "静的チェック", "プラグインを動かさずに、ファイルを読んで調べました");
    {
        widgets::Table table(c, {0.22f, 0.16f, 0.62f}, ImGui::GetContentRegionAvail().x);
        // The badge and the sheet id stay whole in their columns.
        std::vector<float> needs(2, 0.0f);
        for (const SheetRow& row : in.results) {
            needs[0] = std::max(needs[0], widgets::verdict_badge_width(c, row.verdict, std::nullopt, 24) + widgets::px(c, 24));
            needs[1] = std::max(needs[1], widgets::cell_line_need(c, c.font_bold, 14, widgets::shorten_text(row.sheet_id, 20)));
        }
        table.fit_columns(needs);
        for (std::size_t i = 0; i < in.results.size(); ++i) {
            ImGui::PushID(static_cast<int>(i));
            widgets::table_row(table, [&](std::size_t column, float width) { check_cell(c, in.results[i], column, width); });
            ImGui::PopID();
        }
    }
    widgets::separator(c, 18);
    widgets::section_heading(c, "ファイル");
    widgets::facts(c,
          {{"形", input_shape_label(in.shape)},
           {"SHA-256", in.sha256, true},
           {"調べた DLL", in.module, true},
           {"メーカー", m.scan ? m.scan->vendor : std::string()}},
          160);
    if (in.frameworks) widgets::frameworks_panel(c, *in.frameworks, "plan-frameworks", 0);
    if (in.accepted) {
        widgets::separator(c, 18);
        const bool outside = m.scan && !m.scan->contained;
        const bool consent_first = awaiting_outside_consent(m);
        widgets::section_heading(c, "見つかったクラス", scan_heading_note(m));
        if (!m.scan) {
            widgets::notice_box(c, 0, "…", "スキャンしています…");
        } else {
            const ScanView& scan = *m.scan;
            if (consent_first) {
                // The consent itself stands at the top of the page, where the
                // start button that waits for it is: here, the way to it.
                widgets::FontScope font(c.font_regular, 12.5f);
                widgets::wrapped_text("閉じ込めの外でスキャンし直す承諾は、このページの上のほう、見出しのすぐ下にあります。",
                                      ImGui::GetContentRegionAvail().x, widgets::kSecondary);
            } else if (scan.status != "ok") {
                widgets::notice_box(c, 2, "✕", {}, [&](float w) {
                    widgets::wrapped_text(scan.load == "none" ? "実行役を起動しなかったので、スキャンで読み込めず、テストを始められません。"
                                                              : "スキャンで読み込めなかったので、テストを始められません。",
                                          w, kErrorText);
                    widgets::FontScope font(c.font_regular, 12.5f);
                    widgets::wrapped_text(window_text(scan.message), w, kErrorText);
                });
                if (!outside && rescan_offered(m)) {
                    ImGui::Dummy(ImVec2(1, widgets::px(c, 8)));
                    widgets::notice_box(c, 1, "▲", {}, [&](float w) { rescan_offer(c, w); });
                }
            }
            if (!scan.classes.empty()) {
                ImGui::Dummy(ImVec2(1, widgets::px(c, 6)));
                const float avail = ImGui::GetContentRegionAvail().x;
                const std::vector<const char*> headers = {"名前", "種類", "パラメーター", "バス", "エディター"};
                // Names and kinds wrap between words, never inside one (the
                // class id, one long word of hex digits, may still be cut),
                // and every heading keeps its line.
                std::vector<float> needs(headers.size(), 0.0f);
                for (const ClassRow& row : scan.classes) {
                    needs[0] = std::max(needs[0], widgets::cell_need(c, c.font_bold, 14, row.name));
                    needs[1] = std::max(needs[1], widgets::cell_need(c, c.font_regular, 14, class_kind_text(row)));
                    needs[3] = std::max(needs[3], widgets::cell_need(c, c.font_regular, 14, class_buses_text(row)));
                }
                float total = 0;
                {
                    widgets::FontScope font(c.font_bold, 12.5f);
                    for (std::size_t i = 0; i < headers.size(); ++i)
                        total += std::max(needs[i], ImGui::CalcTextSize(headers[i]).x + widgets::px(c, 24));
                }
                if (total <= avail) {
                    widgets::Table table(c, {0.36f, 0.20f, 0.14f, 0.18f, 0.12f}, avail);
                    widgets::table_header(table, headers, needs);
                    for (std::size_t i = 0; i < scan.classes.size(); ++i) {
                        ImGui::PushID(static_cast<int>(i + 1000));
                        widgets::table_row(table,
                                  [&](std::size_t column, float width) { class_cell(c, scan.classes[i], column, width); });
                        ImGui::PopID();
                    }
                } else {
                    // Too narrow for five columns: each class as a block, the
                    // headings becoming the labels of its facts.
                    for (std::size_t i = 0; i < scan.classes.size(); ++i) {
                        ImGui::PushID(static_cast<int>(i + 1000));
                        class_block(c, scan.classes[i], i == 0);
                        ImGui::PopID();
                    }
                }
            }
        }
    }
    widgets::end_card();
}

std::string scan_heading_note(const Model& m) {
    // While a scan runs it is said as it is done, and where: the scan asked
    // outside with consent (a rescan, or the consent of the run repeated),
    // or the first scan where this PC has no AppContainer, is never said to
    // load inside.
    const bool no_container = m.features.known && !m.features.app_container;
    const bool rescanning = m.rescan_uncontained && (!m.scan || m.busy);
    if (rescanning) return "スキャン中（承諾つきで、閉じ込めの外で読み込んでいます）";
    if (!m.scan)
        return no_container ? "スキャン中（この PC には AppContainer がないので、閉じ込めの中では読み込めません。承諾のあと、外で読み込みます）"
                            : "スキャン中（閉じ込めの中で読み込んでいます）";
    if (awaiting_outside_consent(m)) return "スキャン（承諾のあと、閉じ込めの外で読み込んで、取り出します）";
    // A finished scan says what its runner did, as the command line's scan
    // header says it (the core decides where): a scan that started no runner
    // loaded nothing, and one that could not load never took anything out.
    const ScanView& scan = *m.scan;
    if (scan.load == "none") return "スキャン（実行役を起動していないので、プラグインは読み込んでいない）";
    if (scan.load == "outside")
        return scan.loaded ? "スキャン（承諾つきで、閉じ込めの外で読み込んで、取り出したもの）"
                           : "スキャン（承諾つきで、閉じ込めの外で読み込もうとしたが、読み込めていない）";
    return scan.loaded ? "スキャン（閉じ込めの中で読み込んで、取り出したもの）"
                       : "スキャン（閉じ込めの中で読み込もうとしたが、読み込めていない）";
}

bool awaiting_outside_consent(const Model& m) {
    return rescan_offered(m) && m.features.known && !m.features.app_container;
}

bool rescan_offered(const Model& m) {
    // A scan the memory guard kept from starting its runner loaded nothing
    // and would not load outside either: the PC's free memory is the reason.
    return m.intake && m.intake->accepted && !m.intake->folder && m.scan && m.scan->status != "ok" && m.scan->contained &&
           m.scan->code != "system_memory_low";
}

void rescan_offer(ViewContext& c, float width) {
    Model& m = *c.model;
    // Where this PC has no AppContainer at all, the plug-in is not to blame:
    // no plug-in loads inside.
    const bool no_container = m.features.known && !m.features.app_container;
    {
        widgets::FontScope font(c.font_bold, 14);
        widgets::wrapped_text(no_container ? "この PC では AppContainer を使えないので、閉じ込めの中では読み込めません。"
                                  : "閉じ込めの外のファイルが要るプラグインかもしれません。",
                     width, kWarningText);
    }
    const std::string guards = held_guards_sentence(m, "効きます");
    widgets::wrapped_text(no_container ? "信頼できるプラグインなら、この回だけ、閉じ込めの外でスキャンし直せます（テストも外で動かします。" +
                                             guards + "）。"
                                       : "ライセンスや共通の本体を、閉じ込めの外（ProgramData "
                                         "など）に置くプラグインは、閉じ込めの中では読み込めません。信頼できるプラグインなら、この回だけ、"
                                         "閉じ込めの外でスキャンし直せます（テストも外で動かします。" +
                                             guards + "）。",
                 width, kWarningText);
    ImGui::Dummy(ImVec2(1, widgets::px(c, 6)));
    widgets::wrapped_text(uncontained_risk_text(m), width, kWarningText);
    ImGui::Dummy(ImVec2(1, widgets::px(c, 6)));
    widgets::checkbox(c, "内容を読み、このプラグインを信頼できると判断しました##rescan", &m.rescan_consent, true);
    ImGui::Dummy(ImVec2(1, widgets::px(c, 6)));
    // The failed scan stays on screen until the next "scan" answers: a
    // refused request must not leave the screen waiting for a scan that
    // never comes. The busy line covers the wait.
    if (widgets::button(c, "閉じ込めの外でスキャンし直す", widgets::button_outlined, m.rescan_consent,
               "警告を読んで、上の印を付けてください")) {
        m.rescan_uncontained = true;
        c.send("rescan_uncontained", bool_field_json("consent", true));
    }
}

}  // namespace quarnel::ui
