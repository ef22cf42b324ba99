// The judges of the VST 3 contract tests: bus activation and arrangements,
// the zero-sample flush, silence flags, output parameters, parameter flags
// and the process context. Each registers itself under its test id.
#include "core/judge/contract_judges.h"

#include <cstdio>

#include "core/judge/audio_run.h"
#include "core/judge/judge_registry.h"
#include "core/words/judgement_texts.h"
#include "core/judge/resumable.h"
#include "core/judge/stop_phrases.h"

namespace quarnel::core {
namespace {

constexpr std::uint64_t kMaxCases = 64;

TestJudgement runner_error(const FieldReader& reader, std::string_view fallback = {}) {
    return make_runner_error_judgement(reader.problem.empty() ? fallback : std::string_view(reader.problem));
}

std::string quoted_case(std::string_view label) { return "「" + case_display_name_view(label) + "」"; }

// A document of total 0 still says whether the probe instance could be made:
// a plug-in that cannot be created is not one without buses.
bool segments_prepared(const ResultSegments& s, const AudioRecord& audio, TestJudgement& out) {
    for (std::size_t i = 0; i < s.segments.size(); ++i) {
        const OpenedRun& opened = audio.segments.at(i);
        if (!opened.may_go_on) {
            out = opened.decision;
            return false;
        }
    }
    return true;
}

const char* const kActivationPass = "。どれでも、落ちず、NaN・inf も過大な音も出さず、書き忘れもなかった";
const char* const kArrangementPass =
    "。受けた並びは、問い合わせ直しても同じで、その並びで、落ちず、NaN・inf も書き忘れもなく処理できた";

}  // namespace

// ------------------------------------------------------------------- buses

static TestJudgement vst3_bus_activation_judged(const Json& m, const AudioRecord& audio, const Thresholds& th) {
    FieldReader reader;
    ResultSegments s;
    TestJudgement out;
    if (!read_result_segments(reader, m, kMaxCases, s, out)) return out;
    if (s.total == 0) {
        if (!segments_prepared(s, audio, out)) return out;
        return make_judgement(Verdict::not_run, "no_aux_bus",
                              "補助の音声のバスも、イベントのバスもないので、確かめていない");
    }
    std::uint64_t aux_in = 0, aux_out = 0, ev_in = 0, ev_out = 0, measured = 0, previous = 0;
    bool limited = false;
    std::vector<std::string> problems;
    for (std::size_t i = 0; i < s.segments.size(); ++i) {
        const Json* segment = s.segments[i];
        if (!check_result_segment(reader, *segment, audio.segments.at(i), s.total, kMaxCases, out)) return out;
        if (!read_uint_field(reader, *segment, "aux_inputs", 4096, aux_in) ||
            !read_uint_field(reader, *segment, "aux_outputs", 4096, aux_out) ||
            !read_uint_field(reader, *segment, "event_inputs", 4096, ev_in) ||
            !read_uint_field(reader, *segment, "event_outputs", 4096, ev_out) ||
            !read_bool_field(reader, *segment, "limited", limited))
            return runner_error(reader);
        for (const Json& item : *field_value(*segment, "items")) {
            std::uint64_t index = 0;
            std::string label;
            bool prepared = false;
            CallFailure failure;
            std::int64_t peak = 0;
            if (!read_uint_field(reader, item, "index", s.total, index) ||
                !read_string_field(reader, item, "label", label) || !read_bool_field(reader, item, "prepared", prepared) ||
                !read_failure_field(reader, item, false, failure) || !read_level_cdb_field(reader, item, "peak_cdb", peak) ||
                !read_array_field(reader, item, "inputs", 4096) || !read_array_field(reader, item, "outputs", 4096) ||
                !read_array_field(reader, item, "event_inputs", 4096) ||
                !read_array_field(reader, item, "event_outputs", 4096))
                return runner_error(reader);
            const std::string run_problem = audio_run_problem_text(reader, item);
            if (!reader.ok) return runner_error(reader);
            if (index == 0 || index <= previous) return make_runner_error_judgement("組み合わせの番号が、決まりに合わない");
            previous = index;
            ++measured;
            const std::string name = quoted_case(label);
            if (!prepared) {
                problems.push_back(name + "で、処理の準備ができない" +
                                   (failure.present ? "（" + describe_call_failure(failure) + "）" : std::string()));
            } else if (!run_problem.empty()) {
                problems.push_back(name + "で、" + run_problem);
            } else if (peak > th.overload_cdb) {
                problems.push_back(name + "で、過大な音（" + dbfs_within_text(peak, th.overload_cdb) + "。目安 " + dbfs_limit_text(th.overload_cdb) +
                                   " 以下）");
            }
        }
    }
    if (measured + s.not_measured > s.total) return make_runner_error_judgement("試した組み合わせの数が合わない");

    std::vector<std::string> counts;
    if (aux_in != 0) counts.push_back("補助の音声の入力 " + std::to_string(aux_in) + " 個");
    if (aux_out != 0) counts.push_back("補助の音声の出力 " + std::to_string(aux_out) + " 個");
    if (ev_in != 0) counts.push_back("イベントの入力 " + std::to_string(ev_in) + " 個");
    if (ev_out != 0) counts.push_back("イベントの出力 " + std::to_string(ev_out) + " 個");
    const std::string summary =
        join_limited_list(counts, 4) + "を、" + std::to_string(s.total) +
        (s.total > 2 ? " 通り（全部オン・全部オフ・1 つだけオフ）" : " 通り（全部オン・全部オフ）") + "にして処理した" +
        (limited ? "（バスが多いので、先頭の 8 個だけ）" : "") +
        "。無効なバスには、バッファのアドレスを null にして渡した（VST3 の決まり）";
    if (problems.empty()) return make_judgement(Verdict::pass, "ok", summary + kActivationPass);
    return make_judgement(Verdict::fail, "bus_activation_failed", summary + "。問題: " + join_limited_list(problems, 3));
}
constexpr ItemWords kActivationWords{" 通り", "バスのオン・オフの組み合わせ", "組み合わせ", "で処理しているところで、", {}, {}};
const JudgeRegistration judge_vst3_bus_activation{test_id::kVst3BusActivation,
    [](const JudgeInput& in) { return vst3_bus_activation_judged(in.m, in.audio, in.th); },
    {.segment_runs = AudioOpening::prepared}, {.item_words = &kActivationWords}};

static TestJudgement vst3_bus_arrangements_judged(const Json& m, const AudioRecord& audio) {
    FieldReader reader;
    ResultSegments s;
    TestJudgement out;
    if (!read_result_segments(reader, m, kMaxCases, s, out)) return out;
    if (s.total == 0) {
        if (!segments_prepared(s, audio, out)) return out;
        return make_judgement(Verdict::not_run, "no_output_bus", "音声の出力のバスがないので、確かめていない");
    }
    std::vector<std::string> accepted_names, refused_names, rearranged, problems;
    std::uint64_t measured = 0, previous = 0;
    for (std::size_t i = 0; i < s.segments.size(); ++i) {
        const Json* segment = s.segments[i];
        if (!check_result_segment(reader, *segment, audio.segments.at(i), s.total, kMaxCases, out)) return out;
        for (const Json& item : *field_value(*segment, "items")) {
            std::uint64_t index = 0, channels_out = 0;
            std::string label, requested, before_out, after_in, after_out;
            std::int64_t result = 0;
            bool accepted = false, matches = false, consistent = false, processed = false, prepared = false;
            CallFailure failure;
            if (!read_uint_field(reader, item, "index", s.total, index) ||
                !read_string_field(reader, item, "label", label) ||
                !read_string_field(reader, item, "requested", requested) ||
                !read_int_field(reader, item, "result", result) || !read_bool_field(reader, item, "accepted", accepted) ||
                !read_string_field(reader, item, "before_out", before_out) ||
                !read_string_field(reader, item, "after_in", after_in) ||
                !read_string_field(reader, item, "after_out", after_out) ||
                !read_uint_field(reader, item, "channels_out", 4096, channels_out) ||
                !read_bool_field(reader, item, "matches", matches) ||
                !read_bool_field(reader, item, "consistent", consistent) ||
                !read_bool_field(reader, item, "processed", processed) ||
                !read_bool_field(reader, item, "prepared", prepared) || !read_failure_field(reader, item, false, failure))
                return runner_error(reader);
            const std::string run_problem = audio_run_problem_text(reader, item);
            if (!reader.ok) return runner_error(reader);
            if (index == 0 || index <= previous) return make_runner_error_judgement("並びの番号が、決まりに合わない");
            previous = index;
            ++measured;
            const std::string d = case_display_name_view(label);
            const std::string name = "「" + d + "」";
            if (accepted) {
                accepted_names.push_back(d);
                if (!matches) {
                    problems.push_back(name + "を受けたと答えたのに、問い合わせ直した並びが違う（出力 " +
                                       arrangement_display_name(after_out) + "）");
                    continue;
                }
            } else if (after_out != before_out) {
                rearranged.push_back(d + " → " + arrangement_display_name(after_out));
            } else {
                refused_names.push_back(d);
            }
            if (!consistent) {
                problems.push_back(name + "の申し込みのあと、本線のチャンネル数（getBusInfo の " +
                                   std::to_string(channels_out) + "）が、並び（" + arrangement_display_name(after_out) +
                                   "）のチャンネル数と合わない、またはバスの数が変わった");
                continue;
            }
            if (processed && !prepared) {
                problems.push_back(name + "を" + (accepted ? "受けた" : "断って並びを合わせ直した") +
                                   "あと、処理の準備ができない" +
                                   (failure.present ? "（" + describe_call_failure(failure) + "）" : std::string()));
            } else if (processed && !run_problem.empty()) {
                problems.push_back(name + "で処理したら、" + run_problem);
            }
        }
    }
    if (measured + s.not_measured > s.total) return make_runner_error_judgement("試した並びの数が合わない");
    const auto list_or_none = [](const std::vector<std::string>& names) {
        return names.empty() ? std::string("なし") : join_limited_list(names, 10);
    };
    std::string summary = std::to_string(s.total) + " 通りのスピーカー配置を申し込んだ。受けたのは " +
                          list_or_none(accepted_names) + "、断ったのは " + list_or_none(refused_names);
    if (!rearranged.empty())
        summary += "、断って並びを合わせ直したのは " + join_limited_list(rearranged, 10) + "（SDK の決まりの内）";
    if (problems.empty()) return make_judgement(Verdict::pass, "ok", summary + kArrangementPass);
    return make_judgement(Verdict::fail, "arrangement_mismatch", summary + "。問題: " + join_limited_list(problems, 3));
}
constexpr ItemWords kArrangementWords{" 通り", "スピーカー配置", "並び", "を申し込んで処理しているところで、", {}, {}};
const JudgeRegistration judge_vst3_bus_arrangements{test_id::kVst3BusArrangements,
    [](const JudgeInput& in) { return vst3_bus_arrangements_judged(in.m, in.audio); },
    {.segment_runs = AudioOpening::prepared}, {.item_words = &kArrangementWords}};

// ---------------------------------------------------------------- flush

static TestJudgement vst3_parameter_flush_judged(const Json& m, const Thresholds& th) {
    FieldReader reader;
    std::uint64_t candidates = 0;
    if (!read_uint_field(reader, m, "candidates", 1048576, candidates) || !read_array_field(reader, m, "tried", 8) ||
        field_value(m, "chosen") == nullptr)
        return runner_error(reader, "「chosen」がない");
    if (candidates == 0) {
        return make_judgement(Verdict::not_run, "no_parameter",
                              "動かしてよいパラメーター（自動化できる・読み取り専用でない・バイパスでもプログラムの切り替えでもない）"
                              "がないので、確かめていない");
    }
    const Json& tried = *field_value(m, "tried");
    const Json& chosen = *field_value(m, "chosen");
    if (chosen.is_null()) {
        return make_judgement(Verdict::not_run, "no_audible_parameter",
                              std::to_string(tried.size()) +
                                  " 個のパラメーターを試したが、どれも値を変えても音が変わらなかった"
                                  "（または、値を変えられる段がなかった）ので、確かめていない");
    }
    if (!is_json_int64(chosen) || chosen.get<std::int64_t>() < 0 ||
        static_cast<std::uint64_t>(chosen.get<std::int64_t>()) >= tried.size())
        return make_runner_error_judgement("「chosen」が範囲の外");
    const Json& item = tried[static_cast<std::size_t>(chosen.get<std::int64_t>())];
    std::string title;
    std::int64_t value_n9 = 0, audible = 0, difference = 0;
    std::uint64_t flush_blocks = 0;
    if (!read_string_field(reader, item, "title", title) || !read_value_n9_field(reader, item, "value_n9", value_n9) ||
        !read_level_cdb_field(reader, item, "audible_cdb", audible) ||
        !read_level_cdb_field(reader, item, "difference_cdb", difference) ||
        !read_uint_field(reader, item, "flush_blocks", 1048576, flush_blocks))
        return runner_error(reader);
    if (flush_blocks != 1) return make_runner_error_judgement("サンプル数 0 の呼び出しの数が合わない");
    const std::string base = "「" + title + "」を " + value_n9_text(value_n9) +
                             " にする値を、サンプル数 0 の呼び出し（パラメーターの変化だけ）で渡してから処理した出力と、"
                             "ふつうの処理の先頭で渡した出力を比べた（値を変えたときの音の違いは " +
                             dbfs_text(audible) + "）";
    if (difference > th.null_limit_cdb) {
        return make_judgement(Verdict::warn, "flush_value_ignored",
                              base + "。出力が違う（差のピーク " + dbfs_within_text(difference, th.null_limit_cdb) + "、目安 " +
                                  dbfs_limit_text(th.null_limit_cdb) +
                                  " 以下）。サンプル数 0 の呼び出しで渡した値を、受け取っていないらしい"
                                  "（次の処理の先頭でも同じ値を渡すホストが多いので、警告）");
    }
    return make_judgement(Verdict::pass, "ok", base + "。同じ出力になった（サンプル数 0 の呼び出しで渡した値が効いた）");
}
const JudgeRegistration judge_vst3_parameter_flush{test_id::kVst3ParameterFlush,
    [](const JudgeInput& in) { return vst3_parameter_flush_judged(in.m, in.th); },
    {.audio = AudioOpening::run_finite}};

// ---------------------------------------------------------- silence flags

static TestJudgement vst3_silence_flags_judged(const Json& m, const Thresholds& th) {
    FieldReader reader;
    bool has_input = false;
    std::int64_t difference_first = 0, difference = 0, peak_first = 0, peak_last = 0, violation_peak = 0;
    std::uint64_t flagged = 0, violations = 0, first_violation = 0;
    if (!read_bool_field(reader, m, "has_input", has_input) ||
        !read_level_cdb_field(reader, m, "difference_first_cdb", difference_first) ||
        !read_level_cdb_field(reader, m, "difference_cdb", difference) ||
        !read_level_cdb_field(reader, m, "peak_first_cdb", peak_first) ||
        !read_level_cdb_field(reader, m, "peak_last_cdb", peak_last) ||
        !read_uint_field(reader, m, "flagged", kCountBound, flagged) ||
        !read_uint_field(reader, m, "violations", kCountBound, violations) ||
        !read_uint_field(reader, m, "first_violation_block", kCountBound, first_violation) ||
        !read_level_cdb_field(reader, m, "violation_peak_cdb", violation_peak))
        return runner_error(reader);
    if (violations > flagged) return make_runner_error_judgement("無音の印の数が合わない");
    const std::string intro =
        std::string(has_input ? "ピンクノイズ 0.5 秒 → 無音 1.5 秒 → ピンクノイズ 0.5 秒を、入力の無音の印を立てたものと、"
                                "立てないもので処理した"
                              : "音声の入力がないので、出力の無音の印だけを確かめた（2.5 秒）") +
        "。出力に無音の印が立ったのは、チャンネル × ブロックで " + std::to_string(flagged) + " 個";
    if (violations > 0) {
        return make_judgement(Verdict::fail, "silence_flag_with_sound",
                              intro + "。そのうち " + std::to_string(violations) + " 個は、印を立てたのに音が入っていた（最初は " +
                                  std::to_string(first_violation) + " 回めの呼び出し、ピーク " + dbfs_text(violation_peak) +
                                  "）。ホストは、印のあるチャンネルを読まずに捨てることがある");
    }
    if (!has_input) return make_judgement(Verdict::pass, "ok", intro + "。印を立てたチャンネルは、どれも中身が 0 だった");
    if (peak_first > th.silence_cdb && peak_last <= th.silence_cdb) {
        return make_judgement(Verdict::fail, "stuck_silent",
                              intro + "。無音のあとに音を戻しても、音が出なかった（はじめの区間のピーク " +
                                  dbfs_text(peak_first) + "、あとの区間のピーク " + dbfs_text(peak_last) + "）");
    }
    if (difference_first > th.null_limit_cdb) {
        return make_judgement(Verdict::pass, "ok",
                              intro + "。印を立てたチャンネルは、どれも中身が 0 だった。同じ入力でも、インスタンスごとに違う音を出す"
                                      "（はじめの区間の差 " +
                                  dbfs_text(difference_first) + "）ので、入力の印の有無による違いは、比べていない");
    }
    if (difference > th.null_limit_cdb) {
        return make_judgement(Verdict::warn, "silence_flag_changes_output",
                              intro + "。入力の無音の印を立てると、立てないときと出力が違う（無音の区間とそのあとの差のピーク " +
                                  dbfs_within_text(difference, th.null_limit_cdb) + "、目安 " + dbfs_limit_text(th.null_limit_cdb) +
                                  " 以下）。印を見て処理を省くとき、残りの音（テイル）を切っていないか確かめる");
    }
    return make_judgement(Verdict::pass, "ok",
                          intro + "。印を立てたチャンネルは、どれも中身が 0 で、入力の印の有無で出力は変わらず、"
                                  "無音のあとに音を戻すと音が出た");
}
const JudgeRegistration judge_vst3_silence_flags{test_id::kVst3SilenceFlags,
    [](const JudgeInput& in) { return vst3_silence_flags_judged(in.m, in.th); },
    {.audio = AudioOpening::run_finite}};

// ----------------------------------------------------- output parameters

static TestJudgement vst3_output_parameters_judged(const Json& m) {
    FieldReader reader;
    std::uint64_t parameters = 0, read_only = 0, total = 0, examined = 0, dropped = 0, unknown = 0, out_of_range = 0,
                  bad_offset = 0, writable = 0, read_only_changes = 0, read_only_sent = 0;
    if (!read_uint_field(reader, m, "parameters", 1048576, parameters) ||
        !read_uint_field(reader, m, "read_only", 1048576, read_only) ||
        !read_uint_field(reader, m, "total", kCountBound, total) ||
        !read_uint_field(reader, m, "examined", kCountBound, examined) ||
        !read_uint_field(reader, m, "dropped", kCountBound, dropped) ||
        !read_uint_field(reader, m, "unknown", kCountBound, unknown) ||
        !read_uint_field(reader, m, "out_of_range", kCountBound, out_of_range) ||
        !read_uint_field(reader, m, "bad_offset", kCountBound, bad_offset) ||
        !read_uint_field(reader, m, "writable", kCountBound, writable) ||
        !read_uint_field(reader, m, "read_only_changes", kCountBound, read_only_changes) ||
        !read_uint_field(reader, m, "read_only_sent", 1048576, read_only_sent) ||
        !read_array_field(reader, m, "examples", 16))
        return runner_error(reader);
    if (examined > total || read_only > parameters || read_only_sent > read_only ||
        writable + read_only_changes + unknown > examined)
        return make_runner_error_judgement("出力のパラメーターの数が合わない");
    std::vector<std::string> unknown_texts, range_texts, offset_texts, writable_texts;
    for (const Json& e : *field_value(m, "examples")) {
        std::string kind, title;
        std::uint64_t id = 0;
        std::int64_t value_n9 = 0, offset = 0, block_samples = 0;
        bool finite = false;
        if (!read_string_field(reader, e, "kind", kind) || !read_uint_field(reader, e, "id", 4294967295ull, id) ||
            !read_string_field(reader, e, "title", title) || !read_int_field(reader, e, "value_n9", value_n9) ||
            !read_bool_field(reader, e, "finite", finite) || !read_int_field(reader, e, "offset", offset) ||
            !read_int_field(reader, e, "block_samples", block_samples))
            return runner_error(reader);
        const std::string name =
            title.empty() ? "ID " + std::to_string(id) : "「" + title + "」（ID " + std::to_string(id) + "）";
        if (kind == "unknown") {
            unknown_texts.push_back("ID " + std::to_string(id));
        } else if (kind == "out_of_range") {
            char value[64];
            std::snprintf(value, sizeof value, "%.6f", static_cast<double>(value_n9) / 1e9);
            range_texts.push_back(name + " に " + (finite ? std::string(value) : std::string("数でない値")));
        } else if (kind == "bad_offset") {
            offset_texts.push_back(name + " の位置 " + std::to_string(offset) + "（ブロックは " +
                                   std::to_string(block_samples) + " サンプル）");
        } else if (kind == "writable") {
            writable_texts.push_back(name);
        } else {
            return make_runner_error_judgement("例の種類が、決まりに合わない");
        }
    }
    std::string summary = "ピンクノイズ（-24 dBFS）2 秒を処理する間に、処理部が送ってきた出力のパラメーターの変化は " +
                          std::to_string(total) + " 個";
    if (dropped > 0) summary += "（調べたのは先頭の " + std::to_string(examined) + " 個）";
    summary += "。読み取り専用のパラメーターは " + std::to_string(read_only) + " 個の宣言のうち " +
               std::to_string(read_only_sent) + " 個を送ってきた";
    std::vector<std::string> problems;
    if (unknown > 0)
        problems.push_back("宣言していない ID が " + std::to_string(unknown) + " 個（" +
                           join_limited_list(unknown_texts, 3, unknown) + "）");
    if (out_of_range > 0)
        problems.push_back("値が 0〜1 の外か、数でないものが " + std::to_string(out_of_range) + " 個（" +
                           join_limited_list(range_texts, 3, out_of_range) + "）");
    if (bad_offset > 0)
        problems.push_back("サンプル位置がブロックの外のものが " + std::to_string(bad_offset) + " 個（" +
                           join_limited_list(offset_texts, 3, bad_offset) + "）");
    if (!problems.empty())
        return make_judgement(Verdict::fail, "output_parameter_invalid", summary + "。問題: " + join_limited_list(problems, 3));
    if (writable > 0) {
        return make_judgement(Verdict::warn, "output_writable_parameter",
                              summary + "。読み取り専用でないパラメーターの変化を、処理部から " + std::to_string(writable) +
                                  " 個送ってきた（" + join_limited_list(writable_texts, 3) +
                                  "）。ホストのオートメーションと、値の取り合いになりやすい");
    }
    if (read_only > 0 && read_only_sent == 0) {
        return make_judgement(Verdict::reference, "meters_not_sent",
                              summary + "。読み取り専用のパラメーター（メーターなど）を宣言しているのに、処理の間に 1 度も"
                                        "送ってこなかった（エディターを開いたときだけ送る作りもあるので、合否に入れない）");
    }
    if (read_only == 0 && total == 0) {
        return make_judgement(Verdict::not_run, "no_output_parameters",
                              "読み取り専用のパラメーター（メーターなど）がなく、処理部から出力のパラメーターの変化も来ないので、"
                              "確かめていない");
    }
    return make_judgement(Verdict::pass, "ok", summary + "。どれも宣言にある ID で、値は 0〜1、位置はブロックの中だった");
}
const JudgeRegistration judge_vst3_output_parameters{test_id::kVst3OutputParameters,
    [](const JudgeInput& in) { return vst3_output_parameters_judged(in.m); },
    {.audio = AudioOpening::run_finite}};

// ------------------------------------------------------- parameter flags

namespace {

bool read_flag_examples(FieldReader& reader, const Json& flags, std::string_view key, std::uint64_t& total,
                        std::vector<std::string>& texts) {
    const Json* list = field_value(flags, key);
    if (list == nullptr || !list->is_object()) return reader.fail("「" + std::string(key) + "」がない");
    if (!read_uint_field(reader, *list, "total", 1048576, total) || !read_array_field(reader, *list, "items", 64))
        return false;
    for (const Json& item : *field_value(*list, "items")) {
        std::string title;
        std::int64_t steps = 0, unit = 0;
        if (!read_string_field(reader, item, "title", title) || !read_int_field(reader, item, "step_count", steps) ||
            !read_int_field(reader, item, "unit_id", unit))
            return false;
        texts.push_back("「" + title + "」（段 " + std::to_string(steps) +
                        (key == "unknown_unit" ? "、ユニット " + std::to_string(unit) : std::string()) + "）");
    }
    return total >= texts.size();
}

}  // namespace

static TestJudgement vst3_parameter_flags_judged(const Json& m) {
    FieldReader reader;
    TestJudgement out;
    if (!check_create_failure(reader, m, out)) return out;
    std::uint64_t parameters = 0, units = 0;
    bool has_unit_info = false;
    if (!read_uint_field(reader, m, "parameters", 1048576, parameters) ||
        !read_bool_field(reader, m, "has_unit_info", has_unit_info) ||
        !read_uint_field(reader, m, "units", 1024, units) || !read_array_field(reader, m, "program_lists", 16) ||
        !read_array_field(reader, m, "programs", 4))
        return runner_error(reader);
    const Json* flags = field_value(m, "flags");
    if (flags == nullptr || !flags->is_object()) return make_runner_error_judgement("「flags」がない");

    struct FlagList {
        const char* key;
        std::uint64_t total = 0;
        std::vector<std::string> texts;
    };
    FlagList lists[] = {{"bypass_not_toggle"}, {"list_without_steps"}, {"hidden_automatable"},
                        {"read_only_automatable"}, {"unknown_unit"}};
    std::uint64_t bypass_count = 0;
    if (!read_uint_field(reader, *flags, "bypass_count", 1048576, bypass_count)) return runner_error(reader);
    for (FlagList& l : lists)
        if (!read_flag_examples(reader, *flags, l.key, l.total, l.texts)) return runner_error(reader, "「flags」の数が合わない");
    FlagList& bypass_not_toggle = lists[0];
    if (!(bypass_not_toggle.total <= bypass_count && bypass_count <= parameters) ||
        (!has_unit_info && lists[4].total != 0))
        return make_runner_error_judgement("印の数が合わない");
    // Ids used by more than one parameter; a result of an older runner does
    // not count them.
    std::uint64_t shared_ids = 0, shared_parameters = 0;
    std::vector<std::string> shared_texts;
    if (const Json* shared = field_value(*flags, "shared_id")) {
        if (!read_uint_field(reader, *shared, "total", 1048576, shared_ids) ||
            !read_uint_field(reader, *shared, "parameters", 1048576, shared_parameters) ||
            !read_array_field(reader, *shared, "items", 8))
            return runner_error(reader);
        for (const Json& item : *field_value(*shared, "items")) {
            std::uint64_t id = 0, uses = 0;
            if (!read_uint_field(reader, item, "id", 4294967295ull, id) ||
                !read_uint_field(reader, item, "parameters", 1048576, uses) || !read_array_field(reader, item, "titles", 4))
                return runner_error(reader);
            const Json& titles = *field_value(item, "titles");
            if (uses < 2 || titles.size() < 2 || titles.size() > uses) return make_runner_error_judgement("「shared_id」の数が合わない");
            std::string names;
            for (const Json& t : titles) {
                if (!t.is_string()) return make_runner_error_judgement("「titles」の中身が文字列ではない");
                names += (names.empty() ? "「" : "と「") + clip_for_message(t.get_ref<const std::string&>(), 256) + "」";
            }
            if (uses > titles.size()) names += "、ほか " + std::to_string(uses - titles.size()) + " 個";
            shared_texts.push_back("ID " + std::to_string(id) + "（" + names + "）");
        }
        if (shared_texts.size() > shared_ids || shared_parameters < 2 * shared_ids || shared_parameters > parameters)
            return make_runner_error_judgement("「shared_id」の数が合わない");
    }
    // Without a parameter there is no flag and no program switch to check:
    // nothing is counted as checked.
    if (parameters == 0)
        return make_judgement(Verdict::not_run, "no_parameters", "パラメーターがないので、印もプログラムの切り替えも確かめていない");

    const std::string summary =
        "パラメーター " + std::to_string(parameters) + " 個の印を確かめた（IUnitInfo: " +
        (has_unit_info ? "あり。ユニット " + std::to_string(units) + " 個・プログラム一覧 " +
                             std::to_string(field_value(m, "program_lists")->size()) + " 個"
                       : std::string("なし。プログラム一覧は確かめていない")) +
        "）";
    const auto joined = [](const FlagList& l) { return join_limited_list(l.texts, 3, l.total); };
    std::vector<std::string> mismatches, notes;
    if (bypass_count > 1)
        mismatches.push_back("バイパスの印のパラメーターが " + std::to_string(bypass_count) + " 個ある（ホストが使うのは 1 つ）");
    if (lists[0].total > 0) mismatches.push_back("バイパスの印なのに、段の数が 1（切・入）でない: " + joined(lists[0]));
    if (lists[1].total > 0) mismatches.push_back("一覧の印なのに、段がない: " + joined(lists[1]));
    if (lists[2].total > 0) notes.push_back("隠す印なのに、自動化できる: " + joined(lists[2]));
    if (lists[3].total > 0) notes.push_back("読み取り専用なのに、自動化できる: " + joined(lists[3]));
    if (lists[4].total > 0) notes.push_back("ユニット ID が、IUnitInfo の一覧にない: " + joined(lists[4]));
    SheetVerdict auto07{"AUTO-07", Verdict::pass, "ok", summary + "。バイパス・一覧・隠す・読み取り専用の印に、食い違いはない"};
    // A host calls a parameter by its id: of those that share one, a value
    // reaches one only, and the others can never be automated.
    if (shared_ids > 0) {
        auto07 = {"AUTO-07", Verdict::fail, "parameter_id_shared",
                  summary + "。同じ ID を、2 つ以上のパラメーターが使っている（ID " + std::to_string(shared_ids) + " 個・パラメーター " +
                      std::to_string(shared_parameters) +
                      " 個。ホストは ID でパラメーターを呼び分けるので、値はどれか 1 つにしか届かず、ほかは自動化できない）: " +
                      join_limited_list(shared_texts, 3, shared_ids) +
                      (mismatches.empty() ? std::string() : "。ほかに、印と段の数が食い違う: " + join_limited_list(mismatches, 3)) +
                      (notes.empty() ? std::string() : "。ほかに（参考）: " + join_limited_list(notes, 3))};
    } else if (!mismatches.empty()) {
        auto07 = {"AUTO-07", Verdict::warn, "parameter_flags_mismatch",
                  summary + "。印と段の数が食い違う（DAW の表示・切り替えがずれる）: " + join_limited_list(mismatches, 3) +
                      (notes.empty() ? std::string() : "。ほかに（参考）: " + join_limited_list(notes, 3))};
    } else if (!notes.empty()) {
        auto07 = {"AUTO-07", Verdict::reference, "parameter_flags_note",
                  summary + "。作り方の癖（困るのは一部の DAW だけなので、合否に入れない）: " + join_limited_list(notes, 3)};
    }

    std::vector<std::string> program_texts, list_mismatches;
    for (const Json& p : *field_value(m, "programs")) {
        std::string title;
        std::int64_t step_count = 0;
        std::uint64_t asked = 0, failed = 0, mismatches_total = 0;
        if (!read_string_field(reader, p, "title", title) || !read_int_field(reader, p, "step_count", step_count) ||
            !read_uint_field(reader, p, "asked", 128, asked) || !read_uint_field(reader, p, "failed", 128, failed) ||
            !read_uint_field(reader, p, "mismatches_total", 128, mismatches_total) ||
            !read_array_field(reader, p, "mismatches", 8))
            return runner_error(reader);
        const Json* list_count = field_value(p, "list_count");
        if (list_count == nullptr) return make_runner_error_judgement("「list_count」がない");
        if (failed > asked || mismatches_total > asked) return make_runner_error_judgement("プログラムの名前の数が合わない");
        const std::string steps = std::to_string(step_count + 1);
        if (list_count->is_null()) {
            program_texts.push_back("「" + title + "」（" + steps + " 段。プログラム一覧なし）");
            continue;
        }
        if (!is_json_int64(*list_count)) return make_runner_error_judgement("「list_count」が整数ではない");
        const std::int64_t count = list_count->get<std::int64_t>();
        program_texts.push_back("「" + title + "」（" + steps + " 段・一覧 " + std::to_string(count) + " 個）");
        if (count != step_count + 1)
            list_mismatches.push_back("「" + title + "」は " + steps + " 段なのに、プログラム一覧は " + std::to_string(count) +
                                      " 個");
        if (mismatches_total > 0) {
            std::vector<std::string> names;
            for (const Json& x : *field_value(p, "mismatches")) {
                std::uint64_t index = 0;
                std::string step_name, program_name;
                if (!read_uint_field(reader, x, "index", 128, index) ||
                    !read_string_field(reader, x, "step_name", step_name) ||
                    !read_string_field(reader, x, "program_name", program_name))
                    return runner_error(reader);
                names.push_back(std::to_string(index) + " 番「" + step_name + "」と「" + program_name + "」");
            }
            list_mismatches.push_back("「" + title + "」の段の文字列と、プログラムの名前が違う: " +
                                      join_limited_list(names, 3, mismatches_total));
        }
    }
    const std::string programs_text = program_texts.empty()
                                          ? std::string("プログラムの切り替えのパラメーターはない")
                                          : "プログラムの切り替え: " + join_limited_list(program_texts, 4);
    SheetVerdict state09{"STATE-09", Verdict::pass, "ok",
                         summary + "。" + programs_text +
                             (has_unit_info && !program_texts.empty()
                                  ? "。プログラム一覧と合っていて、名前を全部聞いても落ちなかった"
                                  : "")};
    if (!list_mismatches.empty()) {
        state09 = {"STATE-09", Verdict::warn, "program_list_mismatch",
                   summary + "。" + programs_text + "。プログラム一覧と食い違う（DAW の表示・切り替えがずれる）: " +
                       join_limited_list(list_mismatches, 3)};
    }
    std::vector<SheetVerdict> sheets{std::move(auto07), std::move(state09)};
    return judgement_from_sheet_verdicts(std::move(sheets), summary + "。" + programs_text + "。食い違いはない");
}
const JudgeRegistration judge_vst3_parameter_flags{test_id::kVst3ParameterFlags,
    [](const JudgeInput& in) { return vst3_parameter_flags_judged(in.m); },
    {.stop_phrase = parameter_flags_stop_phrase}};

// ------------------------------------------------------ process context

static TestJudgement vst3_process_context_judged(const Json& m, const Thresholds& th) {
    FieldReader reader;
    std::uint64_t violations = 0;
    if (!read_uint_field(reader, m, "thread_violations", kCountBound, violations) ||
        !read_array_field(reader, m, "cases", 16))
        return runner_error(reader);
    if (violations > 0) return make_thread_rule_judgement();
    const Json& cases = *field_value(m, "cases");
    if (cases.empty()) return make_runner_error_judgement("条件が 1 つもない");
    std::vector<std::string> problems;
    std::string code;
    for (const Json& c : cases) {
        std::string label;
        bool prepared = false;
        std::uint64_t non_finite = 0, failures = 0, unwritten = 0;
        std::int64_t peak = 0;
        if (!read_string_field(reader, c, "label", label) || !read_bool_field(reader, c, "prepared", prepared) ||
            !read_uint_field(reader, c, "non_finite", kCountBound, non_finite) ||
            !read_level_cdb_field(reader, c, "peak_cdb", peak) ||
            !read_uint_field(reader, c, "process_failures", kCountBound, failures) ||
            !read_uint_field(reader, c, "unwritten", kCountBound, unwritten))
            return runner_error(reader);
        const std::string name = quoted_case(label);
        if (!prepared) {
            problems.push_back(name + "で、処理の準備ができない");
            if (code.empty()) code = "context_unusable";
        } else if (non_finite > 0) {
            problems.push_back(name + "で、出力に NaN・inf が " + std::to_string(non_finite) + " サンプル");
            code = "context_non_finite";
        } else if (peak > th.overload_cdb) {
            problems.push_back(name + "で、過大な音（" + dbfs_within_text(peak, th.overload_cdb) + "。目安 " + dbfs_limit_text(th.overload_cdb) + " 以下）");
            if (code != "context_non_finite") code = "context_overload";
        } else if (failures > 0) {
            problems.push_back(name + "で、process が " + std::to_string(failures) + " 回、失敗を返した");
            if (code.empty()) code = "context_process_failed";
        } else if (unwritten > 0) {
            problems.push_back(name + "で、出力の書き忘れが " + std::to_string(unwritten) + " サンプル");
            if (code.empty()) code = "context_process_failed";
        }
    }
    const std::string summary = "おかしな再生位置・テンポ（ProcessContext）" + std::to_string(cases.size()) +
                                " 通り（テンポ 0・負・999 BPM、拍子 0/0、負の再生位置、後戻り、ループの逆、有効の印なし、"
                                "ProcessContext なし、再生と停止の切り替え）で処理した";
    if (!problems.empty()) return make_judgement(Verdict::fail, code, summary + "。問題: " + join_limited_list(problems, 3));
    return make_judgement(Verdict::not_run, "human_check",
                          "人の確認待ち: " + summary +
                              "。どれでも、落ちず、NaN・inf も過大な音も出さなかった。テンポ・再生位置に合わせた処理"
                              "（テンポ同期のディレイの時間など）が正しいかは、人が確かめる");
}
const JudgeRegistration judge_vst3_process_context{test_id::kVst3ProcessContext,
    [](const JudgeInput& in) { return vst3_process_context_judged(in.m, in.th); },
    {.audio = AudioOpening::prepared}, {.stop_phrase = process_context_stop_phrase}};

}  // namespace quarnel::core
