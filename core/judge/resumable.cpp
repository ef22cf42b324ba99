#include "core/judge/resumable.h"

#include <exception>

#include "core/json/json.h"
#include "core/judge/judge_registry.h"
#include "core/words/judgement_texts.h"
#include "core/words/verdict.h"

namespace quarnel::core {
namespace {

using json::Json;

// Of a walk that declares no words of its own: the inputs it is fed.
constexpr ItemWords kInputWords{" 通り", "入力", "入力", "を読ませたところで、", {}, {}};

const ItemWords& words_of_walk(std::string_view test_id) {
    const JudgeEntry* judge = find_judge(test_id);
    return judge && judge->words.item_words ? *judge->words.item_words : kInputWords;
}

struct CaseName {
    std::string_view key;
    std::string_view name;
};

constexpr CaseName kCaseNames[] = {
    {"empty", "空"},
    {"truncated", "途中で切れたもの"},
    {"bitflip", "ビットを反転したもの"},
    {"random", "でたらめなバイト列"},
    {"length", "長さの欄を極端に大きくしたもの"},
    {"program", "プログラム"},
    {"file", "バンドルの中のプリセット"},
    {"mono", "モノ"},
    {"stereo", "ステレオ"},
    {"lcr", "LCR"},
    {"quad", "4.0"},
    {"5-0", "5.0"},
    {"5-1", "5.1"},
    {"7-1", "7.1"},
    {"7-1-4", "7.1.4"},
    {"ambi1", "1 次のアンビソニックス"},
    {"ambi3", "3 次のアンビソニックス"},
    {"tempo-zero", "テンポ 0"},
    {"tempo-negative", "負のテンポ"},
    {"tempo-999", "テンポ 999 BPM"},
    {"timesig-zero", "拍子 0/0"},
    {"position-negative", "負の再生位置"},
    {"position-backward", "再生位置の後戻り"},
    {"cycle-inverted", "ループの終わりが始まりより前"},
    {"no-valid-flags", "有効の印なし"},
    {"no-context", "ProcessContext なし"},
    {"play-toggle", "再生と停止の切り替え"},
    {"all-on", "全部オン"},
    {"all-off", "全部オフ"},
};

struct PrefixedName {
    std::string_view prefix;
    std::string_view before;
    std::string_view after;
};

constexpr PrefixedName kPrefixedNames[] = {
    {"off-ev-in", "イベントの入力 ", " だけオフ"},
    {"off-ev-out", "イベントの出力 ", " だけオフ"},
    {"off-in", "補助の音声の入力 ", " だけオフ"},
    {"off-out", "補助の音声の出力 ", " だけオフ"},
};

}  // namespace

std::string numeric_suffix(std::string_view key, std::string_view prefix) {
    if (key.size() <= prefix.size() || !key.starts_with(prefix)) return {};
    std::string_view rest = key.substr(prefix.size());
    if (rest.size() > 4) return {};
    for (char c : rest)
        if (c < '0' || c > '9') return {};
    return std::string(rest);
}

std::string case_display_name_view(std::string_view key) {
    for (const CaseName& c : kCaseNames)
        if (key == c.key) return std::string(c.name);
    for (const PrefixedName& p : kPrefixedNames) {
        std::string n = numeric_suffix(key, p.prefix);
        if (!n.empty()) return std::string(p.before) + n + std::string(p.after);
    }
    return std::string(key);
}

std::string case_display_name(const std::string& key) { return case_display_name_view(key); }

std::string item_position_text(std::uint64_t number, std::string_view case_key) {
    return std::to_string(number) + " 番（" + case_display_name(clip_for_message(case_key, 32)) + "）";
}

std::string merge_result_segments(std::uint64_t total, const std::vector<std::string>& segments,
                                  const std::vector<ItemStop>& stops, std::uint64_t abandoned_from) {
    try {
        Json list = Json::array();
        json::ParseOptions options;
        options.max_depth = 64;
        for (const std::string& text : segments) {
            auto parsed = text.empty() ? std::optional<Json>(Json::object()) : json::parse(text, nullptr, options);
            if (!parsed || !parsed->is_object()) return {};
            if (total == 0) {
                const Json* t = json::find(*parsed, "total");
                if (t && t->is_number_integer()) {
                    if (t->is_number_unsigned()) total = t->get<std::uint64_t>();
                    else if (t->get<std::int64_t>() > 0) total = static_cast<std::uint64_t>(t->get<std::int64_t>());
                }
            }
            list.push_back(std::move(*parsed));
        }
        Json stopped = Json::array();
        for (const ItemStop& s : stops) {
            Json e = Json::object();
            e["index"] = s.index;
            e["kind"] = clip_for_message(s.kind, 32);
            e["outcome"] = clip_for_message(s.outcome, 32);
            e["session"] = s.session;
            stopped.push_back(std::move(e));
        }
        Json merged = Json::object();
        merged["total"] = total;
        merged["segments"] = std::move(list);
        merged["stopped"] = std::move(stopped);
        if (abandoned_from == 0) merged["abandoned_from"] = nullptr;
        else merged["abandoned_from"] = abandoned_from;
        return json::write_compact(merged);
    } catch (const std::exception&) {
        return {};
    }
}

TestJudgement merge_stops_into_judgement(const TestJudgement& first_stop, const TestJudgement& merged,
                                         const std::vector<ItemStop>& stops, std::uint64_t total,
                                         std::uint64_t abandoned_from, std::string_view test_id) {
    if (stops.empty()) return merged;
    const ItemWords& w = words_of_walk(test_id);
    TestJudgement out = first_stop;
    std::string m = std::to_string(total) + std::string(w.unit) + "の" + std::string(w.items) + "のうち、" +
                    item_position_text(stops[0].index, stops[0].kind) + std::string(w.where) + first_stop.message;
    // Each later stop is said as what it was: a hang is no crash.
    std::vector<std::string> outcomes;
    for (const ItemStop& s : stops) outcomes.push_back(s.outcome);
    if (stops.size() >= 2) {
        std::vector<std::string> later(outcomes.begin() + 1, outcomes.end()), texts;
        for (std::size_t i = 1; i < stops.size(); ++i) texts.push_back(item_position_text(stops[i].index, stops[i].kind));
        m += "。ほかに、" + later_stops_text(texts, later, 5, " 件");
    }
    if (abandoned_from != 0)
        m += "。" + stopping_word(outcomes) + std::string(w.item) + "が多い（続けて 3 個、または合わせて 8 個）ので、" +
             std::to_string(abandoned_from) + " 番から先は試していない";
    std::uint64_t not_normal = stops.size();
    if (abandoned_from != 0 && abandoned_from <= total) not_normal += total - abandoned_from + 1;
    if (not_normal < total) {
        if (merged.verdict == Verdict::pass) {
            if (!w.rest_passed.empty())
                m += w.rest_passed;
            else
                m += "。残りの " + std::to_string(total - not_normal) + " 通りでは、落ちず、固まらず、NaN・inf も出なかった";
        } else if (merged.verdict == Verdict::fail || merged.verdict == Verdict::warn) {
            m += "。残りの" + std::string(w.item) + "では: " + merged.message;
        }
    }
    out.message = m;
    if (!w.stopped_sheet.empty() && !merged.sheet_verdicts.empty()) {
        out.sheet_verdicts = merged.sheet_verdicts;
        for (SheetVerdict& s : out.sheet_verdicts) {
            if (s.sheet_id != w.stopped_sheet) continue;
            s.verdict = out.verdict;
            s.code = out.code;
            s.message = out.message;
        }
    }
    out.verdict = first_stop.verdict;
    out.code = first_stop.code;
    return out;
}

}  // namespace quarnel::core
