// The state judges on tables of measurement objects: each bound at the limit
// and one past, each message, the order of the rules; and the group judge's
// ids.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/judge/dispatcher.h"
#include "core/judge/state_judges.h"
#include "core/judge/tests/judge_fixture.h"

namespace quarnel::core::state_judges_test {
namespace {

using namespace quarnel::core::testing;

const std::string kSave = R"({"component_result": 0, "component_bytes": 24, "component_truncated": false,
    "controller_asked": true, "controller_result": 0, "controller_bytes": 4, "controller_truncated": false})";
const std::string kLoad = R"({"component_result": 0, "synced": true, "sync_result": 0, "controller_loaded": true,
    "controller_result": 0})";

Json params_doc() {
    return parse_json("{" + audio_keys() + R"(, "parameters_total": 3, "parameters_set": 2, "parameters_snapped": 0,
        "save": )" + kSave + R"(, "load": )" + kLoad + R"(, "compared": 3, "different_total": 0,
        "max_difference_n9": 0, "reset_to_default_total": 0, "mismatches": [], "source_handler": {}})");
}

std::string mismatch(const std::string& title, long before, long after, long def) {
    return R"({"id": 1, "title": ")" + title + R"(", "before_n9": )" + std::to_string(before) +
           R"(, "after_n9": )" + std::to_string(after) + R"(, "default_n9": )" + std::to_string(def) + "}";
}

// A parameter round trip's measurements, judged as state.roundtrip-params
// (mode 0) or state.controller-sync (mode 1).
struct RestoreCase {
    std::string label;
    Json m;
    int mode;
    Expect e;
};

void expect_restore_cases(const std::vector<RestoreCase>& cases) {
    const Thresholds th;
    for (const RestoreCase& c : cases) {
        const std::string_view id = c.mode == 1 ? test_id::kStateControllerSync : test_id::kStateRoundtripParams;
        expect_judgement(judge_registered(id, c.m, th), c.e, c.label);
    }
}

