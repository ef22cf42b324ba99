// The supervisor's words for the random call sequences: one step, the caps,
// a position, the steps before it; and what it makes of a runner that
// stopped inside a sequence: the judgement, the sequence file and the
// command that repeats the run. Every text is rebuilt from the plan.
#include <algorithm>
#include <cstdio>

#include "core/suite_driver/random_calls.h"

#include "core/words/verdict.h"

namespace quarnel::core {
namespace {

constexpr std::string_view kSequencesOf = " 本の並びの ";
constexpr std::string_view kNth = " 本め";
constexpr std::string_view kBeforeStart = "を始める前（インスタンスを作って、最初の状態を保存しているところ）";
constexpr std::string_view kInCleanup = "のあとの片づけ（エディターを閉じ、処理を止めて無効にし、インスタンスを片づけているところ）";
constexpr std::string_view kStopOpening = "でたらめな順番の呼び出し（乱数の種 ";
constexpr std::string_view kEditorNote =
    "。エディターの開け閉めの途中で止まった（並びの中の 1 つなので、エディターだけの問題とは限らない）";
constexpr std::string_view kRepro = "。再現のしかた: ";
constexpr std::string_view kCommandHead = "quarnel-cli run <プラグイン> --preset deep --only deep.random-calls --seed ";
constexpr std::string_view kCommandTail = "（回数をプロファイルで変えたときは、同じプロファイルで）";
constexpr std::uint64_t kRecentCount = 20;
constexpr std::size_t kOtherStopsShown = 5;
constexpr std::uint64_t kStopsInARow = 3;
constexpr std::uint64_t kStopsInAll = 8;

std::string number(std::uint64_t n) { return std::to_string(n); }

std::string sequence_prefix(const RandomCallPlan& plan, std::uint64_t sequence) {
    return number(plan.sequences) + std::string(kSequencesOf) + number(sequence) + std::string(kNth);
}

std::string thousandths(std::uint32_t value) {
    char text[32];
    std::snprintf(text, sizeof text, "%u.%03u", value / 1000, value % 1000);
    return text;
}

std::string_view signal_word(RandomCallSignal signal) {
    switch (signal) {
        case RandomCallSignal::pink_noise: return "ピンクノイズ";
        case RandomCallSignal::sine: return "正弦波";
        default: return "無音";
    }
}

std::string joined(const std::vector<std::string>& items, std::size_t from, std::size_t to, std::string_view separator) {
    std::string out;
    for (std::size_t i = from; i < to; ++i) {
        if (i > from) out += separator;
        out += items[i];
    }
    return out;
}

}  // namespace

std::string describe_parameter_changes(const RandomCallStep& step) {
    if (step.changes.empty()) return {};
    return "、パラメーターの変化 " + number(step.changes.size()) + " つ";
}

std::string describe_random_call_step(const RandomCallStep& step) {
    const std::string label(random_call_step_label(step.kind));
    switch (step.kind) {
        case RandomCallStepKind::setup:
            return label + "（setupProcessing: " + number(step.sample_rate) + " Hz・最大ブロック長 " +
                   number(step.max_block) + "・" + (step.double_precision ? "64" : "32") + " ビット）";
        case RandomCallStepKind::activate: return label + "（setActive(true)）";
        case RandomCallStepKind::deactivate: return label + "（setActive(false)）";
        case RandomCallStepKind::start_processing: return label + "（setProcessing(true)）";
        case RandomCallStepKind::stop_processing: return label + "（setProcessing(false)）";
        case RandomCallStepKind::process:
            return label + "（process: " + number(step.block_samples) + " サンプル × " + number(step.blocks) +
                   " ブロック、" + std::string(signal_word(step.signal)) + describe_parameter_changes(step) + "）";
        case RandomCallStepKind::flush: return label + "（process: サンプル数 0" + describe_parameter_changes(step) + "）";
        case RandomCallStepKind::set_parameter:
            return label + "（動かせるパラメーターの " + number(static_cast<std::uint64_t>(step.parameter) + 1) +
                   " 番めを " + thousandths(step.value) + "）";
        case RandomCallStepKind::save_state: return label + "（getState）";
        case RandomCallStepKind::load_state: return label + "（setState。最後に保存した状態）";
        case RandomCallStepKind::program: return label + "（" + number(step.program) + " 番。0 から数えて）";
        case RandomCallStepKind::bypass: return step.bypass_on ? "バイパスを入れる" : "バイパスを切る";
        case RandomCallStepKind::open_editor:
        case RandomCallStepKind::close_editor: return label;
    }
    return label;
}

std::string describe_random_call_caps(const RandomCallCaps& caps) {
    std::string out = "エディター: ";
    out += caps.editor ? "開け閉めする" : "開け閉めしない";
    out += "・バイパス: ";
    out += caps.bypass ? "ある" : "ない";
    out += "・プログラムの切り替え: ";
    out += caps.program_steps > 0 ? number(static_cast<std::uint64_t>(caps.program_steps) + 1) + " 個" : "ない";
    out += "・動かせるパラメーター: " + number(caps.movable) + " 個";
    return out;
}

std::string describe_random_call_position(const RandomCallPlan& plan, std::uint64_t sequence, std::uint64_t position) {
    const std::string prefix = sequence_prefix(plan, sequence);
    if (position == 0) return prefix + std::string(kBeforeStart);
    if (position > plan.length) return prefix + std::string(kInCleanup);
    const auto steps = generate_random_call_sequence(plan.seed, sequence, position, plan.caps);
    return prefix + "の " + number(position) + " 番め（" + describe_random_call_step(steps.back()) + "）";
}

std::string describe_random_call_stop(const RandomCallPlan& plan, const RandomCallStop& stop) {
    if (auto position = parse_random_call_position(stop.label, plan.length))
        return describe_random_call_position(plan, stop.sequence, *position);
    return sequence_prefix(plan, stop.sequence);
}

std::vector<std::string> recent_random_call_steps(const RandomCallPlan& plan, std::uint64_t sequence,
                                                  std::uint64_t position, std::uint64_t count) {
    std::vector<std::string> out;
    if (position == 0) return out;
    const std::uint64_t generated = std::min(plan.length, position);
    const auto steps = generate_random_call_sequence(plan.seed, sequence, generated, plan.caps);
    const std::uint64_t window = position <= plan.length ? count + 1 : count;
    const std::uint64_t first = steps.size() > window ? steps.size() - window : 0;
    for (std::uint64_t i = first; i < steps.size(); ++i)
        out.push_back(number(i + 1) + " " + describe_random_call_step(steps[i]));
    return out;
}

std::string random_calls_repro_command(const RandomCallPlan& plan) {
    std::string out = std::string(kCommandHead) + number(plan.seed);
    if (!plan.class_id.empty()) out += " --class " + plan.class_id;
    // Without this a run repeated where the editor can be opened would make
    // other sequences than the ones that failed.
    if (!plan.caps.editor) out += " --no-editor";
    return out + std::string(kCommandTail);
}

TestJudgement judge_deep_random_calls_stop(const TestJudgement& stop, const TestJudgement& rest,
                                           const std::vector<RandomCallStop>& stops, std::uint64_t untried_from,
                                           const RandomCallPlan& plan) {
    if (stops.empty()) return rest;
    TestJudgement out = stop;
    const RandomCallStop& first = stops.front();
    std::string m = std::string(kStopOpening) + number(plan.seed) + "）の、" + describe_random_call_stop(plan, first) +
                    "で、" + stop.message;
    const auto position = parse_random_call_position(first.label, plan.length);
    if (position && *position >= 1 && *position <= plan.length) {
        const auto steps = generate_random_call_sequence(plan.seed, first.sequence, *position, plan.caps);
        const RandomCallStepKind last = steps.back().kind;
        if (last == RandomCallStepKind::open_editor || last == RandomCallStepKind::close_editor) m += kEditorNote;
        const auto recent = recent_random_call_steps(plan, first.sequence, *position, kRecentCount);
        if (recent.size() >= 2)
            m += "。その前の " + number(recent.size() - 1) + " 個（古い順）: " +
                 joined(recent, 0, recent.size() - 1, " → ");
    }
    m += std::string(kRepro) + random_calls_repro_command(plan);
    // Each later stop is said as what it was: a hang is no crash.
    std::vector<std::string> outcomes;
    for (const RandomCallStop& s : stops) outcomes.push_back(s.outcome);
    if (stops.size() > 1) {
        std::vector<std::string> others, kinds(outcomes.begin() + 1, outcomes.end());
        for (std::size_t i = 1; i < stops.size(); ++i) others.push_back(describe_random_call_stop(plan, stops[i]));
        m += "。ほかに、" + later_stops_text(others, kinds, kOtherStopsShown, " 本");
    }
    if (untried_from != 0)
        m += "。" + stopping_word(outcomes) + "並びが多い（続けて " + number(kStopsInARow) + " 本、または合わせて " +
             number(kStopsInAll) + " 本）ので、" + number(untried_from) + " 本めから先は試していない";
    const std::uint64_t untried =
        untried_from == 0 || untried_from > plan.sequences ? 0 : plan.sequences - untried_from + 1;
    if (plan.sequences > untried + stops.size()) {
        const std::uint64_t remaining = plan.sequences - untried - stops.size();
        if (rest.verdict == Verdict::pass)
            m += "。残りの " + number(remaining) + " 本では、落ちず、固まらず、NaN・inf・過大な音も出なかった";
        else if (rest.verdict == Verdict::fail || rest.verdict == Verdict::warn)
            m += "。残りの並びでは: " + rest.message;
    }
    out.message = std::move(m);
    return out;
}

std::string random_calls_sequence_file_name(std::string_view class_id, std::uint64_t sequence) {
    return "deep.random-calls." + std::string(class_id) + ".sequence-" + number(sequence) + ".txt";
}

std::string write_random_call_sequence_file(const RandomCallPlan& plan, std::uint64_t sequence,
                                            std::uint64_t position, std::string_view what_happened) {
    constexpr std::string_view kEnd = "\r\n";
    std::string text = "Plugin Quarnel でたらめな順番の呼び出し（deep.random-calls）の並び";
    text += kEnd;
    if (!plan.class_id.empty()) text += "クラス ID: " + plan.class_id + std::string(kEnd);
    text += "乱数の種: " + number(plan.seed) + std::string(kEnd);
    text += "並び: " + number(plan.sequences) + " 本（1 本 " + number(plan.length) + " 回）の " + number(sequence) +
            " 本め。1 本ごとに新しいインスタンス" + std::string(kEnd);
    text += "並びの材料: " + describe_random_call_caps(plan.caps) + std::string(kEnd);
    text += "再現のしかた: " + random_calls_repro_command(plan) + std::string(kEnd);
    text += "起きたこと: " + describe_random_call_position(plan, sequence, position) + "で、" +
            std::string(what_happened) + std::string(kEnd);
    text += kEnd;
    const std::uint64_t listed = std::min(plan.length, position);
    const auto steps = generate_random_call_sequence(plan.seed, sequence, listed, plan.caps);
    for (std::uint64_t i = 1; i <= listed; ++i) {
        char number_text[32];
        std::snprintf(number_text, sizeof number_text, "%5llu  ", static_cast<unsigned long long>(i));
        text += i == position ? ">> " : "   ";
        text += number_text;
        text += describe_random_call_step(steps[i - 1]);
        if (i == position) text += "  ← ここ";
        text += kEnd;
    }
    if (position > plan.length) text += ">> 片づけ  ← ここ" + std::string(kEnd);
    return text;
}

}  // namespace quarnel::core
