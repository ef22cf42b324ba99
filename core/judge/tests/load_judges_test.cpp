// The judges of the load tests, dev.gain-render and load.unicode-profile:
// one table of cases per judge.
#include <gtest/gtest.h>

#include "core/judge/judges.h"
#include "core/judge/tests/judge_fixture.h"

namespace quarnel::core::load_judges_test {
namespace {

using namespace testing;

struct LoadRow {
    std::string name;
    Json measurements;
    Expect expect;
};

const char* kFailure = R"({"step": "initialize", "result": 1, "class": "Gain", "message": "", "iteration": 3})";

TEST(LoadJudges, LifecycleRepeat) {
    const Json ok = parse_json(R"({"iterations": 10, "completed": 10, "audio_classes": 2, "failure": null})");
    const LoadRow rows[] = {
        {"pass", ok,
         {Verdict::pass, "ok", "読み込み → オーディオのクラス 2 個の作成・初期化・片づけ → 解放を 10 回くり返して、落ちずに・固まらずに終わった"}},
        {"no classes", with(ok, R"({"audio_classes": 0})"),
         {Verdict::pass, "ok", "読み込み → 解放を 10 回くり返して、落ちずに・固まらずに終わった（オーディオのクラスはない）"}},
        {"failure before counts", with(ok, std::string(R"({"failure": )") + kFailure + "}"),
         {Verdict::fail, "step_failed", "くり返しの 3 回め（全 10 回）で、「Gain」の initialize が失敗した（戻り値 0x00000001）"}},
        {"failure absent", with(ok, "{}", {"failure"}), {Verdict::pass, "ok", "~10 回くり返して"}},
        {"nothing asked", with(ok, R"({"iterations": 0, "completed": 0})"),
         {Verdict::not_run, "runner_error", kRunnerError + "くり返しの回数が合わない"}},
        {"9 of 10", with(ok, R"({"completed": 9})"), {Verdict::not_run, "runner_error", kRunnerError + "くり返しの回数が合わない"}},
        {"too many", with(ok, R"({"iterations": 1048577})"), {Verdict::not_run, "runner_error", kRunnerError + "「iterations」が範囲の外"}},
        {"1025 classes", with(ok, R"({"audio_classes": 1025})"),
         {Verdict::not_run, "runner_error", kRunnerError + "「audio_classes」が範囲の外"}},
        {"failure text", with(ok, R"({"failure": "x"})"),
         {Verdict::not_run, "runner_error", kRunnerError + "「failure」がオブジェクトでも null でもない"}},
    };
    for (const LoadRow& r : rows) expect_judgement(judge_registered(test_id::kLoadLifecycleRepeat, r.measurements), r.expect, r.name);
}

Json instance_class(const std::string& name, int created, int released, const std::string& failure,
                    const std::string& isolation) {
    return parse_json(R"({"cid": "x", "name": ")" + name + R"(", "created": )" + std::to_string(created) +
                      R"(, "released": )" + std::to_string(released) + R"(, "failure": )" + failure +
                      R"(, "isolation": )" + isolation + "}");
}

std::string isolation(bool checked, bool prepared, int process_failures, int violations, int mixed_total,
                      const std::string& mixed = "[]") {
    return std::string(R"({"checked": )") + (checked ? "true" : "false") + R"(, "reason": "", "instances": 32, "parameters": 3, "prepared": )" +
           (prepared ? "true" : "false") + R"(, "failure": null, "process_failures": )" + std::to_string(process_failures) +
           R"(, "thread_violations": )" + std::to_string(violations) + R"(, "states_unsaved": 0, "mixed_total": )" +
           std::to_string(mixed_total) + R"(, "mixed": )" + mixed + "}";
}

Json instances(const std::vector<Json>& classes) {
    Json m = parse_json(R"({"requested": 32, "seed": 1})");
    m["classes"] = classes;
    return m;
}

TEST(LoadJudges, InstancesMany) {
    const std::string clean = isolation(true, true, 0, 0, 0);
    const std::string mix = R"([{"instance": 2, "where": "state", "id": 1, "title": "Gain", "before_n9": 500000000, "after_n9": 250000000},
        {"instance": 3, "where": "controller", "id": 1, "title": "Gain", "before_n9": -1, "after_n9": 0},
        {"instance": 4, "where": "controller", "id": 1, "title": "Gain", "before_n9": 1, "after_n9": 2}])";
    const std::string random_sentence = "。それぞれに違う乱数の値を入れて、短く処理し、保存しても、ほかのインスタンスの値は混ざらなかった";
    auto kinds = [](int total, int lagging, int shared, const std::string& mixed) {
        std::string iso = isolation(true, true, 0, 0, total, mixed);
        iso.pop_back();
        return iso + R"(, "mixed_lagging": )" + std::to_string(lagging) + R"(, "mixed_shared": )" + std::to_string(shared) + "}";
    };
    const std::string lagging_state = R"([{"instance": 1, "where": "state", "id": 1, "title": "Gain", "before_n9": 1000000000, "after_n9": 250000000, "given_n9": 250000000, "kind": "lagging"},
        {"instance": 2, "where": "state", "id": 1, "title": "Gain", "before_n9": 1000000000, "after_n9": 500000000, "given_n9": 500000000, "kind": "lagging"}])";
    const std::string shared_and_lagging = R"([{"instance": 1, "where": "state", "id": 1, "title": "Gain", "before_n9": 1000000000, "after_n9": 250000000, "given_n9": 250000000, "kind": "lagging"},
        {"instance": 2, "where": "controller", "id": 1, "title": "Gain", "before_n9": 500000000, "after_n9": 750000000, "given_n9": 500000000, "kind": "shared"}])";
    const std::string changed = R"([{"instance": 1, "where": "state", "id": 1, "title": "Gain", "before_n9": 300000000, "after_n9": 310000000, "given_n9": 300000000, "kind": "changed"}])";
    const std::string unknown_kind = R"([{"instance": 1, "where": "state", "id": 1, "title": "Gain", "before_n9": 1, "after_n9": 2, "given_n9": 1, "kind": "odd"}])";
    const std::string failed = R"({"step": "createInstance", "result": 1, "class": "", "message": ""})";
    std::vector<Json> seven;
    for (int i = 0; i < 7; ++i) seven.push_back(instance_class("C" + std::to_string(i), 32, 30, "null", "null"));
    Json too_many = instances({});
    too_many["classes"] = Json::array();
    for (int i = 0; i < 1025; ++i) too_many["classes"].push_back(Json::object());
    const LoadRow rows[] = {
        {"two compared", instances({instance_class("A", 32, 32, "null", clean), instance_class("B", 32, 32, "null", clean)}),
         {Verdict::pass, "ok", "オーディオのクラス 2 個で、処理部とコントローラーを 32 組ずつ同時に作って、片づけた" + random_sentence}},
        {"one creation only", instances({instance_class("A", 32, 32, "null", clean), instance_class("B", 32, 32, "null", isolation(false, false, 0, 0, 0))}),
         {Verdict::pass, "ok", "~" + random_sentence + "（値を入れられるパラメーターのないクラス 1 個は、作成と片づけだけ）"}},
        {"all creation only", instances({instance_class("A", 32, 32, "null", isolation(false, false, 0, 0, 0))}),
         {Verdict::pass, "ok", "~片づけた（値を入れられるパラメーターがないので、値が混ざらないかは、確かめていない）"}},
        {"creation failed", instances({instance_class("A", 5, 5, failed, "null")}),
         {Verdict::fail, "instances_failed",
          "32 個を同時に作って片づけることができなかった: 「A」: 6 個めで、createInstance が失敗した（戻り値 0x00000001）"}},
        {"released 30", instances({instance_class("A", 32, 30, "null", clean)}),
         {Verdict::fail, "instances_failed", "~「A」: 32 個のうち 30 個しか片づけられなかった"}},
        {"short without reason", instances({instance_class("A", 31, 31, "null", "null")}),
         {Verdict::not_run, "runner_error", kRunnerError + "作った数が足りないのに、理由がない"}},
        {"more released", instances({instance_class("A", 32, 33, "null", "null")}),
         {Verdict::not_run, "runner_error", kRunnerError + "作った数・片づけた数が合わない"}},
        {"seven problems", instances(seven), {Verdict::fail, "instances_failed", "~、ほか 2 件"}},
        {"mixed 5 of 3", instances({instance_class("A", 32, 32, "null", isolation(true, true, 0, 0, 5, mix))}),
         {Verdict::fail, "instances_mixed",
          "32 個のインスタンスに、それぞれ違う値を入れたら、ほかのインスタンスに値を入れたあとで、自分の値が変わっていた（入れた直後 → 全部に入れ終えたあと）: 「A」: 2 個めの「Gain」が 0.500000 → 0.250000（保存した状態）、3 個めの「Gain」が 数でない値 → 0.000000（コントローラーの値）、4 個めの「Gain」が 0.000000 → 0.000000（コントローラーの値）、ほか 2 件。インスタンスの間で、値を共有している"}},
        {"mixed none listed", instances({instance_class("A", 32, 32, "null", isolation(true, true, 0, 0, 2))}),
         {Verdict::fail, "instances_mixed", "~（入れた直後 → 全部に入れ終えたあと）: 「A」: 。インスタンスの間で"}},
        // Readings that only caught up with the instance's own given value
        // lag; one that took another instance's value is shared.
        {"lagging only", instances({instance_class("A", 32, 32, "null", kinds(2, 2, 0, lagging_state))}),
         {Verdict::fail, "state_lagging",
          "32 個のインスタンスに、それぞれ違う値を入れたら、入れてすぐに保存した状態（または読んだ値）が、入れた値に追いついていなかった: "
          "「A」: 1 個めの「Gain」の保存した状態が、入れた値 0.250000 に対して、すぐあとは 1.000000、あとで 0.250000、"
          "2 個めの「Gain」の保存した状態が、入れた値 0.500000 に対して、すぐあとは 1.000000、あとで 0.500000。"
          "あとでは入れた値になっていて、ほかのインスタンスの値ではないので、共有ではなく、古い値が残っている。値を入れた直後に保存する DAW では、前の値が保存される"}},
        {"shared beside lagging", instances({instance_class("A", 32, 32, "null", kinds(3, 1, 2, shared_and_lagging))}),
         {Verdict::fail, "instances_mixed",
          "~: 「A」: 2 個めの「Gain」が 0.500000 → 0.750000（コントローラーの値）。インスタンスの間で、値を共有している。"
          "また、値を入れてすぐの読み取りが、入れた値に遅れていた（あとで追いついた）: 「A」: 1 個めの「Gain」の保存した状態が"}},
        {"changed, not shared", instances({instance_class("A", 32, 32, "null", kinds(1, 0, 0, changed))}),
         {Verdict::fail, "instances_mixed", "~（保存した状態）。ほかのインスタンスに入れた値になったのではないので、共有とは言えないが、入れた値を保てていない"}},
        {"kind counts above the total", instances({instance_class("A", 32, 32, "null", kinds(1, 1, 1, changed))}),
         {Verdict::not_run, "runner_error", kRunnerError + "値の変わった数が合わない"}},
        {"unknown kind", instances({instance_class("A", 32, 32, "null", kinds(1, 0, 0, unknown_kind))}),
         {Verdict::not_run, "runner_error", kRunnerError + "値の変わり方の種類が、決まりに合わない"}},
        {"process and mix", instances({instance_class("A", 32, 32, "null", isolation(true, true, 3, 0, 1, mix))}),
         {Verdict::fail, "instances_failed", "32 個を同時に作って片づけることができなかった: 「A」: 32 個を同時に動かしたら、process が 3 回、失敗を返した"}},
        {"not prepared", instances({instance_class("A", 32, 32, "null", isolation(true, false, 0, 0, 0))}),
         {Verdict::fail, "instances_failed", "~「A」: 32 個を同時に、音声処理できるようにできなかった"}},
        {"thread rule after a problem", instances({instance_class("A", 32, 30, "null", clean), instance_class("B", 32, 32, "null", isolation(true, true, 0, 1, 0))}),
         {Verdict::not_run, "runner_error", "~スレッドの決まり"}},
        {"isolation missing", [&] { Json c = instance_class("A", 32, 32, "null", "null"); c.erase("isolation"); return instances({c}); }(),
         {Verdict::not_run, "runner_error", kRunnerError + "「isolation」がない"}},
        {"no classes", instances({}), {Verdict::not_run, "no_audio_class", "オーディオのクラスがないので、確かめていない"}},
        {"1025 classes", too_many, {Verdict::not_run, "runner_error", kRunnerError + "「classes」がない、配列ではない、または多すぎる"}},
        {"classes object", with(instances({}), R"({"classes": {}})"),
         {Verdict::not_run, "runner_error", kRunnerError + "「classes」がない、配列ではない、または多すぎる"}},
    };
    for (const LoadRow& r : rows) expect_judgement(judge_registered(test_id::kLoadInstancesMany, r.measurements), r.expect, r.name);
}

