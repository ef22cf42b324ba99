// The judges of the reference tests: behaviour worth knowing that is not a
// requirement. Every well-formed result gets the verdict reference, which
// never counts as pass or fail.
#include "core/judge/reference_judges.h"

#include <cstdio>

#include "core/attribution/attribution.h"
#include "core/judge/audio_run.h"
#include "core/judge/editor_checks.h"
#include "core/judge/judge_registry.h"
#include "core/words/judgement_texts.h"
#include "core/judge/stop_phrases.h"

namespace quarnel::core {
namespace {

constexpr const char* kReferenceSuffix = "（参考。合否に入れない）";
constexpr const char* kOutOfSpecSuffix = "（参考。仕様の外の呼び方なので、記録だけで、問題とはしない）";

struct LocaleStage {
    std::string stage;
    bool ok = false;
    std::string own_crt;
    bool shared_loaded = false;
    std::string shared_crt;
    std::int64_t shared_per_thread = 0;
    std::uint64_t thread_locale = 0;
    std::uint64_t thread_ui_language = 0;
};

TestJudgement reference_runner_error(const FieldReader& reader) { return make_runner_error_judgement(reader.problem); }

}  // namespace

std::string_view reference_suffix(bool out_of_spec) { return out_of_spec ? kOutOfSpecSuffix : kReferenceSuffix; }

TestJudgement make_reference_judgement(std::string code, std::string message) {
    return make_judgement(Verdict::reference, std::move(code), std::move(message) + kReferenceSuffix);
}

TestJudgement make_out_of_spec_judgement(std::string code, std::string message) {
    return make_judgement(Verdict::reference, std::move(code), std::move(message) + kOutOfSpecSuffix);
}

std::string stage_display_name(std::string_view stage) {
    if (stage == "before-load") return "DLL の読み込みの前";
    if (stage == "test-start") return "DLL の読み込み";
    if (stage == "created") return "作成・初期化";
    if (stage == "prepared") return "準備・有効化";
    if (stage == "processed") return "処理";
    if (stage == "stopped") return "停止・無効化";
    if (stage == "destroyed") return "片づけ";
    return std::string(stage);
}

std::string value_display_text(std::string_view name) {
    if (name == "below-zero") return "-0.5";
    if (name == "above-one") return "1.5";
    if (name == "nan") return "NaN";
    if (name == "plus-inf") return "+無限大";
    if (name == "minus-inf") return "-無限大";
    return std::string(name);
}

std::string locale_id_text(std::uint64_t id) {
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "0x%04llX", static_cast<unsigned long long>(id));
    return buffer;
}

bool check_reference_prepared(FieldReader& reader, const Json& m, const AudioRecord& audio, TestJudgement& out) {
    if (!audio.may_go_on) {
        out = audio.decision;
        if (out.verdict == Verdict::fail) out = make_reference_judgement("prepare_failed", out.message + "。確かめていない");
        return false;
    }
    std::uint64_t violations = 0;
    if (!read_uint_field(reader, m, "thread_violations", kCountBound, violations)) {
        out = reference_runner_error(reader);
        return false;
    }
    if (violations != 0) {
        out = make_thread_rule_judgement();
        return false;
    }
    return true;
}

bool read_value_examples(FieldReader& reader, const Json& m, std::string_view key, bool with_got,
                         std::vector<std::string>& texts) {
    if (!read_array_field(reader, m, key, 64)) return false;
    for (const Json& e : *field_value(m, key)) {
        std::string title, value, got;
        if (!read_string_field(reader, e, "title", title) || !read_string_field(reader, e, "value", value) ||
            (with_got && !read_string_field(reader, e, "got", got)))
            return false;
        texts.push_back("「" + title + "」に " + value_display_text(value) + (with_got ? " → " + got : std::string()));
    }
    return true;
}

