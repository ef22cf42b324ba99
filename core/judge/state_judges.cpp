// The judges of the state group: parameter round trip and controller sync,
// state size, the sound round trip, programs and preset files, broken states
// and state calls while processing. Each registers itself under its test id.
#include "core/judge/state_judges.h"

#include <cstdio>
#include <cstdlib>
#include <set>

#include "core/attribution/attribution.h"
#include "core/judge/audio_run.h"
#include "core/judge/correctness_shared.h"
#include "core/judge/judge_registry.h"
#include "core/words/judgement_texts.h"
#include "core/judge/resumable.h"
#include "core/words/judgement_texts.h"

namespace quarnel::core {
namespace {

constexpr std::uint64_t kStateParameterBound = 1048576;
constexpr std::uint64_t kByteBound = 1099511627776ull;  // 2^40

TestJudgement state_runner_error(const FieldReader& reader) { return make_runner_error_judgement(reader.problem); }

std::string state_number(std::uint64_t v) { return std::to_string(v); }

std::string result_text(std::int64_t result) { return hex32_text(static_cast<std::uint32_t>(result)); }

std::int64_t mismatch_difference(const ValueMismatch& m) {
    if (m.before_n9 < 0 || m.after_n9 < 0) return m.before_n9 == m.after_n9 ? 0 : 1000000000;
    return std::llabs(m.after_n9 - m.before_n9);
}

std::string n9_text(std::int64_t v) {
    if (v < 0) return "数でない値";
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.6f", static_cast<double>(v) / 1e9);
    return buffer;
}

}  // namespace

// ----------------------------------------------------------------- readers

bool read_value_comparison(FieldReader& reader, const Json& object, ValueComparison& out) {
    out = ValueComparison{};
    if (!read_uint_field(reader, object, "compared", kStateParameterBound, out.compared) ||
        !read_uint_field(reader, object, "different_total", kStateParameterBound, out.different_total) ||
        !read_int_field(reader, object, "max_difference_n9", out.max_difference_n9) ||
        !read_array_field(reader, object, "mismatches", 64))
        return false;
    if (out.max_difference_n9 < 0 || out.max_difference_n9 > 1000000000 || out.different_total > out.compared)
        return reader.fail("値を比べた結果の数が、範囲の外");
    if (field_value(object, "reset_to_default_total")) {
        std::uint64_t reset = 0;
        if (!read_uint_field(reader, object, "reset_to_default_total", kStateParameterBound, reset)) return false;
        if (reset > out.different_total) return reader.fail("既定値に戻った数が、違った数より多い");
        out.reset_to_default_total = reset;
    }
    for (const Json& item : *field_value(object, "mismatches")) {
        ValueMismatch m;
        if (!read_string_field(reader, item, "title", m.title) ||
            !read_value_n9_field(reader, item, "before_n9", m.before_n9) ||
            !read_value_n9_field(reader, item, "after_n9", m.after_n9))
            return false;
        if (field_value(item, "default_n9") && !read_value_n9_field(reader, item, "default_n9", m.default_n9))
            return false;
        out.mismatches.push_back(std::move(m));
    }
    return true;
}

namespace {
const Json* report_object(FieldReader& reader, const Json& object, std::string_view member) {
    const Json* v = field_value(object, member);
    if (!v || !v->is_object()) {
        reader.fail("「" + std::string(member) + "」がない、またはオブジェクトではない");
        return nullptr;
    }
    return v;
}
}  // namespace

bool read_state_save(FieldReader& reader, const Json& object, std::string_view member, StateSaveResult& out) {
    const Json* r = report_object(reader, object, member);
    return r && read_int_field(reader, *r, "component_result", out.component_result) &&
           read_uint_field(reader, *r, "component_bytes", kByteBound, out.component_bytes) &&
           read_bool_field(reader, *r, "component_truncated", out.component_truncated) &&
           read_bool_field(reader, *r, "controller_asked", out.controller_asked) &&
           read_int_field(reader, *r, "controller_result", out.controller_result) &&
           read_uint_field(reader, *r, "controller_bytes", kByteBound, out.controller_bytes) &&
           read_bool_field(reader, *r, "controller_truncated", out.controller_truncated);
}

bool read_state_load(FieldReader& reader, const Json& object, std::string_view member, StateLoadResult& out) {
    const Json* r = report_object(reader, object, member);
    return r && read_int_field(reader, *r, "component_result", out.component_result) &&
           read_bool_field(reader, *r, "synced", out.synced) &&
           read_int_field(reader, *r, "sync_result", out.sync_result) &&
           read_bool_field(reader, *r, "controller_loaded", out.controller_loaded) &&
           read_int_field(reader, *r, "controller_result", out.controller_result);
}

// ------------------------------------------------------------------- texts

std::string byte_size_text(std::uint64_t bytes) {
    char buffer[64];
    if (bytes < 1024) {
        std::snprintf(buffer, sizeof buffer, "%llu バイト", static_cast<unsigned long long>(bytes));
    } else if (bytes < 1048576) {
        std::snprintf(buffer, sizeof buffer, "%.1f KB", static_cast<double>(bytes) / 1024.0);
    } else {
        std::snprintf(buffer, sizeof buffer, "%.1f MB", static_cast<double>(bytes) / 1048576.0);
    }
    return buffer;
}

std::string state_size_text(const StateSaveResult& save) {
    std::string text = "処理部の状態 " + byte_size_text(save.component_bytes);
    if (save.controller_asked && save.controller_result == 0)
        text += "、コントローラーの状態 " + byte_size_text(save.controller_bytes);
    else
        text += "、コントローラーの状態はない";
    return text;
}

std::string value_mismatch_text(const ValueComparison& c, std::int64_t tolerance, std::uint64_t& count) {
    count = 0;
    std::vector<std::string> items;
    for (const ValueMismatch& m : c.mismatches) {
        if (mismatch_difference(m) <= tolerance) continue;
        ++count;
        items.push_back("「" + m.title + "」" + n9_text(m.before_n9) + " → " + n9_text(m.after_n9));
    }
    std::string text = join_limited_list(items, 3);
    if (c.mismatches.size() < c.different_total && count == c.mismatches.size()) text += "（ほかにも、違うものがある）";
    return text;
}

bool mismatches_reset_to_default(const ValueComparison& c, std::int64_t tolerance) {
    if (!c.reset_to_default_total || c.different_total == 0) return false;
    if (c.mismatches.size() < c.different_total) return *c.reset_to_default_total == c.different_total;
    bool any = false;
    for (const ValueMismatch& m : c.mismatches) {
        if (mismatch_difference(m) <= tolerance) continue;
        any = true;
        if (m.default_n9 < 0 || m.after_n9 < 0 || std::llabs(m.after_n9 - m.default_n9) > 1000) return false;
    }
    return any;
}

bool read_own_values(FieldReader& reader, const Json& object, OwnValues& out) {
    out = OwnValues{};
    if (field_value(object, "shared_id_parameters") != nullptr &&
        !read_uint_field(reader, object, "shared_id_parameters", kStateParameterBound, out.shared_id))
        return false;
    if (const Json* held = field_value(object, "held")) {
        if (!held->is_object()) return reader.fail("「held」がオブジェクトではない");
        if (!read_bool_field(reader, *held, "read_back", out.read_back)) return false;
        if (out.read_back && (!read_value_comparison(reader, *held, out.held) ||
                              !read_uint_field(reader, *held, "continuous_total", kStateParameterBound, out.continuous)))
            return false;
        if (out.continuous > out.held.different_total) return reader.fail("連続のパラメーターの数が、違った数より多い");
    }
    const Json* reloaded = field_value(object, "reloaded");
    if (reloaded == nullptr || reloaded->is_null()) return true;
    if (!reloaded->is_object()) return reader.fail("「reloaded」がオブジェクトでも null でもない");
    out.reloaded = true;
    return read_state_save(reader, *reloaded, "save", out.again_save) &&
           read_state_load(reader, *reloaded, "load", out.again_load) && read_value_comparison(reader, *reloaded, out.again);
}

std::string shared_id_note(const OwnValues& own) {
    if (own.shared_id == 0) return {};
    return "（ID を共有するパラメーター " + state_number(own.shared_id) +
           " 個は、値がどれに届くか決まらないので、値を入れず、比べていない。vst3.parameter-flags を見る）";
}

bool judge_state_calls(const StateSaveResult& save, const StateLoadResult* load, TestJudgement& out) {
    if (save.component_result != 0) {
        out = make_judgement(Verdict::fail, "state_save_failed",
                             "処理部の状態を保存できなかった（IComponent::getState の戻り値 " +
                                 result_text(save.component_result) + "）");
        return true;
    }
    if (save.component_truncated || save.controller_truncated) {
        out = make_judgement(Verdict::fail, "state_too_large", "状態が大きすぎて（256 MB を超える）、保存しきれなかった");
        return true;
    }
    if (load == nullptr) return false;
    if (load->component_result != 0) {
        out = make_judgement(Verdict::fail, "state_load_failed",
                             "保存したばかりの状態を、処理部が読み込めなかった（IComponent::setState の戻り値 " +
                                 result_text(load->component_result) + "）");
        return true;
    }
    if (load->controller_loaded && load->controller_result != 0) {
        out = make_judgement(Verdict::fail, "state_load_failed",
                             "保存したばかりの状態を、コントローラーが読み込めなかった（IEditController::setState の戻り値 " +
                                 result_text(load->controller_result) + "）");
        return true;
    }
    return false;
}

// ------------------------------------------------- parameter round trip, size

namespace {

// What the plug-in held other than the host sent, when its state kept it:
// the milder finding of a plug-in that keeps values on a grid of its own.
std::string snapped_untold_text(const OwnValues& own, std::int64_t tolerance) {
    std::uint64_t count = 0;
    const std::string list = value_mismatch_text(own.held, tolerance, count);
    return "ただし、ホストが入れた値のうち " + state_number(own.held.different_total) +
           " 個を、プラグインは自分で丸めた別の値で使っていて、ホストには知らせていない（コントローラーは、入れた値を見せたままだった。入れた値 → プラグインが使っていた値）: " +
           list +
           (own.continuous > 0 ? "。うち " + state_number(own.continuous) + " 個は、段のない（連続の）パラメーターと宣言している"
                               : std::string()) +
           "。画面や DAW のオートメーションに出る値が、実際に使われる値と食い違う";
}

bool held_differs(const OwnValues& own, std::int64_t tolerance) {
    return own.read_back && own.held.max_difference_n9 > tolerance;
}

std::string moved_again_list(const OwnValues& own, std::int64_t tolerance) {
    std::uint64_t count = 0;
    return value_mismatch_text(own.again, tolerance, count);
}

// A second save → load whose own calls failed: the plug-in's, as any.
bool judge_second_trip_calls(const OwnValues& own, TestJudgement& out) {
    if (!own.reloaded || !judge_state_calls(own.again_save, &own.again_load, out)) return false;
    out.message = "読み込んだ状態を、もう一度 保存 → 読み込みしたら、" + out.message + shared_id_note(own);
    return true;
}

}  // namespace

// The comparison is against what the plug-in held when it was saved (its
// values before saving where nothing else was read back): a state that
// gives back what the plug-in used has kept it, whatever the host had sent.
// What comes back differently from what it held, or moves again through a
// second save → load, is lost; values the plug-in held other than the host
// sent, without telling it, are a warning of their own.
static TestJudgement state_parameter_restore_judged(const Json& m, const Thresholds& th, int mode) {
    FieldReader reader;
    TestJudgement out;
    std::uint64_t total = 0, set = 0;
    StateSaveResult save;
    StateLoadResult load;
    ValueComparison c;
    OwnValues own;
    if (!read_uint_field(reader, m, "parameters_total", kStateParameterBound, total) ||
        !read_uint_field(reader, m, "parameters_set", kStateParameterBound, set) || !read_state_save(reader, m, "save", save) ||
        !read_state_load(reader, m, "load", load) || !read_value_comparison(reader, m, c) || !read_own_values(reader, m, own))
        return state_runner_error(reader);
    const std::string shared = shared_id_note(own);
    if (set == 0 || c.compared == 0)
        return make_judgement(Verdict::not_run, "no_parameters",
                              "値を入れられるパラメーター（自動化できて、読み取り専用でないもの）がないので、確かめていない" + shared);
    if (judge_state_calls(save, &load, out)) return out;
    if (mode == 1 && !load.synced)
        return make_judgement(Verdict::not_run, "no_separate_controller",
                              "処理部とコントローラーが分かれていないので、確かめていない（そろえる相手がない）");
    if (judge_second_trip_calls(own, out)) return out;
    const std::int64_t tolerance = th.value_tolerance_n9;
    const bool differs = c.max_difference_n9 > tolerance;
    const bool moves_again = own.reloaded && own.again.max_difference_n9 > tolerance;
    std::uint64_t count = 0;
    const std::string list = differs ? value_mismatch_text(c, tolerance, count) : std::string();
    if (mode == 1) {
        if (differs)
            return make_judgement(Verdict::fail, "controller_not_synced",
                                  "処理部に状態を読ませて、同じデータをコントローラーに知らせたあと、コントローラーの値が、保存したときの値と違う（保存したとき → 読み込んだあと）: " +
                                      list + "。画面や DAW に出る値が、実際の音と食い違う" + shared);
        if (moves_again)
            return make_judgement(Verdict::fail, "controller_not_synced",
                                  "処理部に状態を読ませて、同じデータをコントローラーに知らせるたびに、コントローラーの値が動く（1 回目のあと → 2 回目のあと）: " +
                                      moved_again_list(own, tolerance) + "。画面や DAW に出る値が、実際の音と食い違う" + shared);
        if (held_differs(own, tolerance))
            return make_judgement(Verdict::warn, "values_snapped_untold",
                                  "処理部に状態を読ませて、同じデータをコントローラーに知らせたら、コントローラーの " +
                                      state_number(c.compared) + " 個の値が、どれも処理部が使っていた値にそろった。" +
                                      snapped_untold_text(own, tolerance) + shared);
        return make_judgement(Verdict::pass, "ok",
                              "処理部に状態を読ませて、同じデータをコントローラーに知らせた（コントローラー自身の状態は読ませていない）。コントローラーの " +
                                  state_number(c.compared) + " 個のパラメーターが、どれも保存したときの値にそろった" + shared);
    }
    const bool reset = differs && mismatches_reset_to_default(c, tolerance);
    if (differs && !reset)
        return make_judgement(Verdict::fail, "parameters_not_restored",
                              "保存 → 読み込みで、元の値に戻らないパラメーターがある（保存したとき → 読み込んだあと）: " + list +
                                  "（比べたのは " + state_number(c.compared) + " 個）" + shared);
    if (moves_again)
        return make_judgement(Verdict::fail, "parameters_not_restored",
                              "保存 → 読み込みで戻った値が、もう一度 保存 → 読み込みをすると、また変わる（1 回目のあと → 2 回目のあと）: " +
                                  moved_again_list(own, tolerance) + "（比べたのは " + state_number(own.again.compared) +
                                  " 個）。読み込むたびに値が動く" + shared);
    if (reset)
        return make_judgement(
            Verdict::warn, "parameters_not_saved",
            "保存 → 読み込みで、" + state_number(c.different_total) +
                " 個のパラメーターが、元の値に戻らず、既定値になった（状態に入っていない。保存したとき → 読み込んだあと）: " +
                list + "（比べたのは " + state_number(c.compared) +
                " 個）。押すと動くボタンや、割り当て前の受け口など、保存しない作りのパラメーターかもしれない。音が変わるかは STATE-02 で見る" +
                (held_differs(own, tolerance) ? "。" + snapped_untold_text(own, tolerance) : std::string()) + shared);
    if (held_differs(own, tolerance))
        return make_judgement(Verdict::warn, "values_snapped_untold",
                              "保存 → 読み込みで、比べた " + state_number(c.compared) + " 個が、どれもプラグインが使っていた値に戻った（" +
                                  state_size_text(save) + "）。" + snapped_untold_text(own, tolerance) + shared);
    return make_judgement(Verdict::pass, "ok",
                          state_number(set) + " 個のパラメーターに乱数の値を入れて保存し、作り直したインスタンスに読ませた。比べた " +
                              state_number(c.compared) + " 個が、どれも元の値に戻った（" + state_size_text(save) + "）" + shared);
}
const JudgeRegistration judge_state_roundtrip_params{test_id::kStateRoundtripParams,
    [](const JudgeInput& in) { return state_parameter_restore_judged(in.m, in.th, 0); },
    {.audio = AudioOpening::run_finite}};
const JudgeRegistration judge_state_controller_sync{test_id::kStateControllerSync,
    [](const JudgeInput& in) { return state_parameter_restore_judged(in.m, in.th, 1); },
    {.audio = AudioOpening::run_finite}};

static TestJudgement state_size_judged(const Json& m, const Thresholds& th) {
    FieldReader reader;
    StateSaveResult save;
    if (!read_state_save(reader, m, "save", save)) return state_runner_error(reader);
    if (save.component_result != 0)
        return make_judgement(Verdict::not_run, "state_not_saved",
                              "処理部の状態を保存できなかったので、大きさを測れない（STATE-01 を見る）");
    std::uint64_t total = save.component_bytes;
    if (save.controller_asked && save.controller_result == 0) total += save.controller_bytes;
    const bool truncated = save.component_truncated || save.controller_truncated;
    const std::string limit = byte_size_text(th.state_size_warn_bytes);
    if (truncated || total > th.state_size_warn_bytes)
        return make_judgement(Verdict::warn, "state_large",
                              "状態データが " + byte_size_text(total) + (truncated ? " 以上" : "") + "（" +
                                  state_size_text(save) + "）。目安（" + limit +
                                  "）より大きい。プロジェクトのファイルが大きくなり、保存や読み込みに時間がかかる");
    return make_judgement(Verdict::pass, "ok",
                          "状態データは " + byte_size_text(total) + "（" + state_size_text(save) + "）。目安（" + limit +
                              "）以下");
}
const JudgeRegistration judge_state_size{test_id::kStateSize,
    [](const JudgeInput& in) { return state_size_judged(in.m, in.th); },
    {.audio = AudioOpening::run_finite}};

// ------------------------------------------------------- sound and presets

static TestJudgement state_roundtrip_sound_compared(const Json& m, const Thresholds& th) {
    FieldReader reader;
    TestJudgement out;
    StateSaveResult save;
    StateLoadResult load;
    if (!read_state_save(reader, m, "save", save) || !read_state_load(reader, m, "load", load) ||
        !read_array_field(reader, m, "cases", 8))
        return state_runner_error(reader);
    if (judge_state_calls(save, &load, out)) return out;
    const Json& cases = *field_value(m, "cases");
    if (cases.empty()) return make_runner_error_judgement("比べた場面がない");
    const std::int64_t limit = th.state_sound_limit_cdb;
    std::int64_t peak = -20000;
    std::vector<std::string> differing;
    bool repeat_differs = true;
    for (const Json& item : cases) {
        std::string signal;
        std::uint64_t compared = 0;
        std::int64_t difference = 0, repeat = 0;
        if (!read_string_field(reader, item, "signal", signal) ||
            !read_uint_field(reader, item, "compared", kByteBound, compared) ||
            !read_level_cdb_field(reader, item, "difference_cdb", difference) ||
            !read_level_cdb_field(reader, item, "repeat_difference_cdb", repeat))
            return state_runner_error(reader);
        if (compared == 0) return make_judgement(Verdict::not_run, "no_output", "出力がないので、比べていない");
        peak = std::max(peak, difference);
        if (difference > limit) {
            differing.push_back(signal_display_name(signal) + "で " + difference_cdb_within_text(difference, limit));
            if (repeat <= limit) repeat_differs = false;
        }
    }
    std::uint64_t changed = 0;
    if (const Json* during = field_value(m, "changed_during_render"); during && during->is_object()) {
        ValueComparison c;
        if (!read_value_comparison(reader, *during, c)) return state_runner_error(reader);
        if (c.max_difference_n9 > th.value_tolerance_n9) changed = c.different_total;
    }
    const std::string limit_text = dbfs_limit_text(limit);
    if (differing.empty())
        return make_judgement(Verdict::pass, "ok",
                              "保存の前と、読み込みのあとで、同じ入力（ピンクノイズとスイープ）の出力が一致した（差のピークは最大 " +
                                  difference_cdb_within_text(peak, limit) + "。目安 " + limit_text + " 以下）");
    const std::string head = "保存の前と、読み込みのあとで、同じ入力の出力が違う（差のピーク: " +
                             join_limited_list(differing, 3) + "。目安 " + limit_text + " 以下）。";
    if (changed != 0)
        return make_judgement(Verdict::warn, "plugin_changed_values",
                              head + "ただし、音を通している間に、プラグインが自分で " + state_number(changed) +
                                  " 個のパラメーターの値を変えた（プリセットの切り替えなど）ので、保存の前の音が途中で変わっていて、比べられない。押すと動くボタンのようなパラメーターがあるかもしれない。プロファイルの skip_parameters で動かさないようにすると、確かめられる");
    if (repeat_differs)
        return make_judgement(Verdict::warn, "sound_differs_or_random",
                              head + "ただし、同じことをもう 1 回しても、同じだけ違う。乱数などで毎回音が変わるプラグインなら、" +
                                  not_doing_of(Party::state) + "（CORR-07 を見る）");
    return make_judgement(Verdict::fail, "sound_differs",
                          head + "パラメーターのほかに、音を決める中の値があって、それが状態に入っていない");
}
// A comparison of outputs that stayed silent throughout compared nothing.
const JudgeRegistration judge_state_roundtrip_sound{test_id::kStateRoundtripSound,
    [](const JudgeInput& in) { return pass_only_on_sound(in.audio, state_roundtrip_sound_compared(in.m, in.th)); },
    {.audio = AudioOpening::run_finite}};

static TestJudgement state_programs_presets_judged(const Json& m, const Thresholds& th) {
    FieldReader reader;
    TestJudgement out;
    std::uint64_t non_finite_samples = 0;
    if (!read_uint_field(reader, m, "non_finite_samples", kByteBound, non_finite_samples)) return state_runner_error(reader);
    const Json* programs = field_value(m, "programs");
    const Json* preset = field_value(m, "preset");
    if (!programs || !preset || !preset->is_object()) return make_runner_error_judgement("「programs」・「preset」がない");
    std::string program_text;
    if (programs->is_null()) {
        program_text = "プログラムの切り替えのパラメーターはない（その部分は、なし）";
    } else {
        std::uint64_t count = 0, switched = 0, non_finite = 0;
        std::int64_t first_bad = 0;
        std::string title;
        if (!read_uint_field(reader, *programs, "count", 1024, count) ||
            !read_uint_field(reader, *programs, "switched", 1024, switched) ||
            !read_uint_field(reader, *programs, "non_finite", kByteBound, non_finite) ||
            !read_int_field(reader, *programs, "first_bad", first_bad) ||
            !read_string_field(reader, *programs, "title", title))
            return state_runner_error(reader);
        if (count == 0 || switched != count || first_bad < -1 || first_bad > static_cast<std::int64_t>(count) - 1)
            return make_runner_error_judgement("切り替えたプログラムの数が合わない");
        if (non_finite != 0)
            return make_judgement(Verdict::fail, "program_non_finite",
                                  "プログラム（「" + title + "」）を " + state_number(count) + " 個、順に切り替えて処理したら、出力に NaN・inf が " +
                                      state_number(non_finite) + " サンプル出た（最初は " + std::to_string(first_bad + 1) + " 個め）");
        program_text = "プログラム（「" + title + "」）を " + state_number(count) + " 個、順に切り替えて処理した。落ちず、NaN・inf も出なかった";
    }
    StateSaveResult save;
    StateLoadResult load;
    bool written = false, read = false, class_matches = false;
    std::uint64_t bytes = 0;
    ValueComparison c;
    OwnValues own;
    if (!read_state_save(reader, *preset, "save", save) || !read_bool_field(reader, *preset, "written", written) ||
        !read_uint_field(reader, *preset, "bytes", kByteBound, bytes) || !read_bool_field(reader, *preset, "read", read) ||
        !read_bool_field(reader, *preset, "class_matches", class_matches) ||
        !read_state_load(reader, *preset, "load", load) || !read_value_comparison(reader, *preset, c) ||
        !read_own_values(reader, *preset, own))
        return state_runner_error(reader);
    const std::string shared = shared_id_note(own);
    if (judge_state_calls(save, nullptr, out)) return out;
    if (!written || !read || !class_matches)
        return make_runner_error_judgement(!written ? "プリセットのファイルを組み立てられなかった"
                                                    : "書いたプリセットのファイルを、読み直せなかった");
    if (judge_state_calls(save, &load, out)) {
        out.message = "プリセットのファイルから読み直した状態を、読み込めなかった: " + out.message;
        return out;
    }
    if (judge_second_trip_calls(own, out)) return out;
    // As in the parameter round trip: against what the plug-in held.
    const std::int64_t tolerance = th.value_tolerance_n9;
    const bool differs = c.max_difference_n9 > tolerance;
    const bool reset = differs && mismatches_reset_to_default(c, tolerance);
    std::uint64_t count = 0;
    const std::string list = differs ? value_mismatch_text(c, tolerance, count) : std::string();
    if (differs && !reset)
        return make_judgement(Verdict::fail, "preset_not_restored",
                              "プリセットのファイル（.vstpreset）に保存して読み直したら、元の値に戻らないパラメーターがある（保存したとき → 読み直したあと）: " +
                                  list + shared);
    if (own.reloaded && own.again.max_difference_n9 > tolerance)
        return make_judgement(Verdict::fail, "preset_not_restored",
                              "プリセットのファイル（.vstpreset）から読み直した値が、もう一度 保存 → 読み込みをすると、また変わる（1 回目のあと → 2 回目のあと）: " +
                                  moved_again_list(own, tolerance) + "。読み込むたびに値が動く" + shared);
    if (reset)
        return make_judgement(Verdict::warn, "preset_values_not_saved",
                              program_text + "。プリセットのファイル（.vstpreset）に保存して読み直したら、" +
                                  state_number(c.different_total) +
                                  " 個のパラメーターが、元の値に戻らず、既定値になった（状態に入っていない。保存したとき → 読み直したあと）: " +
                                  list + "。押すと動くボタンや、割り当て前の受け口など、保存しない作りのパラメーターかもしれない" +
                                  (held_differs(own, tolerance) ? "。" + snapped_untold_text(own, tolerance) : std::string()) +
                                  shared);
    // With no parameter to compare the file was written and read back, and
    // nothing more is claimed.
    if (c.compared == 0)
        return make_judgement(Verdict::pass, "ok",
                              program_text + "。プリセットのファイル（.vstpreset、" + byte_size_text(bytes) +
                                  "）に保存して読み直せた（比べるパラメーターはない）" + shared);
    if (held_differs(own, tolerance))
        return make_judgement(Verdict::warn, "values_snapped_untold",
                              program_text + "。プリセットのファイル（.vstpreset、" + byte_size_text(bytes) + "）に保存して読み直し、比べた " +
                                  state_number(c.compared) + " 個のパラメーターが、どれもプラグインが使っていた値に戻った。" +
                                  snapped_untold_text(own, tolerance) + shared);
    return make_judgement(Verdict::pass, "ok",
                          program_text + "。プリセットのファイル（.vstpreset、" + byte_size_text(bytes) + "）に保存して読み直し、比べた " +
                              state_number(c.compared) + " 個のパラメーターが、どれも元の値に戻った" + shared);
}
const JudgeRegistration judge_state_programs_presets{test_id::kStateProgramsPresets,
    [](const JudgeInput& in) { return state_programs_presets_judged(in.m, in.th); },
    {.audio = AudioOpening::run}};

// ------------------------------------------------------------ broken states

static TestJudgement state_garbage_judged(const Json& m, const AudioRecord& audio) {
    FieldReader reader;
    std::uint64_t total = 0;
    if (!read_uint_field(reader, m, "total", 1000, total) || !read_array_field(reader, m, "segments", 256) ||
        !read_array_field(reader, m, "stopped", 256))
        return state_runner_error(reader);
    const Json* abandoned = field_value(m, "abandoned_from");
    if (!abandoned) return make_runner_error_judgement("「abandoned_from」がない");
    if (total == 0) return make_runner_error_judgement("入力の数が 0");
    std::uint64_t not_measured = field_value(m, "stopped")->size();
    std::uint64_t abandoned_from = 0;  // 0: nothing given up
    if (!abandoned->is_null()) {
        if (!is_json_int64(*abandoned) || abandoned->get<std::int64_t>() < 1 ||
            static_cast<std::uint64_t>(abandoned->get<std::int64_t>()) > total)
            return make_runner_error_judgement("「abandoned_from」が範囲の外");
        abandoned_from = static_cast<std::uint64_t>(abandoned->get<std::int64_t>());
        not_measured += total - abandoned_from + 1;
    }
    std::set<std::uint64_t> stopped;
    for (const Json& s : *field_value(m, "stopped")) {
        std::uint64_t index = 0;
        if (!read_uint_field(reader, s, "index", total, index)) return state_runner_error(reader);
        if (index == 0) return make_runner_error_judgement("止まった入力の番号が範囲の外");
        stopped.insert(index);
    }
    std::uint64_t reported = 0, refused = 0, last = 0, time_limit = 0;
    std::vector<std::string> non_finite_list, unusable;
    bool output_seen = true;
    const Json& segments = *field_value(m, "segments");
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const Json& segment = segments[i];
        const OpenedRun& opened = audio.segments.at(i);
        if (!opened.may_go_on) return opened.decision;
        if (!opened.buses_read) return make_bus_problem_judgement(opened);
        if (opened.buses.outputs == 0) output_seen = false;
        std::uint64_t nfs = 0, seg_total = 0, limited = 0;
        if (!read_uint_field(reader, segment, "non_finite_samples", kByteBound, nfs) ||
            !read_uint_field(reader, segment, "total", 1000, seg_total) ||
            !read_uint_field(reader, segment, "time_limited_from", 1000, limited) ||
            !read_array_field(reader, segment, "inputs", 1000))
            return state_runner_error(reader);
        if (seg_total != total || limited > total) return make_runner_error_judgement("入力の数が、途中で変わった");
        if (limited != 0 && (time_limit == 0 || limited < time_limit)) time_limit = limited;
        for (const Json& input : *field_value(segment, "inputs")) {
            std::uint64_t index = 0, non_finite = 0;
            std::string kind;
            std::int64_t result = 0;
            bool activated = false;
            if (!read_uint_field(reader, input, "index", total, index) || !read_string_field(reader, input, "kind", kind) ||
                !read_int_field(reader, input, "component_result", result) ||
                !read_bool_field(reader, input, "activated", activated) ||
                !read_uint_field(reader, input, "non_finite", kByteBound, non_finite))
                return state_runner_error(reader);
            if (index <= last) return make_runner_error_judgement("入力の番号が、順に並んでいない");
            last = index;
            ++reported;
            if (result != 0) ++refused;
            const std::string label = state_number(index) + " 番（" + case_display_name(kind) + "）";
            if (non_finite > 0)
                non_finite_list.push_back(label + "で " + state_number(non_finite) + " サンプル");
            else if (!activated)
                unusable.push_back(label);
        }
    }
    std::uint64_t time_limited = 0;
    if (time_limit != 0) {
        for (std::uint64_t i = time_limit; i <= total; ++i)
            if (!stopped.count(i) && (abandoned_from == 0 || i < abandoned_from)) ++time_limited;
    }
    if (total != reported + time_limited + not_measured) return make_runner_error_judgement("読ませた入力の数が合わない");
    if (!non_finite_list.empty())
        return make_judgement(Verdict::fail, "non_finite_after_garbage",
                              "壊れた状態を読ませたあとの処理で、出力に NaN・inf が出た: " + join_limited_list(non_finite_list, 3));
    if (!unusable.empty())
        return make_judgement(Verdict::fail, "unusable_after_garbage",
                              "壊れた状態を読ませたあと、音声処理の準備ができなくなった: " + join_limited_list(unusable, 3) +
                                  "。読めない状態が来ても、既定の設定で動けるはず");
    // Without an output bus there was no output to find NaN in: the
    // message claims only what was seen.
    const std::string base =
        "壊れた状態 " + state_number(reported) +
        " 通り（空・途中で切れたもの・ビットを反転したもの・でたらめなバイト列・長さの欄を極端に大きくしたもの）を読ませて、短く処理した。" +
        (output_seen ? "どれも、落ちず、固まらず、NaN・inf を出さなかった（読み込みを断ったのは "
                     : "どれも、落ちず、固まらなかった（音声の出力のバスがないので、出力は見ていない。読み込みを断ったのは ") +
        state_number(refused) + " 通り）";
    if (time_limited != 0)
        return make_judgement(Verdict::warn, "time_limited",
                              base + "。ただし、インスタンスの作成や読み込みに時間がかかるので、" + state_number(time_limit) + " 番から先（" +
                                  state_number(time_limited) + " 通り）は、試していない");
    return make_judgement(Verdict::pass, "ok", base);
}
constexpr ItemWords kGarbageWords{" 通り", "入力", "入力", "を読ませたところで、", {}, {}};
const JudgeRegistration judge_state_garbage{test_id::kStateGarbage,
    [](const JudgeInput& in) { return state_garbage_judged(in.m, in.audio); },
    {.segment_runs = AudioOpening::run}, {.item_words = &kGarbageWords}};

