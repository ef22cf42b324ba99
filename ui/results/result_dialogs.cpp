// Bodies and buttons of the export, test-sheet write and delete dialogs.
// Every decision leaves as a request; the answers come back as messages.
#include <algorithm>

#include "ui/model.h"
#include "ui/results/result_dialog_texts.h"
#include "ui/results/result_style.h"
#include "ui/shell/dialogs.h"
#include "ui/widgets/widgets.h"

namespace quarnel::ui {
namespace {

void export_body(ViewContext& c, Dialog& d, float W) {
    static const core::run_model::Document kEmpty;
    const core::run_model::Document& doc = c.model->document ? c.model->document->document : kEmpty;
    widgets::wrapped_text(export_summary_text(doc, d.run_id), W, results::kGrey);
    results::gap(c, 8);
    for (const ExportOption& option : export_formats()) {
        ImGui::PushID(option.format.c_str());
        ImGui::PushStyleColor(ImGuiCol_CheckMark, results::kLink);
        ImGui::PushStyleColor(ImGuiCol_FrameBg, IM_COL32(255, 255, 255, 255));
        ImGui::PushStyleColor(ImGuiCol_Border, IM_COL32(197, 207, 220, 255));
        ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0f);
        if (ImGui::RadioButton("##format", d.format == option.format)) d.format = option.format;
        widgets::note_item_rect(c, "format:" + option.format);
        ImGui::PopStyleVar();
        ImGui::PopStyleColor(3);
        ImGui::SameLine(0, widgets::px(c, 8));
        widgets::paragraph(option.label, W - ImGui::GetFrameHeight() - widgets::px(c, 8));
        ImGui::PopID();
    }
}

void sheet_write_body(ViewContext& c, Dialog& d, float W) {
    const Value& plan = member_view(d.value, "plan");
    const std::vector<std::string> names = member_strings(plan, "sheets");
    widgets::wrapped_text("シート: " + (names.empty() ? std::string("確かめるためのシートが見つかりません（見出しに ID・結果・メモ（理由・証跡）がある シート）")
                                                      : join_texts(names, "・")),
                          W, results::kGrey);
    results::gap(c, 8);
    {
        widgets::FontScope font(c.font_regular, 12.5f);
        const std::vector<widgets::Choice> rows = sheet_plan_rows(d.value);
        std::vector<widgets::Fact> facts;
        for (const widgets::Choice& row : rows) facts.push_back({row.value.c_str(), row.label, false, false});
        widgets::facts(c, facts, 200, W);
    }
    results::gap(c, 6);
    bool overwrite = d.overwrite;
    if (widgets::checkbox(c, "入っている行にも書く（式の行と、シートで対象外の行には書きません）##overwrite", &overwrite,
                          true, W)) {
        if (c.send) c.send("sheet_plan", overwrite_fields(d.run_id, overwrite));
        d.overwrite = overwrite;
    }
    results::gap(c, 6);
    widgets::FontScope font(c.font_regular, 12.5f);
    widgets::wrapped_text("元のファイル（" + member_string(d.value, "sheet_path") +
                              "）は変えません。書いたものは、次に選ぶ別のファイルにします。",
                          W, results::kGrey);
}

void delete_body(ViewContext& c, Dialog& d, float W) {
    widgets::wrapped_text(d.message, W, results::kGrey);
    results::gap(c, 8);
    const float height = std::min(widgets::px(c, 4) + widgets::px(c, 44) * static_cast<float>(d.run_ids.size()),
                                  widgets::px(c, 240));
    ImGui::BeginChild("##delete-list", ImVec2(W, height));
    for (const std::string& id : d.run_ids) {
        std::string description = id;
        if (c.model->history && c.model->history->runs.is_array())
            for (const Value& run : c.model->history->runs)
                if (member_string(run, "id") == id)
                    description = short_timestamp(member_string(run, "started_at")) + "  " +
                                  member_string(run, "plugin") + " " + member_string(run, "version");
        widgets::paragraph("・" + description, W - widgets::px(c, 12));
        widgets::FontScope font(c.font_mono, 12.0f);
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + widgets::px(c, 16));
        widgets::fitted_text(id, results::kGrey, 80);
    }
    ImGui::EndChild();
}

}  // namespace

void result_dialog_body(ViewContext& c, Dialog& d, float width) {
    switch (d.kind) {
    case dialog_export: export_body(c, d, width); break;
    case dialog_sheet_write: sheet_write_body(c, d, width); break;
    case dialog_delete_runs: delete_body(c, d, width); break;
    default: break;
    }
}

std::vector<DialogButton> result_dialog_buttons(ViewContext& c, Dialog& d) {
    std::vector<DialogButton> buttons;
    buttons.push_back({"やめる", 0, [] {}, true});
    const std::string run_id = d.run_id;
    if (d.kind == dialog_export) {
        const std::string format = d.format;
        const auto option = std::find_if(export_formats().begin(), export_formats().end(),
                                         [&](const ExportOption& o) { return o.format == format; });
        Value fields = Value::object();
        fields["run_id"] = run_id;
        fields["format"] = format;
        const std::string payload = json::write_compact(fields);
        if (option != export_formats().end() && option->copyable)
            buttons.push_back({"クリップボードにコピー", 0, [&c, payload] { if (c.send) c.send("export_copy", payload); }, true});
        if (format == "xlsx")
            buttons.push_back({"次へ…", 1, [&c, run_id] { if (c.send) c.send("sheet_pick", overwrite_fields(run_id, false)); }, true});
        else
            buttons.push_back({"次へ…", 1, [&c, payload] { if (c.send) c.send("export_run", payload); }, true});
    } else if (d.kind == dialog_sheet_write) {
        const bool can_write = member_number(member_view(member_view(d.value, "plan"), "counts"), "write") > 0;
        const std::string payload = overwrite_fields(run_id, d.overwrite);
        buttons.push_back({can_write ? "書く先を選ぶ…" : "書く行がありません", 1,
                           [&c, payload, can_write] {
                               if (can_write && c.send) c.send("sheet_write", payload);
                           },
                           can_write});
    } else if (d.kind == dialog_delete_runs) {
        Value fields = Value::object();
        fields["run_ids"] = string_array_json(d.run_ids);
        const std::string payload = json::write_compact(fields);
        buttons.push_back({"消す（" + std::to_string(d.run_ids.size()) + " 件）", 3,
                           [&c, payload] { if (c.send) c.send("delete_runs", payload); }, true});
    }
    return buttons;
}

}  // namespace quarnel::ui