static TestJudgement ref_locale_judged(const Json& m, const AudioRecord& audio) {
    FieldReader reader;
    bool readable = false;
    if (!read_bool_field(reader, m, "readable", readable)) return reference_runner_error(reader);
    if (!readable)
        return make_judgement(Verdict::not_run, "runner_error", our_error_text("実行役が、ロケールを読む口を用意していない"));
    TestJudgement out;
    if (!check_reference_prepared(reader, m, audio, out)) return out;
    if (!read_array_field(reader, m, "stages", 16)) return reference_runner_error(reader);
    std::vector<LocaleStage> kept;
    for (const Json& e : *field_value(m, "stages")) {
        LocaleStage s;
        if (!read_string_field(reader, e, "stage", s.stage) || !read_bool_field(reader, e, "ok", s.ok) ||
            !read_string_field(reader, e, "own_crt", s.own_crt) ||
            !read_bool_field(reader, e, "shared_crt_loaded", s.shared_loaded) ||
            !read_string_field(reader, e, "shared_crt", s.shared_crt) ||
            !read_int_field(reader, e, "shared_per_thread", s.shared_per_thread) ||
            !read_uint_field(reader, e, "thread_locale", 4294967295ull, s.thread_locale) ||
            !read_uint_field(reader, e, "thread_ui_language", 4294967295ull, s.thread_ui_language))
            return reference_runner_error(reader);
        if (s.ok) kept.push_back(std::move(s));
    }
    if (kept.size() < 2) return make_runner_error_judgement("比べられる段階が 2 つない");
    std::vector<std::string> changes;
    for (std::size_t i = 1; i < kept.size(); ++i) {
        const LocaleStage& prev = kept[i - 1];
        const LocaleStage& cur = kept[i];
        const std::string prefix = stage_display_name(cur.stage) + "で、";
        if (cur.own_crt != prev.own_crt)
            changes.push_back(prefix + "実行役の C ランタイムのロケールが「" + prev.own_crt + "」から「" + cur.own_crt +
                              "」に変わった");
        if (prev.shared_loaded && cur.shared_loaded) {
            if (cur.shared_crt != prev.shared_crt)
                changes.push_back(prefix + "共有の C ランタイム（ucrtbase.dll）のロケールが「" + prev.shared_crt + "」から「" +
                                  cur.shared_crt + "」に変わった");
            if (cur.shared_per_thread != prev.shared_per_thread)
                changes.push_back(prefix + "共有の C ランタイムの、ロケールをスレッドごとにする設定が変わった（" +
                                  std::to_string(prev.shared_per_thread) + " → " + std::to_string(cur.shared_per_thread) +
                                  "）");
        } else if (cur.shared_loaded && cur.shared_crt != "C") {
            changes.push_back(prefix + "共有の C ランタイム（ucrtbase.dll）が読み込まれ、そのロケールが「C」ではなく「" +
                              cur.shared_crt + "」だった");
        }
        if (cur.thread_locale != prev.thread_locale)
            changes.push_back(prefix + "OS のスレッドのロケールが " + locale_id_text(prev.thread_locale) + " から " +
                              locale_id_text(cur.thread_locale) + " に変わった");
        if (cur.thread_ui_language != prev.thread_ui_language)
            changes.push_back(prefix + "OS のスレッドの表示の言語が " + locale_id_text(prev.thread_ui_language) + " から " +
                              locale_id_text(cur.thread_ui_language) + " に変わった");
    }
    if (!changes.empty())
        return make_reference_judgement("locale_changed",
                                        join_limited_list(changes, 4) + "。ホストの数字の書き方（小数点など）が変わりうる");
    std::vector<std::string> names;
    for (const LocaleStage& s : kept) names.push_back(stage_display_name(s.stage));
    return make_reference_judgement("ok",
                                    join_limited_list(names, 8) + "の前後で、ロケール（C ランタイム・OS のスレッド）は変わらなかった");
}
const JudgeRegistration judge_ref_locale{test_id::kRefLocale,
    [](const JudgeInput& in) { return ref_locale_judged(in.m, in.audio); },
    {.audio = AudioOpening::prepared, .judge_meets_opening = true}};

