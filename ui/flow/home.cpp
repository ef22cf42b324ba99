// The home screen: the drop zone with its pickers and typed-path row, the
// latest runs, and what this PC can do.
#include <algorithm>

#include "ui/flow/flow.h"
#include "ui/shell/screens.h"
#include "ui/view/run_marks.h"
#include "ui/widgets/widgets.h"

namespace quarnel::ui {

using namespace widgets;

void drop_zone(ViewContext& c);
void recent_table(ViewContext& c);
void recent_row_cell(ViewContext& c, const RecentRun& run, std::size_t column, float width);
void features_card(ViewContext& c, const Model& m);

namespace {

// Moves the cursor right so that an item of the given width is centred in
// the room, never left of where it stands.
void centre_next(float room, float width) {
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max((room - width) / 2, 0.0f));
}

void dashed_line(ViewContext& c, ImDrawList* draw, ImVec2 from, ImVec2 to) {
    const bool horizontal = from.y == to.y;
    const float start = (horizontal ? from.x : from.y) + px(c, 10);
    const float stop = (horizontal ? to.x : to.y) - px(c, 10);
    for (float d = start; d < stop; d += px(c, 14)) {
        const float e = std::min(d + px(c, 8), stop);
        if (horizontal)
            draw->AddLine(ImVec2(d, from.y), ImVec2(e, from.y), kControlBorder, px(c, 2));
        else
            draw->AddLine(ImVec2(from.x, d), ImVec2(from.x, e), kControlBorder, px(c, 2));
    }
}

// The badges of a recent run: verdict and label, one under the other.
std::vector<std::pair<std::string, std::string>> recent_badges(const RecentRun& run) {
    std::vector<std::pair<std::string, std::string>> badges;
    for (const Choice& mark : run_outcome_marks({run.cancelled, run.exit_code, run.crashed, run.fail}))
        badges.emplace_back(mark.value == "stopped" ? "not_run" : mark.value, mark.label);
    if (run.warn > 0) badges.emplace_back("warn", "警告 " + std::to_string(run.warn));
    return badges;
}

}  // namespace

std::string typed_path(std::string_view text) {
    std::size_t begin = 0, end = text.size();
    while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
    while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
    std::string_view rest = text.substr(begin, end - begin);
    if (rest.size() > 1 && rest.front() == '"' && rest.back() == '"') rest = rest.substr(1, rest.size() - 2);
    return std::string(rest);
}

bool app_container_usable(const Model& m) { return !m.features.known || m.features.app_container; }

std::string home_subtitle(const Model& m) {
    if (!app_container_usable(m))
        return "DAW に入れる前に、ここで一度確かめます。この PC には AppContainer がないので、承諾した回だけ外で動かします。";
    return "DAW に入れる前に、ここで一度確かめます。プラグインは、閉じ込めの中でだけ動きます。";
}

void draw_home(ViewContext& c) {
    Model& m = *c.model;
    pipeline_strip(c, home_pipeline());
    page_header(c, "ホーム", home_subtitle(m), {});
    notice_area(c);
    ImGui::Dummy(ImVec2(1, px(c, 16)));
    two_columns(
        c, 2.0f / 3.0f,
        [&] {
            begin_card(c, "home-drop", 18);
            drop_zone(c);
            separator(c, 18);
            recent_table(c);
            end_card();
        },
        [&] { features_card(c, m); });
}

