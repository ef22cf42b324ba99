#include "core/words/verdict.h"

namespace quarnel::core {

std::string_view verdict_name(Verdict verdict) {
    switch (verdict) {
        case Verdict::pass: return "pass";
        case Verdict::fail: return "fail";
        case Verdict::warn: return "warn";
        case Verdict::reference: return "reference";
        case Verdict::crashed: return "crashed";
        case Verdict::not_run: break;
    }
    return "not_run";
}

int verdict_severity(Verdict verdict) {
    switch (verdict) {
        case Verdict::reference: return 0;
        case Verdict::pass: return 1;
        case Verdict::not_run: return 2;
        case Verdict::warn: return 3;
        case Verdict::fail: return 4;
        case Verdict::crashed: return 5;
    }
    return 0;
}

int verdict_severity(std::string_view word) {
    for (Verdict v : {Verdict::pass, Verdict::not_run, Verdict::warn, Verdict::fail, Verdict::crashed})
        if (word == verdict_name(v)) return verdict_severity(v);
    return 0;
}

std::string verdict_display_name(Verdict verdict) {
    switch (verdict) {
        case Verdict::pass: return "合格";
        case Verdict::fail: return "不合格";
        case Verdict::warn: return "警告";
        case Verdict::reference: return "参考";
        case Verdict::not_run: return "未実施";
        case Verdict::crashed: break;
    }
    return "落ちた・固まった";
}

bool is_hang_code(std::string_view code) { return code == "hung"; }

std::string stops_word(std::int64_t hung, std::int64_t crashes) {
    if (hung <= 0) return "落ちた";
    return crashes <= 0 ? "固まった" : "落ちた・固まった";
}

namespace {

struct StopForms {
    std::string_view outcome;
    std::string_view done;
    std::string_view joined;
    std::string_view plain;
};

constexpr StopForms kStopForms[] = {
    {"hung", "固まった", "固まり", "固まる"},
    {"crashed", "落ちた", "落ち", "落ちる"},
    {"guard", "歯止めで止めた", "歯止めで止め", "止まる"},
};
constexpr StopForms kStopped{"", "止まった", "止まり", "止まる"};

const StopForms& stop_forms(std::string_view outcome) {
    for (const StopForms& f : kStopForms)
        if (f.outcome == outcome) return f;
    return kStopped;
}

}  // namespace

std::string later_stops_text(const std::vector<std::string>& texts, const std::vector<std::string>& outcomes,
                             std::size_t limit, std::string_view unit) {
    std::vector<const StopForms*> kinds;
    std::vector<std::vector<std::string>> shown;
    std::vector<std::size_t> hidden;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const StopForms* f = &stop_forms(i < outcomes.size() ? outcomes[i] : std::string_view());
        std::size_t k = 0;
        while (k < kinds.size() && kinds[k] != f) ++k;
        if (k == kinds.size()) {
            kinds.push_back(f);
            shown.emplace_back();
            hidden.push_back(0);
        }
        if (i < limit) shown[k].push_back(texts[i]);
        else ++hidden[k];
    }
    std::string out;
    for (std::size_t k = 0; k < kinds.size(); ++k) {
        if (k > 0) out += "、";
        std::string group;
        for (const std::string& t : shown[k]) group += (group.empty() ? "" : "、") + t;
        if (hidden[k] > 0) group += (group.empty() ? "ほか " : "、ほか ") + std::to_string(hidden[k]) + std::string(unit);
        out += group + "でも" + std::string(k + 1 < kinds.size() ? kinds[k]->joined : kinds[k]->done);
    }
    return out;
}

std::string stopping_word(const std::vector<std::string>& outcomes) {
    bool hung = false, crashed = false, other = false;
    for (const std::string& o : outcomes) {
        if (o == "hung") hung = true;
        else if (o == "crashed") crashed = true;
        else other = true;
    }
    if (other || (!hung && !crashed)) return "止まる";
    if (hung && crashed) return "落ちる・固まる";
    return hung ? "固まる" : "落ちる";
}

std::string other_stops_text(std::int64_t crashes, std::int64_t hung) {
    if (crashes <= 0 && hung <= 0) return {};
    if (crashes <= 0) return "（ほかに " + std::to_string(hung) + " 件が固まった）";
    if (hung <= 0) return "（ほかに " + std::to_string(crashes) + " 件が落ちた）";
    return "（ほかに " + std::to_string(crashes) + " 件が落ち、" + std::to_string(hung) + " 件が固まった）";
}

namespace {

// The count a word goes to, for a tally and a read-only one alike.
template <typename Tally>
auto verdict_tally_slot(Tally& t, std::string_view word) -> decltype(&t.pass) {
    if (word == "pass") return &t.pass;
    if (word == "fail") return &t.fail;
    if (word == "crashed") return &t.crashed;
    if (word == "warn") return &t.warn;
    if (word == "reference") return &t.reference;
    if (word == "not_run") return &t.not_run;
    return nullptr;
}

}  // namespace

bool VerdictTally::add(std::string_view word) {
    std::int64_t* slot = verdict_tally_slot(*this, word);
    if (slot == nullptr) return false;
    ++*slot;
    return true;
}

std::int64_t VerdictTally::count_of(std::string_view word) const {
    const std::int64_t* slot = verdict_tally_slot(*this, word);
    return slot == nullptr ? 0 : *slot;
}

}  // namespace quarnel::core