struct SpeedRow {
    std::string name;
    std::string measurements;
    std::string timings;
    std::uint64_t limit;
    std::uint64_t fail_at;
    Expect expect;
};

TEST(LoadJudges, Speed) {
    const std::string one = R"({"audio_classes": 2, "failure": null})";
    const std::string two_fast = R"({"load_us": 400000, "classes": [{"cid": "a", "name": "A", "create_us": 100000}, {"cid": "b", "name": "B", "create_us": 100000}]})";
    std::string seven_slow = R"({"load_us": 1, "classes": [)";
    for (int i = 0; i < 7; ++i) seven_slow += std::string(i ? "," : "") + R"({"name": "C", "create_us": 2000000})";
    seven_slow += "]}";
    const std::string hint = "。大きなデータは、裏で読み込むようにすると速くなる";
    const SpeedRow rows[] = {
        {"fast", one, two_fast, 1000000, 0,
         {Verdict::pass, "ok", "DLL の読み込みと、オーディオのクラス 2 個の作成と初期化が、どれも目安（1.0 秒）以内"}},
        {"exactly the limit", R"({"audio_classes": 0, "failure": null})", R"({"load_us": 1000000, "classes": []})", 1000000, 0,
         {Verdict::pass, "ok", "~オーディオのクラス 0 個"}},
        {"one above", R"({"audio_classes": 0, "failure": null})", R"({"load_us": 1000001, "classes": []})", 1000000, 0,
         {Verdict::warn, "slow", "目安（1.0 秒）より時間がかかった: DLL の読み込み 1.0 秒" + hint}},
        {"fail limit", R"({"audio_classes": 0, "failure": null})", R"({"load_us": 2500000, "classes": []})", 1000000, 2000000,
         {Verdict::fail, "slow", "不合格の目安（2.0 秒）より時間がかかった: DLL の読み込み 2.5 秒" + hint}},
        {"a class", R"({"audio_classes": 1, "failure": null})", R"({"load_us": 1, "classes": [{"name": "Big", "create_us": 999000}]})",
         500000, 0, {Verdict::warn, "slow", "目安（500 ミリ秒）より時間がかかった: 「Big」の作成と初期化 999 ミリ秒" + hint}},
        {"seven slow", R"({"audio_classes": 7, "failure": null})", seven_slow, 1000000, 0, {Verdict::warn, "slow", "~、ほか 2 件。"}},
        {"count differs", R"({"audio_classes": 3, "failure": null})", two_fast, 1000000, 0,
         {Verdict::not_run, "runner_error", kRunnerError + "「classes」がない、配列ではない、または数が合わない"}},
        {"classes missing", one, R"({"load_us": 1})", 1000000, 0,
         {Verdict::not_run, "runner_error", kRunnerError + "「classes」がない、配列ではない、または数が合わない"}},
        {"name missing", R"({"audio_classes": 1, "failure": null})", R"({"load_us": 1, "classes": [{"create_us": 1}]})", 1000000, 0,
         {Verdict::not_run, "runner_error", kRunnerError + "「name」がない、または文字列ではない"}},
        {"failure first", R"({"audio_classes": 1, "failure": {"step": "initialize", "result": 1, "class": "", "message": ""}})",
         R"({"load_us": 9000000, "classes": []})", 1000000, 0,
         {Verdict::fail, "step_failed", "時間を測る途中で、initialize が失敗した（戻り値 0x00000001）"}},
    };
    for (const SpeedRow& r : rows) {
        Thresholds t;
        t.load_speed_limit_us = r.limit;
        t.load_speed_fail_us = r.fail_at;
        expect_judgement(judge_registered(test_id::kLoadSpeed, parse_json(r.measurements), parse_json(r.timings), t), r.expect, r.name);
    }
}

