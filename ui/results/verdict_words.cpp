#include "ui/results/verdict_words.h"

namespace quarnel::ui {

const std::vector<ChangeKind>& change_kinds() {
    static const std::vector<ChangeKind> kinds = {
        {"regressed", "悪くなった", "fail"},
        {"new_failures", "新しく見つかった不合格", "fail"},
        {"new_warnings", "新しく出た警告", "warn"},
        {"improved", "良くなった", "pass"},
        {"no_longer_checked", "確かめられなくなった", "not_run"},
        {"reason_changed", "理由が変わった", "reference"},
        {"not_comparable", "比べられない", "not_run"},
    };
    return kinds;
}

std::string_view verdict_word(std::string_view verdict) {
    if (verdict == "pass") return "合格";
    if (verdict == "fail") return "不合格";
    if (verdict == "crashed") return "落ちた・固まった";
    if (verdict == "warn") return "警告";
    if (verdict == "reference") return "参考";
    if (verdict == "not_run") return "未実施";
    return verdict;
}

std::string result_verdict_text(const Value& result) {
    if (!result.is_object()) return "なし";
    return std::string(verdict_word(member_string(result, "verdict")));
}

}  // namespace quarnel::ui