TEST(StateJudges, ParameterRestoreCases) {
    const Json base = params_doc();
    expect_restore_cases({
        {"clean", base, 0,
         {Verdict::pass, "ok",
          "2 個のパラメーターに乱数の値を入れて保存し、作り直したインスタンスに読ませた。比べた 3 個が、どれも元の値に戻った（処理部の状態 24 バイト、コントローラーの状態 4 バイト）"}},
        {"sync clean", base, 1,
         {Verdict::pass, "ok",
          "処理部に状態を読ませて、同じデータをコントローラーに知らせた（コントローラー自身の状態は読ませていない）。コントローラーの 3 個のパラメーターが、どれも保存したときの値にそろった"}},
        {"at the tolerance",
         with(base, R"({"different_total": 1, "max_difference_n9": 1000, "mismatches": [)" +
                        mismatch("Gain", 500000000, 500001000, 0) + "]}"),
         0, {Verdict::pass, "ok", "~比べた 3 個が、どれも元の値に戻った"}},
        {"one past the tolerance",
         with(base, R"({"different_total": 1, "max_difference_n9": 1001, "mismatches": [)" +
                        mismatch("Gain", 500000000, 500001001, 0) + "]}"),
         0,
         {Verdict::fail, "parameters_not_restored",
          "保存 → 読み込みで、元の値に戻らないパラメーターがある（保存したとき → 読み込んだあと）: 「Gain」0.500000 → 0.500001（比べたのは 3 個）"}},
        {"back at defaults: not saved",
         with(base, R"({"different_total": 1, "max_difference_n9": 300000000, "reset_to_default_total": 1,
                       "mismatches": [)" + mismatch("Mix", 700000000, 1000000000, 1000000000) + "]}"),
         0,
         {Verdict::warn, "parameters_not_saved",
          "保存 → 読み込みで、1 個のパラメーターが、元の値に戻らず、既定値になった（状態に入っていない。保存したとき → 読み込んだあと）: 「Mix」0.700000 → 1.000000（比べたのは 3 個）。押すと動くボタンや、割り当て前の受け口など、保存しない作りのパラメーターかもしれない。音が変わるかは STATE-02 で見る"}},
        {"defaults without the count still fail",
         with(base, R"({"different_total": 1, "max_difference_n9": 300000000,
                       "mismatches": [)" + mismatch("Mix", 700000000, 1000000000, 1000000000) + "]}",
              {"reset_to_default_total"}),
         0, {Verdict::fail, "parameters_not_restored", "~「Mix」0.700000 → 1.000000"}},
        {"controller not synced",
         with(base, R"({"different_total": 1, "max_difference_n9": 300000000, "reset_to_default_total": 1,
                       "mismatches": [)" + mismatch("Mix", 700000000, 1000000000, 1000000000) + "]}"),
         1,
         {Verdict::fail, "controller_not_synced",
          "処理部に状態を読ませて、同じデータをコントローラーに知らせたあと、コントローラーの値が、保存したときの値と違う（保存したとき → 読み込んだあと）: 「Mix」0.700000 → 1.000000。画面や DAW に出る値が、実際の音と食い違う"}},
        {"NaN against a value differs fully",
         with(base, R"({"different_total": 1, "max_difference_n9": 1000000000, "mismatches": [)" +
                        mismatch("Gain", -1, 0, 500000000) + "]}"),
         0, {Verdict::fail, "parameters_not_restored", "~「Gain」数でない値 → 0.000000"}},
        {"no parameters wins over a failed save",
         with(base, R"({"parameters_set": 0, "save": {"component_result": 1, "component_bytes": 0,
             "component_truncated": false, "controller_asked": false, "controller_result": 0, "controller_bytes": 0,
             "controller_truncated": false}})"),
         0,
         {Verdict::not_run, "no_parameters",
          "値を入れられるパラメーター（自動化できて、読み取り専用でないもの）がないので、確かめていない"}},
        {"failed save", with(base, R"({"save": {"component_result": -2147418113, "component_bytes": 0,
             "component_truncated": false, "controller_asked": false, "controller_result": 0, "controller_bytes": 0,
             "controller_truncated": false}})"),
         1, {Verdict::fail, "state_save_failed", "処理部の状態を保存できなかった（IComponent::getState の戻り値 0x8000FFFF）"}},
        {"truncated", with(base, R"({"save": {"component_result": 0, "component_bytes": 268435456,
             "component_truncated": true, "controller_asked": false, "controller_result": 0, "controller_bytes": 0,
             "controller_truncated": false}})"),
         0, {Verdict::fail, "state_too_large", "状態が大きすぎて（256 MB を超える）、保存しきれなかった"}},
        {"component load refused", with(base, R"({"load": {"component_result": 1, "synced": true, "sync_result": 0,
             "controller_loaded": true, "controller_result": 0}})"),
         0, {Verdict::fail, "state_load_failed", "保存したばかりの状態を、処理部が読み込めなかった（IComponent::setState の戻り値 0x00000001）"}},
        {"controller load refused", with(base, R"({"load": {"component_result": 0, "synced": true, "sync_result": 5,
             "controller_loaded": true, "controller_result": 1}})"),
         0, {Verdict::fail, "state_load_failed", "~コントローラーが読み込めなかった（IEditController::setState の戻り値 0x00000001）"}},
        {"single component: sync not checked even with differences",
         with(base, R"({"different_total": 1, "max_difference_n9": 5000, "mismatches": [],
             "load": {"component_result": 0, "synced": false, "sync_result": 0, "controller_loaded": false,
             "controller_result": 0}})"),
         1,
         {Verdict::not_run, "no_separate_controller",
          "処理部とコントローラーが分かれていないので、確かめていない（そろえる相手がない）"}},
        {"NaN output first", with(base, R"({"non_finite_samples": 3})"), 0,
         {Verdict::fail, "non_finite", "出力に NaN・inf が 3 サンプル出た"}},
        {"different above compared", with(base, R"({"different_total": 4})"), 0,
         {Verdict::not_run, "runner_error", kRunnerError + "値を比べた結果の数が、範囲の外"}},
        {"negative difference", with(base, R"({"max_difference_n9": -1})"), 0,
         {Verdict::not_run, "runner_error", kRunnerError + "値を比べた結果の数が、範囲の外"}},
        {"reset above different", with(base, R"({"reset_to_default_total": 1})"), 0,
         {Verdict::not_run, "runner_error", kRunnerError + "既定値に戻った数が、違った数より多い"}},
        {"save missing", with(base, "{}", {"save"}), 0,
         {Verdict::not_run, "runner_error", kRunnerError + "「save」がない、またはオブジェクトではない"}},
        {"load not an object", with(base, R"({"load": 3})"), 0,
         {Verdict::not_run, "runner_error", kRunnerError + "「load」がない、またはオブジェクトではない"}},
    });
}

TEST(StateJudges, MismatchListCutsAtThreeAndSaysMoreExist) {
    ValueComparison c;
    c.compared = 200;
    c.different_total = 100;
    c.max_difference_n9 = 1000000000;
    for (int i = 0; i < 64; ++i) c.mismatches.push_back({"P" + std::to_string(i), 0, 1000000000, -1});
    std::uint64_t count = 0;
    EXPECT_EQ(value_mismatch_text(c, 1000, count),
              "「P0」0.000000 → 1.000000、「P1」0.000000 → 1.000000、「P2」0.000000 → 1.000000、ほか 61 件（ほかにも、違うものがある）");
    EXPECT_EQ(count, 64u);
    // An entry within the tolerance is not listed, and then nothing is claimed about the rest.
    c.mismatches[1].after_n9 = 500;
    EXPECT_EQ(value_mismatch_text(c, 1000, count).find("（ほかにも"), std::string::npos);
    // Both NaN is no difference.
    ValueComparison nan;
    nan.different_total = 1;
    nan.compared = 1;
    nan.mismatches.push_back({"N", -1, -1, -1});
    EXPECT_EQ(value_mismatch_text(nan, 1000, count), "");
    EXPECT_EQ(count, 0u);
    // Reset to default when the list is cut: the counts decide.
    c.reset_to_default_total = 100;
    EXPECT_TRUE(mismatches_reset_to_default(c, 1000));
    c.reset_to_default_total = 99;
    EXPECT_FALSE(mismatches_reset_to_default(c, 1000));
}

