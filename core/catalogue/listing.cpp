#include "core/catalogue/listing.h"

#include "core/catalogue/catalogue.h"
#include "core/json/json.h"

namespace quarnel::core {
namespace {

// The texts of the listing, beside the code that uses them.
constexpr std::string_view kHeaderStart = "テストの一覧（";
constexpr std::string_view kHeaderEnd = " 件）";
constexpr std::string_view kLabelDeveloper = "チェック用";
constexpr std::string_view kLabelRecord = "記録用";
constexpr std::string_view kLabelNoSheet = "シートの ID なし";
constexpr std::string_view kPresetsDeveloper = "なし（--only で名指ししたときだけ）";
constexpr std::string_view kPresetsDeep = "詳しく";
constexpr std::string_view kPresetsQuick = "かんたん確認・標準・詳しく";
constexpr std::string_view kPresetsStandard = "標準・詳しく";
constexpr std::string_view kScopeClass = "オーディオのクラスごと";
constexpr std::string_view kScopeModule = "プラグイン全体";
constexpr std::string_view kIsolated = "、1 件ずつ新しい実行役";
constexpr std::string_view kResumable = "（途中で止まったら、次の入力から続ける）";
constexpr std::string_view kSupervisor = "、監視役が判定する（実行役は起動しない）";
constexpr std::string_view kNeedsPrevious = "、前の版の記録が要る";
constexpr std::string_view kNeedsOlder = "、古い版のファイル（--older）が要る";
constexpr std::string_view kNeedsTool = "、外部ツール（pluginval。--pluginval）が要る";
constexpr std::string_view kRecord = "、シートの ID ごとの判定には出ない";
constexpr std::string_view kReference = "、参考（合否に入れない）";

json::Json test_object(const TestDefinition& t) {
    json::Json o = json::Json::object();
    o["id"] = t.id;
    o["title"] = t.title;
    json::Json sheets = json::Json::array();
    for (const auto& s : t.sheet_ids) sheets.push_back(s);
    o["sheet_ids"] = std::move(sheets);
    o["group"] = std::string(group_code(t.group));
    o["scope"] = t.scope == TestScope::audio_class ? "class" : "module";
    json::Json presets = json::Json::array();
    if (t.quick && !t.deep_only && !t.developer) presets.push_back("quick");
    if (!t.deep_only && !t.developer) presets.push_back("standard");
    if (!t.developer) presets.push_back("deep");
    o["presets"] = std::move(presets);
    o["isolated"] = t.isolated;
    o["resumable"] = t.resumable;
    o["limit_ms"] = t.limit_ms;
    o["reference"] = t.reference;
    o["developer"] = t.developer;
    o["supervisor"] = t.supervisor;
    o["record"] = t.record;
    o["needs_previous_record"] = (t.needs & needs_previous_record) != 0;
    o["needs_older_file"] = (t.needs & needs_older_file) != 0;
    o["needs_editor"] = (t.needs & needs_editor) != 0;
    o["needs_desktop"] = (t.needs & needs_desktop) != 0;
    o["needs_external_tool"] = (t.needs & needs_external_tool) != 0;
    return o;
}

}  // namespace

std::string tests_json() {
    json::Json tests = json::Json::array();
    for (const auto& t : test_catalogue()) tests.push_back(test_object(t));
    json::Json doc = json::Json::object();
    doc["schema"] = "quarnel.tests/1";
    doc["tests"] = std::move(tests);
    return json::to_ascii_json(json::write_indented(doc)) + "\n";
}

std::string tests_text() {
    const auto& catalogue = test_catalogue();
    std::string out;
    out += kHeaderStart;
    out += std::to_string(catalogue.size());
    out += kHeaderEnd;
    out += "\n\n";
    const TestDefinition* previous = nullptr;
    for (const auto& t : catalogue) {
        if (!previous || previous->group != t.group) {
            out += group_code(t.group);
            out += ' ';
            out += group_name(t.group);
            out += '\n';
        }
        previous = &t;
        out += "  ";
        out += t.id;
        out += "  [";
        if (t.developer) out += kLabelDeveloper;
        else if (t.record) out += kLabelRecord;
        else if (t.sheet_ids.empty()) out += kLabelNoSheet;
        else out += join_strings(t.sheet_ids, "・");
        out += "]  ";
        out += t.title;
        out += '\n';

        out += "      段階: ";
        if (t.developer) out += kPresetsDeveloper;
        else if (t.deep_only) out += kPresetsDeep;
        else if (t.quick) out += kPresetsQuick;
        else out += kPresetsStandard;
        out += "、相手: ";
        out += t.scope == TestScope::audio_class ? kScopeClass : kScopeModule;
        out += "、制限時間 ";
        out += std::to_string(t.limit_ms / 1000);
        out += " 秒";
        if (t.isolated) out += kIsolated;
        if (t.resumable) out += kResumable;
        if (t.supervisor) out += kSupervisor;
        if (t.needs & needs_previous_record) out += kNeedsPrevious;
        if (t.needs & needs_older_file) out += kNeedsOlder;
        if (t.needs & needs_external_tool) out += kNeedsTool;
        if (t.record) out += kRecord;
        if (t.reference) out += kReference;
        out += '\n';
    }
    return out;
}

}  // namespace quarnel::core