TEST(LoadJudges, BlockSizes) {
    const Json ok = parse_json(R"({"sample_rate": 48000, "block": 512, "seed": 1, "max_block": 1024, "prepared": true,
        "failure": null, "blocks": 70, "flush_blocks": 2, "samples": 9000, "process_failures": 0, "first_failure": null,
        "unwritten_samples": 0, "input_modified_samples": 0, "non_finite_samples": 0, "thread_violations": 0})");
    const std::string opening = "ブロック長 0（パラメーターの変化だけ）・1・不規則・最大（1024）で 70 回処理した";
    const LoadRow rows[] = {
        {"pass", ok, {Verdict::pass, "ok", opening + "。落ちず、バッファの外を触らず、NaN も書き忘れもない"}},
        {"input modified", with(ok, R"({"input_modified_samples": 512})"),
         {Verdict::warn, "input_modified",
          opening + "。落ちず、NaN も書き忘れもない。ただし、入力のバッファを 512 サンプル書き換えていた（ホストによっては、入力を別の所でも使うので、音が壊れることがある）"}},
        {"process and nan", with(ok, R"({"process_failures": 3, "non_finite_samples": 10})"),
         {Verdict::fail, "process_failed", opening + "。process が 3 回、失敗を返した"}},
        {"nan", with(ok, R"({"non_finite_samples": 10})"),
         {Verdict::fail, "non_finite", opening + "。出力に NaN・inf が 10 サンプルあった"}},
        {"unwritten", with(ok, R"({"unwritten_samples": 256})"), {Verdict::fail, "output_not_written", "~書き忘れが 256 サンプル"}},
        {"no flush", with(ok, R"({"flush_blocks": 0})"), {Verdict::not_run, "runner_error", kRunnerError + "処理した回数が合わない"}},
        {"all flush", with(ok, R"({"flush_blocks": 70})"), {Verdict::not_run, "runner_error", kRunnerError + "処理した回数が合わない"}},
        {"no blocks", with(ok, R"({"blocks": 0})"), {Verdict::not_run, "runner_error", kRunnerError + "処理した回数が合わない"}},
        {"refused", with(ok, R"({"prepared": false, "failure": {"step": "IAudioProcessor::setupProcessing", "result": 1, "class": "", "message": ""}})", {"max_block"}),
         {Verdict::fail, "prepare_failed", "~音声処理の準備ができなかった: "}},
        {"thread rule", with(ok, R"({"thread_violations": 1, "process_failures": 5})"), {Verdict::not_run, "runner_error", "~スレッドの決まり"}},
        {"2^40 + 1", with(ok, R"({"input_modified_samples": 1099511627777})"),
         {Verdict::not_run, "runner_error", kRunnerError + "「input_modified_samples」が範囲の外"}},
    };
    for (const LoadRow& r : rows) expect_judgement(judge_registered(test_id::kLoadBlockSizes, r.measurements), r.expect, r.name);
}