TEST(StateJudges, ByteSizesAndStateSize) {
    EXPECT_EQ(byte_size_text(1023), "1023 バイト");
    EXPECT_EQ(byte_size_text(1024), "1.0 KB");
    EXPECT_EQ(byte_size_text(1048575), "1024.0 KB");
    EXPECT_EQ(byte_size_text(1048576), "1.0 MB");

    Thresholds th;
    const auto size_doc = [](const std::string& save) {
        return parse_json("{" + audio_keys() + R"(, "save": )" + save + "}");
    };
    const auto save = [](std::uint64_t component, bool truncated, bool asked, int result, std::uint64_t controller) {
        return R"({"component_result": 0, "component_bytes": )" + std::to_string(component) +
               R"(, "component_truncated": )" + (truncated ? "true" : "false") + R"(, "controller_asked": )" +
               (asked ? "true" : "false") + R"(, "controller_result": )" + std::to_string(result) +
               R"(, "controller_bytes": )" + std::to_string(controller) + R"(, "controller_truncated": false})";
    };
    struct Case {
        std::string label;
        std::string save;
        Expect e;
    };
    const std::vector<Case> cases{
        {"at the limit", save(8388608 - 4, false, true, 0, 4),
         {Verdict::pass, "ok",
          "状態データは 8.0 MB（処理部の状態 8.0 MB、コントローラーの状態 4 バイト）。目安（8.0 MB）以下"}},
        {"one past", save(8388608 - 3, false, true, 0, 4),
         {Verdict::warn, "state_large",
          "状態データが 8.0 MB（処理部の状態 8.0 MB、コントローラーの状態 4 バイト）。目安（8.0 MB）より大きい。プロジェクトのファイルが大きくなり、保存や読み込みに時間がかかる"}},
        {"truncated at the limit", save(8388608, true, false, 0, 0),
         {Verdict::warn, "state_large", "~状態データが 8.0 MB 以上（処理部の状態 8.0 MB、コントローラーの状態はない）"}},
        {"failed controller save counts the component only", save(100, false, true, 1, 9999999999),
         {Verdict::pass, "ok", "状態データは 100 バイト（処理部の状態 100 バイト、コントローラーの状態はない）。目安（8.0 MB）以下"}},
        {"failed component save",
         R"({"component_result": 1, "component_bytes": 0, "component_truncated": false, "controller_asked": false,
             "controller_result": 0, "controller_bytes": 0, "controller_truncated": false})",
         {Verdict::not_run, "state_not_saved", "処理部の状態を保存できなかったので、大きさを測れない（STATE-01 を見る）"}},
        {"bytes past 2^40", save(1099511627777ull, false, false, 0, 0),
         {Verdict::not_run, "runner_error", "~component_bytes"}},
    };
    for (const Case& c : cases) expect_judgement(judge_registered(test_id::kStateSize, size_doc(c.save), th), c.e, c.label);
}

Json sound_doc(const std::string& cases, const std::string& extra = "") {
    return parse_json("{" + audio_keys() + R"(, "save": )" + kSave + R"(, "load": )" + kLoad +
                      R"(, "settle_samples": 24000, "cases": )" + cases + extra + "}");
}

std::string sound_case(const std::string& signal, long compared, long difference, long repeat) {
    return R"({"signal": ")" + signal + R"(", "compared": )" + std::to_string(compared) + R"(, "difference_cdb": )" +
           std::to_string(difference) + R"(, "repeat_difference_cdb": )" + std::to_string(repeat) + "}";
}

TEST(StateJudges, RoundtripSoundCases) {
    const Thresholds th;  // limit -9000
    const std::string changed =
        R"(, "changed_during_render": {"compared": 3, "different_total": 2, "max_difference_n9": 5000,
             "reset_to_default_total": 0, "mismatches": []})";
    struct Case {
        std::string label;
        Json m;
        Expect e;
    };
    const std::vector<Case> cases{
        {"identical",
         sound_doc("[" + sound_case("pink", 96000, -20000, -20000) + "," + sound_case("sweep", 95616, -20000, -20000) + "]"),
         {Verdict::pass, "ok",
          "保存の前と、読み込みのあとで、同じ入力（ピンクノイズとスイープ）の出力が一致した（差のピークは最大 0。目安 -90.0 dBFS 以下）"}},
        {"at the limit",
         sound_doc("[" + sound_case("pink", 96000, -9000, -20000) + "]"), {Verdict::pass, "ok", "~目安 -90.0 dBFS 以下）"}},
        {"one past: hidden value",
         sound_doc("[" + sound_case("pink", 96000, -8999, -20000) + "]"),
         {Verdict::fail, "sound_differs", "~差のピーク: "}},
        {"only one also differs on repeat",
         sound_doc("[" + sound_case("pink", 96000, -3000, -3000) + "," + sound_case("sweep", 95616, -3000, -20000) + "]"),
         {Verdict::fail, "sound_differs", "~パラメーターのほかに、音を決める中の値があって、それが状態に入っていない"}},
        {"random every time",
         sound_doc("[" + sound_case("pink", 96000, -6000, -6000) + "," + sound_case("sweep", 95616, -20000, -20000) + "]"),
         {Verdict::warn, "sound_differs_or_random", "~乱数などで毎回音が変わるプラグインなら"}},
        {"self-changed parameters win over random",
         sound_doc("[" + sound_case("pink", 96000, -6000, -6000) + "]", changed),
         {Verdict::warn, "plugin_changed_values", "~プラグインが自分で 2 個のパラメーターの値を変えた"}},
        {"self-changed without a difference passes", sound_doc("[" + sound_case("pink", 96000, -20000, -20000) + "]", changed),
         {Verdict::pass, "ok", "~出力が一致した"}},
        {"no output after a difference",
         sound_doc("[" + sound_case("pink", 96000, -3000, -20000) + "," + sound_case("sweep", 0, -20000, -20000) + "]"),
         {Verdict::not_run, "no_output", "出力がないので、比べていない"}},
        {"no cases", sound_doc("[]"), {Verdict::not_run, "runner_error", kRunnerError + "比べた場面がない"}},
        {"nine cases", sound_doc("[" + [] {
             std::string s;
             for (int i = 0; i < 9; ++i) s += (i ? "," : "") + sound_case("pink", 1, -20000, -20000);
             return s;
         }() + "]"),
         {Verdict::not_run, "runner_error", "~cases"}},
        {"failed save first", parse_json("{" + audio_keys() + R"(, "save": {"component_result": 1, "component_bytes": 0,
             "component_truncated": false, "controller_asked": false, "controller_result": 0, "controller_bytes": 0,
             "controller_truncated": false}, "load": )" + kLoad + R"(, "cases": []})"),
         {Verdict::fail, "state_save_failed", "~IComponent::getState"}},
    };
    for (const Case& c : cases) expect_judgement(judge_registered(test_id::kStateRoundtripSound, c.m, th), c.e, c.label);
}

