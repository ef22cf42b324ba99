#include "core/judge/audio_run.h"

#include "core/attribution/attribution.h"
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
    auto optional_count = [&](const char* key, std::uint64_t& out) {
        return field_value(m, key) == nullptr || read_uint_field(reader, m, key, 1024, out);
    };
    // The runner writes both counts or neither (an older runner's result):
    // one alone is no result of either.
    if ((field_value(m, "input_buses") == nullptr) != (field_value(m, "output_buses") == nullptr))
        return reader.fail("「input_buses」と「output_buses」の片方だけがある");
    if (!optional_count("input_buses", buses.inputs) || !optional_count("output_buses", buses.outputs) ||
        !optional_count("event_input_buses", buses.event_inputs) ||
        !optional_count("control_voltage_output_buses", buses.control_voltage_outputs) ||
        !optional_count("control_voltage_input_buses", buses.control_voltage_inputs))
        return false;
    if (buses.control_voltage_inputs > buses.inputs)
        return reader.fail("「control_voltage_input_buses」が、入力のバスの数より多い");
    if (buses.control_voltage_outputs > buses.outputs)
        return reader.fail("「control_voltage_output_buses」が、出力のバスの数より多い");
    std::int64_t peak = 0;
    std::uint64_t non_finite = 0;
    if (field_value(m, "output_peak_cdb") != nullptr) {
        if (!read_level_cdb_field(reader, m, "output_peak_cdb", peak) ||
            (field_value(m, "non_finite_samples") != nullptr &&
             !read_uint_field(reader, m, "non_finite_samples", kCountBound, non_finite)))
            return false;
        buses.silent_throughout = peak <= -20000 && non_finite == 0;
        buses.inaudible_throughout = peak <= kInaudibleLevelCdb && non_finite == 0;
        buses.output_peak_cdb = peak;
    }
    return true;
}

bool output_only_garbage(const AudioBuses& b) {
    return b.inputs == 0 && b.outputs != 0 && b.output_peak_cdb > kGarbageLevelCdb;
}

bool exercised_by_nothing(const AudioBuses& b) {
    if (b.inputs != 0) return false;
    return b.outputs != 0 ? b.inaudible_throughout || output_only_garbage(b) : b.event_inputs != 0;
}

TestJudgement make_not_exercised_judgement(const AudioBuses& b, std::string_view measured) {
    std::string text;
    if (output_only_garbage(b))
        text = std::string(b.event_inputs == 0 ? "音声の入力がなく" : "ノートもイベントも送っていないうえ、音声の入力もなく") +
               "、出力は音ではなかった（ピーク " + dbfs_text(b.output_peak_cdb) + garbage_level_text() + "）。" +
               (b.event_inputs == 0 ? "音を処理したときのことは、確かめていない" : "鳴らしたときの処理は、確かめていない");
    else if (b.outputs != 0 && !b.silent_throughout && b.inaudible_throughout)
        text = std::string(b.event_inputs == 0 ? "音声の入力がなく" : "ノートもイベントも送っていないうえ、音声の入力もないので") +
               "、出力は最後まで、聞こえない大きさの雑音だけだった（ピーク " + dbfs_text(b.output_peak_cdb) + "。" +
               dbfs_text(kInaudibleLevelCdb) + " 以下は、24 ビットの音声では 0 になる大きさ）。" +
               (b.event_inputs == 0 ? "音を処理したときのことは、確かめていない" : "鳴らしたときの処理は、確かめていない");
    else if (b.event_inputs == 0)
        text = "音声の入力がなく、出力は最後まで無音だった。音を処理したときのことは、確かめていない";
    else if (b.outputs != 0)
        text = "ノートもイベントも送っていないうえ、音声の入力もないので、出力は最後まで無音だった。鳴らしたときの処理は、確かめていない";
    else
        text = "ノートもイベントも送っていないうえ、音声の入力も出力もないので、process は何も受け取らずに呼ばれただけだった。"
               "イベントを処理したときのことは、確かめていない";
    if (!measured.empty()) text += "（何もないまま呼んだ結果: " + std::string(measured) + "）";
    return judgement(Verdict::not_run, "not_exercised", std::move(text));
}

