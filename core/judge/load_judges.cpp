// Judges of the load and lifecycle tests, dev.gain-render and
// load.unicode-profile.
#include <string>
#include <vector>

#include "core/judge/audio_run.h"
#include "core/judge/judge_registry.h"
#include "core/words/judgement_texts.h"
#include "core/judge/judges.h"
#include "core/judge/stop_phrases.h"
#include "core/words/judgement_texts.h"

namespace quarnel::core {
namespace {

TestJudgement load_judged(Verdict verdict, std::string code, std::string message) {
    TestJudgement j;
    j.verdict = verdict;
    j.code = std::move(code);
    j.message = std::move(message);
    return j;
}

std::string load_number(std::uint64_t v) { return std::to_string(v); }

}  // namespace

static TestJudgement load_lifecycle_repeat_judged(const Json& m) {
    FieldReader r;
    std::uint64_t iterations = 0, completed = 0, classes = 0;
    CallFailure failure;
    // An absent "failure" reads as none: the counts decide.
    const bool has_failure_member = field_value(m, "failure") != nullptr;
    if (!read_uint_field(r, m, "iterations", 1048576, iterations) ||
        !read_uint_field(r, m, "completed", 1048576, completed) ||
        !read_uint_field(r, m, "audio_classes", 1024, classes) ||
        (has_failure_member && !read_failure_field(r, m, true, failure)))
        return make_runner_error_judgement(r.problem);
    if (failure.present)
        return load_judged(Verdict::fail, "step_failed",
                      "くり返しの " + load_number(failure.iteration) + " 回め（全 " + load_number(iterations) + " 回）で、" +
                          describe_call_failure(failure));
    if (iterations != 0 && completed == iterations) {
        if (classes != 0)
            return load_judged(Verdict::pass, "ok",
                          "読み込み → オーディオのクラス " + load_number(classes) + " 個の作成・初期化・片づけ → 解放を " +
                              load_number(iterations) + " 回くり返して、落ちずに・固まらずに終わった");
        return load_judged(Verdict::pass, "ok",
                      "読み込み → 解放を " + load_number(iterations) + " 回くり返して、落ちずに・固まらずに終わった（オーディオのクラスはない）");
    }
    return make_runner_error_judgement("くり返しの回数が合わない");
}
const JudgeRegistration judge_load_lifecycle_repeat{test_id::kLoadLifecycleRepeat,
    [](const JudgeInput& in) { return load_lifecycle_repeat_judged(in.m); }};

static TestJudgement load_instances_many_judged(const Json& m) {
    FieldReader r;
    std::uint64_t requested = 0;
    if (!read_uint_field(r, m, "requested", 1048576, requested)) return make_runner_error_judgement(r.problem);
    const Json* classes = field_value(m, "classes");
    if (!classes || !classes->is_array() || classes->size() > 1024)
        return make_runner_error_judgement("「classes」がない、配列ではない、または多すぎる");
    if (classes->empty())
        return load_judged(Verdict::not_run, "no_audio_class", "オーディオのクラスがないので、確かめていない");
    std::vector<std::string> problems, mixes, lags;
    std::uint64_t compared = 0, creation_only = 0, shared_total = 0;
    for (const Json& c : *classes) {
        std::string name;
        std::uint64_t created = 0, released = 0;
        CallFailure failure;
        const bool has_failure_member = field_value(c, "failure") != nullptr;
        if (!read_string_field(r, c, "name", name) || !read_uint_field(r, c, "created", 1048576, created) ||
            !read_uint_field(r, c, "released", 1048576, released) ||
            (has_failure_member && !read_failure_field(r, c, false, failure)))
            return make_runner_error_judgement(r.problem);
        if (created > requested || released > created)
            return make_runner_error_judgement("作った数・片づけた数が合わない");
        const std::string label = "「" + name + "」: ";
        if (failure.present) {
            problems.push_back(label + load_number(created + 1) + " 個めで、" + describe_call_failure(failure));
        } else if (created != requested) {
            return make_runner_error_judgement("作った数が足りないのに、理由がない");
        } else if (released != created) {
            problems.push_back(label + load_number(created) + " 個のうち " + load_number(released) + " 個しか片づけられなかった");
        }
        const Json* iso = field_value(c, "isolation");
        if (!iso) return make_runner_error_judgement("「isolation」がない");
        if (iso->is_null()) continue;
        bool checked = false, prepared = false;
        std::string reason;
        CallFailure iso_failure;
        std::uint64_t process_failures = 0, violations = 0, mixed_total = 0;
        const bool has_iso_failure = field_value(*iso, "failure") != nullptr;
        if (!read_bool_field(r, *iso, "checked", checked) || !read_string_field(r, *iso, "reason", reason) ||
            !read_bool_field(r, *iso, "prepared", prepared) ||
            (has_iso_failure && !read_failure_field(r, *iso, false, iso_failure)) ||
            !read_uint_field(r, *iso, "process_failures", kCountBound, process_failures) ||
            !read_uint_field(r, *iso, "thread_violations", kCountBound, violations) ||
            !read_uint_field(r, *iso, "mixed_total", kCountBound, mixed_total) ||
            !read_array_field(r, *iso, "mixed", 64))
            return make_runner_error_judgement(r.problem);
        if (violations > 0) return make_thread_rule_judgement();
        if (!checked) {
            ++creation_only;
            continue;
        }
        ++compared;
        if (!prepared) {
            std::string p = label + load_number(requested) + " 個を同時に、音声処理できるようにできなかった";
            if (iso_failure.present) p += "（" + describe_call_failure(iso_failure) + "）";
            problems.push_back(p);
            continue;
        }
        if (process_failures > 0)
            problems.push_back(label + load_number(requested) + " 個を同時に動かしたら、process が " + load_number(process_failures) +
                               " 回、失敗を返した");
        if (mixed_total > 0) {
            // An older runner's record names no kind: every change counts as
            // shared, as it was judged then.
            std::uint64_t lagging = 0, shared = mixed_total;
            if (field_value(*iso, "mixed_lagging") != nullptr || field_value(*iso, "mixed_shared") != nullptr) {
                if (!read_uint_field(r, *iso, "mixed_lagging", kCountBound, lagging) ||
                    !read_uint_field(r, *iso, "mixed_shared", kCountBound, shared))
                    return make_runner_error_judgement(r.problem);
                if (lagging + shared > mixed_total) return make_runner_error_judgement("値の変わった数が合わない");
            }
            shared_total += shared;
            std::vector<std::string> items, lag_items;
            for (const Json& e : *field_value(*iso, "mixed")) {
                std::uint64_t instance = 0;
                std::string where, title, kind = "shared";
                std::int64_t before = 0, after = 0, given = 0;
                if (!read_uint_field(r, e, "instance", 1048576, instance) || !read_string_field(r, e, "where", where) ||
                    !read_string_field(r, e, "title", title) || !read_value_n9_field(r, e, "before_n9", before) ||
                    !read_value_n9_field(r, e, "after_n9", after) ||
                    (field_value(e, "kind") != nullptr && !read_string_field(r, e, "kind", kind)))
                    return make_runner_error_judgement(r.problem);
                if (kind != "shared" && kind != "lagging" && kind != "changed")
                    return make_runner_error_judgement("値の変わり方の種類が、決まりに合わない");
                const std::string place = where == "state" ? "保存した状態" : "コントローラーの値";
                if (kind == "lagging") {
                    const Json* g = field_value(e, "given_n9");
                    if (!g || !read_value_n9_field(r, e, "given_n9", given)) return make_runner_error_judgement(r.problem);
                    lag_items.push_back(load_number(instance) + " 個めの「" + title + "」の" + place + "が、入れた値 " +
                                        value_n9_text(given) + " に対して、すぐあとは " + value_n9_text(before) +
                                        "、あとで " + value_n9_text(after));
                } else {
                    items.push_back(load_number(instance) + " 個めの「" + title + "」が " + value_n9_text(before) + " → " +
                                    value_n9_text(after) + "（" + place + "）");
                }
            }
            if (lagging > 0) lags.push_back(label + join_limited_list(lag_items, 3, lagging));
            if (mixed_total > lagging) mixes.push_back(label + join_limited_list(items, 3, mixed_total - lagging));
        }
    }
    if (!problems.empty())
        return load_judged(Verdict::fail, "instances_failed",
                      load_number(requested) + " 個を同時に作って片づけることができなかった: " + join_limited_list(problems, 5));
    const std::string lag_text =
        lags.empty() ? std::string()
                     : "。また、値を入れてすぐの読み取りが、入れた値に遅れていた（あとで追いついた）: " + join_limited_list(lags, 3);
    if (!mixes.empty())
        return load_judged(Verdict::fail, "instances_mixed",
                      load_number(requested) +
                          " 個のインスタンスに、それぞれ違う値を入れたら、ほかのインスタンスに値を入れたあとで、自分の値が変わっていた（入れた直後 → 全部に入れ終えたあと）: " +
                          join_limited_list(mixes, 3) +
                          (shared_total > 0 ? "。インスタンスの間で、値を共有している"
                                            : "。ほかのインスタンスに入れた値になったのではないので、共有とは言えないが、入れた値を保てていない") +
                          lag_text);
    // Each instance came to hold what it was given, only later than asked:
    // its own stale value, no value of another instance.
    if (!lags.empty())
        return load_judged(Verdict::fail, "state_lagging",
                      load_number(requested) +
                          " 個のインスタンスに、それぞれ違う値を入れたら、入れてすぐに保存した状態（または読んだ値）が、入れた値に追いついていなかった: " +
                          join_limited_list(lags, 3) +
                          "。あとでは入れた値になっていて、ほかのインスタンスの値ではないので、共有ではなく、古い値が残っている。"
                          "値を入れた直後に保存する DAW では、前の値が保存される");
    std::string suffix;
    if (compared > 0) suffix = "。それぞれに違う乱数の値を入れて、短く処理し、保存しても、ほかのインスタンスの値は混ざらなかった";
    if (creation_only > 0) {
        if (compared > 0) suffix += "（値を入れられるパラメーターのないクラス " + load_number(creation_only) + " 個は、作成と片づけだけ）";
        else suffix += "（値を入れられるパラメーターがないので、値が混ざらないかは、確かめていない）";
    }
    return load_judged(Verdict::pass, "ok",
                  "オーディオのクラス " + load_number(classes->size()) + " 個で、処理部とコントローラーを " + load_number(requested) +
                      " 組ずつ同時に作って、片づけた" + suffix);
}
const JudgeRegistration judge_load_instances_many{test_id::kLoadInstancesMany,
    [](const JudgeInput& in) { return load_instances_many_judged(in.m); }, {.stop_phrase = instances_stop_phrase}};

static TestJudgement load_speed_judged(const Json& m, const Json& t, const Thresholds& th) {
    FieldReader r;
    std::uint64_t classes = 0, load_us = 0;
    CallFailure failure;
    if (!read_uint_field(r, m, "audio_classes", 1024, classes) || !read_failure_field(r, m, false, failure))
        return make_runner_error_judgement(r.problem);
    if (failure.present)
        return load_judged(Verdict::fail, "step_failed", "時間を測る途中で、" + describe_call_failure(failure));
    if (!read_uint_field(r, t, "load_us", kCountBound, load_us)) return make_runner_error_judgement(r.problem);
    const Json* list = field_value(t, "classes");
    if (!list || !list->is_array() || list->size() != classes)
        return make_runner_error_judgement("「classes」がない、配列ではない、または数が合わない");
    const std::uint64_t limit = th.load_speed_limit_us, fail_at = th.load_speed_fail_us;
    std::vector<std::string> slow;
    bool failing = false;
    if (load_us > limit) slow.push_back("DLL の読み込み " + duration_us_text(load_us));
    if (fail_at != 0 && load_us > fail_at) failing = true;
    for (const Json& e : *list) {
        std::string name;
        std::uint64_t create_us = 0;
        if (!read_string_field(r, e, "name", name) || !read_uint_field(r, e, "create_us", kCountBound, create_us))
            return make_runner_error_judgement(r.problem);
        if (create_us > limit) slow.push_back("「" + name + "」の作成と初期化 " + duration_us_text(create_us));
        if (fail_at != 0 && create_us > fail_at) failing = true;
    }
    if (slow.empty())
        return load_judged(Verdict::pass, "ok",
                      "DLL の読み込みと、オーディオのクラス " + load_number(classes) + " 個の作成と初期化が、どれも目安（" +
                          duration_us_text(limit) + "）以内");
    const std::string steps = join_limited_list(slow, 5);
    const std::string hint = "。大きなデータは、裏で読み込むようにすると速くなる";
    if (failing)
        return load_judged(Verdict::fail, "slow",
                      "不合格の目安（" + duration_us_text(fail_at) + "）より時間がかかった: " + steps + hint);
    return load_judged(Verdict::warn, "slow", "目安（" + duration_us_text(limit) + "）より時間がかかった: " + steps + hint);
}
const JudgeRegistration judge_load_speed{test_id::kLoadSpeed,
    [](const JudgeInput& in) { return load_speed_judged(in.m, in.t, in.th); }};

static TestJudgement load_block_sizes_judged(const Json& m) {
    FieldReader r;
    std::uint64_t max_block = 0, blocks = 0, flush = 0, violations = 0, modified = 0;
    if (!read_uint_field(r, m, "max_block", 1048576, max_block) || !read_uint_field(r, m, "blocks", kCountBound, blocks) ||
        !read_uint_field(r, m, "flush_blocks", kCountBound, flush) ||
        !read_uint_field(r, m, "thread_violations", kCountBound, violations) ||
        !read_uint_field(r, m, "input_modified_samples", kCountBound, modified))
        return make_runner_error_judgement(r.problem);
    if (violations > 0) return make_thread_rule_judgement();
    const std::string summary = process_failure_text(r, m, true);
    if (!r.ok) return make_runner_error_judgement(r.problem);
    if (blocks == 0 || flush == 0 || flush >= blocks) return make_runner_error_judgement("処理した回数が合わない");
    const std::string opening = "ブロック長 0（パラメーターの変化だけ）・1・不規則・最大（" + load_number(max_block) + "）で " +
                                load_number(blocks) + " 回処理した";
    if (!summary.empty()) {
        const char* code = summary.starts_with("process が")     ? "process_failed"
                           : summary.starts_with("出力に NaN") ? "non_finite"
                                                                : "output_not_written";
        return load_judged(Verdict::fail, code, opening + "。" + summary);
    }
    if (modified > 0)
        return load_judged(Verdict::warn, "input_modified",
                      opening + "。落ちず、NaN も書き忘れもない。ただし、入力のバッファを " + load_number(modified) +
                          " サンプル書き換えていた（ホストによっては、入力を別の所でも使うので、音が壊れることがある）");
    return load_judged(Verdict::pass, "ok", opening + "。落ちず、バッファの外を触らず、NaN も書き忘れもない");
}
const JudgeRegistration judge_load_block_sizes{test_id::kLoadBlockSizes,
    [](const JudgeInput& in) { return load_block_sizes_judged(in.m); },
    {.audio = AudioOpening::prepared}};

static TestJudgement load_bus_arrangements_judged(const Json& m) {
    FieldReader r;
    std::uint64_t violations = 0;
    if (!read_uint_field(r, m, "thread_violations", kCountBound, violations)) return make_runner_error_judgement(r.problem);
    if (violations > 0) return make_thread_rule_judgement();
    const Json* candidates = field_value(m, "candidates");
    if (!candidates || !candidates->is_array() || candidates->size() > 64)
        return make_runner_error_judgement("「candidates」がない、配列ではない、または多すぎる");
    if (candidates->empty())
        return load_judged(Verdict::not_run, "no_output_bus", "音声の出力のバスがないので、確かめていない");
    std::vector<std::string> problems;
    std::uint64_t accepted_count = 0;
    for (const Json& c : *candidates) {
        std::string inputs, outputs;
        bool accepted = false, matches = false, prepared = false;
        CallFailure failure;
        const bool has_failure_member = field_value(c, "failure") != nullptr;
        if (!read_string_list_field(r, c, "inputs", inputs) || !read_string_list_field(r, c, "outputs", outputs) ||
            !read_bool_field(r, c, "accepted", accepted) || !read_bool_field(r, c, "matches", matches) ||
            !read_bool_field(r, c, "prepared", prepared) ||
            (has_failure_member && !read_failure_field(r, c, false, failure)))
            return make_runner_error_judgement(r.problem);
        if (accepted) ++accepted_count;
        const std::string label = "「入力 " + (inputs.empty() ? std::string("なし") : inputs) + " → 出力 " + outputs + "」";
        const std::string answer = accepted ? "受け入れた" : "断った";
        if (accepted && !matches) {
            problems.push_back(label + "を受け入れたと答えたのに、問い合わせ直した並びが、要求したものと違う");
        } else if (prepared) {
            const std::string summary = process_failure_text(r, c, true);
            if (!r.ok) return make_runner_error_judgement(r.problem);
            if (!summary.empty()) problems.push_back(label + "を" + answer + "あとの処理で、" + summary);
        } else {
            std::string p = label + "を" + answer + "あと、処理の準備ができない";
            if (failure.present) p += "（" + describe_call_failure(failure) + "）";
            problems.push_back(p);
        }
    }
    if (!problems.empty()) return load_judged(Verdict::fail, "arrangement_failed", join_limited_list(problems, 4));
    return load_judged(Verdict::pass, "ok",
                  "モノ・ステレオの並びを " + load_number(candidates->size()) + " 通り要求した（受け入れ " + load_number(accepted_count) +
                      "、断り " + load_number(candidates->size() - accepted_count) +
                      "）。受け入れた並びは要求どおりで、どの場合も、そのあとの並びで処理できた");
}
const JudgeRegistration judge_load_bus_arrangements{test_id::kLoadBusArrangements,
    [](const JudgeInput& in) { return load_bus_arrangements_judged(in.m); },
    {.audio = AudioOpening::prepared}};

static TestJudgement dev_gain_render_judged(const Json& m, const Thresholds& th) {
    FieldReader r;
    bool found = false;
    if (!read_bool_field(r, m, "parameter_found", found)) return make_runner_error_judgement(r.problem);
    if (!found) return load_judged(Verdict::not_run, "no_parameter", "音量にあたるパラメーターがないので、確かめていない");
    std::uint64_t compared = 0, violations = 0;
    std::int64_t difference = 0, peak = 0;
    if (!read_uint_field(r, m, "compared", kCountBound, compared) ||
        !read_uint_field(r, m, "thread_violations", kCountBound, violations) ||
        !read_int_field(r, m, "difference_cdb", difference) || !read_int_field(r, m, "output_peak_cdb", peak))
        return make_runner_error_judgement(r.problem);
    if (violations != 0) return make_thread_rule_judgement();
    const std::string summary = process_failure_text(r, m, true);
    if (!r.ok) return make_runner_error_judgement(r.problem);
    if (!summary.empty()) return load_judged(Verdict::fail, "process_failed", summary);
    if (compared == 0 || peak < -6000)
        return load_judged(Verdict::fail, "no_output", "出力が出ていない（ピーク " + dbfs_hundredths_text(peak) + "）");
    const std::string expectation = "期待（入力 × 音量。音量は途中のサンプル位置で変える）";
    if (difference > th.render_check_difference_cdb)
        return load_judged(Verdict::fail, "difference",
                      "出力が、" + expectation + "と違う。差のピーク " + dbfs_hundredths_text(difference) + "（目安 " +
                          dbfs_hundredths_text(th.render_check_difference_cdb) + " 以下）");
    return load_judged(Verdict::pass, "ok",
                  "出力が、" + expectation + "と一致した（差のピーク " + dbfs_hundredths_text(difference) + "）");
}
const JudgeRegistration judge_dev_gain_render{test_id::kDevGainRender,
    [](const JudgeInput& in) { return dev_gain_render_judged(in.m, in.th); },
    {.audio = AudioOpening::prepared}};

static TestJudgement load_unicode_profile_judged(const Json& m) {
    FieldReader r;
    bool active = false, has_space = false, state_ok = false;
    std::uint64_t rounds = 0, done = 0;
    if (!read_bool_field(r, m, "profile_active", active) || !read_bool_field(r, m, "profile_has_space", has_space) ||
        !read_uint_field(r, m, "rounds", 100, rounds) || !read_uint_field(r, m, "rounds_done", 100, done) ||
        !read_bool_field(r, m, "state_ok", state_ok))
        return make_runner_error_judgement(r.problem);
    if (!active)
        return load_judged(Verdict::not_run, "no_vm",
                      "実行役のユーザーフォルダーが、疑似 VM の仮のユーザー（日本語とスペースを含む名前）になっていないので、確かめていない");
    const std::string p = "日本語とスペースを含むユーザーフォルダー（仮のユーザー「テスト ユーザー」）で";
    const std::string round = "、読み込み → 処理 → 状態の保存と読み込み → 片づけ、を ";
    if (done < rounds)
        return load_judged(Verdict::fail, "profile_round_failed",
                      p + round + load_number(rounds) + " 回のうち " + load_number(done) + " 回しかできなかった（作成か準備に失敗した）");
    if (state_ok) return load_judged(Verdict::pass, "ok", p + round + load_number(rounds) + " 回くり返せた");
    return load_judged(Verdict::fail, "profile_state_failed", p + "、状態の保存か読み込みが、失敗を返した");
}
const JudgeRegistration judge_load_unicode_profile{test_id::kLoadUnicodeProfile,
    [](const JudgeInput& in) { return load_unicode_profile_judged(in.m); },
    {.audio = AudioOpening::run_finite}};

}  // namespace quarnel::core