static TestJudgement ref_out_of_range_values_judged(const Json& m, const AudioRecord& audio) {
    FieldReader reader;
    TestJudgement out;
    if (!check_reference_prepared(reader, m, audio, out)) return out;
    std::uint64_t tested = 0, cases = 0, non_finite = 0, controller = 0, failures = 0;
    std::vector<std::string> non_finite_texts, controller_texts;
    if (!read_uint_field(reader, m, "parameters_tested", 1048576, tested) ||
        !read_uint_field(reader, m, "cases", 1048576, cases) ||
        !read_uint_field(reader, m, "non_finite_cases", 1048576, non_finite) ||
        !read_uint_field(reader, m, "controller_out_of_range", 1048576, controller) ||
        !read_uint_field(reader, m, "process_failures", kCountBound, failures) ||
        !read_value_examples(reader, m, "non_finite_examples", false, non_finite_texts) ||
        !read_value_examples(reader, m, "controller_examples", true, controller_texts))
        return reference_runner_error(reader);
    if (tested == 0)
        return make_out_of_spec_judgement(
            "no_parameters", "動かせるパラメーター（自動化できて、読み取り専用でないもの）がないので、確かめていない");
    const std::string base =
        std::to_string(tested) + " 個のパラメーターに、範囲の外の値（-0.5・1.5・NaN・±無限大）を入れた";
    const std::string note = failures != 0 ? "。process が失敗を返したのは " + std::to_string(failures) +
                                                 " 回（断ったものとして、問題にしない）"
                                           : std::string();
    if (non_finite != 0) {
        return make_out_of_spec_judgement(
            "non_finite", base + "ところ、" + std::to_string(non_finite) + " 通りで、出力に NaN・inf が出た（" +
                              join_limited_list(non_finite_texts, 4, non_finite) + "）" +
                              (controller != 0 ? "。コントローラーの値も、" + std::to_string(controller) +
                                                     " 通りで 0〜1 の外のままだった"
                                               : std::string()) +
                              note);
    }
    if (controller != 0) {
        return make_out_of_spec_judgement("value_out_of_range",
                                          base + "ところ、" + std::to_string(controller) +
                                              " 通りで、コントローラーの値（getParamNormalized）が 0〜1 の数に収まらなかった（" +
                                              join_limited_list(controller_texts, 4, controller) + "）" + note);
    }
    return make_out_of_spec_judgement("ok", base + "（" + std::to_string(cases) +
                                                " 通り）。落ちず、NaN・inf を出さず、コントローラーの値も 0〜1 に収まった" + note);
}
const JudgeRegistration judge_ref_out_of_range_values{test_id::kRefOutOfRangeValues,
    [](const JudgeInput& in) { return ref_out_of_range_values_judged(in.m, in.audio); },
    {.audio = AudioOpening::prepared, .judge_meets_opening = true}, {.stop_phrase = out_of_range_values_stop_phrase}};

static TestJudgement ref_oversized_block_judged(const Json& m, const AudioRecord& audio) {
    FieldReader reader;
    TestJudgement out;
    if (!check_reference_prepared(reader, m, audio, out)) return out;
    std::uint64_t prepared_max = 0;
    if (!read_uint_field(reader, m, "prepared_max", 1048576, prepared_max) || !read_array_field(reader, m, "cases", 16))
        return reference_runner_error(reader);
    const Json& cases = *field_value(m, "cases");
    if (cases.empty()) return make_runner_error_judgement("「cases」が空");
    std::vector<std::string> non_finite_list, outcomes;
    for (const Json& c : cases) {
        std::uint64_t samples = 0, failures = 0, unwritten = 0, non_finite = 0, after = 0;
        if (!read_uint_field(reader, c, "samples", 1048576, samples) ||
            !read_uint_field(reader, c, "process_failures", 1048576, failures) ||
            !read_uint_field(reader, c, "unwritten", kCountBound, unwritten) ||
            !read_uint_field(reader, c, "non_finite", kCountBound, non_finite) ||
            !read_uint_field(reader, c, "after_non_finite", kCountBound, after))
            return reference_runner_error(reader);
        const std::string label = std::to_string(samples) + " サンプル";
        if (non_finite != 0)
            non_finite_list.push_back(label + "（そのブロックで NaN・inf が " + std::to_string(non_finite) + " サンプル）");
        else if (after != 0)
            non_finite_list.push_back(label + "（次のふつうのブロックで NaN・inf が " + std::to_string(after) + " サンプル）");
        outcomes.push_back(label + (failures != 0    ? ": 断った（失敗を返した）"
                                    : unwritten != 0 ? ": 出力を書かなかった"
                                                     : ": 処理した"));
    }
    const std::string head = "最大 " + std::to_string(prepared_max) + " サンプルで準備して、それより大きいブロックを渡した";
    if (!non_finite_list.empty())
        return make_out_of_spec_judgement("non_finite",
                                          head + "ところ、出力に NaN・inf が出た（" + join_limited_list(non_finite_list, 4) + "）");
    return make_out_of_spec_judgement(
        "ok", head + "（" + join_limited_list(outcomes, 4) + "）。落ちず、NaN・inf も出なかった（断るのは正しい動き）");
}
const JudgeRegistration judge_ref_oversized_block{test_id::kRefOversizedBlock,
    [](const JudgeInput& in) { return ref_oversized_block_judged(in.m, in.audio); },
    {.audio = AudioOpening::prepared, .judge_meets_opening = true}, {.stop_phrase = oversized_block_stop_phrase}};

