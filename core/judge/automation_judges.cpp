// The judges of the automation tests: parameters moved while processing
// (from two threads, and at every sample), short names, step texts, and the
// value ↔ text and normalized ↔ plain round trips. Each registers itself
// under its test id.
#include "core/judge/automation_judges.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/judge/audio_run.h"
#include "core/judge/judge_registry.h"
#include "core/platform/text.h"
#include "core/words/judgement_texts.h"
#include "core/protocol/framing.h"
#include "core/words/judgement_texts.h"

namespace quarnel::core {
namespace {

constexpr std::uint64_t kParameters = 0x100000;
constexpr std::uint64_t kSamples = 1099511627776ull;  // 2^40

TestJudgement automation_runner_error(const FieldReader& reader) { return make_runner_error_judgement(reader.problem); }

std::string automation_number(std::uint64_t v) { return std::to_string(v); }

const char* const kNoMovable =
    "動かせるパラメーター（自動化できて、読み取り専用でなく、バイパスでもプログラムの切り替えでもないもの）がないので、確かめていない";

std::string clean_title(const std::string& title) {
    std::string s = core::truncate_utf8(title, 64);
    for (char& c : s) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) c = '?';
    }
    return s;
}

// "「title」", or "「title」（ID n）" when the example says another parameter
// has the same title: a title that is not unique names no one parameter.
bool read_parameter_name(FieldReader& reader, const Json& e, std::string& out) {
    std::string title;
    if (!read_string_field(reader, e, "title", title)) return false;
    out = "「" + title + "」";
    if (field_value(e, "title_shared") == nullptr) return true;
    bool shared = false;
    if (!read_bool_field(reader, e, "title_shared", shared)) return false;
    if (!shared) return true;
    std::uint64_t id = 0;
    if (!read_uint_field(reader, e, "id", 4294967295ull, id)) return false;
    out += "（ID " + automation_number(id) + "）";
    return true;
}

}  // namespace

static TestJudgement auto_concurrent_changes_judged(const Json& m) {
    FieldReader reader;
    std::uint64_t nfs = 0, moved = 0, duration = 0, during = 0, after = 0;
    if (!read_uint_field(reader, m, "non_finite_samples", kSamples, nfs) ||
        !read_uint_field(reader, m, "parameters_moved", kParameters, moved) ||
        !read_uint_field(reader, m, "duration_ms", 600000, duration) ||
        !read_uint_field(reader, m, "concurrent_non_finite", kSamples, during) ||
        !read_uint_field(reader, m, "after_non_finite", kSamples, after))
        return automation_runner_error(reader);
    if (moved == 0) return make_judgement(Verdict::not_run, "no_parameters", kNoMovable);
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f 秒", static_cast<double>(duration) / 1000.0);
    const std::string s = "音声処理スレッドがパラメーター " + automation_number(moved) +
                          " 個の変化を渡しながら処理している間、メインスレッドから、コントローラーの値の設定・取得・文字列の変換を " +
                          seconds + "呼び続けた";
    if (during > 0 || after > 0)
        return make_judgement(Verdict::fail, "non_finite",
                              s + "。出力に NaN・inf が出た（呼んでいる間に " + automation_number(during) + " サンプル、そのあとの処理で " + automation_number(after) +
                                  " サンプル）");
    return make_judgement(Verdict::pass, "ok", s + "。落ちず、固まらず、NaN・inf も出なかった");
}
const JudgeRegistration judge_auto_concurrent_changes{test_id::kAutoConcurrentChanges,
    [](const JudgeInput& in) { return auto_concurrent_changes_judged(in.m); },
    {.audio = AudioOpening::run}};

