// The help screen: a short guide, the outside components with their licence
// texts, the notices on product names, and the terms of use.
#include <algorithm>
#include <string>
#include <vector>

#include "core/platform/job_limit_probe.h"
#include "ui/flow/flow.h"
#include "ui/model.h"
#include "ui/shell/screens.h"
#include "ui/view/run_texts.h"
#include "ui/widgets/widgets.h"

namespace quarnel::ui {

void draw_guide(ViewContext& c);
void help_licenses(ViewContext& c);
void license_cell(ViewContext& c, const LicenseRow& component, std::size_t row, std::size_t column, float width);

namespace {

struct Step {
    const char* name;
    const char* description;
};

constexpr Step kSteps[] = {
    {"受け付け", " — プラグインを落とすか選ぶ。形（バンドル・単一ファイル・フォルダー・zip）を見分けます"},
    {"静的チェック", " — 動かさずに、ファイルを読んで調べます（署名・PE・moduleinfo.json）"},
    {"計画", " — 段階とプロファイルから、動かすテストを決めます"},
    {"実行", " — 閉じ込めの中の実行役が、テストのまとまりごとにプラグインを動かします"},
    {"結果", " — 判定・証跡・前の版との比較。書き出しもここから"},
};

// The run step and the containment section where this PC has no
// AppContainer: nothing then runs inside one.
constexpr const char* kRunStepWithoutAppContainer =
    " — Job の中の実行役が、テストのまとまりごとにプラグインを動かします（この PC では、承諾した回だけ、AppContainer "
    "の外で）";
constexpr const char* kContainmentWithAppContainer =
    "プラグインのコードは、この画面（監視役）では一切動きません。動かすのは、許可のない AppContainer と Job "
    "の中の実行役だけです。OS が、本当のユーザーのフォルダー・レジストリへの書き込み、外への通信、ほかのプロセスへの"
    "手出しを止めます。";
constexpr const char* kContainmentWithoutAppContainer =
    "プラグインのコードは、この画面（監視役）では一切動きません。動かすのは、Job の中の実行役だけです。この PC では "
    "AppContainer を使えないので、プラグインを動かすのは、使う人がその回だけ承諾して、AppContainer "
    "の外で動かすときだけです。その回は、本当のユーザーのフォルダー・レジストリへの書き込み、外への通信、ほかのプロセスへの"
    "手出しを、OS が止めません。";

// The containment section: what the OS stops, then the guards, of which the
// Job's limits are named as holding only where this PC enforces them.
std::string containment_help_text(const Model& m, bool app_container) {
    const platform::JobLimitsSeen seen{m.features.job_memory_enforced, m.features.job_processes_enforced};
    const std::string unheld = platform::unheld_job_limit_words(seen);
    std::string text = std::string(app_container ? kContainmentWithAppContainer : kContainmentWithoutAppContainer) +
                       platform::held_guard_words(seen) + "には、外せない歯止めがあります。";
    if (!unheld.empty()) text += "Job の" + unheld + "の上限はかけますが、この PC の OS が守らせません。";
    return text;
}

struct VerdictRow {
    const char* verdict;
    const char* explanation;
};

constexpr VerdictRow kVerdicts[] = {
    {"pass", "決めた条件を満たした"},
    {"fail", "条件を満たさなかった（直すべきもの）"},
    {"crashed", "プラグインが落ちた・応答しなくなった。Quarnel が止めました"},
    {"warn", "直したほうがよい・人が確かめたほうがよい"},
    {"reference", "計測値など。合否はない"},
    {"not_run", "動かさなかった（理由を必ず書きます）"},
};

struct Section {
    const char* title;
    const char* text;
};

constexpr Section kSections[] = {
    {"閉じ込め", kContainmentWithAppContainer},
    {"コマンドライン版",
     "同じテストを quarnel-cli run <プラグイン> で動かせます。CI では --json と --junit "
     "が便利です。設定の画面で保存したプロファイルは、--profile "
     "で使えます。どのフォルダーからでも呼べるようにするには、設定の画面の「インストール」か、quarnel-cli setup。"},
    {"データ", "結果は、この PC のデータの場所にだけ保存します。Quarnel は、結果を外へ送りません。"},
};

constexpr const char* kTrademarks[] = {
    "VST is a registered trademark of Steinberg Media Technologies GmbH.",
    "Microsoft・Windows・Microsoft Edge・WebView2 は Microsoft グループの企業の商標です。",
    "ほかの製品名・会社名は各社の商標または登録商標です。",
    "Plugin Quarnel はこれらの会社とは関係がなく、公認も受けていません。",
    "作りの推定に出す名前（JUCE・VSTGUI・iPlug2・SynthEdit・Dplug・Rust・Qt・PACE・iLok "
    "など）は、それぞれの持ち主の商標で、プラグインが何で作られているかを示すためにだけ使っています。",
};

constexpr const char* kInventoryFile = "third_party/manifest.json";

void trademarks(ViewContext& c) {
    const bool logo = c.logo.width > 0 && c.logo.height > 0;
    if (logo) {
        const float w = widgets::px(c, 126);
        ImGui::Image(c.logo.ref, ImVec2(w, w * static_cast<float>(c.logo.height) / static_cast<float>(c.logo.width)));
        widgets::note_item_rect(c, "vst-logo");
        ImGui::SameLine(0, widgets::px(c, 20));
    }
    ImGui::BeginGroup();
    widgets::FontScope font(c.font_regular, 12.5f);
    for (const char* text : kTrademarks) widgets::paragraph_full_width(text);
    ImGui::EndGroup();
}

void terms(ViewContext& c) {
    widgets::FontScope font(c.font_regular, 12.5f);
    if (c.terms.empty())
        widgets::colored_paragraph("利用条件の本文が見つかりません（配布物の LICENSE.txt を見てください）。", widgets::kSecondary);
    else
        widgets::paragraph_full_width(c.terms);
}

}  // namespace

void draw_help(ViewContext& c) {
    Model& m = *c.model;
    pipeline_strip(c, workflow_pipeline(*c.model));
    std::string subtitle;
    if (m.licenses.received)
        subtitle = "Plugin Quarnel " + m.licenses.quarnel_version + "（ビルド " + m.licenses.build_date +
                   "）、VST 3 SDK " + m.licenses.vst3sdk_version;
    if (widgets::page_header(c, "ヘルプ", subtitle, {{"マニュアルを開く（PDF）", widgets::button_outlined, true, {}}}) == 0)
        c.send("open_manual", {});
    notice_area(c);
    ImGui::Dummy(ImVec2(1, widgets::px(c, 16)));
    widgets::begin_card(c, "help-panel", 0);
    widgets::tabs(c, &m.help_tab,
         {{"usage", "使い方"}, {"licenses", "ライセンス"}, {"trademarks", "商標"}, {"terms", "利用条件"}});
    ImGui::Dummy(ImVec2(1, widgets::px(c, 18)));
    if (m.help_tab == "licenses")
        help_licenses(c);
    else if (m.help_tab == "trademarks")
        trademarks(c);
    else if (m.help_tab == "terms")
        terms(c);
    else
        draw_guide(c);
    ImGui::Dummy(ImVec2(1, widgets::px(c, 18)));
    widgets::end_card();
}

void draw_guide(ViewContext& c) {
    const bool app_container = app_container_usable(*c.model);
    const float available = ImGui::GetContentRegionAvail().x;
    const float k = (available - widgets::px(c, 40)) / 2;
    const ImVec2 s = ImGui::GetCursorPos();
    ImGui::BeginGroup();
    widgets::section_heading(c, "流れ");
    for (int i = 0; i < 5; ++i) {
        const Step& step = kSteps[i];
        const float y = ImGui::GetCursorPosY();
        ImGui::SetCursorPos(ImVec2(s.x, y));
        widgets::colored_text((std::to_string(i + 1) + ".").c_str(), widgets::kBody);
        ImGui::SetCursorPos(ImVec2(s.x + widgets::px(c, 20), y));
        float name_width = 0;
        {
            widgets::FontScope font(c.font_bold, 14);
            widgets::colored_text(step.name, widgets::kBody);
            name_width = ImGui::GetItemRectSize().x;
        }
        const char* description = !app_container && i == 3 ? kRunStepWithoutAppContainer : step.description;
        widgets::hanging_text(description, k - widgets::px(c, 20) - name_width, k - widgets::px(c, 20), s.x + widgets::px(c, 20), widgets::kBody);
        ImGui::Dummy(ImVec2(1, widgets::px(c, 2)));
    }
    ImGui::Dummy(ImVec2(1, widgets::px(c, 12)));
    widgets::section_heading(c, "判定の読み方");
    for (const VerdictRow& row : kVerdicts) {
        const float y = ImGui::GetCursorPosY();
        ImGui::SetCursorPos(ImVec2(s.x, y + widgets::px(c, 4)));
        widgets::verdict_badge(c, row.verdict, std::nullopt, 24);
        float end = 0;
        {
            widgets::FontScope font(c.font_regular, 12.5f);
            ImGui::SetCursorPos(ImVec2(s.x + widgets::px(c, 150), y + widgets::px(c, 4) + (widgets::px(c, 24) - widgets::px(c, 12.5f)) / 2 - widgets::px(c, 1)));
            widgets::paragraph(row.explanation, k - widgets::px(c, 150));
            end = ImGui::GetCursorPosY();
        }
        const float next = std::max(y + widgets::px(c, 34), end);
        ImGui::SetCursorPos(ImVec2(s.x, next));
        const ImVec2 at = ImGui::GetCursorScreenPos();
        ImGui::GetWindowDrawList()->AddLine(ImVec2(at.x, at.y - widgets::px(c, 2)), ImVec2(at.x + k, at.y - widgets::px(c, 2)), widgets::kRule,
                                            1.0f);
    }
    widgets::tight_spacer();
    ImGui::EndGroup();
    const float left_end = ImGui::GetCursorPosY();
    ImGui::SetCursorPos(ImVec2(s.x + k + widgets::px(c, 40), s.y));
    ImGui::BeginGroup();
    for (const Section& section : kSections) {
        widgets::section_heading(c, section.title);
        {
            widgets::FontScope font(c.font_regular, 12.5f);
            const bool containment = std::string_view(section.title) == "閉じ込め";
            widgets::paragraph(containment ? containment_help_text(*c.model, app_container) : std::string(section.text), k);
        }
        ImGui::Dummy(ImVec2(1, widgets::px(c, 12)));
    }
    ImGui::EndGroup();
    ImGui::SetCursorPosY(std::max(ImGui::GetCursorPosY(), left_end));
    widgets::tight_spacer();
}

void help_licenses(ViewContext& c) {
    Model& m = *c.model;
    if (!m.licenses.received) {
        widgets::colored_text("初期化中…", widgets::kSecondary);
        return;
    }
    {
        widgets::FontScope font(c.font_regular, 12.5f);
        widgets::colored_paragraph(std::string("Plugin Quarnel が使っている第三者の部品です（") + kInventoryFile +
                              " から作り、exe に埋め込んであります。配布物の同梱ファイルと同じ内容）。",
                          widgets::kSecondary);
    }
    ImGui::Dummy(ImVec2(1, widgets::px(c, 10)));
    const float width = ImGui::GetContentRegionAvail().x;
    widgets::Table table(c, {0.27f, 0.13f, 0.13f, 0.37f, 0.10f}, width);
    // A version and a licence identifier (GPL-3.0-or-later) keep their words
    // whole and the button its label: their columns take the room from the
    // wider ones.
    std::vector<float> needs(5, 0.0f);
    for (const char* label : {"閉じる##license", "全文##license"})
        needs[4] = std::max(needs[4], widgets::button_width(c, label, widgets::button_quiet) + widgets::px(c, 24) + 1);
    for (const LicenseRow& component : m.licenses.components) {
        needs[1] = std::max(needs[1], widgets::cell_need(c, c.font_regular, 12.5f, component.version));
        needs[2] = std::max(needs[2], widgets::cell_need(c, c.font_regular, 14, component.spdx));
    }
    widgets::table_header(table, {"部品", "版", "ライセンス", "使い道"}, needs);
    for (std::size_t i = 0; i < m.licenses.components.size(); ++i) {
        const LicenseRow& component = m.licenses.components[i];
        ImGui::PushID(static_cast<int>(i));
        widgets::table_row(table, [&](std::size_t column, float cell) { license_cell(c, component, i, column, cell); });
        if (m.open_licenses.count(i)) {
            ImGui::SetCursorPosX(ImGui::GetCursorPosX() + widgets::px(c, 12));
            widgets::ColorScope colours;
            colours.push(ImGuiCol_ChildBg, widgets::kHover);
            colours.push(ImGuiCol_Border, widgets::kRule);
            widgets::StyleScope styles;
            styles.push(ImGuiStyleVar_ChildRounding, widgets::px(c, 8));
            styles.push(ImGuiStyleVar_WindowPadding, ImVec2(widgets::px(c, 12), widgets::px(c, 10)));
            widgets::FontScope font(c.font_mono, 12);
            ImGui::BeginChild("##license-text", ImVec2(width - widgets::px(c, 24), widgets::px(c, 360)),
                              ImGuiChildFlags_Borders | ImGuiChildFlags_AlwaysUseWindowPadding);
            widgets::paragraph_full_width(component.text);
            ImGui::EndChild();
            ImGui::Dummy(ImVec2(1, widgets::px(c, 9)));
        }
        ImGui::PopID();
    }
    ImGui::Dummy(ImVec2(1, widgets::px(c, 14)));
    widgets::small_heading(c, "同梱していない外部ツール");
    widgets::FontScope font(c.font_regular, 12.5f);
    widgets::paragraph_full_width("pluginval（Tracktion。GPL-3.0）: Quarnel "
                         "には入っていません。公式の配布元からダウンロードしたものを、設定で場所を指定したときだけ、プラグインと同じ閉じ込めの中で、別のプロセスとして呼びます（LOAD-02）。");
}

void license_cell(ViewContext& c, const LicenseRow& component, std::size_t row, std::size_t column, float width) {
    Model& m = *c.model;
    switch (column) {
    case 0: {
        {
            widgets::FontScope font(c.font_bold, 14);
            widgets::wrapped_text(component.name, width, widgets::kBody);
        }
        widgets::FontScope font(c.font_regular, 12.5f);
        widgets::wrapped_text(component.copyright, width, widgets::kSecondary);
        break;
    }
    case 1: {
        widgets::FontScope font(c.font_regular, 12.5f);
        widgets::paragraph(component.version.empty() ? std::string("—") : component.version, width);
        break;
    }
    case 2: {
        widgets::FontScope font(c.font_regular, 14);
        widgets::paragraph(component.spdx, width);
        break;
    }
    case 3: {
        widgets::FontScope font(c.font_regular, 12.5f);
        widgets::paragraph(component.usage, width);
        break;
    }
    default:
        if (component.text.empty()) {
            widgets::paragraph("—", width);
        } else {
            const bool open = m.open_licenses.count(row) > 0;
            if (widgets::button(c, open ? "閉じる##license" : "全文##license", widgets::button_quiet, true, {})) {
                if (open)
                    m.open_licenses.erase(row);
                else
                    m.open_licenses.insert(row);
            }
        }
        break;
    }
}

}  // namespace quarnel::ui
