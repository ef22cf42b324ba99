#include "core/suite_driver/random_calls.h"

namespace quarnel::core {

RandomCallParameters select_random_call_parameters(const std::vector<ParameterInfo>&, const SkipParameters&) {
    return {};
}

RandomCallCaps make_random_call_caps(const RandomCallParameters&, bool) { return {}; }

std::string random_call_caps_json(const RandomCallCaps& caps) {
    return std::string("{\"editor\": ") + (caps.editor ? "true" : "false") + ", \"bypass\": " +
           (caps.bypass ? "true" : "false") + ", \"program_steps\": " + std::to_string(caps.program_steps) +
           ", \"movable\": " + std::to_string(caps.movable) + "}";
}

std::optional<std::uint64_t> parse_random_call_position(const RandomCallPlan&, std::string_view) { return {}; }

std::string random_calls_sequence_file_name(std::string_view class_id, std::uint64_t sequence) {
    return "deep.random-calls." + std::string(class_id) + ".sequence-" + std::to_string(sequence) + ".txt";
}

std::string write_random_call_sequence_file(const RandomCallPlan& plan, std::uint64_t sequence,
                                            std::optional<std::uint64_t>, std::string_view reason) {
    std::string text = "Plugin Quarnel でたらめな順番の呼び出し（deep.random-calls）の並び\r\n";
    if (!plan.class_id.empty()) text += "クラス ID: " + plan.class_id + "\r\n";
    text += "乱数の種: " + std::to_string(plan.seed) + "、並び " + std::to_string(sequence) + " 本め\r\n";
    text += "起きたこと: " + std::string(reason) + "\r\n";
    return text;
}

std::vector<RandomCallFailure> read_random_calls_measurements(std::string_view) { return {}; }

TestJudgement judge_deep_random_calls_stop(const TestJudgement& first_stop, const TestJudgement& merged,
                                           const std::vector<RandomCallStop>& stops, std::uint64_t,
                                           const RandomCallPlan&) {
    return stops.empty() ? merged : first_stop;
}

}  // namespace quarnel::core
