// The judges of the state snapshot and of the two cross-build tests
// ("state.snapshot", "compat.old-state" and "compat.new-state-in-old"), each
// registered under its test id.
#include <cstdlib>
#include <string>
#include <vector>

#include "core/judge/audio_run.h"
#include "core/judge/judge_registry.h"
#include "core/judge/state_judges.h"
#include "core/judge/stop_phrases.h"
#include "core/platform/text.h"
#include "core/protocol/framing.h"
#include "core/words/judgement_texts.h"

namespace quarnel::core {

struct StateStep {
    std::string kind;
    std::int64_t component_result = 0;
    bool synced = false;
    std::int64_t sync_result = 0;
    bool controller_loaded = false;
    std::int64_t controller_result = 0;
    bool activated = false;
    std::uint64_t non_finite = 0;
};

std::string state_step_name(std::string_view kind) {
    if (kind == "default") return "既定の状態";
    if (kind == "values") return "値を入れた状態";
    return std::string(kind);
}

bool values_differ(std::int64_t tolerance, std::int64_t a, std::int64_t b) {
    if (a < 0 || b < 0) return a != b;
    return std::llabs(a - b) > tolerance;
}

bool read_compat_inputs(FieldReader& reader, const Json& m, TestJudgement& out) {
    bool ok = false;
    if (!read_bool_field(reader, m, "inputs_ok", ok)) {
        out = make_runner_error_judgement(reader.problem);
        return false;
    }
    if (ok) return true;
    std::string reason = "理由は届いていない";
    if (const Json* e = field_value(m, "input_error"); e && e->is_string()) {
        reason = core::truncate_utf8(e->get_ref<const std::string&>(), 512);
        for (char& c : reason) {
            const auto b = static_cast<unsigned char>(c);
            if (b < 0x20 || b == 0x7F) c = '?';
        }
    }
    out = make_judgement(Verdict::not_run, "inputs_missing", "記録した状態を、実行役が読めなかった: " + reason);
    return false;
}

bool read_state_steps(FieldReader& reader, const Json& m, std::vector<StateStep>& steps) {
    if (!read_array_field(reader, m, "steps", 2)) return false;
    for (const Json& item : *field_value(m, "steps")) {
        StateStep s;
        if (!read_string_field(reader, item, "kind", s.kind)) return false;
        if (s.kind != "default" && s.kind != "values") return reader.fail("「steps」の kind が決まりに合わない");
        if (!read_int_field(reader, item, "component_result", s.component_result) ||
            !read_bool_field(reader, item, "synced", s.synced) || !read_int_field(reader, item, "sync_result", s.sync_result) ||
            !read_bool_field(reader, item, "controller_loaded", s.controller_loaded) ||
            !read_int_field(reader, item, "controller_result", s.controller_result) ||
            !read_bool_field(reader, item, "activated", s.activated) ||
            !read_uint_field(reader, item, "non_finite", 1073741824, s.non_finite))
            return false;
        steps.push_back(std::move(s));
    }
    return true;
}

static TestJudgement compat_new_state_in_old_judged(const Json& m, const AudioRecord& audio) {
    FieldReader reader;
    TestJudgement out;
    bool found = false;
    if (!read_bool_field(reader, m, "class_found", found)) return make_runner_error_judgement(reader.problem);
    if (!found)
        return make_judgement(Verdict::not_run, "class_not_in_older",
                              "古い版（--older）に、このクラス ID のオーディオのクラスがない");
    if (!read_compat_inputs(reader, m, out)) return out;
    if (!audio.may_go_on) return audio.decision;
    std::vector<StateStep> steps;
    if (!read_state_steps(reader, m, steps)) return make_runner_error_judgement(reader.problem);
    if (steps.size() != 2) return make_runner_error_judgement("「steps」が 2 つない");
    std::vector<std::string> refused;
    for (const StateStep& s : steps) {
        if (s.non_finite != 0)
            return make_judgement(Verdict::fail, "non_finite",
                                  "新しい版の" + state_step_name(s.kind) + "を、古い版に読ませたあとの処理で、NaN・inf が " +
                                      std::to_string(s.non_finite) + " サンプル出た");
        if (s.component_result != 0) refused.push_back(state_step_name(s.kind));
    }
    for (const StateStep& s : steps)
        if (!s.activated)
            return make_judgement(Verdict::warn, "unusable_after_new_state",
                                  "新しい版の" + state_step_name(s.kind) +
                                      "を読ませたあと、古い版の音声処理の準備ができなかった（落ちてはいない）");
    if (!refused.empty())
        return make_judgement(Verdict::pass, "ok",
                              "古い版は、新しい版の" + join_limited_list(refused, 2) +
                                  "を「読めない」と断った（断るのは、正しい動き）。落ちず、そのあとも処理できた");
    return make_judgement(Verdict::pass, "ok", "新しい版の既定の状態と、値を入れた状態を、古い版に読ませても、落ちず、処理できた");
}
const JudgeRegistration judge_compat_new_state_in_old{test_id::kCompatNewStateInOld,
    [](const JudgeInput& in) { return compat_new_state_in_old_judged(in.m, in.audio); },
    {.audio = AudioOpening::prepared, .judge_meets_opening = true}, {.stop_phrase = new_state_in_old_stop_phrase}};

static TestJudgement compat_old_state_judged(const Json& m, const AudioRecord& audio, const Thresholds& th) {
    FieldReader reader;
    TestJudgement out;
    if (!read_compat_inputs(reader, m, out)) return out;
    if (!audio.may_go_on) return audio.decision;
    std::vector<StateStep> steps;
    std::uint64_t compared_total = 0, steps_changed = 0;
    if (!read_state_steps(reader, m, steps) || !read_uint_field(reader, m, "compared_total", 1048576, compared_total) ||
        !read_uint_field(reader, m, "steps_changed", 1048576, steps_changed) ||
        !read_array_field(reader, m, "compared", 1024))
        return make_runner_error_judgement(reader.problem);
    if (steps.size() != 2) return make_runner_error_judgement("「steps」が 2 つない");
    for (const StateStep& s : steps)
        if (s.component_result != 0)
            return make_judgement(Verdict::fail, "old_state_rejected",
                                  "前の版が保存した" + state_step_name(s.kind) + "を、読み込めなかった（「失敗」と答えた。戻り値 " +
                                      hex32_text(static_cast<std::uint32_t>(s.component_result)) +
                                      "）。前の版で保存したプロジェクトが開けない");
    for (const StateStep& s : steps) {
        if (!s.activated)
            return make_judgement(Verdict::fail, "unusable_after_old_state",
                                  "前の版の" + state_step_name(s.kind) + "を読ませたあと、音声処理の準備ができなかった");
        if (s.non_finite != 0)
            return make_judgement(Verdict::fail, "non_finite",
                                  "前の版の" + state_step_name(s.kind) + "を読ませたあとの処理で、NaN・inf が " +
                                      std::to_string(s.non_finite) + " サンプル出た");
    }
    const std::int64_t tolerance = th.value_tolerance_n9;
    const Json& list = *field_value(m, "compared");
    std::uint64_t changed = 0, at_default = 0;
    std::vector<std::string> differing;
    for (const Json& e : list) {
        std::uint64_t id = 0;
        std::string title, saved_text, after_text;
        std::int64_t saved = 0, after = 0, def = 0;
        if (!read_uint_field(reader, e, "id", 4294967295ull, id) || !read_string_field(reader, e, "title", title) ||
            !read_value_n9_field(reader, e, "saved_n9", saved) || !read_value_n9_field(reader, e, "after_n9", after) ||
            !read_value_n9_field(reader, e, "default_n9", def) || !read_string_field(reader, e, "saved_text", saved_text) ||
            !read_string_field(reader, e, "after_text", after_text))
            return make_runner_error_judgement(reader.problem);
        if (values_differ(tolerance, saved, def)) ++changed;
        if (!values_differ(tolerance, after, def)) ++at_default;
        if (values_differ(tolerance, saved, after))
            differing.push_back("「" + title + "」（ID " + std::to_string(id) + "）: 記録したとき " + value_n9_text(saved) +
                                "（" + saved_text + "）→ 読ませたあと " + value_n9_text(after) + "（" + after_text + "）");
    }
    const std::string note = steps_changed != 0 ? "。段数の変わったパラメーター " + std::to_string(steps_changed) +
                                                      " 個は、比べていない（STATE-06 を見る）"
                                                : std::string();
    if (!list.empty() && changed > 0 && at_default == list.size())
        return make_judgement(Verdict::fail, "old_state_ignored",
                              "前の版の値を入れた状態を読ませたのに、「成功」と答えて、比べた " + std::to_string(list.size()) +
                                  " 個のパラメーターが、どれも、いまの版の既定値のまま（中身を捨てている）" + note);
    if (!differing.empty())
        return make_judgement(Verdict::warn, "old_state_values_differ",
                              "前の版の値を入れた状態を読ませたら、" + std::to_string(differing.size()) +
                                  " 個のパラメーターが、記録したときと違う（" +
                                  join_limited_list(differing, 5, differing.size()) +
                                  "）。版をまたいで値の範囲を変えたときは、正しいことがある" + note);
    return make_judgement(Verdict::pass, "ok",
                          "前の版の既定の状態と、値を入れた状態を、どちらも読み込めて、処理できた。比べた " +
                              std::to_string(compared_total) + " 個のパラメーターが、記録したときの値に戻った" + note);
}
const JudgeRegistration judge_compat_old_state{test_id::kCompatOldState,
    [](const JudgeInput& in) { return compat_old_state_judged(in.m, in.audio, in.th); },
    {.audio = AudioOpening::prepared, .judge_meets_opening = true}, {.stop_phrase = old_state_stop_phrase}};

static TestJudgement state_snapshot_judged(const Json& m, const AudioRecord& audio) {
    FieldReader reader;
    if (!audio.may_go_on) {
        if (audio.decision.verdict == Verdict::fail)
            return make_judgement(Verdict::not_run, "snapshot_failed", "状態を記録できなかった: " + audio.decision.message);
        return audio.decision;
    }
    StateSaveResult defaults, values;
    std::uint64_t total = 0, recorded = 0;
    bool truncated = false, written = false;
    if (!read_state_save(reader, m, "default", defaults) || !read_state_save(reader, m, "values", values) ||
        !read_uint_field(reader, m, "parameters_total", 1048576, total) ||
        !read_uint_field(reader, m, "parameters_recorded", 4096, recorded) ||
        !read_bool_field(reader, m, "truncated", truncated) || !read_bool_field(reader, m, "written", written))
        return make_runner_error_judgement(reader.problem);
    constexpr std::uint64_t kLimit = 16777216;
    for (const auto& [name, s] : {std::pair<const char*, const StateSaveResult&>{"既定の状態", defaults},
                                  std::pair<const char*, const StateSaveResult&>{"値を入れた状態", values}}) {
        if (s.component_result != 0)
            return make_judgement(Verdict::not_run, "state_not_saved",
                                  std::string(name) + "を保存できなかった（戻り値 " +
                                      hex32_text(static_cast<std::uint32_t>(s.component_result)) + "）");
        if (s.component_truncated || s.controller_truncated || s.component_bytes > kLimit || s.controller_bytes > kLimit)
            return make_judgement(Verdict::not_run, "snapshot_too_large",
                                  std::string(name) + "が大きすぎて、記録しない（1 つ " + byte_size_text(kLimit) + " まで）");
    }
    if (!written) return make_judgement(Verdict::not_run, "snapshot_not_written", "状態の記録を、作業フォルダーに書けなかった");
    const auto size = [](const StateSaveResult& s) {
        return s.component_bytes + (s.controller_asked && s.controller_result == 0 ? s.controller_bytes : 0);
    };
    // No parameter is said so, not counted as parameters recorded.
    std::string message = "既定の状態（" + byte_size_text(size(defaults)) + "）と、値を入れた状態（" +
                          byte_size_text(size(values)) + "）" +
                          (recorded > 0 ? "、パラメーター " + std::to_string(recorded) + " 個の値と表示を記録した"
                                        : std::string("を記録した（パラメーターはないので、値と表示はない）"));
    if (truncated) message += "（パラメーターが多いので、" + std::to_string(total) + " 個のうち、先頭だけ）";
    return make_judgement(Verdict::pass, "ok", message);
}
const JudgeRegistration judge_state_snapshot{test_id::kStateSnapshot,
    [](const JudgeInput& in) { return state_snapshot_judged(in.m, in.audio); },
    {.audio = AudioOpening::prepared, .judge_meets_opening = true}};

}  // namespace quarnel::core
