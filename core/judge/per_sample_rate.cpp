#include "core/judge/per_sample_rate.h"

#include <optional>
#include <string>

#include "core/judge/field_readers.h"
#include "core/words/judgement_texts.h"

namespace quarnel::core {
namespace {

// Only the plug-in's own refusal of the rate, in the renderer's preparation,
// makes a refused rate. A class that cannot be found or an instance that
// cannot be created or initialised is no property of the rate: that stays
// the rate's failure.
bool is_rate_refusal(const Json& measurements) {
    const Json* failure = field_value(measurements, "failure");
    if (!failure || !failure->is_object()) return false;
    const Json* step = field_value(*failure, "step");
    if (!step || !step->is_string()) return false;
    const std::string& s = step->get_ref<const std::string&>();
    return s == "IAudioProcessor::setupProcessing" || s == "IComponent::setActive (有効)";
}

}  // namespace

TestJudgement judge_per_sample_rate(const RunnerTestResult& result, const Json& rates,
                                    const std::function<TestJudgement(const RunnerTestResult&)>& judge_one) {
    if (!rates.is_array() || rates.empty() || rates.size() > 16)
        return make_runner_error_judgement("「rates」が配列ではない、または数が範囲の外");
    std::vector<std::string> judged;
    std::vector<std::string> refused;
    std::optional<TestJudgement> at_48k;
    std::optional<TestJudgement> worst;
    std::uint64_t worst_rate = 0;
    for (const Json& element : rates) {
        const Json* rate = field_value(element, "sample_rate");
        const Json* inner = field_value(element, "measurements");
        if (!element.is_object() || !rate || !is_json_int64(*rate) || !inner || !inner->is_object() ||
            field_value(*inner, "rates"))
            return make_runner_error_judgement("「rates」の 1 つの形が違う");
        const std::int64_t hz = rate->is_number_unsigned() ? static_cast<std::int64_t>(rate->get<std::uint64_t>())
                                                           : rate->get<std::int64_t>();
        if (hz < 8000 || hz > 768000) return make_runner_error_judgement("「rates」のサンプルレートが範囲の外");
        const std::uint64_t r = static_cast<std::uint64_t>(hz);

        RunnerTestResult one = result;
        one.measurements = json::ObjectText::of(*inner);
        TestJudgement j = judge_one(one);
        if (j.code == "runner_error") return j;
        if (j.code == "prepare_failed" && r != 48000 && is_rate_refusal(*inner)) {
            refused.push_back(khz_text(r));
            continue;
        }
        judged.push_back(khz_text(r));
        if (r == 48000) at_48k = j;
        if (!worst || verdict_severity(j.verdict) > verdict_severity(worst->verdict)) {
            worst = j;
            worst_rate = r;
        }
    }
    if (!worst) return make_runner_error_judgement("どのサンプルレートでも判定できなかった");
    std::string head = "サンプルレート " + join_limited_list(judged, 6) + " で動かした";
    if (!refused.empty()) head += "（" + join_limited_list(refused, 6) + " は、準備を断られたので数えるだけ）";
    if (worst->verdict == Verdict::pass && at_48k) {
        TestJudgement out = *at_48k;
        out.message = head + "。どのレートでも問題なし。48 kHz では: " + at_48k->message;
        return out;
    }
    TestJudgement out = *worst;
    out.message = head + "。" + khz_text(worst_rate) + " で: " + worst->message;
    return out;
}

std::optional<std::vector<RateElement>> rate_elements(const Json& measurements) {
    const Json* rates = json::find(measurements, "rates");
    if (rates == nullptr || !rates->is_array()) return std::nullopt;
    std::vector<RateElement> out;
    out.reserve(rates->size());
    for (const Json& e : *rates) {
        RateElement& element = out.emplace_back();
        element.sample_rate = json::get_int64(e, "sample_rate");
        const Json* inner = json::find(e, "measurements");
        if (inner != nullptr && inner->is_object()) element.measurements = inner;
    }
    return out;
}

}  // namespace quarnel::core
