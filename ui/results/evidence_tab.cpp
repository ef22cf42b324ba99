// The evidence tab, its thumbnails and the full-window image viewer. Only
// images are ever shown; other evidence is listed, never read.
#include <algorithm>

#include "ui/model.h"
#include "ui/results/evidence_rows.h"
#include "ui/results/result_screens.h"
#include "ui/results/result_style.h"
#include "ui/view/run_texts.h"
#include "ui/widgets/text_fit.h"
#include "ui/widgets/widgets.h"

namespace quarnel::ui {
namespace {

constexpr ImU32 kViewerText = IM_COL32(235, 238, 244, 255);
constexpr ImU32 kViewerMuted = IM_COL32(170, 178, 192, 255);

Texture texture_of(ViewContext& c, const std::string& run_id, const std::string& file) {
    return c.load_texture ? c.load_texture(image_key(run_id, file)) : Texture{};
}

// "見せられません: …" when the image failed, else "読み込んでいます…".
std::string image_status(const Model& m, const std::string& key, std::size_t max_chars) {
    const auto it = m.images.find(key);
    if (it != m.images.end() && !it->second.pending && !it->second.error.empty())
        return widgets::shorten_text("見せられません: " + it->second.error, max_chars);
    return "読み込んでいます…";
}

// The words a picture of the run shown needs, or none.
const std::string* picture_note_of(const Model& m, const std::string& run_id, const std::string& file) {
    if (!m.document || m.document->run_id != run_id) return nullptr;
    const auto& notes = m.document->digest.picture_notes;
    const auto it = notes.find(file);
    return it != notes.end() ? &it->second : nullptr;
}

void evidence_cell(ViewContext& c, const EvidenceRow& row, std::size_t column, float w) {
    switch (column) {
    case 0: {
        widgets::paragraph(row.test, w);
        widgets::FontScope font(c.font_regular, 12.5f);
        widgets::wrapped_text(row.sheet_ids, w, results::kGrey);
        break;
    }
    case 1: {
        widgets::FontScope font(c.font_mono, 12.0f);
        widgets::paragraph(evidence_display_name(row.file), w);
        break;
    }
    case 2:
        widgets::paragraph(evidence_kind_label(row.kind), w);
        if (row.hazardous) {
            widgets::FontScope font(c.font_regular, 12.5f);
            widgets::wrapped_text("読ませると落ちるかもしれない", w, results::kDanger);
        }
        break;
    case 3: widgets::body_text(format_bytes(row.bytes).c_str()); break;
    default: {
        widgets::FontScope font(c.font_mono, 12.0f);
        widgets::fitted_text(short_sha256(row.sha256), results::kDark, 20);
        break;
    }
    }
}

// A button at the right end of the heading's line that asks App to open one
// of the run's folders; the heading then takes the line from its start.
void folder_button(ViewContext& c, const char* label, const char* request, const std::string& run_id) {
    const ImVec2 back = ImGui::GetCursorPos();
    const float width = widgets::button_width(c, label, 0);
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x - width);
    if (widgets::button(c, label, 0, true, {}) && c.send) c.send(request, string_field_json("run_id", run_id));
    ImGui::SetCursorPos(back);
}

void dump_cell(ViewContext& c, const DumpRow& row, std::size_t column, float w) {
    switch (column) {
    case 0: {
        widgets::paragraph(row.test.empty() ? std::string("—") : row.test, w);
        widgets::FontScope font(c.font_regular, 12.5f);
        widgets::wrapped_text(row.sheet_ids, w, results::kGrey);
        if (!row.classes.empty()) widgets::wrapped_text("クラス " + row.classes, w, results::kGrey);
        break;
    }
    case 1: {
        if (row.file.empty()) {
            widgets::FontScope font(c.font_regular, 12.5f);
            widgets::wrapped_text(row.error, w, results::kDanger);
            break;
        }
        widgets::FontScope font(c.font_mono, 12.0f);
        widgets::paragraph(row.file, w);
        break;
    }
    default:
        if (row.bytes) widgets::body_text(format_bytes(*row.bytes).c_str());
        else widgets::colored_text(row.file.empty() ? "—" : "フォルダーにない", results::kGrey);
        break;
    }
}

// The dumps the runner left when it crashed: listed with their size and
// opened only from their folder, never read by this screen.
void crash_dumps(ViewContext& c, const RunDocument& run, const std::vector<DumpRow>& dumps) {
    results::gap(c, 18);
    const bool folder = std::any_of(dumps.begin(), dumps.end(), [](const DumpRow& d) { return d.bytes.has_value(); });
    if (folder && run.has_work_folder) folder_button(c, "ダンプのフォルダーを開く", "open_dump_folder", run.run_id);
    widgets::section_heading(c, "クラッシュダンプ", {});
    {
        widgets::FontScope font(c.font_regular, 12.5f);
        widgets::colored_paragraph("実行役が落ちたときに書いた、そのプロセスのメモリの写しです。デバッガー（WinDbg・Visual "
                                   "Studio）で開けます。この画面では読みません。",
                                   results::kGrey);
    }
    results::gap(c, 10);
    widgets::Table table(c, {0.34f, 0.46f, 0.20f}, ImGui::GetContentRegionAvail().x);
    widgets::table_header(table, {"テスト", "ファイル", "大きさ"});
    for (std::size_t i = 0; i < dumps.size(); ++i) {
        ImGui::PushID(static_cast<int>(i + 1000));
        widgets::table_row(table, [&](std::size_t column, float w) { dump_cell(c, dumps[i], column, w); });
        widgets::note_item_rect(c, "dump:" + (dumps[i].file.empty() ? dumps[i].test : path_leaf(dumps[i].file)));
        ImGui::PopID();
    }
}

}  // namespace