Json candidate(const std::string& inputs, bool accepted, bool matches, bool prepared, const std::string& failure = "null",
               int process_failures = 0) {
    return parse_json(R"({"inputs": )" + inputs + R"(, "outputs": ["stereo"], "result": 0, "accepted": )" +
                      (accepted ? "true" : "false") + R"(, "matches": )" + (matches ? "true" : "false") +
                      R"(, "prepared": )" + (prepared ? "true" : "false") + R"(, "failure": )" + failure +
                      R"(, "process_failures": )" + std::to_string(process_failures) +
                      R"(, "unwritten_samples": 0, "non_finite_samples": 0})");
}

Json arrangements(const std::vector<Json>& candidates) {
    Json m = parse_json(R"({"sample_rate": 48000, "block": 512, "seed": 1, "prepared": true, "failure": null, "thread_violations": 0})");
    m["candidates"] = candidates;
    return m;
}

TEST(LoadJudges, BusArrangements) {
    std::vector<Json> eight;
    for (int i = 0; i < 8; ++i) eight.push_back(candidate(R"(["mono"])", i < 5, i < 5, true));
    std::vector<Json> six;
    for (int i = 0; i < 6; ++i) six.push_back(candidate(R"(["mono"])", true, false, true));
    Json many = arrangements({});
    for (int i = 0; i < 65; ++i) many["candidates"].push_back(candidate("[]", true, true, true));
    const std::string failed = R"({"step": "IAudioProcessor::setupProcessing", "result": 1, "class": "", "message": ""})";
    const LoadRow rows[] = {
        {"pass", arrangements(eight),
         {Verdict::pass, "ok",
          "モノ・ステレオの並びを 8 通り要求した（受け入れ 5、断り 3）。受け入れた並びは要求どおりで、どの場合も、そのあとの並びで処理できた"}},
        {"no input bus", arrangements({candidate("[]", false, false, false)}),
         {Verdict::fail, "arrangement_failed", "「入力 なし → 出力 stereo」を断ったあと、処理の準備ができない"}},
        {"mismatch only", arrangements({candidate(R"(["mono", "stereo"])", true, false, false, failed)}),
         {Verdict::fail, "arrangement_failed",
          "「入力 mono・stereo → 出力 stereo」を受け入れたと答えたのに、問い合わせ直した並びが、要求したものと違う"}},
        {"refused with failure", arrangements({candidate(R"(["mono"])", false, false, false, failed)}),
         {Verdict::fail, "arrangement_failed",
          "「入力 mono → 出力 stereo」を断ったあと、処理の準備ができない（IAudioProcessor::setupProcessing が失敗した（戻り値 0x00000001））"}},
        {"process after", arrangements({candidate(R"(["mono"])", true, true, true, "null", 2)}),
         {Verdict::fail, "arrangement_failed", "「入力 mono → 出力 stereo」を受け入れたあとの処理で、process が 2 回、失敗を返した"}},
        {"six problems", arrangements(six), {Verdict::fail, "arrangement_failed", "~、ほか 2 件"}},
        {"65", many, {Verdict::not_run, "runner_error", kRunnerError + "「candidates」がない、配列ではない、または多すぎる"}},
        {"string", with(arrangements({}), R"({"candidates": "x"})"),
         {Verdict::not_run, "runner_error", kRunnerError + "「candidates」がない、配列ではない、または多すぎる"}},
        {"empty", arrangements({}), {Verdict::not_run, "no_output_bus", "音声の出力のバスがないので、確かめていない"}},
        {"not prepared", with(arrangements({}), R"({"prepared": false, "failure": null, "candidates": 5})"),
         {Verdict::not_run, "runner_error", kRunnerError + "準備できなかったのに、理由がない"}},
    };
    for (const LoadRow& r : rows) expect_judgement(judge_registered(test_id::kLoadBusArrangements, r.measurements), r.expect, r.name);
}

