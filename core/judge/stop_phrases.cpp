#include "core/judge/stop_phrases.h"

#include <cstdint>
#include <string_view>

#include "core/judge/judge_registry.h"
#include "core/judge/resumable.h"
#include "core/words/judgement_texts.h"

namespace quarnel::core {
namespace {

// The rest after "word-" when it is 1 to max_digits ASCII digits.
std::optional<std::string_view> digits_after(std::string_view label, std::string_view word, std::size_t min_digits,
                                             std::size_t max_digits) {
    if (!label.starts_with(word)) return std::nullopt;
    std::string_view rest = label.substr(word.size());
    if (rest.size() < min_digits || rest.size() > max_digits) return std::nullopt;
    for (char c : rest)
        if (c < '0' || c > '9') return std::nullopt;
    return rest;
}

bool all_digits(std::string_view s, std::size_t min, std::size_t max) {
    if (s.size() < min || s.size() > max) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

std::string state_word(const StepNote& step) {
    if (!step) return "記録した状態";
    return step->label == "default" ? "既定の状態" : "値を入れた状態";
}

}  // namespace

std::string old_state_stop_phrase(const StepNote& step) { return "前の版の" + state_word(step) + "を読ませている途中で、"; }

std::string new_state_in_old_stop_phrase(const StepNote& step) {
    return "新しい版の" + state_word(step) + "を、古い版（--older）に読ませている途中で、";
}

std::string content_scale_stop_phrase(const StepNote& step) {
    if (!step) return {};
    const std::string_view label = step->label;
    if (auto n = digits_after(label, "scale-", 1, 4)) return "拡大率 " + std::string(*n) + "% で開いている途中で、";
    if (auto n = digits_after(label, "live-", 1, 4))
        return "開いたまま拡大率を 100% から " + std::string(*n) + "% に変えている途中で、";
    return {};
}

std::string many_editors_stop_phrase(const StepNote& step) {
    if (!step) return {};
    const std::string_view label = step->label;
    if (digits_after(label, "close-", 1, 4))
        return std::to_string(step->index) + " 個目のエディターを閉じている途中で（" + std::to_string(step->total) +
               " 個を開いたあと、あとから開いたほうから閉じていた）、";
    if (digits_after(label, "release-", 1, 4))
        return "エディターを閉じたあと、" + std::to_string(step->index) + " 個目のインスタンスを片づけている途中で、";
    return std::to_string(step->index) + " 個目のエディターを開いている途中で、";
}

std::string many_editors_limit_phrase(const StepNote& step) {
    if (step && (digits_after(step->label, "close-", 1, 4) || digits_after(step->label, "release-", 1, 4)))
        return "。この PC では、" + std::to_string(step->total) + " 個を開いたあとだった（プラグインの問題とは言い切れない）";
    const std::uint64_t index = step ? step->index : 0;
    if (index < 2) return "。この PC では、1 個目も開けなかった（プラグインの問題とは言い切れない）";
    return "。この PC では " + std::to_string(index - 1) + " 個まで（プラグインの問題とは言い切れない）";
}

std::string reconfigure_stop_phrase(const StepNote& step) {
    if (!step) return {};
    const std::uint64_t round = step->index;
    const std::string_view label = step->label;
    const std::string prefix = "再設定の繰り返しの " + std::to_string(round) + " 回め（";
    if (label == "reactivate") return prefix + "無効化 → 有効化）の途中で、";
    if (label == "restart") return prefix + "処理の停止 → 開始）の途中で、";
    if (label.starts_with("rate-")) {
        std::string_view rest = label.substr(5);
        const std::size_t a = rest.find('-');
        const std::size_t b = a == std::string_view::npos ? a : rest.find('-', a + 1);
        if (b != std::string_view::npos) {
            std::string_view rate = rest.substr(0, a), block = rest.substr(a + 1, b - a - 1), bits = rest.substr(b + 1);
            if (all_digits(rate, 1, 6) && all_digits(block, 1, 6) && (bits == "32" || bits == "64"))
                return prefix + "準備のし直し: " + std::string(rate) + " Hz・最大ブロック長 " + std::string(block) + "・" +
                       std::string(bits) + " ビット）の途中で、";
        }
    }
    return prefix.substr(0, prefix.size() - std::string_view("（").size()) + "の途中で、";
}

std::string out_of_range_values_stop_phrase(const StepNote& step) {
    if (!step) return {};
    const std::string_view label = step->label;
    const char* value = nullptr;
    if (label == "below-zero") value = "-0.5";
    else if (label == "above-one") value = "1.5";
    else if (label == "nan") value = "NaN";
    else if (label == "plus-inf") value = "+無限大";
    else if (label == "minus-inf") value = "-無限大";
    if (value) return std::string("範囲の外のパラメーターの値（") + value + "）を渡している途中で、";
    return {};
}

std::string oversized_block_stop_phrase(const StepNote& step) {
    if (!step) return {};
    if (auto n = digits_after(step->label, "block-", 1, 6))
        return "準備した最大より大きいブロック（" + std::string(*n) + " サンプル）を渡している途中で、";
    return {};
}

std::string parameter_flags_stop_phrase(const StepNote& step) {
    if (!step) return {};
    if (auto n = digits_after(step->label, "program-name-", 1, 4))
        return "プログラム一覧の " + std::string(*n) + " 番（0 から数えて）の名前を聞いている途中で、";
    return {};
}

std::string process_context_stop_phrase(const StepNote& step) {
    if (!step) return {};
    const std::string text = case_display_name_view(step->label);
    if (text == step->label) return {};
    return "おかしな再生位置・テンポ（" + text + "）で処理している途中で、";
}

std::string editor_contract_stop_phrase(const StepNote& step) {
    if (!step) return {};
    const std::string_view label = step->label;
    if (label == "open") return "エディターを開いている途中で、";
    if (label == "scale-150") return "エディターを開いたまま、拡大率を 150% に変えている途中で、";
    if (label == "scale-100") return "エディターを開いたまま、拡大率を 100% に戻している途中で、";
    if (label == "keys") return "エディターに、キー入力・ホイールを送っている途中で、";
    if (label == "constraint") return "エディターの checkSizeConstraint を呼んでいる途中で、";
    if (label == "reattach") return "エディターを外して、別の枠に付け替えている途中で、";
    return {};
}

std::string instances_stop_phrase(const StepNote& step) {
    if (!step) return {};
    std::string_view label = step->label;
    std::string owner;
    if (label.size() > 2 && label[0] == 'c') {
        const std::size_t dash = label.find('-');
        if (dash != std::string_view::npos && all_digits(label.substr(1, dash - 1), 1, 4)) {
            owner = std::string(label.substr(1, dash - 1)) + " 個目のクラスの、";
            label.remove_prefix(dash + 1);
        }
    }
    if (auto n = digits_after(label, "create-", 1, 4)) return owner + std::string(*n) + " 個目のインスタンスを作っている途中で、";
    if (auto n = digits_after(label, "set-", 1, 4))
        return owner + std::string(*n) + " 個目のインスタンスに値を入れて、処理している途中で、";
    if (auto n = digits_after(label, "check-", 1, 4))
        return owner + std::string(*n) + " 個目のインスタンスの値と状態を、確かめている途中で、";
    return {};
}

namespace {

// One word of a step's label, or the two that belong together ("random-3");
// empty when it does not read.
std::string label_word(const std::vector<std::string_view>& parts, std::size_t& i) {
    const std::string_view p = parts[i];
    const auto next_number = [&]() -> std::optional<std::string_view> {
        if (i + 1 < parts.size() && all_digits(parts[i + 1], 1, 6)) return parts[++i];
        return std::nullopt;
    };
    if (p.size() > 1 && p[0] == 'r' && all_digits(p.substr(1), 4, 6)) return khz_text(std::stoull(std::string(p.substr(1))));
    if (p == "sine" || p == "pink" || p == "silence" || p == "impulse" || p == "sweep") return signal_display_name(p);
    if (p == "multitone") return "複数の正弦波";
    if (p == "default") return "パラメーターは既定値";
    if (p == "min") return "パラメーターは全部いちばん小さく";
    if (p == "max") return "パラメーターは全部いちばん大きく";
    if (p == "random") {
        if (auto n = next_number()) return "でたらめなパラメーターの " + std::string(*n) + " 組め";
        return {};
    }
    return {};
}

}  // namespace

std::string progress_words(std::string_view test_id, const RunnerTestProgress& step) {
    const std::string place =
        "全体の " + std::to_string(step.total) + " 段階のうち " + std::to_string(step.index) + " 段階め";
    const JudgeEntry* judge = find_judge(test_id);
    if (judge && judge->words.stop_phrase)
        if (const std::string phrase = judge->words.stop_phrase(step); !phrase.empty())
            return phrase + "時間が切れた（" + place + "）";
    std::vector<std::string_view> parts;
    for (std::string_view rest = step.label; !rest.empty();) {
        const std::size_t dash = rest.find('-');
        parts.push_back(rest.substr(0, dash));
        rest = dash == std::string_view::npos ? std::string_view() : rest.substr(dash + 1);
    }
    std::string words;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::string w = label_word(parts, i);
        if (w.empty()) {
            words.clear();
            break;
        }
        words += (words.empty() ? "" : "・") + w;
    }
    return place + (words.empty() ? std::string() : "（" + words + "）") + "の途中で、時間が切れた";
}

}  // namespace quarnel::core