void evidence_thumbnails(ViewContext& c, const std::string& run_id, const std::vector<widgets::Choice>& images,
                         const std::string& fallback_label) {
    Model& m = *c.model;
    const float spacing = widgets::px(c, 12);
    const float bw = (ImGui::GetContentRegionAvail().x - 3 * spacing) * 0.25f;
    const float bh = widgets::px(c, 160);
    const float x0 = ImGui::GetCursorPosX();
    for (std::size_t i = 0; i < images.size(); ++i) {
        const std::string& file = images[i].value;
        m.request_evidence_image(run_id, file);
        if (i % 4 != 0) {
            ImGui::SameLine(0, spacing);
        } else if (i > 0) {
            ImGui::Dummy(ImVec2(1, spacing));
            ImGui::SetCursorPosX(x0);
        }
        ImGui::BeginGroup();
        const ImVec2 p = ImGui::GetCursorScreenPos();
        ImDrawList* draw = ImGui::GetWindowDrawList();
        draw->AddRectFilled(p, ImVec2(p.x + bw, p.y + bh), IM_COL32(255, 255, 255, 255));
        const Texture texture = texture_of(c, run_id, file);
        if (texture.width > 0 && texture.height > 0) {
            const float tw = static_cast<float>(texture.width), th = static_cast<float>(texture.height);
            const float s = std::min(bh / th, bw / tw);
            const ImVec2 a(p.x + (bw - s * tw) / 2, p.y + (bh - s * th) / 2);
            draw->AddImage(texture.ref, a, ImVec2(a.x + s * tw, a.y + s * th));
        } else {
            widgets::FontScope font(c.font_regular, 12.0f);
            const std::string status = image_status(m, image_key(run_id, file), 60);
            const ImVec2 size = ImGui::CalcTextSize(status.c_str());
            draw->AddText(ImVec2(p.x + std::max((bw - size.x) / 2, 0.0f), p.y + (bh - size.y) / 2), results::kFaint,
                          status.c_str());
        }
        ImGui::PushID(static_cast<int>(i));
        const bool clicked = ImGui::InvisibleButton("##thumb", ImVec2(bw, bh));
        ImGui::PopID();
        if (ImGui::IsItemHovered()) {
            ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
            draw->AddRect(p, ImVec2(p.x + bw, p.y + bh), results::kLink, widgets::px(c, 8), 0, widgets::px(c, 2));
        }
        widgets::note_item_rect(c, i == 0 ? std::string("thumb:first") : "thumb:" + evidence_display_name(file));
        if (clicked) {
            std::vector<widgets::Choice> copy = images;
            for (widgets::Choice& image : copy)
                if (image.label.empty()) image.label = fallback_label;
            m.open_image_viewer(run_id, std::move(copy), i);
        }
        {
            widgets::FontScope font(c.font_regular, 12.0f);
            ImGui::SetCursorPosX(ImGui::GetCursorPosX() + widgets::px(c, 8));
            widgets::paragraph(evidence_display_name(file), bw - widgets::px(c, 16));
            if (!images[i].label.empty()) {
                ImGui::SetCursorPosX(ImGui::GetCursorPosX() + widgets::px(c, 8));
                widgets::wrapped_text(images[i].label, bw - widgets::px(c, 16), results::kGrey);
            }
            // A one-colour picture, or one its way of taking could not see,
            // says so: else it reads as an editor that draws nothing.
            if (const std::string* note = picture_note_of(m, run_id, file)) {
                ImGui::SetCursorPosX(ImGui::GetCursorPosX() + widgets::px(c, 8));
                widgets::wrapped_text(*note, bw - widgets::px(c, 16), results::kDark);
                widgets::note_item_rect(c, "picture-note:" + evidence_display_name(file));
            }
        }
        ImGui::Dummy(ImVec2(bw, widgets::px(c, 4)));
        ImGui::EndGroup();
        draw->AddRect(p, ImVec2(p.x + bw, ImGui::GetItemRectMax().y), results::kRule, widgets::px(c, 8), 0, 1.0f);
    }
}