// ------------------------------------------- state calls while processing

namespace {

// The process calls the plug-in declined while only the state calls ran (it
// failed none after them), and the output they left unwritten.
struct DeclinedDuringState {
    std::uint64_t calls = 0;
    std::uint64_t unwritten = 0;
};

bool read_declined_during_state(const Json& measurements, DeclinedDuringState& out) {
    if (!field_value(measurements, "concurrent_process_failures") || !field_value(measurements, "after_process_failures"))
        return false;
    FieldReader quiet;
    std::uint64_t concurrent = 0, after = 0, failures = 0, unwritten = 0;
    if (!read_uint_field(quiet, measurements, "concurrent_process_failures", kByteBound, concurrent) ||
        !read_uint_field(quiet, measurements, "after_process_failures", kByteBound, after) ||
        !read_uint_field(quiet, measurements, "process_failures", kByteBound, failures) ||
        !read_uint_field(quiet, measurements, "unwritten_samples", kByteBound, unwritten) || concurrent == 0 ||
        after != 0 || failures != concurrent)
        return false;
    out = DeclinedDuringState{concurrent, unwritten};
    return true;
}

// Calls declined while loading a state are the plug-in's choice, no failure
// of processing: the opening reads the run without them.
bool run_without_declined_calls(const Json& measurements, Json& view) {
    DeclinedDuringState declined;
    if (!read_declined_during_state(measurements, declined)) return false;
    view = measurements;
    view["process_failures"] = 0;
    view["unwritten_samples"] = 0;
    view["first_failure"] = nullptr;
    return true;
}

}  // namespace