TEST(LoadJudges, DevGainRender) {
    const Json ok = parse_json(R"({"sample_rate": 48000, "block": 512, "seed": 1, "prepared": true, "failure": null,
        "parameter_found": true, "step_sample": 1500, "compared": 4096, "difference_cdb": -13000, "output_peak_cdb": -1800,
        "thread_violations": 0, "process_failures": 0, "unwritten_samples": 0, "non_finite_samples": 0})");
    const std::string expectation = "期待（入力 × 音量。音量は途中のサンプル位置で変える）";
    const LoadRow rows[] = {
        {"pass", ok, {Verdict::pass, "ok", "出力が、" + expectation + "と一致した（差のピーク -130.00 dBFS）"}},
        {"no parameter", parse_json(R"({"prepared": true, "failure": null, "parameter_found": false})"),
         {Verdict::not_run, "no_parameter", "音量にあたるパラメーターがないので、確かめていない"}},
        {"peak at -60", with(ok, R"({"output_peak_cdb": -6000})"), {Verdict::pass, "ok", "~一致した"}},
        {"peak below", with(ok, R"({"output_peak_cdb": -6001})"), {Verdict::fail, "no_output", "出力が出ていない（ピーク -60.01 dBFS）"}},
        {"nothing compared", with(ok, R"({"compared": 0})"), {Verdict::fail, "no_output", "~出力が出ていない"}},
        {"at threshold", with(ok, R"({"difference_cdb": -12000})"), {Verdict::pass, "ok", "~一致した"}},
        {"above", with(ok, R"({"difference_cdb": -11999})"),
         {Verdict::fail, "difference", "出力が、" + expectation + "と違う。差のピーク -119.99 dBFS（目安 -120.00 dBFS 以下）"}},
        {"nan", with(ok, R"({"non_finite_samples": 5})"), {Verdict::fail, "process_failed", "出力に NaN・inf が 5 サンプルあった"}},
        {"thread rule first", with(ok, R"({"thread_violations": 1, "difference_cdb": 0})"), {Verdict::not_run, "runner_error", "~スレッドの決まり"}},
    };
    for (const LoadRow& r : rows) expect_judgement(judge_registered(test_id::kDevGainRender, r.measurements, Thresholds{}), r.expect, r.name);
}