Json presets_doc(const std::string& programs, const std::string& preset_patch = "{}") {
    Json preset = parse_json(R"({"save": )" + kSave + R"(, "written": true, "bytes": 2048, "read": true,
        "class_matches": true, "load": )" + kLoad + R"(, "compared": 2, "different_total": 0,
        "max_difference_n9": 0, "reset_to_default_total": 0, "mismatches": []})");
    preset = with(preset, preset_patch);
    Json m = parse_json("{" + audio_keys() + R"(, "programs": )" + programs + "}");
    m["preset"] = preset;
    return m;
}

TEST(StateJudges, ProgramsAndPresetCases) {
    const Thresholds th;
    const std::string three = R"({"title": "Program", "count": 3, "switched": 3, "non_finite": 0, "first_bad": -1})";
    struct Case {
        std::string label;
        Json m;
        Expect e;
    };
    const std::vector<Case> cases{
        {"no programs, clean preset", presets_doc("null"),
         {Verdict::pass, "ok",
          "プログラムの切り替えのパラメーターはない（その部分は、なし）。プリセットのファイル（.vstpreset、2.0 KB）に保存して読み直し、比べた 2 個のパラメーターが、どれも元の値に戻った"}},
        {"three programs", presets_doc(three),
         {Verdict::pass, "ok", "~プログラム（「Program」）を 3 個、順に切り替えて処理した。落ちず、NaN・inf も出なかった。"}},
        {"NaN on a program",
         presets_doc(R"({"title": "Program", "count": 4, "switched": 4, "non_finite": 512, "first_bad": 3})"),
         {Verdict::fail, "program_non_finite",
          "プログラム（「Program」）を 4 個、順に切り替えて処理したら、出力に NaN・inf が 512 サンプル出た（最初は 4 個め）"}},
        {"first_bad -1 names program 0",
         presets_doc(R"({"title": "P", "count": 2, "switched": 2, "non_finite": 1, "first_bad": -1})"),
         {Verdict::fail, "program_non_finite", "~（最初は 0 個め）"}},
        {"switched differs",
         presets_doc(R"({"title": "P", "count": 2, "switched": 1, "non_finite": 0, "first_bad": -1})"),
         {Verdict::not_run, "runner_error", kRunnerError + "切り替えたプログラムの数が合わない"}},
        {"first_bad past the count",
         presets_doc(R"({"title": "P", "count": 2, "switched": 2, "non_finite": 0, "first_bad": 2})"),
         {Verdict::not_run, "runner_error", kRunnerError + "切り替えたプログラムの数が合わない"}},
        {"an empty programs object is malformed", presets_doc("{}"), {Verdict::not_run, "runner_error", "~count"}},
        {"preset not restored",
         presets_doc("null", R"({"different_total": 1, "max_difference_n9": 4000000, "mismatches": [)" +
                                 mismatch("Gain", 123000000, 120000000, 500000000) + "]}"),
         {Verdict::fail, "preset_not_restored",
          "プリセットのファイル（.vstpreset）に保存して読み直したら、元の値に戻らないパラメーターがある（保存したとき → 読み直したあと）: 「Gain」0.123000 → 0.120000"}},
        {"preset values at defaults",
         presets_doc(three, R"({"different_total": 1, "max_difference_n9": 300000000, "reset_to_default_total": 1,
             "mismatches": [)" + mismatch("Mix", 700000000, 1000000000, 1000000000) + "]}"),
         {Verdict::warn, "preset_values_not_saved", "~プログラム（「Program」）を 3 個"}},
        {"class mismatch", presets_doc("null", R"({"class_matches": false})"),
         {Verdict::not_run, "runner_error", kRunnerError + "書いたプリセットのファイルを、読み直せなかった"}},
        {"not written", presets_doc("null", R"({"written": false, "read": false})"),
         {Verdict::not_run, "runner_error", kRunnerError + "プリセットのファイルを組み立てられなかった"}},
        {"truncated before file flags",
         presets_doc("null", R"({"written": false, "save": {"component_result": 0, "component_bytes": 268435456,
             "component_truncated": true, "controller_asked": false, "controller_result": 0, "controller_bytes": 0,
             "controller_truncated": false}})"),
         {Verdict::fail, "state_too_large", "状態が大きすぎて（256 MB を超える）、保存しきれなかった"}},
        {"load from the file failed",
         presets_doc("null", R"({"load": {"component_result": 1, "synced": false, "sync_result": 0,
             "controller_loaded": false, "controller_result": 0}})"),
         {Verdict::fail, "state_load_failed",
          "プリセットのファイルから読み直した状態を、読み込めなかった: 保存したばかりの状態を、処理部が読み込めなかった（IComponent::setState の戻り値 0x00000001）"}},
        {"members missing", with(presets_doc("null"), "{}", {"programs"}),
         {Verdict::not_run, "runner_error", kRunnerError + "「programs」・「preset」がない"}},
        // Nothing compared is not counted as parameters that came back.
        {"no parameter to compare", presets_doc("null", R"({"compared": 0})"),
         {Verdict::pass, "ok",
          "プログラムの切り替えのパラメーターはない（その部分は、なし）。プリセットのファイル（.vstpreset、2.0 KB）に保存して読み直せた（比べるパラメーターはない）"}},
    };
    for (const Case& c : cases) expect_judgement(judge_registered(test_id::kStateProgramsPresets, c.m, th), c.e, c.label);
}

