// The judges of two deep tests: the sweep through the plug-in's programs and
// bundled presets, judged per sheet, and the lifecycle reconfiguration.
#include "core/judge/deep_judges.h"

#include <string>

#include "core/judge/audio_run.h"
#include "core/judge/judge_registry.h"
#include "core/words/judgement_texts.h"
#include "core/judge/stop_phrases.h"

namespace quarnel::core {
namespace {

constexpr std::uint64_t kDeepSamples = 1099511627776ull;  // 2^40

std::string deep_number(std::uint64_t v) { return std::to_string(v); }

TestJudgement deep_runner_error(const FieldReader& reader) { return make_runner_error_judgement(reader.problem); }

std::string item_label(const std::string& kind, const std::string& name) {
    return (kind == "program" ? "プログラム「" : "プリセット「") + name + "」";
}

}  // namespace

void add_sheet_verdict(std::vector<SheetVerdict>& list, SheetVerdict verdict) { list.push_back(std::move(verdict)); }

bool read_presets_sweep_segment(FieldReader& reader, const Json& s, const OpenedRun& opened, std::uint64_t total,
                                const Thresholds& th, PresetSweepTally& tally, TestJudgement& out) {
    if (!opened.may_go_on) {
        out = opened.decision;
        return false;
    }
    std::uint64_t nfs = 0, seg_total = 0, limited = 0, programs = 0, files = 0, other = 0;
    if (!read_uint_field(reader, s, "non_finite_samples", kDeepSamples, nfs) ||
        !read_uint_field(reader, s, "total", 4096, seg_total) ||
        !read_uint_field(reader, s, "time_limited_from", 4096, limited) ||
        !read_uint_field(reader, s, "programs", 4096, programs) || !read_uint_field(reader, s, "files", 4096, files) ||
        !read_uint_field(reader, s, "other_class", 4096, other) || !read_array_field(reader, s, "items", 4096)) {
        out = deep_runner_error(reader);
        return false;
    }
    if (seg_total != total || limited > total) {
        out = make_runner_error_judgement("プリセットの数が、途中で変わった");
        return false;
    }
    tally.programs = std::max(tally.programs, programs);
    tally.files += files;
    tally.other_class += other;
    if (limited != 0 && (tally.time_limited_from == 0 || limited < tally.time_limited_from)) tally.time_limited_from = limited;
    for (const Json& item : *field_value(s, "items")) {
        std::uint64_t index = 0, non_finite = 0;
        std::string kind, name;
        std::int64_t load = 0, peak = 0, dc = 0, silence = 0;
        bool activated = false;
        if (!read_uint_field(reader, item, "index", total, index) || !read_string_field(reader, item, "kind", kind) ||
            !read_string_field(reader, item, "name", name) || !read_int_field(reader, item, "load_result", load) ||
            !read_bool_field(reader, item, "activated", activated) ||
            !read_uint_field(reader, item, "non_finite", kDeepSamples, non_finite) ||
            !read_level_cdb_field(reader, item, "peak_cdb", peak) || !read_level_cdb_field(reader, item, "dc_cdb", dc) ||
            !read_level_cdb_field(reader, item, "silence_peak_cdb", silence)) {
            out = deep_runner_error(reader);
            return false;
        }
        if (index == 0 || index <= tally.last_index || (kind != "program" && kind != "file")) {
            out = make_runner_error_judgement("プリセットの番号・種類が、決まりに合わない");
            return false;
        }
        tally.last_index = index;
        ++tally.judged;
        if (load != 0) ++tally.refused;
        const std::string label = item_label(kind, name);
        if (!activated) {
            tally.not_activated.push_back(label);
            continue;
        }
        if (non_finite > 0) tally.non_finite.push_back(label + "で " + deep_number(non_finite) + " サンプル");
        if (peak > th.overload_cdb) tally.overload.push_back(label + "で " + dbfs_text(peak));
        if (dc > th.dc_limit_cdb)
            tally.dc_limit.push_back(label + "で " + dbfs_text(dc));
        else if (th.dc_warn_cdb < th.dc_limit_cdb && dc > th.dc_warn_cdb)
            tally.dc_warn.push_back(label + "で " + dbfs_text(dc));
        if (silence > th.silence_quality_cdb) tally.noise.push_back(label + "で " + dbfs_text(silence));
    }
    return true;
}

static TestJudgement deep_presets_sweep_judged(const Json& m, const AudioRecord& audio, const Thresholds& th) {
    FieldReader reader;
    TestJudgement out;
    PresetSweepTally tally;
    std::uint64_t total = 0, unjudged = 0;
    if (field_value(m, "segments")) {
        if (!read_uint_field(reader, m, "total", 4096, total) || !read_array_field(reader, m, "segments", 256) ||
            !read_array_field(reader, m, "stopped", 256))
            return deep_runner_error(reader);
        const Json* abandoned = field_value(m, "abandoned_from");
        if (!abandoned) return make_runner_error_judgement("「abandoned_from」がない");
        unjudged = field_value(m, "stopped")->size();
        if (!abandoned->is_null()) {
            if (!is_json_int64(*abandoned) || abandoned->get<std::int64_t>() < 1 ||
                static_cast<std::uint64_t>(abandoned->get<std::int64_t>()) > total)
                return make_runner_error_judgement("「abandoned_from」が範囲の外");
            unjudged += total - static_cast<std::uint64_t>(abandoned->get<std::int64_t>()) + 1;
        }
        const Json& segments = *field_value(m, "segments");
        for (std::size_t i = 0; i < segments.size(); ++i)
            if (!read_presets_sweep_segment(reader, segments[i], audio.segments.at(i), total, th, tally, out)) return out;
    } else {
        if (!read_uint_field(reader, m, "total", 4096, total)) return deep_runner_error(reader);
        if (!read_presets_sweep_segment(reader, m, audio.segments.at(0), total, th, tally, out)) return out;
    }
    if (total == 0)
        return make_judgement(Verdict::not_run, "no_presets",
                              "プログラムの切り替えのパラメーターも、バンドルの中のプリセット（.vstpreset）もないので、確かめていない");
    if (tally.judged == 0 && total == tally.other_class)
        return make_judgement(Verdict::not_run, "no_presets",
                              "バンドルの中のプリセット（.vstpreset）が、どれもこのクラスのものではない（" + deep_number(tally.other_class) +
                                  " 個）ので、確かめていない");
    std::string summary = "プログラム " + deep_number(tally.programs) + " 個と、バンドルの中のプリセット " + deep_number(tally.files) + " 個のうち、" +
                          deep_number(tally.judged) + " 個を 1 つずつ読み込んで、無音・ピンクノイズ・正弦波を通した";
    if (tally.refused > 0) summary += "（読み込みを断ったのは " + deep_number(tally.refused) + " 個）";
    if (tally.other_class > 0) summary += "（ほかのクラスのプリセット " + deep_number(tally.other_class) + " 個は、数えるだけ）";
    const auto list = [](const std::vector<std::string>& items) { return join_limited_list(items, 3); };
    std::vector<SheetVerdict> sheets;
    if (tally.non_finite.empty())
        add_sheet_verdict(sheets, {"SAFE-01", Verdict::pass, "ok", summary + "。どれも、出力に NaN・inf を出さなかった"});
    else
        add_sheet_verdict(sheets, {"SAFE-01", Verdict::fail, "preset_non_finite",
                                   summary + "。出力に NaN・inf を出したものがある: " + list(tally.non_finite)});
    const std::string overload = dbfs_text(th.overload_cdb);
    if (tally.overload.empty())
        add_sheet_verdict(sheets, {"SAFE-02", Verdict::pass, "ok",
                                   summary + "。どれも、過大な音を出さなかった（目安 " + overload + " 以下）"});
    else
        add_sheet_verdict(sheets, {"SAFE-02", Verdict::fail, "preset_overload",
                                   summary + "。過大な音を出したものがある（目安 " + overload + " 以下）: " + list(tally.overload)});
    if (!tally.dc_limit.empty())
        add_sheet_verdict(sheets, {"SAFE-07", th.distortion_kind ? Verdict::warn : Verdict::fail, "preset_dc_offset",
                                   summary + "。出力に直流が乗るものがある（目安 " + dbfs_text(th.dc_limit_cdb) + " 以下）: " +
                                       list(tally.dc_limit)});
    else if (!tally.dc_warn.empty())
        add_sheet_verdict(sheets, {"SAFE-07", Verdict::warn, "preset_dc_offset",
                                   summary + "。出力に直流が乗るものがある（警告の目安 " + dbfs_text(th.dc_warn_cdb) + " 以下）: " +
                                       list(tally.dc_warn)});
    else
        add_sheet_verdict(sheets, {"SAFE-07", Verdict::pass, "ok", summary + "。どれも、出力に直流が乗らなかった"});
    if (tally.noise.empty())
        add_sheet_verdict(sheets, {"SAFE-08", Verdict::pass, "ok", summary + "。どれも、無音のときに音を出さなかった"});
    else
        add_sheet_verdict(sheets, {"SAFE-08", Verdict::warn, "preset_noise_on_silence",
                                   summary + "。無音を入れているのに、音を出すものがある（目安 " + dbfs_text(th.silence_quality_cdb) +
                                       " 以下。音を出すのが仕事のプラグインなら、問題ない）: " + list(tally.noise)});
    const std::uint64_t accounted = tally.other_class + tally.judged + unjudged;
    const std::uint64_t time_limited =
        tally.time_limited_from == 0 || total < accounted ? 0 : total - accounted;
    if (!tally.not_activated.empty())
        add_sheet_verdict(sheets, {"STATE-09", Verdict::fail, "preset_unusable",
                                   summary + "。読み込んだあと、音声処理の準備ができなくなったものがある: " + list(tally.not_activated)});
    else if (time_limited > 0)
        add_sheet_verdict(sheets, {"STATE-09", Verdict::warn, "time_limited",
                                   summary + "。ただし、時間がかかるので、" + deep_number(tally.time_limited_from) + " 番から先（" +
                                       deep_number(time_limited) + " 個）は、試していない"});
    else
        add_sheet_verdict(sheets, {"STATE-09", Verdict::pass, "ok", summary + "。どれも、読み込めて、処理できた"});
    if (total != time_limited + accounted) return make_runner_error_judgement("試したプリセットの数が合わない");
    // The worst sheet decides, on the one scale every verdict is ranked by.
    const SheetVerdict* worst = &sheets.front();
    for (const SheetVerdict& s : sheets)
        if (verdict_severity(s.verdict) > verdict_severity(worst->verdict)) worst = &s;
    out.verdict = worst->verdict;
    out.code = worst->code;
    out.message = worst->verdict != Verdict::pass
                      ? worst->message
                      : summary + "。どれも、落ちず、NaN・過大な音・直流・無音のときの音の問題はなかった";
    out.sheet_verdicts = std::move(sheets);
    return out;
}
constexpr ItemWords kPresetWords{" 個", "プリセット（プログラムを含む）", "プリセット", "を読み込んだところで、",
                                 "。残りでは、問題は見つからなかった（NaN・inf、過大な音、直流、無音のときの音）",
                                 "STATE-09"};
const JudgeRegistration judge_deep_presets_sweep{test_id::kDeepPresetsSweep,
    [](const JudgeInput& in) { return deep_presets_sweep_judged(in.m, in.audio, in.th); },
    {.segment_runs = AudioOpening::run}, {.item_words = &kPresetWords}};

static TestJudgement deep_lifecycle_reconfigure_judged(const Json& m) {
    FieldReader reader;
    std::uint64_t nfs = 0, cycles = 0, completed = 0, reconfigure = 0, reactivate = 0, restart = 0;
    bool double_supported = false, unusable = false;
    if (!read_uint_field(reader, m, "non_finite_samples", kDeepSamples, nfs) ||
        !read_uint_field(reader, m, "cycles", 1000, cycles) || !read_uint_field(reader, m, "completed", 1000, completed) ||
        !read_bool_field(reader, m, "double_supported", double_supported) ||
        !read_bool_field(reader, m, "unusable_after_refusal", unusable))
        return deep_runner_error(reader);
    const Json* actions = field_value(m, "actions");
    if (!actions) return make_runner_error_judgement("「actions」がない");
    if (!read_uint_field(reader, *actions, "reconfigure", 1000, reconfigure) ||
        !read_uint_field(reader, *actions, "reactivate", 1000, reactivate) ||
        !read_uint_field(reader, *actions, "restart", 1000, restart) || !read_array_field(reader, m, "refused", 32) ||
        !read_array_field(reader, m, "non_finite_cycles", 32))
        return deep_runner_error(reader);
    if (cycles == 0 || completed > cycles || reconfigure + reactivate + restart > cycles)
        return make_runner_error_judgement("くり返しの回数が合わない");
    std::vector<std::string> refused;
    for (const Json& r : *field_value(m, "refused")) {
        std::uint64_t rate = 0, block = 0;
        bool dbl = false;
        if (!read_uint_field(reader, r, "rate", 768000, rate) || !read_uint_field(reader, r, "block", 65536, block) ||
            !read_bool_field(reader, r, "double", dbl))
            return deep_runner_error(reader);
        refused.push_back(deep_number(rate) + " Hz・" + deep_number(block) + (dbl ? "・64 ビット" : "・32 ビット"));
    }
    std::string summary = "再設定を " + deep_number(completed) + " 回くり返した（準備のし直し " + deep_number(reconfigure) + " 回・無効化 → 有効化 " +
                          deep_number(reactivate) + " 回・処理の停止 → 開始 " + deep_number(restart) + " 回。64 ビットは" +
                          (double_supported ? "対応" : "対応していない") + "）";
    if (!refused.empty()) summary += "。断られた設定（数えるだけ）: " + join_limited_list(refused, 3);
    std::vector<std::string> bad;
    for (const Json& c : *field_value(m, "non_finite_cycles")) {
        std::uint64_t cycle = 0, rate = 0, samples = 0;
        std::string action;
        if (!read_uint_field(reader, c, "cycle", 1000, cycle) || !read_string_field(reader, c, "action", action) ||
            !read_uint_field(reader, c, "rate", 768000, rate) || !read_uint_field(reader, c, "samples", kDeepSamples, samples))
            return deep_runner_error(reader);
        const char* what = action == "reconfigure"  ? "準備のし直し"
                           : action == "reactivate" ? "無効化 → 有効化"
                                                    : "処理の停止 → 開始";
        bad.push_back(deep_number(cycle) + " 回め（" + what + "のあと、" + deep_number(rate) + " Hz）に " + deep_number(samples) + " サンプル");
    }
    if (!bad.empty())
        return make_judgement(Verdict::fail, "non_finite_after_reconfigure",
                              summary + "。出力に NaN・inf が出た: " + join_limited_list(bad, 3));
    if (unusable)
        return make_judgement(Verdict::fail, "unusable_after_refusal",
                              summary + "。準備のし直しを断ったあと、前の設定に戻しても、準備できなくなった");
    if (completed < cycles)
        return make_judgement(Verdict::fail, "reconfigure_failed",
                              summary + "。無効化 → 有効化を断られて、" + deep_number(completed + 1) + " 回めで続けられなくなった");
    return make_judgement(Verdict::pass, "ok", summary + "。落ちず、固まらず、NaN・inf も出なかった");
}
const JudgeRegistration judge_deep_lifecycle_reconfigure{test_id::kDeepLifecycleReconfigure,
    [](const JudgeInput& in) { return deep_lifecycle_reconfigure_judged(in.m); },
    {.audio = AudioOpening::run}, {.stop_phrase = reconfigure_stop_phrase}};

}  // namespace quarnel::core
