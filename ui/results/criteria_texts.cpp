#include "ui/results/criteria_texts.h"

#include <algorithm>
#include <vector>

#include "core/suite_driver/pluginval_estimate.h"
#include "ui/view/window_words.h"

namespace quarnel::ui {

std::string criteria_status_label(std::string_view status) {
    if (status == "ok") return "問題なし";
    if (status == "warn") return "警告あり";
    if (status == "problem") return "問題あり";
    if (status == "unchecked") return "確かめていない";
    if (status == "outside") return "記録だけ";
    if (status == "not_observable") return "この PC では測れない";
    if (status == "timing_only") return "時間だけの警告";
    return std::string(status);
}

std::string criteria_status_verdict(std::string_view status) {
    if (status == "ok") return "pass";
    if (status == "warn") return "warn";
    if (status == "problem") return "fail";
    if (status == "outside") return "reference";
    return "not_run";
}

std::string criteria_ref_text(const Value& ref) {
    const std::string status = member_string(ref, "status");
    const std::string code = member_string(ref, "code");
    // The words the estimate itself uses for a call outside the rules.
    if (status == "outside") return std::string(core::outside_reason_text(code));
    // The estimate excuses a test that waits for a person; the test itself
    // is not done until one has looked.
    if (code == "human_check") return "人の確認待ち";
    // The reason code in the window's words; a code without words is left
    // out rather than shown as the stored code.
    std::string text = criteria_status_label(status);
    if (const std::string word = criteria_code_word(code); status != "ok" && !word.empty()) text += "（" + word + "）";
    return text;
}

bool criteria_awaits_person(const Value& aspect) {
    if (member_string(aspect, "status") != "ok") return false;
    const Value& refs = member_view(aspect, "refs");
    if (!refs.is_array()) return false;
    for (const Value& ref : refs)
        if (member_string(ref, "code") == "human_check") return true;
    return false;
}

std::string criteria_headline(const Value& criteria) {
    const std::int64_t level = member_number(criteria, "level");
    const auto numbers = [&criteria](const char* key) {
        std::vector<int> list;
        const Value& listed = member_view(criteria, key);
        if (listed.is_array())
            for (const Value& n : listed)
                if (n.is_number_integer()) list.push_back(n.get<int>());
        return list;
    };
    return "pluginval 基準（参考）: " + core::pluginval_level_headline(static_cast<int>(std::clamp<std::int64_t>(level, 0, 7)),
                                                                      numbers("not_observable"), numbers("timing_only"));
}

std::string criteria_explanation(const Value& criteria) {
    std::int64_t max_level = member_number(criteria, "max_level");
    if (max_level < 1) max_level = 7;
    return member_string(criteria, "note") + " 含まない観点: " + member_string(criteria, "excluded") +
           "。もとにした観察: " + member_string(criteria, "basis") + "（上はレベル " + std::to_string(max_level) +
           "。8〜10 は出しません）。合否・終了コード・シートへの書き込みには入れていません。";
}

const core::run_model::Test* real_pluginval_test(const core::run_model::Document& document) {
    for (const auto& t : document.tests)
        if (t.test == "external.pluginval" && t.verdict != "not_run") return &t;
    return nullptr;
}

}  // namespace quarnel::ui