static TestJudgement auto_fast_sweep_judged(const Json& m) {
    FieldReader reader;
    std::uint64_t nfs = 0, total = 0, swept = 0, group_size = 0;
    if (!read_uint_field(reader, m, "non_finite_samples", kSamples, nfs) ||
        !read_uint_field(reader, m, "parameters_total", kParameters, total) ||
        !read_uint_field(reader, m, "parameters_swept", kParameters, swept) ||
        !read_uint_field(reader, m, "group_size", 4096, group_size) || !read_array_field(reader, m, "groups", 4096))
        return automation_runner_error(reader);
    if (swept == 0) return make_judgement(Verdict::not_run, "no_parameters", kNoMovable);
    std::uint64_t expected = 0;
    std::vector<std::string> examples;
    for (const Json& g : *field_value(m, "groups")) {
        std::uint64_t first = 0, count = 0, non_finite = 0;
        std::int64_t first_bad = 0, peak = 0;
        if (!read_uint_field(reader, g, "first", kParameters, first) || !read_uint_field(reader, g, "count", 4096, count) ||
            !read_uint_field(reader, g, "non_finite", kSamples, non_finite) ||
            !read_int_field(reader, g, "first_non_finite", first_bad) || !read_level_cdb_field(reader, g, "peak_cdb", peak))
            return automation_runner_error(reader);
        if (first != expected || count == 0) return make_runner_error_judgement("動かしたパラメーターの組が、順に並んでいない");
        expected += count;
        if (non_finite > 0) {
            const std::string range = count == 1 ? automation_number(first + 1) : automation_number(first + 1) + "〜" + automation_number(first + count);
            examples.push_back(range + " 個めを動かしたときに " + automation_number(non_finite) + " サンプル" +
                               (first_bad < 0 ? std::string() : "（最初は " + std::to_string(first_bad) + " サンプルめ）"));
        }
    }
    if (expected != swept) return make_runner_error_judgement("動かしたパラメーターの数が合わない");
    const std::string a = swept < total ? "（全 " + automation_number(total) + " 個のうち、動かせるもの）" : std::string();
    const bool grouped = group_size < swept;
    const std::string s = "パラメーター " + automation_number(swept) + " 個" + a + "を、" + (grouped ? automation_number(group_size) + " 個ずつ、" : "") +
                          "1 サンプルごとに値を変えながら、" + (grouped ? "1 秒ずつ" : "1 秒") + "処理した";
    if (examples.empty()) return make_judgement(Verdict::pass, "ok", s + "。落ちず、固まらず、NaN・inf も出なかった");
    return make_judgement(Verdict::fail, "non_finite", s + "。出力に NaN・inf が出た: " + join_limited_list(examples, 3));
}
const JudgeRegistration judge_auto_fast_sweep{test_id::kAutoFastSweep,
    [](const JudgeInput& in) { return auto_fast_sweep_judged(in.m); },
    {.audio = AudioOpening::run}};

static TestJudgement auto_short_names_judged(const Json& m) {
    FieldReader reader;
    std::uint64_t named = 0, with_short = 0, length = 0, clash_total = 0, clashing = 0;
    if (!read_uint_field(reader, m, "parameters_named", kParameters, named) ||
        !read_uint_field(reader, m, "with_short_title", kParameters, with_short) ||
        !read_uint_field(reader, m, "name_length", 64, length) ||
        !read_uint_field(reader, m, "clash_total", kParameters, clash_total) ||
        !read_uint_field(reader, m, "clashing_parameters", kParameters, clashing) ||
        !read_array_field(reader, m, "clashes", 64))
        return automation_runner_error(reader);
    if (named <= 1) {
        // Nothing to compare is said as it is: no parameter at all, only
        // hidden ones (listed by the controller, shown by no host), or a
        // single shown one, which has no other to collide with.
        std::uint64_t total = named;
        if (field_value(m, "parameters_total") != nullptr &&
            !read_uint_field(reader, m, "parameters_total", kParameters, total))
            return automation_runner_error(reader);
        if (total == 0) return make_judgement(Verdict::not_run, "no_parameters", "パラメーターがないので、確かめていない");
        if (named == 0)
            return make_judgement(Verdict::not_run, "no_parameters",
                                  (total == 1 ? std::string("パラメーターは 1 個で、それも")
                                              : "パラメーター " + automation_number(total) + " 個が、どれも") +
                                      "隠してある（hidden: DAW の一覧に出ない）ので、短い名前を並べて比べるものがなく、確かめていない");
        return make_judgement(Verdict::not_run, "no_parameters",
                              "DAW の一覧に出るパラメーターが 1 個だけなので、短い名前が重なる相手がなく、確かめていない" +
                                  (total > 1 ? "（ほかの " + automation_number(total - 1) + " 個は、隠してある）" : std::string()));
    }
    if (with_short > named || clashing > named || 2 * clash_total > clashing)
        return make_runner_error_judgement("パラメーターの数が合わない");
    const std::string s = "パラメーター " + automation_number(named) + " 個の短い名前（短い名前のあるもの " + automation_number(with_short) +
                          " 個。ないものは、名前の先頭 " + automation_number(length) + " 文字）を並べた";
    if (clash_total == 0) return make_judgement(Verdict::pass, "ok", s + "。同じになる組はない");
    std::vector<std::string> examples;
    for (const Json& c : *field_value(m, "clashes")) {
        std::string shortname;
        std::uint64_t count = 0;
        if (!read_string_field(reader, c, "short", shortname) || !read_uint_field(reader, c, "count", kParameters, count) ||
            !read_array_field(reader, c, "titles", 8))
            return automation_runner_error(reader);
        std::string titles;
        std::size_t listed = 0;
        for (const Json& t : *field_value(c, "titles")) {
            if (!t.is_string()) return make_runner_error_judgement("「titles」の中身が文字列ではない");
            titles += "「" + clean_title(t.get_ref<const std::string&>()) + "」";
            ++listed;
        }
        examples.push_back("「" + shortname + "」になるものが " + automation_number(count) + " 個（" + titles + (count > listed ? " ほか" : "") +
                           "）");
    }
    return make_judgement(Verdict::warn, "short_names_clash",
                          s + "。同じになる組が " + automation_number(clash_total) + " 組（パラメーター " + automation_number(clashing) + " 個）ある: " +
                              join_limited_list(examples, 3, clash_total) +
                              "。名前を短く表示する DAW やコントローラーで、区別がつかない");
}
const JudgeRegistration judge_auto_short_names{test_id::kAutoShortNames,
    [](const JudgeInput& in) { return auto_short_names_judged(in.m); },
    {.audio = AudioOpening::run_finite}};