void drop_zone(ViewContext& c) {
    Model& m = *c.model;
    const float room = ImGui::GetContentRegionAvail().x;
    const ImVec2 s = ImGui::GetCursorScreenPos();
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->ChannelsSplit(2);
    draw->ChannelsSetCurrent(1);
    ImGui::Dummy(ImVec2(1, px(c, 36)));
    {
        FontScope font(c.font_bold, 18);
        const char* title = "プラグインをここに落とす";
        centre_next(room, ImGui::CalcTextSize(title).x);
        body_text(title);
    }
    const char* kinds = ".vst3 のバンドル・単一ファイル、それを含むフォルダー・zip";
    centre_next(room, ImGui::CalcTextSize(kinds).x);
    colored_text(kinds, kSecondary);
    ImGui::Dummy(ImVec2(1, px(c, 10)));
    const float v = ImGui::GetCursorPosX();
    const float row = button_width(c, "ファイルを選ぶ…", button_primary) +
                      button_width(c, "フォルダーを選ぶ…", button_outlined) +
                      button_width(c, "パスを貼り付ける", button_outlined) + 2 * px(c, 8);
    ImGui::SetCursorPosX(v + std::max((room - row) / 2, 0.0f));
    if (button(c, "ファイルを選ぶ…", button_primary, true, {})) c.send("pick_file", {});
    ImGui::SameLine(0, px(c, 8));
    if (button(c, "フォルダーを選ぶ…", button_outlined, true, {})) c.send("pick_folder", {});
    ImGui::SameLine(0, px(c, 8));
    if (button(c, "パスを貼り付ける", button_outlined, true, {})) {
        m.paste_open = !m.paste_open;
        m.paste_focus = m.paste_open;
    }
    if (m.paste_open) {
        ImGui::Dummy(ImVec2(1, px(c, 4)));
        ImGui::SetCursorPosX(v);
        const float input = std::min(room - px(c, 140), px(c, 520));
        const float paste_row = input + px(c, 8) + button_width(c, "受け付ける", button_primary);
        ImGui::SetCursorPosX(v + std::max((room - paste_row) / 2, 0.0f));
        // Opened by the button: the field takes the keyboard, so that what is
        // typed or pasted next lands in it.
        if (m.paste_focus || ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
        m.paste_focus = false;
        bool enter = false;
        text_input(c, "##paste", &m.paste_path, "例: C:\\Plugins\\Example Gain.vst3", input, &enter);
        ImGui::SameLine(0, px(c, 8));
        const bool take = button(c, "受け付ける", button_primary, true, {});
        if (take || enter) {
            const std::string path = typed_path(m.paste_path);
            if (!path.empty()) c.send("open_path", string_field_json("path", path));
        }
    }
    ImGui::Dummy(ImVec2(1, px(c, 10)));
    {
        FontScope font(c.font_regular, 12.5f);
        ImGui::SetCursorPosX(v);
        const char* note = "入れると、ファイルを読んで調べたあと、閉じ込めの中で読み込んで、クラスを取り出します";
        centre_next(room, ImGui::CalcTextSize(note).x);
        colored_text(note, kFaint);
    }
    ImGui::Dummy(ImVec2(1, px(c, 36)));
    draw->ChannelsSetCurrent(0);
    const float bottom = std::max(s.y + px(c, 240), ImGui::GetCursorScreenPos().y);
    const ImVec2 a(s.x + px(c, 4), s.y + px(c, 4));
    const ImVec2 b(s.x + room - px(c, 4), bottom - px(c, 4));
    draw->AddRectFilled(a, b, kHover, px(c, 12));
    note_rect(c, "drop", a, b);
    dashed_line(c, draw, a, ImVec2(b.x, a.y));
    dashed_line(c, draw, ImVec2(a.x, b.y), b);
    dashed_line(c, draw, a, ImVec2(a.x, b.y));
    dashed_line(c, draw, ImVec2(b.x, a.y), b);
    draw->ChannelsMerge();
    ImGui::SetCursorScreenPos(ImVec2(s.x, bottom));
    ImGui::Dummy(ImVec2(room, 0));
}

void recent_table(ViewContext& c) {
    Model& m = *c.model;
    const ImVec2 p = ImGui::GetCursorPos();
    {
        FontScope font(c.font_regular, 14);
        const char* link = "履歴をすべて見る";
        const float w = ImGui::CalcTextSize(link).x;
        // A selectable reaches half the item spacing past its text: the link
        // keeps that inside the card as well.
        const float reach = ImGui::GetStyle().ItemSpacing.x / 2;
        ImGui::SetCursorPos(ImVec2(p.x + ImGui::GetContentRegionAvail().x - w - reach, p.y));
        ColorScope colour(ImGuiCol_Text, kAccent);
        if (ImGui::Selectable(link, false, 0, ImVec2(w, 0))) m.go_to(ModelScreen::history);
        note_item_rect(c, link);
    }
    ImGui::SetCursorPos(p);
    section_heading(c, "最近の実行");
    if (m.recent.empty()) {
        colored_text("まだ実行がありません。プラグインを入れると、ここに並びます。", kSecondary);
        return;
    }
    Table table(c, {0.30f, 0.10f, 0.12f, 0.24f, 0.16f, 0.08f}, ImGui::GetContentRegionAvail().x);
    // The date and the open button stay whole in their columns.
    std::vector<float> needs(6, 0.0f);
    for (const RecentRun& run : m.recent) {
        needs[2] = std::max(needs[2], cell_line_need(c, c.font_regular, 14, preset_label(run.preset)));
        for (const auto& [verdict, label] : recent_badges(run))
            needs[3] = std::max(needs[3], verdict_badge_width(c, verdict, label, 24) + px(c, 24));
        needs[4] = std::max(needs[4], cell_need(c, c.font_regular, 14, shorten_text(short_timestamp(run.started_at), 40)));
    }
    needs[5] = button_width(c, "開く##recent", button_quiet) + px(c, 24);
    table_header(table, {"プラグイン", "版", "段階", "結果", "日時", ""}, needs);
    for (std::size_t i = 0; i < m.recent.size(); ++i) {
        const RecentRun& run = m.recent[i];
        ImGui::PushID(static_cast<int>(i));
        table_row(table, [&](std::size_t column, float width) { recent_row_cell(c, run, column, width); });
        ImGui::PopID();
    }
}

void recent_row_cell(ViewContext& c, const RecentRun& run, std::size_t column, float width) {
    switch (column) {
    case 0: {
        {
            FontScope font(c.font_bold, 14);
            paragraph(run.plugin.empty() ? std::string("（名前なし）") : run.plugin, width);
        }
        FontScope font(c.font_regular, 12.5f);
        wrapped_text(run.vendor, width, kSecondary);
        break;
    }
    case 1: paragraph(run.version, width); break;
    // The level and the time wrap inside their columns: in a narrow window
    // a single line ran under the badges and the open button beside them.
    case 2: paragraph(preset_label(run.preset), width); break;
    case 3:
        for (const auto& [verdict, label] : recent_badges(run)) {
            verdict_badge(c, verdict, label, 24);
            if (verdict != "warn") note_item_rect(c, "mark:" + run.id + ":" + label);
        }
        break;
    case 4: paragraph(shorten_text(short_timestamp(run.started_at), 40), width); break;
    default:
        if (button(c, "開く##recent", button_quiet, true, {})) c.send("open_run", string_field_json("run_id", run.id));
        break;
    }
}

void features_card(ViewContext& c, const Model& m) {
    begin_card(c, "home-features", 18);
    section_heading(c, "この PC で使える機能");
    const MachineFeatures& f = m.features;
    if (!f.known) {
        colored_text("調べています…", kSecondary);
    } else {
        check_row(c, f.app_container ? "pass" : "fail", "閉じ込め（AppContainer）",
                  f.app_container ? "プラグインは、許可のない AppContainer と Job の中で動きます。"
                                  : "この Windows では使えません。",
                  {});
        std::string desktop;
        if (f.desktop)
            desktop = "エディターのテストを動かせます（モニター " + std::to_string(f.monitors) + " 台）。";
        else
            desktop = f.desktop_reason.empty() ? std::string("エディターのテストは動かしません。") : f.desktop_reason;
        check_row(c, f.desktop ? "pass" : "not_run", "画面のある環境", desktop, {});
        check_row(c, "pass", "画面", "Dear ImGui と Direct3D 11 で描いています（WebView2 は使いません）。",
                  m.software_render ? "WARP（ソフトウェア）" : "GPU");
        if (f.elevated)
            check_row(c, "reference", "管理者で動いています",
                      "プラグインを動かす実行役は、管理者の権限を外して起動します。", {});
        if (f.available_memory_bytes > 0 && f.start_memory_bytes > 0) {
            const std::string free = format_bytes(f.available_memory_bytes);
            if (memory_short(m))
                check_row(c, "warn", "空きメモリ", memory_warning_text(m), free);
            else
                check_row(c, "pass", "空きメモリ",
                          "プラグインを動かせます（要るのは " + format_bytes(f.start_memory_bytes) +
                              "。歯止めの残す量と起動の余裕）。",
                          free);
        }
        const bool pluginval = !m.settings.pluginval.empty();
        check_row(c, pluginval ? "pass" : "not_run", "外部ツール（pluginval）",
                  pluginval ? "設定した pluginval で、LOAD-02 を確かめます（標準の段階。閉じ込めの中で動かします）。"
                            : "設定で場所を指定すると、LOAD-02 を確かめられます（Quarnel には同梱していません）。",
                  {});
    }
    separator(c, 18);
    section_heading(c, "はじめての方へ");
    {
        FontScope font(c.font_regular, 12.5f);
        colored_paragraph("ふだんは「標準」の段階で十分です。使う人に渡す前のチェックには「かんたん確認」もあります。"
                          "結果は、この PC の中だけに保存します（外へは送りません）。",
                          kSecondary);
    }
    end_card();
}

}  // namespace quarnel::ui