void evidence_tab(ViewContext& c) {
    const RunDocument& run = *c.model->document;
    const std::vector<EvidenceRow>& rows = run.digest.evidence;
    if (run.has_evidence_folder) folder_button(c, "フォルダーで見る", "open_evidence_folder", run.run_id);
    widgets::section_heading(c, "証跡", {});
    {
        widgets::FontScope font(c.font_regular, 12.5f);
        widgets::colored_paragraph("画像のほか（音声・状態データ・プリセット）は、この画面では再生・読み込みをしません。"
                                   "音声は、大きすぎる音や NaN を含むことがあるので、音量に気をつけて開いてください。"
                                   "状態データは、読ませると落ちるかもしれません。",
                                   results::kGrey);
    }
    results::gap(c, 10);
    const std::vector<DumpRow>& dumps = run.digest.dumps;
    if (rows.empty() && dumps.empty()) {
        widgets::colored_text("この実行には、証跡がありません。", results::kGrey);
        return;
    }
    if (!rows.empty()) {
        const std::vector<widgets::Choice>& images = run.digest.images;
        if (!images.empty() && run.has_evidence_folder) {
            evidence_thumbnails(c, run.run_id, images, {});
            results::gap(c, 10);
        }
        widgets::Table table(c, {0.28f, 0.30f, 0.16f, 0.12f, 0.14f}, ImGui::GetContentRegionAvail().x);
        widgets::table_header(table, {"テスト", "ファイル", "種類", "大きさ", "SHA-256"});
        for (std::size_t i = 0; i < rows.size(); ++i) {
            ImGui::PushID(static_cast<int>(i));
            widgets::table_row(table, [&](std::size_t column, float w) { evidence_cell(c, rows[i], column, w); });
            ImGui::PopID();
        }
    }
    if (!dumps.empty()) crash_dumps(c, run, dumps);
}