static TestJudgement auto_steps_and_units_judged(const Json& m) {
    FieldReader reader;
    std::uint64_t stepped = 0, steps_total = 0, with_units = 0, truncated = 0, empty_total = 0, duplicate_total = 0;
    if (!read_uint_field(reader, m, "stepped", kParameters, stepped) ||
        !read_uint_field(reader, m, "steps_total", kSamples, steps_total) ||
        !read_uint_field(reader, m, "with_units", kParameters, with_units) ||
        !read_uint_field(reader, m, "steps_truncated", kParameters, truncated) ||
        !read_uint_field(reader, m, "empty_total", kParameters, empty_total) || !read_array_field(reader, m, "empty", 64) ||
        !read_uint_field(reader, m, "duplicate_total", kParameters, duplicate_total) ||
        !read_array_field(reader, m, "duplicates", 64))
        return automation_runner_error(reader);
    if (stepped == 0)
        return make_judgement(Verdict::not_run, "no_stepped_parameters", "段階のあるパラメーターがないので、確かめていない");
    if (with_units > stepped || empty_total > stepped || duplicate_total > stepped || truncated > stepped ||
        steps_total < stepped)
        return make_runner_error_judgement("パラメーターの数が合わない");
    const std::string s = "段階のあるパラメーター " + automation_number(stepped) + " 個の、段ごとの文字列（計 " + automation_number(steps_total) + " 個）を取った";
    if (empty_total > 0) {
        std::vector<std::string> examples;
        for (const Json& e : *field_value(m, "empty")) {
            std::string title;
            std::uint64_t step = 0, steps = 0;
            if (!read_parameter_name(reader, e, title) || !read_uint_field(reader, e, "step", kParameters, step) ||
                !read_uint_field(reader, e, "steps", 4294967296ull, steps))
                return automation_runner_error(reader);
            examples.push_back(title + "の " + automation_number(step + 1) + " 段め（全 " + automation_number(steps) + " 段）");
        }
        return make_judgement(Verdict::fail, "empty_step_text",
                              s + "。文字列が空の段があるパラメーターが " + automation_number(empty_total) + " 個ある: " +
                                  join_limited_list(examples, 3, empty_total) + "。DAW の一覧に、名前のない項目が出る");
    }
    if (duplicate_total > 0) {
        std::vector<std::string> examples;
        for (const Json& d : *field_value(m, "duplicates")) {
            std::string title, text;
            std::uint64_t a = 0, b = 0;
            if (!read_parameter_name(reader, d, title) || !read_uint_field(reader, d, "step_a", kParameters, a) ||
                !read_uint_field(reader, d, "step_b", kParameters, b) || !read_string_field(reader, d, "text", text))
                return automation_runner_error(reader);
            examples.push_back(title + "の " + automation_number(a + 1) + " 段めと " + automation_number(b + 1) + " 段めが、どちらも「" + text + "」");
        }
        return make_judgement(Verdict::warn, "duplicate_step_text",
                              s + "。違う段で、同じ文字列になるパラメーターが " + automation_number(duplicate_total) + " 個ある: " +
                                  join_limited_list(examples, 3, duplicate_total) + "。一覧で、区別がつかない");
    }
    const std::string t = truncated > 0 ? "。段が多すぎる " + automation_number(truncated) + " 個は、はじめの 1024 段だけ" : std::string();
    return make_judgement(Verdict::pass, "ok",
                          s + "。どの段にも文字列があり、同じパラメーターの中で重なっていない（単位のあるもの " + automation_number(with_units) +
                              " 個" + t + "）");
}
const JudgeRegistration judge_auto_steps_and_units{test_id::kAutoStepsAndUnits,
    [](const JudgeInput& in) { return auto_steps_and_units_judged(in.m); },
    {.audio = AudioOpening::run_finite}};

