#include "core/catalogue/plugin_kind.h"

#include <algorithm>
#include <cstdio>

#include "core/catalogue/catalogue.h"
#include "core/catalogue/strictness.h"

namespace quarnel::core {
namespace {

constexpr std::string_view kLengthError = "種類は auto・none か、サブカテゴリー（Fx|Reverb など。1〜128 バイト）にする";
constexpr std::string_view kCharacterError =
    "種類のサブカテゴリーに使えるのは、英数字・空白・- _ . & / と、区切りの | だけ";
constexpr std::string_view kNoWordError = "種類のサブカテゴリーに、語がない";

constexpr std::string_view kChangeDistortion = "不合格の線を超えても、警告どまり";
constexpr std::string_view kChangeTail = "無音に戻るまでの待ちを、テイル × 2（伸ばす分は 30 秒まで）";
constexpr std::string_view kChangeSpatial = "左右の大きさの差は見ず、入れ替わりだけを見る";
constexpr std::string_view kChangePitch = "パラメーターを動かしていない区間の違いも、警告どまり";
constexpr std::string_view kChangeInstrument = "出力は入力を処理したもの、とみなす項目なので、対象外（未実施）";

constexpr std::size_t kMaxKindBytes = 128;

// The sub-category words a VST 3 class may declare; the first ones are those
// the judging adjusts to.
constexpr std::string_view kKnownKinds[] = {
    "Instrument", "Distortion", "Reverb",      "Delay",       "Spatial",  "Surround",           "Pitch Shift",
    "Analyzer",   "Dynamics",   "Mastering",   "Fx",          "EQ",       "Filter",             "Generator",
    "Modulation", "Restoration", "Tools",      "Network",     "Drum",     "External",           "Piano",
    "Sampler",    "Synth",      "Up-Downmix",  "Mono",        "Stereo",   "Ambisonics",         "OnlyRT",
    "OnlyOfflineProcess", "NoOfflineProcess", "OnlyARA"};

bool allowed_kind_byte(unsigned char c) {
    if (c >= 'a' && c <= 'z') return true;
    if (c >= 'A' && c <= 'Z') return true;
    if (c >= '0' && c <= '9') return true;
    return c == ' ' || c == '&' || c == '-' || c == '.' || c == '/' || c == '_' || c == '|';
}

bool has_word(const std::vector<std::string>& words, std::string_view w) {
    return std::find(words.begin(), words.end(), w) != words.end();
}

void add_kind(PluginKindDecision& d, std::string_view kind) {
    if (!has_word(d.kinds, kind)) d.kinds.emplace_back(kind);
}

void add_adjustment(PluginKindDecision& d, std::string_view test, std::string_view change, std::string_view kind) {
    for (auto& a : d.adjustments) {
        if (a.test == test && a.change == change) {
            if (a.kind.find(kind) == std::string::npos) {
                a.kind += "・";
                a.kind += kind;
            }
            return;
        }
    }
    KindAdjustment a;
    a.kind = kind;
    a.test = test;
    if (const TestDefinition* t = find_test_definition(test); t && !t->sheet_ids.empty()) a.sheet_id = t->sheet_ids[0];
    a.change = change;
    d.adjustments.push_back(std::move(a));
}

const KindAdjustment* adjustment_of(const PluginKindDecision& d, std::string_view test) {
    for (const auto& a : d.adjustments)
        if (a.test == test) return &a;
    return nullptr;
}

std::string_view adjustment_change(KindAdjust adjust) {
    switch (adjust) {
    case KindAdjust::distortion_warns: return kChangeDistortion;
    case KindAdjust::longer_tail_wait: return kChangeTail;
    case KindAdjust::spatial_swap_only: return kChangeSpatial;
    case KindAdjust::pitch_warns: return kChangePitch;
    case KindAdjust::none: break;
    }
    return {};
}

// Every test whose row names the adjustment, in catalogue order.
void adjust_tests(PluginKindDecision& d, KindAdjust adjust, std::string_view kind) {
    for (const TestDefinition& t : test_catalogue())
        if (t.kind_adjust == adjust) add_adjustment(d, t.id, adjustment_change(adjust), kind);
}

KindAdjust declared_adjustment(std::string_view test_id) {
    const TestDefinition* t = find_test_definition(test_id);
    return t ? t->kind_adjust : KindAdjust::none;
}

}  // namespace

bool PluginKindDecision::excludes(std::string_view test_id) const {
    return std::find(excluded_tests.begin(), excluded_tests.end(), test_id) != excluded_tests.end();
}

bool PluginKindDecision::find_adjustment(std::string_view test_id) const { return adjustment_of(*this, test_id) != nullptr; }

Thresholds PluginKindDecision::apply_to_thresholds(const Thresholds& base, const std::vector<std::string>& written) const {
    Thresholds t = base;
    t.distortion_kind = distortion ? 1 : 0;
    t.pitch_shift_kind = pitch_shift ? 1 : 0;
    if (spatial && std::find(written.begin(), written.end(), "stereo_asymmetry_allowed") == written.end())
        t.stereo_asymmetry_allowed = 1;
    return t;
}

bool parse_plugin_kind(std::string_view value, PluginKindOption& choice, std::string& error) {
    if (value == "auto") {
        choice = PluginKindOption{PluginKindMode::automatic, {}};
        return true;
    }
    if (value == "none") {
        choice = PluginKindOption{PluginKindMode::none, {}};
        return true;
    }
    if (value.empty() || value.size() > kMaxKindBytes) {
        error = kLengthError;
        return false;
    }
    for (char c : value) {
        if (!allowed_kind_byte(static_cast<unsigned char>(c))) {
            error = kCharacterError;
            return false;
        }
    }
    if (split_kind_words(value).empty()) {
        error = kNoWordError;
        return false;
    }
    choice = PluginKindOption{PluginKindMode::specified, std::string(value)};
    return true;
}

std::string plugin_kind_option_text(const PluginKindOption& choice) {
    if (choice.mode == PluginKindMode::none) return "none";
    if (choice.mode == PluginKindMode::specified) return choice.text;
    return "auto";
}

std::vector<std::string> split_kind_words(std::string_view text) {
    std::vector<std::string> words;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t bar = text.find('|', start);
        std::size_t end = bar == std::string_view::npos ? text.size() : bar;
        std::string_view piece = text.substr(start, end - start);
        while (!piece.empty() && piece.front() == ' ') piece.remove_prefix(1);
        while (!piece.empty() && piece.back() == ' ') piece.remove_suffix(1);
        if (!piece.empty()) {
            std::string w(piece);
            for (auto& c : w)
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            words.push_back(std::move(w));
        }
        if (bar == std::string_view::npos) break;
        start = bar + 1;
    }
    return words;
}