static TestJudgement ref_editor_automation_judged(const Json& m, const AudioRecord& audio, const Json& t,
                                                  const Thresholds& th) {
    FieldReader reader;
    TestJudgement out;
    if (!check_reference_prepared(reader, m, audio, out)) return out;
    std::uint64_t moved = 0, duration = 0, non_finite = 0, failures = 0, response_max = 0, checks = 0;
    if (!read_uint_field(reader, m, "parameters_moved", 1048576, moved) ||
        !read_uint_field(reader, m, "duration_ms", kCountBound, duration) ||
        !read_uint_field(reader, m, "concurrent_non_finite", kCountBound, non_finite) ||
        !read_uint_field(reader, m, "process_failures", kCountBound, failures) ||
        !read_uint_field(reader, t, "response_max_us", kCountBound, response_max) ||
        !read_uint_field(reader, t, "response_checks", 1048576, checks))
        return reference_runner_error(reader);
    const Json* open_failure = field_value(m, "open_failure");
    if (open_failure == nullptr) return make_runner_error_judgement("「open_failure」がない");
    if (!open_failure->is_null()) {
        std::string step;
        bool created = false;
        if (!read_string_field(reader, *open_failure, "step", step) ||
            !read_bool_field(reader, *open_failure, "created", created))
            return reference_runner_error(reader);
        if (is_frame_step(step)) {
            const Json* why = field_value(*open_failure, "message");
            return frame_window_judgement(class_label(m),
                                          why != nullptr && why->is_string()
                                              ? clip_for_message(why->get_ref<const std::string&>(), 256)
                                              : std::string(),
                                          field_value(*open_failure, "frame"));
        }
        if (created)
            return make_reference_judgement("open_failed",
                                            "エディターを開けなかった（" + step + "）ので、確かめていない（開閉は G08 のテストが見る）");
        return make_reference_judgement("no_editor", "エディターがない（" + step + "）ので、確かめていない");
    }
    const std::string head = "エディターを開いたまま、" + std::to_string(duration / 1000) + " 秒、処理しながら " +
                             std::to_string(moved) + " 個のパラメーターを動かした（処理部とコントローラーの両方に渡した）";
    const std::string ms = std::to_string(response_max / 1000);
    if (non_finite != 0)
        return make_reference_judgement("non_finite",
                                        head + "ところ、出力に NaN・inf が " + std::to_string(non_finite) + " サンプル出た");
    if (failures != 0)
        return make_reference_judgement("process_failed",
                                        head + "ところ、process が " + std::to_string(failures) + " 回、失敗を返した");
    if (response_max > th.editor_response_warn_ms * 1000)
        return make_reference_judgement("ui_stalled", head + "ところ、メインスレッドの応答に、いちばん長くて " + ms +
                                                          " ミリ秒かかった（目安 " +
                                                          std::to_string(th.editor_response_warn_ms) + " ミリ秒）");
    // Nothing moved is nothing referenced: the editor stayed open while audio
    // ran, but no parameter change ever reached it.
    if (moved == 0)
        return make_judgement(Verdict::not_run, "not_exercised",
                              "動かせるパラメーターがないので、エディターを開いたままパラメーターを動かしたときのことは、確かめていない（エディターを開いたまま " +
                                  std::to_string(duration / 1000) + " 秒処理して、落ちず、固まらず、NaN・inf も出なかった。メインスレッドの応答は、いちばん長くて " +
                                  ms + " ミリ秒）");
    return make_reference_judgement("ok", head + "。落ちず、固まらず、NaN・inf も出なかった（メインスレッドの応答は、いちばん長くて " +
                                              ms + " ミリ秒。" + std::to_string(checks) + " 回測った）");
}
const JudgeRegistration judge_ref_editor_automation{test_id::kRefEditorAutomation,
    [](const JudgeInput& in) { return ref_editor_automation_judged(in.m, in.audio, in.t, in.th); },
    {.audio = AudioOpening::prepared, .judge_meets_opening = true}};

}  // namespace quarnel::core