bool collect_string_mismatch_examples(const Json& m, FieldReader& reader, std::string_view kind,
                                      std::vector<std::string>& examples) {
    const Json* list = field_value(m, "string_mismatches");
    if (!list) return true;
    for (const Json& e : *list) {
        std::string title, first, second;
        std::int64_t value = 0;
        if (!read_parameter_name(reader, e, title) || !read_value_n9_field(reader, e, "value_n9", value) ||
            !read_string_field(reader, e, "first", first) || !read_string_field(reader, e, "second", second))
            return false;
        if (field_value(e, "kind")) {
            std::string k;
            if (!read_string_field(reader, e, "kind", k)) return false;
            if (k != kind) continue;
        }
        std::string text = title + "の " + value_n9_text(value) + " は「" + first + "」→「" + second + "」";
        if (field_value(e, "back_n9")) {
            std::int64_t back = 0;
            if (!read_value_n9_field(reader, e, "back_n9", back)) return false;
            text += "（戻した値 " + value_n9_text(back) + "）";
        }
        examples.push_back(std::move(text));
    }
    return true;
}

static TestJudgement auto_string_roundtrip_judged(const Json& m, const Thresholds& th) {
    FieldReader reader;
    std::uint64_t total = 0, tested = 0, per = 0, mismatch_total = 0, plain_total = 0, no_string = 0, typed = 0,
                  other = 0, partly = 0;
    std::int64_t plain_max = 0;
    if (!read_uint_field(reader, m, "parameters_total", kParameters, total) ||
        !read_uint_field(reader, m, "parameters_tested", kParameters, tested) ||
        !read_uint_field(reader, m, "values_per_parameter", 64, per) ||
        !read_uint_field(reader, m, "string_mismatch_total", kParameters, mismatch_total) ||
        !read_array_field(reader, m, "string_mismatches", 64) ||
        !read_uint_field(reader, m, "plain_different_total", kParameters, plain_total) ||
        !read_int_field(reader, m, "plain_max_difference_n9", plain_max) ||
        !read_array_field(reader, m, "plain_mismatches", 64) ||
        !read_uint_field(reader, m, "no_string", kParameters, no_string) ||
        !read_uint_field(reader, m, "unsupported_typed", kParameters, typed) ||
        !read_uint_field(reader, m, "unsupported_other", kParameters, other) ||
        !read_uint_field(reader, m, "partly_unparsed", kParameters, partly))
        return automation_runner_error(reader);
    if (tested == 0) return make_judgement(Verdict::not_run, "no_parameters", "パラメーターがないので、確かめていない");
    if (plain_max < 0 || plain_max > 1000000000 || mismatch_total > tested || plain_total > tested ||
        no_string + typed + other + partly > tested)
        return make_runner_error_judgement("パラメーターの数が合わない");
    const std::string s = "パラメーター " + automation_number(tested) + " 個で、値 " + automation_number(per) + " 通りずつ";
    const std::int64_t tolerance = th.value_tolerance_n9;
    if (plain_max > tolerance) {
        std::vector<std::string> examples;
        for (const Json& e : *field_value(m, "plain_mismatches")) {
            std::string title;
            std::int64_t value = 0, back = 0;
            if (!read_parameter_name(reader, e, title) || !read_value_n9_field(reader, e, "value_n9", value) ||
                !read_value_n9_field(reader, e, "back_n9", back))
                return automation_runner_error(reader);
            const std::int64_t difference = back < 0 ? 1000000000 : std::llabs(back - value);
            if (difference > tolerance)
                examples.push_back(title + value_n9_text(value) + " → " + value_n9_text(back));
        }
        return make_judgement(Verdict::fail, "plain_roundtrip_differs",
                              s + "、正規化した値 → 実際の値 → 正規化した値と変換したら、もとに戻らないものがある（もとの値 → 戻ってきた値）: " +
                                  join_limited_list(examples, 3));
    }
    std::uint64_t stepped = 0, not_automatable = 0, same = 0, small = 0, large = mismatch_total;
    if (const Json* b = field_value(m, "string_mismatch_breakdown")) {
        if (!read_uint_field(reader, *b, "stepped", kParameters, stepped) ||
            !read_uint_field(reader, *b, "not_automatable", kParameters, not_automatable) ||
            !read_uint_field(reader, *b, "same_value", kParameters, same) ||
            !read_uint_field(reader, *b, "small_change", kParameters, small) ||
            !read_uint_field(reader, *b, "large_change", kParameters, large))
            return automation_runner_error(reader);
        if (stepped + not_automatable + same + small + large != mismatch_total)
            return make_runner_error_judgement("文字列が違ったパラメーターの内訳の数が合わない");
    }
    std::string notes;
    if (same + small > 0)
        notes += "。" + automation_number(same + small) + " 個は、文字列の書き方が変わるだけ（値の差は 1% 以内）なので、数えるだけ";
    if (not_automatable > 0)
        notes += "。自動化できないパラメーター " + automation_number(not_automatable) + " 個は、DAW に出ないので、数えるだけ";
    if (large > 0) {
        std::vector<std::string> examples;
        if (!collect_string_mismatch_examples(m, reader, "large_change", examples)) return automation_runner_error(reader);
        const std::string d = stepped > 0 ? "。段階のあるパラメーター " + automation_number(stepped) + " 個も、文字列が変わる" : std::string();
        return make_judgement(Verdict::fail, "string_roundtrip_differs",
                              s + "、値 → 文字列 → 値 → 文字列と変換したら、表示されている値を打ち込み直すと、大きく違う値（1% を超える差）になる連続の値のパラメーターが " +
                                  automation_number(large) + " 個ある: " + join_limited_list(examples, 3, large) + d + notes);
    }
    if (stepped > 0) {
        std::vector<std::string> examples;
        if (!collect_string_mismatch_examples(m, reader, "stepped", examples)) return automation_runner_error(reader);
        return make_judgement(Verdict::warn, "stepped_string_roundtrip_differs",
                              s + "、値 → 文字列 → 値 → 文字列と変換したら、2 回めの文字列が 1 回めと違う、段階のあるパラメーターが " +
                                  automation_number(stepped) + " 個ある: " + join_limited_list(examples, 3, stepped) +
                                  "。DAW では一覧から選ぶことが多いので、打ち込むときだけ困る" + notes);
    }
    std::string rest = notes;
    if (other > 0)
        rest += "。段階のあるもの・読み取り専用のもの " + automation_number(other) +
                " 個は、文字列 → 値に対応していない（一覧から選ぶパラメーターなので、数えるだけ）";
    if (partly > 0) rest += "。" + automation_number(partly) + " 個は、一部の値の文字列（特別な表示）だけ、値に戻せない";
    if (no_string > 0 || typed > 0) {
        std::string u;
        if (typed > 0)
            u += "連続の値のパラメーター " + automation_number(typed) + " 個で、文字列 → 値の変換ができない（DAW で、値を文字で打ち込めない）";
        if (no_string > 0) u += (u.empty() ? "" : "。") + automation_number(no_string) + " 個で、値 → 文字列の変換ができない";
        return make_judgement(Verdict::warn, "string_conversion_unsupported",
                              s + "確かめた。変換できたものは、往復で一致した。ただし、" + u + rest);
    }
    const std::string p = notes.empty() ? "、値 ⇔ 文字列と、正規化した値 ⇔ 実際の値の変換が、往復で一致した"
                                        : "、値 ⇔ 文字列は値として、正規化した値 ⇔ 実際の値は、往復で一致した";
    return make_judgement(Verdict::pass, "ok", s + p + rest);
}
const JudgeRegistration judge_auto_string_roundtrip{test_id::kAutoStringRoundtrip,
    [](const JudgeInput& in) { return auto_string_roundtrip_judged(in.m, in.th); },
    {.audio = AudioOpening::run_finite}};

}  // namespace quarnel::core
