#include "core/judge/audio_run.h"

#include "core/words/judgement_texts.h"

namespace quarnel::core {
namespace {

TestJudgement judgement(Verdict verdict, std::string code, std::string message) {
    return make_judgement(verdict, std::move(code), std::move(message));
}

}  // namespace

bool check_prepared(FieldReader& reader, const Json& m, TestJudgement& out) {
    bool prepared = false;
    CallFailure failure;
    if (!read_bool_field(reader, m, "prepared", prepared) || !read_failure_field(reader, m, false, failure)) {
        out = make_runner_error_judgement(reader.problem);
        return false;
    }
    if (prepared) return true;
    if (failure.present) {
        out = judgement(Verdict::fail, "prepare_failed", "音声処理の準備ができなかった: " + describe_call_failure(failure));
        return false;
    }
    out = make_runner_error_judgement("準備できなかったのに、理由がない");
    return false;
}

bool check_audio_run(FieldReader& reader, const Json& m, AudioRun& run, TestJudgement& out) {
    if (!check_prepared(reader, m, out)) return false;
    std::uint64_t violations = 0;
    if (!read_uint_field(reader, m, "sample_rate", 1000000, run.sample_rate) ||
        !read_uint_field(reader, m, "block", 1048576, run.block) ||
        !read_uint_field(reader, m, "thread_violations", kCountBound, violations)) {
        out = make_runner_error_judgement(reader.problem);
        return false;
    }
    if (run.sample_rate == 0 || run.block == 0) {
        out = make_runner_error_judgement("サンプルレート・ブロック長が 0");
        return false;
    }
    if (violations != 0) {
        out = make_thread_rule_judgement();
        return false;
    }
    std::string text = process_failure_text(reader, m, false);
    if (!reader.ok) {
        out = make_runner_error_judgement(reader.problem);
        return false;
    }
    if (!text.empty()) {
        out = judgement(Verdict::fail, text.starts_with("process が") ? "process_failed" : "output_not_written", text);
        return false;
    }
    return true;
}

bool check_audio_run_non_finite(FieldReader& reader, const Json& m, AudioRun& run, TestJudgement& out,
                                bool check_non_finite) {
    if (!check_audio_run(reader, m, run, out)) return false;
    std::uint64_t count = 0;
    if (!read_uint_field(reader, m, "non_finite_samples", kCountBound, count)) {
        out = make_runner_error_judgement(reader.problem);
        return false;
    }
    if (!check_non_finite || count == 0) return true;
    out = judgement(Verdict::fail, "non_finite", "出力に NaN・inf が " + std::to_string(count) + " サンプル出た");
    return false;
}

bool read_audio_buses(FieldReader& reader, const Json& m, AudioBuses& buses) {
    buses = AudioBuses{};
    if (field_value(m, "input_buses") != nullptr && !read_uint_field(reader, m, "input_buses", 1024, buses.inputs))
        return false;
    if (field_value(m, "output_buses") != nullptr && !read_uint_field(reader, m, "output_buses", 1024, buses.outputs))
        return false;
    return true;
}

TestJudgement make_no_output_bus_judgement() {
    return judgement(Verdict::not_run, "no_output_bus", "音声の出力のバスがないので、確かめていない");
}

TestJudgement make_thread_rule_judgement() {
    return judgement(Verdict::not_run, "runner_error",
                     "Quarnel の側の誤り: 実行役が、スレッドの決まり（process は音声処理スレッドだけ）を守れていない。判定できない");
}

std::string process_failure_text(FieldReader& reader, const Json& m, bool with_non_finite) {
    std::uint64_t failures = 0, unwritten = 0, non_finite = 0;
    if (!read_uint_field(reader, m, "process_failures", kCountBound, failures) ||
        !read_uint_field(reader, m, "unwritten_samples", kCountBound, unwritten) ||
        (with_non_finite && !read_uint_field(reader, m, "non_finite_samples", kCountBound, non_finite)))
        return {};
    if (failures != 0) {
        std::string text = "process が " + std::to_string(failures) + " 回、失敗を返した";
        const Json* first = field_value(m, "first_failure");
        if (first && first->is_object()) {
            std::uint64_t block = 0;
            std::int64_t result = 0;
            if (read_uint_field(reader, *first, "block", kCountBound, block) &&
                read_int_field(reader, *first, "result", result))
                text += "（最初は " + std::to_string(block) + " 回めの呼び出し、戻り値 " +
                        hex32_text(static_cast<std::uint32_t>(result)) + "）";
        }
        return text;
    }
    if (non_finite != 0) return "出力に NaN・inf が " + std::to_string(non_finite) + " サンプルあった";
    if (unwritten != 0)
        return "出力の書き忘れが " + std::to_string(unwritten) +
               " サンプルあった（process の前に入れておいた目印が、そのまま残っていた）";
    return {};
}

std::string describe_call_failure(const CallFailure& f) {
    std::string text;
    if (!f.class_name.empty()) text += "「" + f.class_name + "」の ";
    text += f.step + " が失敗した（戻り値 " + hex32_text(static_cast<std::uint32_t>(f.result)) + "）";
    if (!f.message.empty()) text += ": " + f.message;
    return text;
}

}  // namespace quarnel::core