// The values a plug-in held when it was saved ("held", read back by its own
// controller) and a second save → load ("reloaded"): a state that gives back
// what the plug-in held has kept it; values that move again are lost;
// values held other than the host sent are a warning of their own, in each
// of the three tests. Parameters of a shared id are said to be left alone.
TEST(StateJudges, ValuesThePlugInHeldAndGaveBackTwice) {
    const Thresholds th;
    // Cutoff sent at 0.843, held at 0.8125 (sixteenths), continuous.
    const std::string held = R"({"held": {"read_back": true, "result": 0, "compared": 3, "different_total": 1,
        "max_difference_n9": 30500000, "reset_to_default_total": 0, "mismatches": [)" +
                             mismatch("Cutoff", 843000000, 812500000, 500000000) + R"(], "continuous_total": 1}})";
    const auto reloaded = [](const std::string& comparison) {
        return R"({"reloaded": {"save": )" + kSave + R"(, "load": )" + kLoad + ", " + comparison + "}}";
    };
    const std::string same = R"("compared": 3, "different_total": 0, "max_difference_n9": 0, "reset_to_default_total": 0, "mismatches": [])";
    const std::string moved = R"("compared": 3, "different_total": 1, "max_difference_n9": 343000000, "reset_to_default_total": 0, "mismatches": [)" +
                              mismatch("Tone", 843000000, 500000000, 300000000) + "]";
    const std::string snapped =
        "ただし、ホストが入れた値のうち 1 個を、プラグインは自分で丸めた別の値で使っていて、ホストには知らせていない（コントローラーは、入れた値を見せたままだった。"
        "入れた値 → プラグインが使っていた値）: 「Cutoff」0.843000 → 0.812500。うち 1 個は、段のない（連続の）パラメーターと宣言している。"
        "画面や DAW のオートメーションに出る値が、実際に使われる値と食い違う";
    const std::string shared = "（ID を共有するパラメーター 4 個は、値がどれに届くか決まらないので、値を入れず、比べていない。vst3.parameter-flags を見る）";
    const Json kept = with(with(params_doc(), held), reloaded(same));
    const Json moves = with(with(params_doc(), held), reloaded(moved));
    // The first load gave Gain back at its default and moved the others; the
    // second moved them again.
    const Json one_off = with(with(with(params_doc(), held), reloaded(moved)),
                              R"({"different_total": 1, "max_difference_n9": 343000000, "reset_to_default_total": 1,
                                  "mismatches": [)" + mismatch("Gain", 843000000, 500000000, 500000000) + "]}");
    const Json at_default = with(with(params_doc(), held), R"({"different_total": 1, "max_difference_n9": 300000000,
        "reset_to_default_total": 1, "mismatches": [)" + mismatch("Mix", 700000000, 1000000000, 1000000000) + "]}");
    expect_restore_cases({
        {"kept", kept, 0,
         {Verdict::warn, "values_snapped_untold",
          "保存 → 読み込みで、比べた 3 個が、どれもプラグインが使っていた値に戻った（処理部の状態 24 バイト、コントローラーの状態 4 バイト）。" +
              snapped}},
        {"kept, sync", kept, 1,
         {Verdict::warn, "values_snapped_untold",
          "処理部に状態を読ませて、同じデータをコントローラーに知らせたら、コントローラーの 3 個の値が、どれも処理部が使っていた値にそろった。" + snapped}},
        // Held without a second load (an older runner): the same reading.
        {"kept, not reloaded", with(params_doc(), held), 0, {Verdict::warn, "values_snapped_untold", "~" + snapped}},
        {"moves again", moves, 0,
         {Verdict::fail, "parameters_not_restored",
          "保存 → 読み込みで戻った値が、もう一度 保存 → 読み込みをすると、また変わる（1 回目のあと → 2 回目のあと）: 「Tone」0.843000 → 0.500000（比べたのは 3 個）。読み込むたびに値が動く"}},
        {"moves again, sync", moves, 1,
         {Verdict::fail, "controller_not_synced",
          "処理部に状態を読ませて、同じデータをコントローラーに知らせるたびに、コントローラーの値が動く（1 回目のあと → 2 回目のあと）: 「Tone」0.843000 → 0.500000。画面や DAW に出る値が、実際の音と食い違う"}},
        {"a default, then moved again", one_off, 0, {Verdict::fail, "parameters_not_restored", "~また変わる"}},
        {"a default and held values", at_default, 0, {Verdict::warn, "parameters_not_saved", "~音が変わるかは STATE-02 で見る。" + snapped}},
        {"within the tolerance held",
         with(with(params_doc(), held), R"({"held": {"read_back": true, "result": 0, "compared": 3, "different_total": 1,
             "max_difference_n9": 1000, "reset_to_default_total": 0, "mismatches": [], "continuous_total": 1}})"),
         0, {Verdict::pass, "ok", "~どれも元の値に戻った"}},
        {"not read back", with(params_doc(), R"({"held": {"read_back": false, "result": 1}})"), 0,
         {Verdict::pass, "ok", "~どれも元の値に戻った"}},
        {"shared ids left alone", with(kept, R"({"shared_id_parameters": 4})"), 0, {Verdict::warn, "values_snapped_untold", "~" + shared}},
        {"shared ids, pass", with(params_doc(), R"({"shared_id_parameters": 4})"), 1,
         {Verdict::pass, "ok", "~どれも保存したときの値にそろった" + shared}},
        {"nothing left to set", with(params_doc(), R"({"shared_id_parameters": 4, "parameters_set": 0})"), 0,
         {Verdict::not_run, "no_parameters", "~確かめていない" + shared}},
        {"second load refused",
         with(kept, R"({"reloaded": {"save": )" + kSave + R"(, "load": {"component_result": 1, "synced": true, "sync_result": 0,
             "controller_loaded": true, "controller_result": 0}, )" + same + "}}"),
         0,
         {Verdict::fail, "state_load_failed",
          "読み込んだ状態を、もう一度 保存 → 読み込みしたら、保存したばかりの状態を、処理部が読み込めなかった（IComponent::setState の戻り値 0x00000001）"}},
        {"held not an object", with(params_doc(), R"({"held": 3})"), 0,
         {Verdict::not_run, "runner_error", kRunnerError + "「held」がオブジェクトではない"}},
        {"continuous above different",
         with(with(params_doc(), held), R"({"held": {"read_back": true, "result": 0, "compared": 3, "different_total": 1,
             "max_difference_n9": 1, "reset_to_default_total": 0, "mismatches": [], "continuous_total": 2}})"),
         0, {Verdict::not_run, "runner_error", kRunnerError + "連続のパラメーターの数が、違った数より多い"}},
        {"reloaded not an object", with(params_doc(), R"({"reloaded": 3})"), 0,
         {Verdict::not_run, "runner_error", kRunnerError + "「reloaded」がオブジェクトでも null でもない"}},
    });
    // The preset test reads the same members of its "preset".
    const auto preset = [&](const Json& from) {
        Json patch = Json::object();
        for (const char* k : {"held", "reloaded", "shared_id_parameters"})
            if (from.contains(k)) patch[k] = from[k];
        return presets_doc("null", json::write_compact(patch));
    };
    expect_judgement(judge_registered(test_id::kStateProgramsPresets, preset(with(kept, R"({"shared_id_parameters": 4})")), th),
                     {Verdict::warn, "values_snapped_untold",
                      "プログラムの切り替えのパラメーターはない（その部分は、なし）。プリセットのファイル（.vstpreset、2.0 KB）に保存して読み直し、比べた 2 個のパラメーターが、どれもプラグインが使っていた値に戻った。" +
                          snapped + shared},
                     "preset kept");
    expect_judgement(judge_registered(test_id::kStateProgramsPresets, preset(moves), th),
                     {Verdict::fail, "preset_not_restored",
                      "プリセットのファイル（.vstpreset）から読み直した値が、もう一度 保存 → 読み込みをすると、また変わる（1 回目のあと → 2 回目のあと）: 「Tone」0.843000 → 0.500000。読み込むたびに値が動く"},
                     "preset moves again");
}