TEST(LoadJudges, UnicodeProfile) {
    const Json ok = parse_json("{" + audio_keys() +
                               R"(, "profile_active": true, "profile_has_space": true, "rounds": 2, "rounds_done": 2, "state_ok": true})");
    const std::string p = "日本語とスペースを含むユーザーフォルダー（仮のユーザー「テスト ユーザー」）で、";
    const LoadRow rows[] = {
        {"pass", ok, {Verdict::pass, "ok", p + "読み込み → 処理 → 状態の保存と読み込み → 片づけ、を 2 回くり返せた"}},
        {"no vm", with(ok, R"({"profile_active": false, "rounds_done": 0, "state_ok": false})"),
         {Verdict::not_run, "no_vm",
          "実行役のユーザーフォルダーが、疑似 VM の仮のユーザー（日本語とスペースを含む名前）になっていないので、確かめていない"}},
        {"one round", with(ok, R"({"rounds_done": 1})"),
         {Verdict::fail, "profile_round_failed",
          p + "読み込み → 処理 → 状態の保存と読み込み → 片づけ、を 2 回のうち 1 回しかできなかった（作成か準備に失敗した）"}},
        {"state failed", with(ok, R"({"state_ok": false})"),
         {Verdict::fail, "profile_state_failed", "日本語とスペースを含むユーザーフォルダー（仮のユーザー「テスト ユーザー」）で、状態の保存か読み込みが、失敗を返した"}},
        {"three of two", with(ok, R"({"rounds_done": 3})"), {Verdict::pass, "ok", "~を 2 回くり返せた"}},
        {"zero rounds", with(ok, R"({"rounds": 0, "rounds_done": 0})"), {Verdict::pass, "ok", "~を 0 回くり返せた"}},
        {"101 rounds", with(ok, R"({"rounds": 101})"), {Verdict::not_run, "runner_error", kRunnerError + "「rounds」が範囲の外"}},
        {"nan output", with(ok, R"({"non_finite_samples": 3})"), {Verdict::fail, "non_finite", "出力に NaN・inf が 3 サンプル出た"}},
        {"space not bool", with(ok, R"({"profile_has_space": 1})"),
         {Verdict::not_run, "runner_error", kRunnerError + "「profile_has_space」がない、または真偽ではない"}},
    };
    for (const LoadRow& r : rows) expect_judgement(judge_registered(test_id::kLoadUnicodeProfile, r.measurements), r.expect, r.name);
    TestJudgement untouched;
    untouched.code = "kept";
    EXPECT_FALSE(core::testing::judge_registered("load.unicode-profile ", ok, Thresholds{}, untouched));
    EXPECT_EQ(untouched.code, "kept");
    EXPECT_TRUE(core::testing::judge_registered("load.unicode-profile", ok, Thresholds{}, untouched));
    EXPECT_EQ(untouched.code, "ok");
}

}  // namespace
}  // namespace quarnel::core::load_judges_test
