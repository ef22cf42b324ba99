#include "core/suite_driver/pluginval_estimate.h"

#include "core/catalogue/catalogue_ids.h"
#include "core/json/json.h"
#include "core/platform/text.h"

namespace quarnel::core {
namespace {

constexpr const char* kBasis = "pluginval 1.0.4 (observed 2026-11-20)";
constexpr int kMaxLevel = 7;
constexpr const char* kNote = "Quarnel 独自のチェックで、pluginval の結果ではありません。Tracktion の公認でもありません。";
constexpr const char* kExcluded = "VST3 の validator・auval・受け入れテスト";

constexpr std::string_view kNotObservedCode = "not_observed";
// The mark every judgement decided by measured time carries in its text.
constexpr std::string_view kTimeDecidedMark = "時間で決まる判定";
constexpr std::size_t kDetailBytes = 1024;

int weight(AspectStatus s) {
    switch (s) {
    // A timing warning weighs least: an aspect that also lacks a figure this
    // PC cannot give is named for that.
    case AspectStatus::timing_only: return 1;
    case AspectStatus::not_observable: return 2;
    case AspectStatus::unchecked: return 3;
    case AspectStatus::warn: return 4;
    case AspectStatus::problem: return 5;
    default: return 0;
    }
}

bool held_back(AspectStatus s) {
    return s == AspectStatus::warn || s == AspectStatus::problem || s == AspectStatus::unchecked ||
           s == AspectStatus::not_observable || s == AspectStatus::timing_only;
}

AspectStatus status_of(const PluginvalEvidence& e) {
    switch (e.verdict) {
    case Verdict::pass: return AspectStatus::ok;
    case Verdict::fail:
    case Verdict::crashed: return AspectStatus::problem;
    // A warning on wall-clock time is what a busy PC gives as well (a late
    // call, a slow opening): the judges stop such findings at a warning for
    // that reason. Two identical runs must reach the same level.
    case Verdict::warn:
        return e.message.find(kTimeDecidedMark) != std::string::npos ? AspectStatus::timing_only : AspectStatus::warn;
    case Verdict::reference:
        return (e.code == "ok" || e.code == "no_editor" || e.code == "no_parameters") ? AspectStatus::ok
                                                                                       : AspectStatus::problem;
    default:
        if (not_applicable_code(e.code)) return AspectStatus::ok;
        return e.code == kNotObservedCode ? AspectStatus::not_observable : AspectStatus::unchecked;
    }
}

std::vector<PluginvalAspect> build_aspects() {
    // A reference is a test id or a sheet id.
    auto row = [](int number, int level, const char* title, const char* names,
                  std::initializer_list<std::string_view> refs, bool outside = false) {
        return PluginvalAspect{number, level, title, names, std::vector<std::string>(refs.begin(), refs.end()), outside};
    };
    return {
        row(1, 1, "プラグインのファイルからクラスを見つけ、冷えた状態・温まった状態で開ける",
            "Scan・Open plugin (cold)・Open plugin (warm)", {"LOAD-01", test_id::kLoadInstancesMany}),
        row(2, 1, "プラグインの情報（名前・遅れ・余韻の長さなど）を取り出せる", "Plugin info", {"LOAD-10"}),
        row(3, 2, "プログラム（プリセットの並び）の数と名前を読める", "Plugin programs", {test_id::kStateProgramsPresets}),
        row(4, 2, "エディターを開いて閉じられる", "Editor",
            {test_id::kUiOpenOnce, test_id::kUiOpenCloseRepeat, test_id::kUiCloseLeftovers}),
        row(5, 2, "状態を取り出して戻しても落ちない", "Plugin state", {test_id::kStateRoundtripParams, test_id::kStateGarbage}),
        row(6, 2, "自動化できるパラメーターの情報を読み、値を入れて読み出せる", "Automatable Parameters",
            {test_id::kAutoStringRoundtrip, test_id::kAutoStepsAndUnits}),
        row(7, 3, "いろいろなサンプルレートとブロック長で、音声を処理できる", "Audio processing",
            {test_id::kLoadBlockSizes, test_id::kCorrSampleRates, test_id::kCorrBlockSizeIndependent}),
        row(8, 3, "処理しながら、パラメーターを動かせる", "Automation", {test_id::kAutoFastSweep}),
        row(9, 4, "エディターを開いたまま、音声を処理できる", "Open editor whilst processing",
            {test_id::kUiOpenWhileProcessing}),
        row(10, 4, "バス（入出力の並び）を調べ、有効・無効を切り替え、元の並びに戻せる",
            "Basic bus・Listing available buses・Enabling all buses・Disabling non-main busses・Restoring default layout",
            {test_id::kLoadBusArrangements, test_id::kSafeSidechainMissing}),
        row(11, 5, "エディターを開いたまま、パラメーターを動かせる", "Editor Automation", {test_id::kRefEditorAutomation}),
        row(14, 6, "解放を挟まずに、サンプルレートとブロック長を変えて処理できる", "Non-releasing audio processing",
            {test_id::kLoadBlockSizes, test_id::kCorrSampleRates}),
        row(15, 6, "状態を戻すと、パラメーターの値が元に戻る", "Plugin state restoration",
            {test_id::kStateRoundtripParams, test_id::kStateRoundtripSound, test_id::kStateControllerSync}),
        row(16, 6, "パラメーターに、でたらめな値を入れても落ちない", "Fuzz parameters",
            {test_id::kAutoFastSweep, test_id::kSafeNanInfSignals, test_id::kSafeRunawayGain}),
        row(17, 7, "パラメーターを、ひととおり設定して読み出せる", "Parameters",
            {test_id::kAutoStringRoundtrip, test_id::kAutoStepsAndUnits, test_id::kAutoShortNames}),
        row(18, 7, "処理と別のスレッドから、状態を取り出す・戻す", "Background thread state", {test_id::kStateDuringProcessing}),
        row(19, 7, "処理と別のスレッドから、パラメーターを変える", "Parameter thread safety", {test_id::kAutoConcurrentChanges}),
        row(20, 0, "処理の前後で、ロケールが変わらない", "", {test_id::kRefLocale}),
        row(21, 0, "準備した最大より大きいブロックを渡したときの振る舞い（仕様の外の呼び方）", "", {test_id::kRefOversizedBlock},
            true),
        row(22, 0, "範囲の外のパラメーターの値を渡したときの振る舞い（仕様の外の呼び方）", "",
            {test_id::kRefOutOfRangeValues}, true),
        row(23, 0, "壊れた・空の状態を読ませても落ちない", "", {test_id::kStateGarbage}),
        row(24, 0, "状態を、値まで同じに戻す", "", {test_id::kStateRoundtripParams, test_id::kStateSize}),
        row(25, 0, "拡大率（HiDPI）を扱える", "", {test_id::kUiContentScale}),
        row(26, 0, "音声処理のスレッドで、メモリの確保などをしない", "", {test_id::kPerfRealtimeSafety}),
    };
}

}  // namespace

std::string_view aspect_status_name(AspectStatus s) {
    switch (s) {
    case AspectStatus::ok: return "ok";
    case AspectStatus::warn: return "warn";
    case AspectStatus::problem: return "problem";
    case AspectStatus::outside: return "outside";
    case AspectStatus::not_observable: return "not_observable";
    case AspectStatus::timing_only: return "timing_only";
    default: return "unchecked";
    }
}

std::string_view aspect_status_text(AspectStatus s) {
    switch (s) {
    case AspectStatus::ok: return "問題なし";
    case AspectStatus::warn: return "警告あり";
    case AspectStatus::problem: return "問題あり";
    case AspectStatus::outside: return "記録だけ（仕様の外の呼び方。問題とはしない）";
    case AspectStatus::not_observable: return "この PC では測れない";
    case AspectStatus::timing_only: return "時間だけで決まる警告（PC の負荷でも出る）";
    default: return "確かめていない";
    }
}

// A test the plug-in gives nothing to run on (no editor, no parameters, one
// component only) is excused: otherwise every single-component plug-in would
// stop at level 5 and one without parameters at level 1, with nothing failed.
bool not_applicable_code(std::string_view code) {
    for (std::string_view c : {"no_editor", "no_sidechain", "no_bypass_parameter", "not_stereo", "no_audio_input",
                               "human_check", "kind_not_applicable", "no_parameters", "no_stepped_parameters",
                               "no_separate_controller"})
        if (code == c) return true;
    return false;
}

std::string_view outside_reason_text(std::string_view code) {
    if (code == "ok") return "落ちず、NaN・inf も出なかった";
    if (code == "non_finite") return "NaN・inf が出た";
    if (code == "value_out_of_range") return "値が 0〜1 に収まらなかった";
    if (code == "crashed" || code == "hung" || code == "guard") return "落ちた・固まった";
    if (code == "no_parameters") return "動かせるパラメーターがない";
    return code;
}

const std::vector<PluginvalAspect>& pluginval_level_aspects() {
    static const std::vector<PluginvalAspect> table = build_aspects();
    return table;
}

PluginvalLevelEstimate estimate_pluginval_levels(const std::vector<PluginvalEvidence>& evidence) {
    PluginvalLevelEstimate estimate;
    for (const PluginvalAspect& aspect : pluginval_level_aspects()) {
        PluginvalAspectResult result;
        result.aspect = &aspect;
        result.status = AspectStatus::ok;
        for (const std::string& ref : aspect.references) {
            PluginvalRefResult r;
            r.ref = ref;
            for (const PluginvalEvidence& e : evidence) {
                if (e.id != ref) continue;
                const AspectStatus s = status_of(e);
                if (r.count == 0 || weight(s) > weight(r.status)) {
                    r.status = s;
                    r.verdict = e.verdict;
                    r.code = e.code;
                    r.message = e.message;
                }
                ++r.count;
            }
            if (r.count > 0 && aspect.out_of_spec) r.status = AspectStatus::outside;
            if (r.count == 0) {
                r.status = AspectStatus::unchecked;
                r.verdict = Verdict::not_run;
                r.code = "not_planned";
            }
            if (held_back(r.status) && weight(r.status) > weight(result.status)) result.status = r.status;
            result.refs.push_back(std::move(r));
        }
        if (aspect.out_of_spec && result.status == AspectStatus::ok) result.status = AspectStatus::outside;
        estimate.aspects.push_back(std::move(result));
    }
    // An aspect held back only by what this PC cannot measure does not lower
    // the level; it is named beside it.
    for (int level = 1; level <= kMaxLevel; ++level) {
        std::vector<int> blocking;
        for (const PluginvalAspectResult& a : estimate.aspects) {
            if (a.aspect->level != level) continue;
            if (a.status == AspectStatus::not_observable) estimate.not_observable.push_back(a.aspect->number);
            else if (a.status == AspectStatus::timing_only) estimate.timing_only.push_back(a.aspect->number);
            else if (a.status != AspectStatus::ok) blocking.push_back(a.aspect->number);
        }
        if (!blocking.empty()) {
            estimate.blocked_by = std::move(blocking);
            break;
        }
        estimate.level = level;
    }
    return estimate;
}

std::string pluginval_levels_json(const PluginvalLevelEstimate& e) {
    json::Json o = json::Json::object();
    o["basis"] = kBasis;
    o["max_level"] = kMaxLevel;
    o["level"] = e.level;
    json::Json blocked = json::Json::array();
    for (int n : e.blocked_by) blocked.push_back(n);
    o["blocked_by"] = blocked;
    json::Json unobserved = json::Json::array();
    for (int n : e.not_observable) unobserved.push_back(n);
    o["not_observable"] = unobserved;
    json::Json timing = json::Json::array();
    for (int n : e.timing_only) timing.push_back(n);
    o["timing_only"] = timing;
    o["note"] = kNote;
    o["excluded"] = kExcluded;
    json::Json aspects = json::Json::array();
    for (const PluginvalAspectResult& a : e.aspects) {
        json::Json x = json::Json::object();
        x["number"] = a.aspect->number;
        x["level"] = a.aspect->level == 0 ? json::Json(nullptr) : json::Json(a.aspect->level);
        x["title"] = a.aspect->title;
        x["pluginval_names"] = a.aspect->pluginval_names;
        x["out_of_spec"] = a.aspect->out_of_spec;
        x["status"] = std::string(aspect_status_name(a.status));
        json::Json refs = json::Json::array();
        for (const PluginvalRefResult& r : a.refs) {
            json::Json y = json::Json::object();
            y["ref"] = r.ref;
            y["status"] = std::string(aspect_status_name(r.status));
            y["verdict"] = r.count > 0 ? json::Json(std::string(verdict_name(r.verdict))) : json::Json(nullptr);
            y["code"] = r.code;
            y["count"] = r.count;
            y["message"] = r.status == AspectStatus::ok ? std::string() : r.message;
            refs.push_back(std::move(y));
        }
        x["refs"] = std::move(refs);
        aspects.push_back(std::move(x));
    }
    o["aspects"] = std::move(aspects);
    return json::write_compact(o);
}

std::string aspect_line(const PluginvalAspectResult& a) {
    std::string line = "#" + std::to_string(a.aspect->number) + " " + a.aspect->title + ": ";
    line += aspect_status_text(a.status);
    std::string listed;
    for (const PluginvalRefResult& r : a.refs) {
        if (r.status == AspectStatus::ok) continue;
        if (!listed.empty()) listed += "・";
        listed += r.ref + "（";
        listed += r.status == AspectStatus::outside ? outside_reason_text(r.code) : aspect_status_text(r.status);
        listed += "）";
    }
    if (!listed.empty()) line += "。" + listed;
    return line;
}

std::string pluginval_level_headline(int level, const std::vector<int>& not_observable,
                                     const std::vector<int>& timing_only) {
    std::string t = level >= 1 ? "レベル " + std::to_string(level) + " 相当の観点まで問題なし"
                               : std::string("レベル 1 相当の観点に、問題か、確かめていないものがある");
    if (!not_observable.empty()) {
        std::string numbers;
        for (int n : not_observable) numbers += (numbers.empty() ? "#" : "・#") + std::to_string(n);
        t += "（" + numbers + " は、この PC では測れない値があって確かめきれていないので、レベルの判定から外した。"
             "プラグインの問題とは限らない）";
    }
    if (!timing_only.empty()) {
        std::string numbers;
        for (int n : timing_only) numbers += (numbers.empty() ? "#" : "・#") + std::to_string(n);
        t += "（" + numbers + " は、時間だけで決まる警告（この PC の負荷でも出る）なので、レベルの判定から外した）";
    }
    return t;
}

namespace {

// What held each reference of the aspect back, in the judgement's own words.
std::string held_back_details(const PluginvalAspectResult& a) {
    std::string t;
    for (const PluginvalRefResult& r : a.refs) {
        if (r.status == AspectStatus::ok || r.status == AspectStatus::outside || r.message.empty()) continue;
        std::string m = truncate_utf8(r.message, kDetailBytes);
        if (m.size() < r.message.size()) m += "…";
        for (char& c : m)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
        t += "      " + r.ref + ": " + m + "\n";
    }
    return t;
}

}  // namespace

std::string pluginval_levels_text(const PluginvalLevelEstimate& e) {
    std::string t = "pluginval 基準（参考）: " + pluginval_level_headline(e.level, e.not_observable, e.timing_only);
    t += "（もとにした観察: pluginval 1.0.4。レベル 8〜10 は出さない）\n";
    t += std::string("  ") + kNote + "含まない観点: " + kExcluded + "\n";
    if (!e.blocked_by.empty()) {
        t += "  レベル " + std::to_string(e.level + 1) + " で届かなかった観点:\n";
        for (const PluginvalAspectResult& a : e.aspects)
            for (int n : e.blocked_by)
                if (n == a.aspect->number) t += "    " + aspect_line(a) + "\n" + held_back_details(a);
    }
    if (!e.not_observable.empty()) {
        t += "  この PC では測れない値があって、確かめきれていない観点（レベルの判定から外した）:\n";
        for (const PluginvalAspectResult& a : e.aspects)
            for (int n : e.not_observable)
                if (n == a.aspect->number) t += "    " + aspect_line(a) + "\n" + held_back_details(a);
    }
    if (!e.timing_only.empty()) {
        t += "  時間だけで決まる警告の観点（この PC の負荷でも出るので、レベルの判定から外した）:\n";
        for (const PluginvalAspectResult& a : e.aspects)
            for (int n : e.timing_only)
                if (n == a.aspect->number) t += "    " + aspect_line(a) + "\n" + held_back_details(a);
    }
    t += "  Quarnel 独自の参考（レベルの判定には使わない）:\n";
    for (const PluginvalAspectResult& a : e.aspects)
        if (a.aspect->level == 0 && !a.aspect->out_of_spec) t += "    " + aspect_line(a) + "\n";
    t += "  仕様の外の呼び方への振る舞い（記録だけ。問題とはしない）:\n";
    for (const PluginvalAspectResult& a : e.aspects)
        if (a.aspect->out_of_spec) t += "    " + aspect_line(a) + "\n";
    return t;
}

}  // namespace quarnel::core