std::string garbage_input(int index, const std::string& kind, int result, bool activated, int non_finite) {
    return R"({"index": )" + std::to_string(index) + R"(, "kind": ")" + kind + R"(", "component_result": )" +
           std::to_string(result) + R"(, "activated": )" + (activated ? "true" : "false") + R"(, "non_finite": )" +
           std::to_string(non_finite) + "}";
}

std::string garbage_segment(int total, int limited, const std::vector<std::string>& inputs) {
    std::string list;
    for (const auto& i : inputs) list += (list.empty() ? "" : ",") + i;
    return "{" + audio_keys() + R"(, "total": )" + std::to_string(total) + R"(, "time_limited_from": )" +
           std::to_string(limited) + R"(, "inputs": [)" + list + "]}";
}

Json garbage_doc(int total, const std::vector<std::string>& segments, const std::string& stopped,
                 const std::string& abandoned) {
    std::string list;
    for (const auto& s : segments) list += (list.empty() ? "" : ",") + s;
    return parse_json(R"({"total": )" + std::to_string(total) + R"(, "segments": [)" + list + R"(], "stopped": )" +
                      stopped + R"(, "abandoned_from": )" + abandoned + "}");
}

TEST(StateJudges, GarbageCases) {
    const auto ok = [](int i) { return garbage_input(i, "empty", 1, true, 0); };
    struct Case {
        std::string label;
        Json m;
        Expect e;
    };
    const std::vector<Case> cases{
        {"all refused, usable", garbage_doc(2, {garbage_segment(2, 0, {ok(1), garbage_input(2, "bitflip-1", 0, true, 0)})}, "[]", "null"),
         {Verdict::pass, "ok",
          "壊れた状態 2 通り（空・途中で切れたもの・ビットを反転したもの・でたらめなバイト列・長さの欄を極端に大きくしたもの）を読ませて、短く処理した。どれも、落ちず、固まらず、NaN・inf を出さなかった（読み込みを断ったのは 1 通り）"}},
        {"NaN wins over not activated",
         garbage_doc(2, {garbage_segment(2, 0, {garbage_input(1, "length", 0, false, 7), garbage_input(2, "empty", 0, false, 0)})}, "[]", "null"),
         {Verdict::fail, "non_finite_after_garbage", "~1 番（"}},
        {"unusable",
         garbage_doc(1, {garbage_segment(1, 0, {garbage_input(1, "empty", 0, false, 0)})}, "[]", "null"),
         {Verdict::fail, "unusable_after_garbage", "~。読めない状態が来ても、既定の設定で動けるはず"}},
        {"time limited, stopped and abandoned add up",
         garbage_doc(10, {garbage_segment(10, 0, {ok(1), ok(2), ok(3), ok(4)}), garbage_segment(10, 6, {})},
                     R"([{"index": 5}])", "9"),
         {Verdict::warn, "time_limited", "~。ただし、インスタンスの作成や読み込みに時間がかかるので、6 番から先（3 通り）は、試していない"}},
        {"the smaller time limit counts",
         garbage_doc(4, {garbage_segment(4, 4, {ok(1)}), garbage_segment(4, 2, {})}, "[]", "null"),
         {Verdict::warn, "time_limited", "~2 番から先（3 通り）"}},
        {"counts do not add up", garbage_doc(3, {garbage_segment(3, 0, {ok(1)})}, "[]", "null"),
         {Verdict::not_run, "runner_error", kRunnerError + "読ませた入力の数が合わない"}},
        {"total 0", garbage_doc(0, {}, "[]", "null"), {Verdict::not_run, "runner_error", kRunnerError + "入力の数が 0"}},
        {"repeated across sessions", garbage_doc(2, {garbage_segment(2, 0, {ok(1)}), garbage_segment(2, 0, {ok(1)})}, "[]", "null"),
         {Verdict::not_run, "runner_error", kRunnerError + "入力の番号が、順に並んでいない"}},
        {"stop at 0", garbage_doc(1, {garbage_segment(1, 0, {})}, R"([{"index": 0}])", "null"),
         {Verdict::not_run, "runner_error", kRunnerError + "止まった入力の番号が範囲の外"}},
        {"stop past total", garbage_doc(1, {garbage_segment(1, 0, {})}, R"([{"index": 2}])", "null"),
         {Verdict::not_run, "runner_error", "~index"}},
        {"abandoned as text", garbage_doc(1, {}, "[]", R"("1")"),
         {Verdict::not_run, "runner_error", kRunnerError + "「abandoned_from」が範囲の外"}},
        {"abandoned missing", with(garbage_doc(1, {}, "[]", "null"), "{}", {"abandoned_from"}),
         {Verdict::not_run, "runner_error", kRunnerError + "「abandoned_from」がない"}},
        {"total changes", garbage_doc(2, {garbage_segment(3, 0, {})}, "[]", "null"),
         {Verdict::not_run, "runner_error", kRunnerError + "入力の数が、途中で変わった"}},
        // Without an output bus no NaN could have been seen: none is claimed.
        {"no output bus",
         garbage_doc(1, {with(parse_json(garbage_segment(1, 0, {ok(1)})), R"({"input_buses": 0, "output_buses": 0})").dump()},
                     "[]", "null"),
         {Verdict::pass, "ok",
          "壊れた状態 1 通り（空・途中で切れたもの・ビットを反転したもの・でたらめなバイト列・長さの欄を極端に大きくしたもの）を読ませて、短く処理した。どれも、落ちず、固まらなかった（音声の出力のバスがないので、出力は見ていない。読み込みを断ったのは 1 通り）"}},
    };
    for (const Case& c : cases) expect_judgement(judge_registered(test_id::kStateGarbage, c.m), c.e, c.label);
}

