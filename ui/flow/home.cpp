// The home screen: the drop zone with its pickers and typed-path row, the
// latest runs, and what this PC can do.
#include <algorithm>

#include "core/platform/job_limit_probe.h"
#include "core/run_model/narrowed.h"
#include "ui/flow/flow.h"
#include "ui/shell/screens.h"
#include "ui/view/run_marks.h"
#include "ui/widgets/widgets.h"

namespace quarnel::ui {

void drop_zone(ViewContext& c);
void recent_table(ViewContext& c);
void recent_row_cell(ViewContext& c, const RecentRun& run, std::size_t column, float width);
void features_card(ViewContext& c, const Model& m);
std::vector<float> recent_column_needs(ViewContext& c);

namespace {

const std::vector<const char*> kRecentHeaders = {"プラグイン", "版", "段階", "結果", "日時", ""};

// Moves the cursor right so that an item of the given width is centred in
// the room, never left of where it stands.
void centre_next(float room, float width) {
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max((room - width) / 2, 0.0f));
}

void dashed_line(ViewContext& c, ImDrawList* draw, ImVec2 from, ImVec2 to) {
    const bool horizontal = from.y == to.y;
    const float start = (horizontal ? from.x : from.y) + widgets::px(c, 10);
    const float stop = (horizontal ? to.x : to.y) - widgets::px(c, 10);
    for (float d = start; d < stop; d += widgets::px(c, 14)) {
        const float e = std::min(d + widgets::px(c, 8), stop);
        if (horizontal)
            draw->AddLine(ImVec2(d, from.y), ImVec2(e, from.y), widgets::kControlBorder, widgets::px(c, 2));
        else
            draw->AddLine(ImVec2(from.x, d), ImVec2(from.x, e), widgets::kControlBorder, widgets::px(c, 2));
    }
}

// The badges of a recent run: verdict and label, one under the other.
std::vector<std::pair<std::string, std::string>> recent_badges(const RecentRun& run) {
    std::vector<std::pair<std::string, std::string>> badges;
    for (const widgets::Choice& mark :
         run_outcome_marks({run.cancelled, run.exit_code, run.crashed, run.fail, run.hung, run.crashes, run.stop}))
        badges.emplace_back(mark.value == "stopped" ? "not_run" : mark.value, mark.label);
    if (run.warn > 0) badges.emplace_back("warn", "警告 " + std::to_string(run.warn));
    return badges;
}

// The level's name, said to be narrowed when the run was.
std::string recent_level_text(const RecentRun& run) {
    return core::run_model::narrowed_level_text(preset_label(run.preset), run.filtered);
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

std::string held_guards_sentence(const Model& m, std::string_view verb) {
    const platform::JobLimitsSeen seen{m.features.job_memory_enforced, m.features.job_processes_enforced};
    const std::string unheld = platform::unheld_job_limit_words(seen);
    if (unheld.empty()) return "Job と外せない歯止めは、そのまま" + std::string(verb);
    return platform::held_guard_words(seen) + "の歯止めは、そのまま" + std::string(verb) + "。Job の" + unheld +
           "の上限は、この PC の OS が守らせません";
}

std::string unenforced_limit_note(bool enforced) { return enforced ? "" : "（この PC の OS は守らせない）"; }

std::string drop_note(const Model& m) {
    if (!app_container_usable(m))
        return "入れると、ファイルを読んで調べます。この PC には AppContainer がないので、クラスを取り出す読み込みは、"
               "承諾したあとに AppContainer の外（Job の中）で行います";
    return "入れると、ファイルを読んで調べたあと、閉じ込めの中で読み込んで、クラスを取り出します";
}

std::string pluginval_row_text(const Model& m) {
    if (m.settings.pluginval.empty())
        return "設定で場所を指定すると、LOAD-02 を確かめられます（Quarnel には同梱していません）。";
    if (!app_container_usable(m))
        return "設定した pluginval で、LOAD-02 を確かめます（標準の段階。プラグインと同じく、承諾した回の AppContainer "
               "の外、Job の中で動かします）。";
    return "設定した pluginval で、LOAD-02 を確かめます（標準の段階。閉じ込めの中で動かします）。";
}

std::string home_subtitle(const Model& m) {
    if (!app_container_usable(m))
        return "DAW に入れる前に、ここで一度確かめます。この PC には AppContainer がないので、承諾した回だけ外で動かします。";
    return "DAW に入れる前に、ここで一度確かめます。プラグインは、閉じ込めの中でだけ動きます。";
}

void draw_home(ViewContext& c) {
    Model& m = *c.model;
    pipeline_strip(c, home_pipeline());
    widgets::page_header(c, "ホーム", home_subtitle(m), {});
    notice_area(c);
    ImGui::Dummy(ImVec2(1, widgets::px(c, 16)));
    // The drop zone and the recent runs share a card beside the machine's
    // features while the runs' table holds every cell whole there; in a
    // window too narrow for that (the smallest) the card takes the page's
    // width and the features follow below it, rather than the table cutting
    // what tells the runs apart beside the room left blank under them.
    const float room = (ImGui::GetContentRegionAvail().x - widgets::px(c, 16)) * 2.0f / 3.0f - 2 * widgets::px(c, 22);
    float need = 0;
    for (float n : recent_column_needs(c)) need += n;
    auto drop_card = [&] {
        widgets::begin_card(c, "home-drop", 18);
        drop_zone(c);
        widgets::separator(c, 18);
        recent_table(c);
        widgets::end_card();
    };
    if (m.recent.empty() || need <= room) {
        two_columns(c, 2.0f / 3.0f, drop_card, [&] { features_card(c, m); });
        return;
    }
    drop_card();
    ImGui::Dummy(ImVec2(1, widgets::px(c, 16)));
    features_card(c, m);
}

void drop_zone(ViewContext& c) {
    Model& m = *c.model;
    const float room = ImGui::GetContentRegionAvail().x;
    const ImVec2 s = ImGui::GetCursorScreenPos();
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->ChannelsSplit(2);
    draw->ChannelsSetCurrent(1);
    ImGui::Dummy(ImVec2(1, widgets::px(c, 36)));
    {
        widgets::FontScope font(c.font_bold, 18);
        const char* title = "プラグインをここに落とす";
        centre_next(room, ImGui::CalcTextSize(title).x);
        widgets::body_text(title);
    }
    const char* kinds = ".vst3 のバンドル・単一ファイル、それを含むフォルダー・zip";
    centre_next(room, ImGui::CalcTextSize(kinds).x);
    widgets::colored_text(kinds, widgets::kSecondary);
    ImGui::Dummy(ImVec2(1, widgets::px(c, 10)));
    const float v = ImGui::GetCursorPosX();
    const float row = widgets::button_width(c, "ファイルを選ぶ…", widgets::button_primary) +
                      button_width(c, "フォルダーを選ぶ…", widgets::button_outlined) +
                      widgets::button_width(c, "パスを貼り付ける", widgets::button_outlined) + 2 * widgets::px(c, 8);
    ImGui::SetCursorPosX(v + std::max((room - row) / 2, 0.0f));
    if (widgets::button(c, "ファイルを選ぶ…", widgets::button_primary, true, {})) c.send("pick_file", {});
    ImGui::SameLine(0, widgets::px(c, 8));
    if (widgets::button(c, "フォルダーを選ぶ…", widgets::button_outlined, true, {})) c.send("pick_folder", {});
    ImGui::SameLine(0, widgets::px(c, 8));
    if (widgets::button(c, "パスを貼り付ける", widgets::button_outlined, true, {})) {
        m.paste_open = !m.paste_open;
        m.paste_focus = m.paste_open;
    }
    if (m.paste_open) {
        ImGui::Dummy(ImVec2(1, widgets::px(c, 4)));
        ImGui::SetCursorPosX(v);
        const float input = std::min(room - widgets::px(c, 140), widgets::px(c, 520));
        const float paste_row = input + widgets::px(c, 8) + button_width(c, "受け付ける", widgets::button_primary);
        ImGui::SetCursorPosX(v + std::max((room - paste_row) / 2, 0.0f));
        // Opened by the button: the field takes the keyboard, so that what is
        // typed or pasted next lands in it.
        if (m.paste_focus || ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
        m.paste_focus = false;
        bool enter = false;
        widgets::text_input(c, "##paste", &m.paste_path, "例: C:\\Plugins\\Example Gain.vst3", input, &enter);
        ImGui::SameLine(0, widgets::px(c, 8));
        const bool take = widgets::button(c, "受け付ける", widgets::button_primary, true, {});
        if (take || enter) {
            const std::string path = typed_path(m.paste_path);
            if (!path.empty()) c.send("open_path", string_field_json("path", path));
        }
    }
    ImGui::Dummy(ImVec2(1, widgets::px(c, 10)));
    {
        widgets::FontScope font(c.font_regular, 12.5f);
        ImGui::SetCursorPosX(v);
        // One centred line where it fits; otherwise wrapped inside the zone's
        // dashed border, the block centred.
        const std::string note = drop_note(m);
        const float width = ImGui::CalcTextSize(note.c_str()).x;
        const float inside = room - widgets::px(c, 24);
        if (width <= inside) {
            centre_next(room, width);
            widgets::colored_text(note.c_str(), widgets::kFaint);
        } else {
            centre_next(room, inside);
            widgets::wrapped_text(note, inside, widgets::kFaint);
        }
    }
    ImGui::Dummy(ImVec2(1, widgets::px(c, 36)));
    draw->ChannelsSetCurrent(0);
    const float bottom = std::max(s.y + widgets::px(c, 240), ImGui::GetCursorScreenPos().y);
    const ImVec2 a(s.x + widgets::px(c, 4), s.y + widgets::px(c, 4));
    const ImVec2 b(s.x + room - widgets::px(c, 4), bottom - widgets::px(c, 4));
    draw->AddRectFilled(a, b, widgets::kHover, widgets::px(c, 12));
    widgets::note_rect(c, "drop", a, b);
    dashed_line(c, draw, a, ImVec2(b.x, a.y));
    dashed_line(c, draw, ImVec2(a.x, b.y), b);
    dashed_line(c, draw, a, ImVec2(a.x, b.y));
    dashed_line(c, draw, ImVec2(b.x, a.y), b);
    draw->ChannelsMerge();
    ImGui::SetCursorScreenPos(ImVec2(s.x, bottom));
    ImGui::Dummy(ImVec2(room, 0));
}

std::vector<float> recent_column_needs(ViewContext& c) {
    const Model& m = *c.model;
    // A name, a version and a date are never cut inside: their columns hold
    // their widest word (the date and the time may part, each whole); a
    // level's name is one word (かんたん確認); the badges and the open button
    // stay whole; every heading keeps its line.
    std::vector<float> needs(kRecentHeaders.size(), 0.0f);
    for (const RecentRun& run : m.recent) {
        needs[0] = std::max({needs[0], widgets::cell_need(c, c.font_bold, 14, run.plugin.empty() ? "（名前なし）" : run.plugin),
                             widgets::cell_need(c, c.font_regular, 12.5f, run.vendor)});
        needs[1] = std::max(needs[1], widgets::cell_need(c, c.font_regular, 14, run.version));
        needs[2] = std::max(needs[2], widgets::cell_need(c, c.font_regular, 14, recent_level_text(run)));
        for (const auto& [verdict, label] : recent_badges(run))
            needs[3] = std::max(needs[3], widgets::verdict_badge_width(c, verdict, label, 24) + widgets::px(c, 24));
        needs[4] = std::max(needs[4], widgets::cell_need(c, c.font_regular, 14, widgets::shorten_text(short_timestamp(run.started_at), 40)));
    }
    needs[5] = widgets::button_width(c, "開く##recent", widgets::button_quiet) + widgets::px(c, 24);
    for (std::size_t i = 1; i < needs.size(); ++i)
        needs[i] = std::max(needs[i], widgets::cell_line_need(c, c.font_bold, 12.5f, kRecentHeaders[i]));
    return needs;
}

void recent_table(ViewContext& c) {
    Model& m = *c.model;
    const ImVec2 p = ImGui::GetCursorPos();
    {
        widgets::FontScope font(c.font_regular, 14);
        const char* link = "履歴をすべて見る";
        const float w = ImGui::CalcTextSize(link).x;
        // A selectable reaches half the item spacing past its text: the link
        // keeps that inside the card as well.
        const float reach = ImGui::GetStyle().ItemSpacing.x / 2;
        ImGui::SetCursorPos(ImVec2(p.x + ImGui::GetContentRegionAvail().x - w - reach, p.y));
        widgets::ColorScope colour(ImGuiCol_Text, widgets::kAccent);
        if (ImGui::Selectable(link, false, 0, ImVec2(w, 0))) m.go_to(ModelScreen::history);
        widgets::note_item_rect(c, link);
    }
    ImGui::SetCursorPos(p);
    widgets::section_heading(c, "最近の実行");
    if (m.recent.empty()) {
        widgets::colored_text("まだ実行がありません。プラグインを入れると、ここに並びます。", widgets::kSecondary);
        return;
    }
    widgets::Table table(c, {0.30f, 0.10f, 0.12f, 0.24f, 0.16f, 0.08f}, ImGui::GetContentRegionAvail().x);
    std::vector<float> needs = recent_column_needs(c);
    const std::vector<const char*>& headers = kRecentHeaders;
    // Where even that room cannot give every column what it needs (a name
    // of 300 letters, or a window narrower than the program allows), the
    // name is kept whole first where it takes at most half the table, and
    // the version, the level and the time give way (they wrap or are cut in
    // their columns, down to their headings); the badges and the open button
    // stay whole. A name wider than that is cut where it must be rather than
    // taking the others' room.
    const float name_need = needs[0];
    std::vector<float> floors(needs.size(), 0.0f);
    float others = 0, floor_sum = 0;
    for (std::size_t i = 1; i < needs.size(); ++i) {
        const float heading = widgets::cell_line_need(c, c.font_bold, 12.5f, headers[i]);
        floors[i] = (i == 3 || i == 5) ? needs[i] : heading;
        others += needs[i];
        floor_sum += floors[i];
    }
    const bool name_kept = name_need <= std::min(table.total / 2, table.total - floor_sum);
    needs[0] = name_kept ? name_need : std::min(name_need, std::max(0.0f, table.total - others));
    const float room = table.total - needs[0];
    if (room < others && others > floor_sum) {
        const float share = std::max(0.0f, room - floor_sum) / (others - floor_sum);
        for (std::size_t i = 1; i < needs.size(); ++i) needs[i] = floors[i] + (needs[i] - floors[i]) * share;
    }
    widgets::table_header(table, headers, needs);
    for (std::size_t i = 0; i < m.recent.size(); ++i) {
        const RecentRun& run = m.recent[i];
        ImGui::PushID(static_cast<int>(i));
        widgets::table_row(table, [&](std::size_t column, float width) { recent_row_cell(c, run, column, width); });
        ImGui::PopID();
    }
}

void recent_row_cell(ViewContext& c, const RecentRun& run, std::size_t column, float width) {
    switch (column) {
    case 0: {
        {
            widgets::FontScope font(c.font_bold, 14);
            widgets::paragraph(run.plugin.empty() ? std::string("（名前なし）") : run.plugin, width);
        }
        widgets::FontScope font(c.font_regular, 12.5f);
        widgets::wrapped_text(run.vendor, width, widgets::kSecondary);
        break;
    }
    case 1: widgets::paragraph(run.version, width); break;
    // The level and the time wrap inside their columns: in a narrow window
    // a single line ran under the badges and the open button beside them.
    case 2: widgets::paragraph(recent_level_text(run), width); break;
    case 3:
        for (const auto& [verdict, label] : recent_badges(run)) {
            widgets::verdict_badge(c, verdict, label, 24);
            if (verdict != "warn") widgets::note_item_rect(c, "mark:" + run.id + ":" + label);
        }
        break;
    case 4: widgets::paragraph(widgets::shorten_text(short_timestamp(run.started_at), 40), width); break;
    default:
        if (widgets::button(c, "開く##recent", widgets::button_quiet, true, {})) c.send("open_run", string_field_json("run_id", run.id));
        break;
    }
}

void features_card(ViewContext& c, const Model& m) {
    widgets::begin_card(c, "home-features", 18);
    widgets::section_heading(c, "この PC で使える機能");
    const MachineFeatures& f = m.features;
    if (!f.known) {
        widgets::colored_text("調べています…", widgets::kSecondary);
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
                  m.software_render                     ? std::string("WARP（ソフトウェア）")
                  : !m.software_rasteriser.empty() ? "ソフトウェア（" + m.software_rasteriser + "）"
                                                   : std::string("GPU"));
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
        check_row(c, pluginval ? "pass" : "not_run", "外部ツール（pluginval）", pluginval_row_text(m), {});
    }
    widgets::separator(c, 18);
    widgets::section_heading(c, "はじめての方へ");
    {
        widgets::FontScope font(c.font_regular, 12.5f);
        widgets::colored_paragraph("ふだんは「標準」の段階で十分です。使う人に渡す前のチェックには「かんたん確認」もあります。"
                          "結果は、この PC の中だけに保存します（外へは送りません）。",
                          widgets::kSecondary);
    }
    widgets::end_card();
}

}  // namespace quarnel::ui
