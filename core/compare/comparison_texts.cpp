#include "core/compare/comparison_texts.h"

#include "core/json/json.h"

namespace quarnel::core {

const char* change_kind_word(ChangeKind kind) {
    switch (kind) {
    case ChangeKind::regressed: return "regressed";
    case ChangeKind::new_warnings: return "new_warnings";
    case ChangeKind::new_failures: return "new_failures";
    case ChangeKind::improved: return "improved";
    case ChangeKind::no_longer_checked: return "no_longer_checked";
    case ChangeKind::reason_changed: return "reason_changed";
    case ChangeKind::not_comparable: return "not_comparable";
    case ChangeKind::filtered_out: return "filtered_out";
    default: return "none";
    }
}

std::string comparison_json_not_compared(std::string_view code, std::string_view message) {
    return json::write_compact(comparison_not_compared(code, message));
}

json::Json comparison_not_compared(std::string_view code, std::string_view message) {
    json::Json o = json::Json::object();
    o["status"] = "none";
    o["baseline"] = nullptr;
    o["reason"] = json::Json::object({{"code", std::string(code)}, {"message", std::string(message)}});
    o["counts"] = nullptr;
    o["changes"] = json::Json::array();
    o["changes_listed"] = true;
    o["measurements"] = json::Json::array();
    o["notes"] = json::Json::array();
    o["rules"] = nullptr;
    return o;
}

std::string comparison_text_not_compared(std::string_view message) {
    return "==== 前の版との比較 ====\n比べていない: " + std::string(message) + "\n";
}

std::string verdict_label(std::string_view verdict) {
    if (verdict == "pass") return "合格";
    if (verdict == "fail") return "不合格";
    if (verdict == "crashed") return "落ちた・固まった";
    if (verdict == "warn") return "警告";
    if (verdict == "not_run") return "未実施";
    if (verdict == "reference") return "参考";
    return "（なし）";
}

std::string shorten_with_ellipsis(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return std::string(text);
    std::size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return std::string(text.substr(0, cut)) + "…";
}

std::string verdict_change_line(const VerdictChange& c) {
    std::string line = "  - " + c.id;
    if (!c.class_name.empty()) line += " 「" + c.class_name + "」";
    line += ": " + verdict_label(c.before ? std::string_view(c.before->verdict) : std::string_view()) + " → " +
            verdict_label(c.after ? std::string_view(c.after->verdict) : std::string_view());
    if (c.after && !c.after->code.empty() && c.after->code != "ok") line += "（" + c.after->code + "）";
    if (!c.message.empty()) line += " " + shorten_with_ellipsis(c.message, 200);
    line += "\n";
    return line;
}

void list_changes_of_kind(const std::vector<VerdictChange>& changes, std::string& text, ChangeKind kind,
                          std::string_view heading) {
    std::uint64_t count = 0;
    for (const VerdictChange& c : changes)
        if (c.kind == kind) ++count;
    if (count == 0) return;
    text += std::string(heading) + "（" + std::to_string(count) + "）\n";
    std::uint64_t shown = 0;
    for (const VerdictChange& c : changes) {
        if (c.kind != kind) continue;
        if (shown == 20) break;
        text += verdict_change_line(c);
        ++shown;
    }
    if (count > 20) text += "  …ほか " + std::to_string(count - 20) + " 件\n";
}

}  // namespace quarnel::core