OpenedRun open_run(const Json& m, AudioOpening opening, BusCheck check) {
    OpenedRun record;
    FieldReader reader;
    TestJudgement& out = record.decision;
    bool go_on = true;
    switch (opening) {
    case AudioOpening::none: break;
    case AudioOpening::prepared: go_on = check_prepared(reader, m, out); break;
    case AudioOpening::run: go_on = check_audio_run(reader, m, record.run, out); break;
    case AudioOpening::run_counted:
    case AudioOpening::run_finite:
        go_on = check_audio_run_non_finite(reader, m, record.run, out, opening == AudioOpening::run_finite);
        break;
    }
    FieldReader buses;
    record.buses_read = read_audio_buses(buses, m, record.buses);
    if (!record.buses_read) record.buses_problem = buses.problem;
    if (go_on && check != BusCheck::none) {
        if (!record.buses_read) {
            out = make_bus_problem_judgement(record);
            go_on = false;
        } else if (check == BusCheck::output && record.buses.outputs == 0) {
            out = make_no_output_bus_judgement();
            go_on = false;
        }
    }
    record.may_go_on = go_on;
    return record;
}

std::vector<OpenedRun> open_segment_runs(const Json& m, AudioOpening opening) {
    std::vector<OpenedRun> runs;
    const Json* segments = field_value(m, "segments");
    if (segments == nullptr) runs.push_back(open_run(m, opening, BusCheck::none));
    else if (segments->is_array())
        for (const Json& s : *segments) runs.push_back(open_run(s, opening, BusCheck::none));
    return runs;
}

TestJudgement make_bus_problem_judgement(const OpenedRun& record) {
    return make_runner_error_judgement(record.buses_problem);
}

TestJudgement pass_only_when_exercised(const OpenedRun& audio, TestJudgement judged, bool keep_measured) {
    if (judged.verdict != Verdict::pass) return judged;
    if (!audio.buses_read) return make_bus_problem_judgement(audio);
    const AudioBuses& buses = audio.buses;
    if (!exercised_by_nothing(buses)) return judged;
    return make_not_exercised_judgement(buses, keep_measured ? std::string_view(judged.message) : std::string_view());
}

TestJudgement pass_only_on_sound(const OpenedRun& audio, TestJudgement judged) {
    if (judged.verdict != Verdict::pass) return judged;
    if (!audio.buses_read) return make_bus_problem_judgement(audio);
    const AudioBuses& buses = audio.buses;
    if (!buses.silent_throughout) return judged;
    return judgement(Verdict::not_run, "silent_output",
                     std::string("出力は最後まで無音だった") +
                         (buses.inputs > 1 ? std::string(kSideInputsGotMain) : std::string()) +
                         "ので、比べたのは無音どうしで、何も確かめていない");
}

std::string garbage_level_text() {
    return "。" + dbfs_text(kGarbageLevelCdb) +
           " を超える音は、音を出すのが仕事のプラグインでも出すことがない。初期化していないバッファや、計算の誤りを出している";
}

std::string control_voltage_note(const AudioBuses& b) {
    if (b.control_voltage_outputs == 0) return {};
    return "（制御電圧の出力のバス " + std::to_string(b.control_voltage_outputs) +
           " 本は、音声ではなく、値を保つのが役目なので、大きさの判定から外した）";
}

bool has_audio_side_inputs(const AudioBuses& b) { return b.inputs > b.control_voltage_inputs + 1; }

bool only_control_voltage(const AudioBuses& b) { return b.outputs != 0 && b.control_voltage_outputs == b.outputs; }

TestJudgement make_control_voltage_only_judgement() {
    return judgement(Verdict::not_run, "control_voltage_only",
                     "出力のバスがどれも制御電圧（音声ではなく、値を保つのが役目）なので、音声の大きさは確かめていない");
}

TestJudgement make_no_output_bus_judgement() {
    return judgement(Verdict::not_run, "no_output_bus", "音声の出力のバスがないので、確かめていない");
}

TestJudgement make_thread_rule_judgement() {
    return judgement(Verdict::not_run, "runner_error",
                     our_error_text("実行役が、スレッドの決まり（process は音声処理スレッドだけ）を守れていない。判定できない"));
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