Json during_doc(const std::string& patch = "{}") {
    return with(parse_json("{" + audio_keys() + R"(, "concurrent_process_failures": 0, "after_process_failures": 0,
        "iterations": 40, "completed": 40, "save_failures": 0, "load_failures": 0, "concurrent_non_finite": 0,
        "after_non_finite": 0})"),
                patch);
}

TEST(StateJudges, DuringProcessingCases) {
    const std::string declined = R"({"concurrent_process_failures": 5, "process_failures": 5, "unwritten_samples": 2560,
        "first_failure": {"block": 3, "result": 1}})";
    struct Case {
        std::string label;
        Json m;
        Expect e;
    };
    const std::vector<Case> cases{
        {"clean", during_doc(),
         {Verdict::pass, "ok", "音声処理の最中に、メインスレッドから保存と読み込みを 40 回呼んだ。落ちず、固まらず、NaN・inf も出なかった"}},
        {"no output bus", during_doc(R"({"input_buses": 0, "output_buses": 0})"),
         {Verdict::pass, "ok",
          "音声処理の最中に、メインスレッドから保存と読み込みを 40 回呼んだ。落ちず、固まらなかった（音声の出力のバスがないので、出力は見ていない）"}},
        {"stopped early", during_doc(R"({"completed": 39})"),
         {Verdict::pass, "ok", "~を 39 回呼んだ（40 回の予定を、時間がかかるので、途中でやめた）。"}},
        {"stopped early by slow state calls", during_doc(R"({"completed": 13, "calls_ms": 10400, "slow_calls": {"count": 26,
            "total_ms": 10400, "slowest": [{"name": "保存（getState）", "ms": 401}, {"name": "読み込み（setState）", "ms": 400}]}})"),
         {Verdict::warn, "slow_state_calls",
          "音声処理の最中に、メインスレッドから保存と読み込みを 13 回呼んだ（40 回の予定を、時間がかかるので、途中でやめた）。"
          "プラグインの呼び出しが遅く、時間の多くをそれが使っていた: 100 ミリ秒以上かかった呼び出しが 26 回、合わせて少なくとも "
          "10400 ミリ秒（10400 ミリ秒のうち）。遅かったもの（少なくともこれだけかかった）: 保存（getState） 401 ミリ秒、読み込み（setState） 400 "
          "ミリ秒。DAW では、この呼び出しのたびに、呼んだスレッドがそれだけ止まる"}},
        {"stopped early with a few slow calls", during_doc(R"({"completed": 39, "calls_ms": 10400, "slow_calls": {"count": 2,
            "total_ms": 800, "slowest": [{"name": "保存（getState）", "ms": 400}]}})"),
         {Verdict::pass, "ok", "~途中でやめた）。"}},
        {"slow calls that all fitted", during_doc(R"({"calls_ms": 16000, "slow_calls": {"count": 80,
            "total_ms": 16000, "slowest": [{"name": "保存（getState）", "ms": 200}]}})"),
         {Verdict::pass, "ok", ""}},
        {"declined only while loading", during_doc(declined),
         {Verdict::warn, "process_declined_during_state",
          "~その間 process が 5 回、失敗を返して、出力を書かなかった（書かれなかったサンプル 2560）"}},
        {"declined and failing afterwards", with(during_doc(declined), R"({"after_process_failures": 1, "process_failures": 6})"),
         {Verdict::fail, "process_failed", ""}},
        {"more failures than while loading", with(during_doc(declined), R"({"process_failures": 6})"),
         {Verdict::fail, "process_failed", ""}},
        {"one optional member only", with(during_doc(declined), "{}", {"after_process_failures"}),
         {Verdict::fail, "process_failed", ""}},
        {"NaN first", during_doc(R"({"after_non_finite": 2, "save_failures": 1})"),
         {Verdict::fail, "non_finite", "~（呼んでいる間に 0 サンプル、そのあとの処理で 2 サンプル）"}},
        {"state calls failed", during_doc(R"({"save_failures": 1, "load_failures": 2})"),
         {Verdict::warn, "state_call_failed_while_processing", "~保存が 1 回、読み込みが 2 回、失敗と答えた"}},
        {"saves above completed", during_doc(R"({"save_failures": 41})"),
         {Verdict::not_run, "runner_error", kRunnerError + "保存と読み込みを呼んだ回数が合わない"}},
        {"nothing completed", during_doc(R"({"completed": 0})"),
         {Verdict::not_run, "runner_error", kRunnerError + "保存と読み込みを呼んだ回数が合わない"}},
    };
    for (const Case& c : cases) {
        const TestJudgement j = judge_registered(test_id::kStateDuringProcessing, c.m);
        if (c.e.message.empty()) {
            EXPECT_EQ(j.verdict, c.e.verdict) << c.label << ": " << j.message;
            EXPECT_EQ(j.code, c.e.code) << c.label << ": " << j.message;
        } else {
            expect_judgement(j, c.e, c.label);
        }
    }
}

TEST(StateJudges, RegistrationsTakeTheSevenStateIdsExactly) {
    const Thresholds th;
    TestJudgement out;
    for (const char* id : {"state.roundtrip-params", "state.controller-sync", "state.roundtrip-sound", "state.size",
                           "state.garbage", "state.during-processing", "state.programs-presets"}) {
        out = TestJudgement{};
        EXPECT_TRUE(core::testing::judge_registered(id, Json::object(), th, out)) << id;
        EXPECT_EQ(out.code, "runner_error") << id;  // an empty object is malformed, never a pass
    }
    out = TestJudgement{};
    for (const char* id : {"state.size ", "state.", "State.size"})
        EXPECT_FALSE(core::testing::judge_registered(id, Json::object(), th, out)) << id;
    EXPECT_EQ(out.code, "");
}

}  // namespace
}  // namespace quarnel::core::state_judges_test