std::string unknown_kind_word(std::string_view text) {
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t bar = text.find('|', start);
        const std::size_t end = bar == std::string_view::npos ? text.size() : bar;
        std::string_view piece = text.substr(start, end - start);
        while (!piece.empty() && piece.front() == ' ') piece.remove_prefix(1);
        while (!piece.empty() && piece.back() == ' ') piece.remove_suffix(1);
        if (!piece.empty()) {
            const std::vector<std::string> word = split_kind_words(piece);
            bool known = false;
            for (std::string_view k : kKnownKinds) known = known || split_kind_words(k) == word;
            if (!known) return std::string(piece);
        }
        if (bar == std::string_view::npos) break;
        start = bar + 1;
    }
    return {};
}

std::string known_kinds_text() {
    std::string t;
    for (std::string_view k : kKnownKinds) {
        if (!t.empty()) t += "・";
        t += k;
    }
    return t;
}

PluginKindDecision decide_kind_adjustments(std::string_view declared, const PluginKindOption& choice) {
    PluginKindDecision d;
    if (choice.mode == PluginKindMode::none) {
        d.sub_categories = declared;
        d.source = "none";
        return d;
    }
    if (choice.mode == PluginKindMode::specified) {
        d.sub_categories = choice.text;
        d.source = "specified";
    } else {
        d.sub_categories = declared;
        d.source = "declared";
    }
    const std::vector<std::string> words = split_kind_words(d.sub_categories);
    const bool instrument = has_word(words, "instrument");
    if (instrument) add_kind(d, "Instrument");
    if (has_word(words, "distortion")) {
        add_kind(d, "Distortion");
        d.distortion = true;
        adjust_tests(d, KindAdjust::distortion_warns, "Distortion");
    }
    if (has_word(words, "reverb") || has_word(words, "delay")) {
        for (auto [name, word] : {std::pair<std::string_view, std::string_view>{"Reverb", "reverb"}, {"Delay", "delay"}}) {
            if (!has_word(words, word)) continue;
            add_kind(d, name);
            adjust_tests(d, KindAdjust::longer_tail_wait, name);
        }
        d.tail_factor = 2;
    }
    if (has_word(words, "spatial") || has_word(words, "surround")) {
        for (auto [name, word] :
             {std::pair<std::string_view, std::string_view>{"Spatial", "spatial"}, {"Surround", "surround"}}) {
            if (!has_word(words, word)) continue;
            add_kind(d, name);
            adjust_tests(d, KindAdjust::spatial_swap_only, name);
        }
        d.spatial = true;
    }
    if (has_word(words, "pitch shift")) {
        add_kind(d, "Pitch Shift");
        d.pitch_shift = true;
        adjust_tests(d, KindAdjust::pitch_warns, "Pitch Shift");
    }
    for (auto [name, word] : {std::pair<std::string_view, std::string_view>{"Analyzer", "analyzer"},
                              {"Dynamics", "dynamics"},
                              {"Mastering", "mastering"}}) {
        if (has_word(words, word)) add_kind(d, name);
    }
    if (instrument) {
        for (const TestDefinition& t : test_catalogue()) {
            if (!t.not_for_instruments || d.find_adjustment(t.id)) continue;
            d.excluded_tests.push_back(t.id);
            add_adjustment(d, t.id, kChangeInstrument, "Instrument");
        }
    }
    return d;
}