static TestJudgement state_during_processing_judged(const Json& m, const AudioRecord& audio) {
    DeclinedDuringState declined_calls;
    read_declined_during_state(m, declined_calls);
    const std::uint64_t declined = declined_calls.calls, declined_unwritten = declined_calls.unwritten;
    FieldReader reader;
    std::uint64_t nfs = 0, iterations = 0, completed = 0, save_failures = 0, load_failures = 0, during = 0, after = 0;
    if (!read_uint_field(reader, m, "non_finite_samples", kByteBound, nfs) ||
        !read_uint_field(reader, m, "iterations", kStateParameterBound, iterations) ||
        !read_uint_field(reader, m, "completed", kStateParameterBound, completed) ||
        !read_uint_field(reader, m, "save_failures", kStateParameterBound, save_failures) ||
        !read_uint_field(reader, m, "load_failures", kStateParameterBound, load_failures) ||
        !read_uint_field(reader, m, "concurrent_non_finite", kByteBound, during) ||
        !read_uint_field(reader, m, "after_non_finite", kByteBound, after))
        return state_runner_error(reader);
    if (iterations == 0 || completed == 0 || completed > iterations || save_failures > completed ||
        load_failures > completed)
        return make_runner_error_judgement("保存と読み込みを呼んだ回数が合わない");
    std::string base = "音声処理の最中に、メインスレッドから保存と読み込みを " + state_number(completed) + " 回呼んだ";
    if (completed < iterations) base += "（" + state_number(iterations) + " 回の予定を、時間がかかるので、途中でやめた）";
    if (during > 0 || after > 0)
        return make_judgement(Verdict::fail, "non_finite",
                              base + "。出力に NaN・inf が出た（呼んでいる間に " + state_number(during) + " サンプル、そのあとの処理で " +
                                  state_number(after) + " サンプル）");
    if (save_failures > 0 || load_failures > 0)
        return make_judgement(Verdict::warn, "state_call_failed_while_processing",
                              base + "。落ちず、NaN・inf も出なかったが、保存が " + state_number(save_failures) + " 回、読み込みが " +
                                  state_number(load_failures) + " 回、失敗と答えた。再生中にプロジェクトを保存できないことがある");
    // Stopped early because the plug-in's own state calls used the time up:
    // their slowness is the finding, not a pass on the calls that fitted.
    const std::optional<SlowCalls> slow = read_slow_calls(json::find(m, "slow_calls"));
    const std::optional<std::uint64_t> loop_ms = json::get_uint64(m, "calls_ms");
    if (completed < iterations && slow && loop_ms && calls_took_the_time(*slow, *loop_ms))
        return make_judgement(Verdict::warn, "slow_state_calls",
                              base + "。" + calls_took_the_time_text("", *slow, *loop_ms, std::nullopt));
    if (declined > 0)
        return make_judgement(Verdict::warn, "process_declined_during_state",
                              base + "。落ちず、NaN・inf も出なかったが、その間 process が " + state_number(declined) +
                                  " 回、失敗を返して、出力を書かなかった（書かれなかったサンプル " + state_number(declined_unwritten) +
                                  "）。そのあとのふつうの処理では、失敗しなかった。状態を読み込んでいる間は処理を断る作りに見える。DAW によっては、その間の音が途切れる・前の音が残る");
    if (audio.buses.outputs == 0)
        return make_judgement(Verdict::pass, "ok",
                              base + "。落ちず、固まらなかった（音声の出力のバスがないので、出力は見ていない）");
    return make_judgement(Verdict::pass, "ok", base + "。落ちず、固まらず、NaN・inf も出なかった");
}
const JudgeRegistration judge_state_during_processing{test_id::kStateDuringProcessing,
    [](const JudgeInput& in) { return state_during_processing_judged(in.m, in.audio); },
    {.audio = AudioOpening::run, .buses = BusCheck::readable, .audio_view = run_without_declined_calls}};

}  // namespace quarnel::core