void draw_image_viewer(ViewContext& c) {
    Model& m = *c.model;
    if (!m.image_viewer) return;
    ImageViewer& viewer = *m.image_viewer;
    if (m.screen != ModelScreen::result || !m.document || m.document->run_id != viewer.run_id ||
        !m.document->has_evidence_folder || !m.dialogs.empty() || viewer.images.empty()) {
        m.close_image_viewer();
        return;
    }
    const std::uint64_t count = viewer.images.size();
    viewer.index = std::min<std::uint64_t>(viewer.index, count - 1);
    const widgets::Choice image = viewer.images[viewer.index];
    m.request_evidence_image(viewer.run_id, image.value);
    const Texture texture = texture_of(c, viewer.run_id, image.value);
    const float tw = static_cast<float>(texture.width), th = static_cast<float>(texture.height);

    if (!ImGui::IsPopupOpen("##image-viewer")) ImGui::OpenPopup("##image-viewer");
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->Pos);
    ImGui::SetNextWindowSize(viewport->Size);
    ImGui::PushStyleColor(ImGuiCol_PopupBg, IM_COL32(16, 20, 28, 248));
    ImGui::PushStyleColor(ImGuiCol_ModalWindowDimBg, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    bool closing = false;
    std::int64_t step = 0;
    if (ImGui::BeginPopupModal("##image-viewer", nullptr,
                               ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                                   ImGuiWindowFlags_NoSavedSettings)) {
        const ImVec2 wp = ImGui::GetWindowPos(), ws = ImGui::GetWindowSize();
        widgets::note_rect(c, "image-viewer", wp, ImVec2(wp.x + ws.x, wp.y + ws.y));
        const float margin = widgets::px(c, 20), top = widgets::px(c, 12), header = widgets::px(c, 52),
                    bottom = widgets::px(c, 40);
        const float aw = std::max(ws.x - 2 * margin, 1.0f), ah = std::max(ws.y - top - header - bottom, 1.0f);
        const float ay = top + header;
        const bool has_image = tw > 0 && th > 0;
        const float scale = has_image ? fit_scale(tw, th, aw, ah) : 1.0f;
        const bool fits = scale >= 1.0f;

        const char* mode_label = viewer.actual_size ? "窓に合わせる" : "等倍";
        const float step_gap = widgets::px(c, 8);
        const float row_width = widgets::button_width(c, "次へ →", 0) + widgets::button_width(c, "← 前へ", 0) +
                                widgets::button_width(c, mode_label, 0) + widgets::button_width(c, "閉じる", 0) +
                                3 * step_gap;

        ImGui::SetCursorPos(ImVec2(margin, top));
        ImGui::BeginGroup();
        {
            widgets::FontScope font(c.font_mono, 12.0f);
            widgets::fitted_text(evidence_display_name(image.value), kViewerText, 80);
        }
        ImGui::SameLine(0, widgets::px(c, 10));
        {
            widgets::FontScope font(c.font_regular, 12.5f);
            widgets::colored_text((std::to_string(viewer.index + 1) + " / " + std::to_string(count)).c_str(),
                                  kViewerMuted);
            if (!image.label.empty()) widgets::fitted_text(image.label, kViewerMuted, 100);
        }
        ImGui::EndGroup();
        widgets::note_item_rect(c, "viewer-title");

        ImGui::SetCursorPos(ImVec2(std::max(ws.x - margin - row_width, margin), top));
        const bool prev = widgets::button(c, "← 前へ", 0, viewer.index > 0, {});
        ImGui::SameLine(0, step_gap);
        const bool next = widgets::button(c, "次へ →", 0, viewer.index + 1 < count, {});
        ImGui::SameLine(0, step_gap);
        const bool mode_enabled = viewer.actual_size || (has_image && !fits);
        const char* mode_reason = !has_image ? "画像を読み込めていません" : "元の大きさで窓に収まっています";
        if (widgets::button(c, mode_label, 0, mode_enabled, mode_enabled ? "" : mode_reason))
            viewer.actual_size = !viewer.actual_size;
        ImGui::SameLine(0, step_gap);
        if (widgets::button(c, "閉じる", 0, true, {})) closing = true;
        step = next ? 1 : prev ? -1 : 0;

        std::string caption;
        bool image_hovered = false;
        if (has_image) {
            const std::string size_text = std::to_string(static_cast<std::int64_t>(tw)) + "×" +
                                          std::to_string(static_cast<std::int64_t>(th)) + " ピクセル";
            if (viewer.actual_size) {
                const float bar = ImGui::GetStyle().ScrollbarSize;
                const float cw = std::min(aw, tw + bar), ch = std::min(ah, th + bar);
                ImGui::SetCursorPos(ImVec2(margin + (aw - cw) / 2, ay));
                ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(0, 0, 0, 0));
                ImGui::BeginChild("##viewer-actual", ImVec2(cw, ch), ImGuiChildFlags_None,
                                  ImGuiWindowFlags_HorizontalScrollbar);
                ImGui::Image(texture.ref, ImVec2(tw, th));
                ImGui::EndChild();
                ImGui::PopStyleColor();
                image_hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
                caption = size_text + "（元の大きさ" + (fits ? "" : "。はみ出す分はスクロール") + "）";
            } else {
                const float dw = scale * tw, dh = scale * th;
                ImGui::SetCursorPos(ImVec2(margin + (aw - dw) / 2, ay + (ah - dh) / 2));
                ImGui::InvisibleButton("##viewer-image", ImVec2(std::max(dw, 1.0f), std::max(dh, 1.0f)));
                image_hovered = ImGui::IsItemHovered();
                const ImVec2 at = ImGui::GetItemRectMin();
                ImDrawList* draw = ImGui::GetWindowDrawList();
                draw->AddImage(texture.ref, at, ImVec2(at.x + dw, at.y + dh));
                draw->AddRect(ImVec2(at.x - 1, at.y - 1), ImVec2(at.x + dw + 1, at.y + dh + 1),
                              IM_COL32(255, 255, 255, 56), 0, 0, 1.0f);
                widgets::note_item_rect(c, "viewer-image");
                caption = size_text + (fits ? std::string("（元の大きさ）")
                                            : "（" + std::to_string(static_cast<std::int64_t>(scale * 100 + 0.5f)) +
                                                  "% に縮めて表示）");
            }
        } else {
            const std::string status = image_status(m, image_key(viewer.run_id, image.value), 100);
            const ImVec2 size = ImGui::CalcTextSize(status.c_str());
            ImGui::SetCursorPos(ImVec2(margin + std::max((aw - size.x) / 2, 0.0f), ay + (ah - size.y) / 2));
            widgets::colored_text(status.c_str(), kViewerMuted);
        }
        {
            widgets::FontScope font(c.font_regular, 12.5f);
            const std::string footer =
                caption + (caption.empty() ? "" : "。") + "← → で前後の画像、Esc か画像の外を押すと閉じます";
            const float width = ImGui::CalcTextSize(footer.c_str()).x;
            ImGui::SetCursorPos(ImVec2(std::max((ws.x - width) / 2, margin), ws.y - bottom + widgets::px(c, 10)));
            widgets::colored_text(footer.c_str(), kViewerMuted);
        }
        if (ImGui::IsKeyPressed(ImGuiKey_Escape, false)) {
            closing = true;
        } else {
            if (ImGui::IsKeyPressed(ImGuiKey_LeftArrow, false)) step = -1;
            else if (ImGui::IsKeyPressed(ImGuiKey_RightArrow, false)) step = 1;
            if (ImGui::IsMouseClicked(ImGuiMouseButton_Left) && ImGui::IsWindowHovered() && !ImGui::IsAnyItemHovered() &&
                !image_hovered && ImGui::GetMousePos().y >= wp.y + ay)
                closing = true;
        }
        if (closing) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor(2);
    if (closing) m.close_image_viewer();
    else if (step != 0) m.step_image(step);
}

}  // namespace quarnel::ui