std::string kind_exclusion_message(const PluginKindDecision& decision) {
    return "種類「Instrument」のため対象外（音源なので、出力が入力を処理したものとは限らない。種類の申告は「" +
           decision.sub_categories + "」。--plugin-kind で指定し直せる）";
}

namespace {

std::string wait_text(std::uint64_t samples, std::uint64_t rate) {
    std::string text = std::to_string(samples) + " サンプル";
    if (rate == 0) return text;
    const double seconds = static_cast<double>(samples) / static_cast<double>(rate);
    char figure[48];
    if (seconds < 1.0) std::snprintf(figure, sizeof figure, "（%.1f ミリ秒）", seconds * 1000.0);
    else std::snprintf(figure, sizeof figure, "（%.1f 秒）", seconds);
    return text + figure;
}

}  // namespace

std::string kind_note(const PluginKindDecision& decision, std::string_view test_id, Verdict with_kind,
                      Verdict without_kind, const TailWait* wait) {
    const KindAdjustment* a = adjustment_of(decision, test_id);
    if (!a) return {};
    if (declared_adjustment(test_id) == KindAdjust::longer_tail_wait && decision.tail_factor > 1) {
        if (wait == nullptr) return {};
        const std::string factor = std::to_string(decision.tail_factor);
        const std::string lead = "（種類「" + a->kind + "」のため、無音に戻るまでの待ちを、テイル × " + factor;
        // The plain wait: latency, tail and one block.
        if (wait->wait > wait->latency + wait->tail + 512)
            return lead + " にした。待ちは " + wait_text(wait->wait, wait->rate) + "）";
        const std::string why = wait->tail == 0 ? "報告されたテイルが 0 サンプルなので、変わらない"
                                                : "伸ばした待ちが 30 秒を超えるので、伸ばしていない";
        return lead + " にするところだが、" + why + "。待ちは " + wait_text(wait->wait, wait->rate) + "（遅れ " +
               std::to_string(wait->latency) + "・テイル " + std::to_string(wait->tail) + " サンプルを含む））";
    }
    if (with_kind == without_kind) return {};
    std::string s = "（種類「" + a->kind + "」のため";
    s += verdict_display_name(with_kind);
    s += "。調整しなければ";
    s += verdict_display_name(without_kind);
    s += "）";
    return s;
}

std::string kind_explanation(const PluginKindDecision& decision, std::string_view test_id, Verdict verdict) {
    if (decision.source != "declared" || !decision.kinds.empty()) return {};
    if (verdict != Verdict::fail && verdict != Verdict::warn) return {};
    std::string_view hint;
    switch (declared_adjustment(test_id)) {
    case KindAdjust::spatial_swap_only: hint = "Spatial・Surround（左右をわざと変える作り）"; break;
    case KindAdjust::longer_tail_wait: hint = "Reverb・Delay（残響・やまびこ）"; break;
    case KindAdjust::distortion_warns: hint = "Distortion（歪み）"; break;
    case KindAdjust::pitch_warns: hint = "Pitch Shift（ピッチの変更）"; break;
    case KindAdjust::none: return {};
    }
    // Says what the kind would change, never that declaring it makes the
    // finding go away: the verdict above is what this plug-in did.
    std::string s = "（クラスの申告するサブカテゴリーは「";
    s += decision.sub_categories.empty() ? std::string("なし") : decision.sub_categories;
    s += "」で、種類による調整は効いていない。種類 ";
    s += hint;
    s += " で変わるのは「";
    s += adjustment_change(declared_adjustment(test_id));
    s += "」だけ。種類は作りを表すもので、その作りのプラグインだけが申告する（VST3 のサブカテゴリー、"
         "または --plugin-kind。マニュアル 6 章））";
    return s;
}

std::string kind_source_label(const PluginKindDecision& decision) {
    if (decision.source == "none") return "調整しない";
    const std::string_view s = decision.source == "specified" ? "指定" : "申告";
    if (!decision.kinds.empty()) return join_strings(decision.kinds, "・") + "（" + std::string(s) + "）";
    std::string out = "なし（";
    out += s;
    if (!decision.sub_categories.empty()) {
        out += ' ';
        out += decision.sub_categories;
    }
    out += "）";
    return out;
}

}  // namespace quarnel::core
