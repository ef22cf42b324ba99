// The VST 3 contract judges by tables of documents: exact codes, the main
// messages, and the runner errors of malformed or contradicting documents.
#include <gtest/gtest.h>

#include "core/judge/contract_judges.h"
#include "core/judge/tests/judge_fixture.h"
#include "core/judge/tests/judge_documents.h"

namespace quarnel::core::contract_judges_test {
namespace {

using testing::audio_run_members;
using testing::Changes;
using testing::doc;
using testing::judge_registered;
using testing::verdict_code;
using testing::with;

constexpr const char* kContractRunnerError = "実行役から届いた計測値が決まりに合わないので、判定できない: ";

struct Case {
    Changes changes;
    std::string expected;  // verdict and code
    std::string message_part;
};

void expect_cases(const Json& base, const std::vector<Case>& cases, std::string_view id) {
    for (const Case& c : cases) {
        const TestJudgement j = judge_registered(id, with(base, c.changes));
        EXPECT_EQ(verdict_code(j), c.expected) << j.message;
        EXPECT_NE(j.message.find(c.message_part), std::string::npos) << c.expected << ": " << j.message;
    }
}

TEST(ContractChecks, SharedPieces) {
    Thresholds th;
    EXPECT_TRUE(within_scale_tolerance(th, 1101, 1000));
    EXPECT_FALSE(within_scale_tolerance(th, 1102, 1000));
    for (std::int64_t measured : {-1, 0, 1}) EXPECT_TRUE(within_scale_tolerance(th, measured, 0));
    EXPECT_EQ(arrangement_display_name("0x33"), "0x33");
    EXPECT_EQ(arrangement_display_name(""), "なし");
    EXPECT_EQ(arrangement_display_name("0x80000"), "モノ");

    FieldReader reader;
    EXPECT_EQ(audio_run_problem_text(reader, doc(R"({"process_failures":2,"unwritten_samples":0,"non_finite_samples":3})")),
              "出力に NaN・inf が 3 サンプル出た");
    EXPECT_EQ(audio_run_problem_text(reader, doc(R"({"process_failures":0,"unwritten_samples":0})")), "");
    EXPECT_EQ(reader.problem, "「non_finite_samples」がない、または整数ではない");

    const auto sheets = [](std::vector<std::pair<Verdict, const char*>> list) {
        std::vector<SheetVerdict> v;
        for (auto [verdict, code] : list) v.push_back({"S", verdict, code, std::string(code) + " の文"});
        return judgement_from_sheet_verdicts(std::move(v), "合格の文");
    };
    TestJudgement j = sheets({{Verdict::pass, "p"}, {Verdict::warn, "w"}, {Verdict::fail, "A"}, {Verdict::fail, "B"}});
    EXPECT_EQ(verdict_code(j), "fail A");
    EXPECT_EQ(j.message, "A の文");
    EXPECT_EQ(j.sheet_verdicts.size(), 4u);
    j = sheets({{Verdict::pass, "P"}, {Verdict::pass, "Q"}});
    EXPECT_EQ(verdict_code(j), "pass P");
    EXPECT_EQ(j.message, "合格の文");
    EXPECT_EQ(verdict_code(sheets({{Verdict::not_run, "n"}, {Verdict::fail, "f"}})), "fail f");
    j = sheets({{Verdict::not_run, "n"}, {Verdict::pass, "p"}});
    EXPECT_EQ(verdict_code(j), "not_run n");
    EXPECT_EQ(j.message, "n の文");

    TestJudgement out;
    FieldReader r2;
    EXPECT_TRUE(check_create_failure(r2, doc(R"({"failure":null})"), out));
    EXPECT_FALSE(check_create_failure(r2, doc(R"({"failure":5})"), out));
    EXPECT_EQ(verdict_code(out), "not_run runner_error");
}

Json activation_item(int index, const char* label, const char* extra = "") {
    return doc(std::string(R"({"index":)") + std::to_string(index) + R"(,"label":")" + label +
               R"(","inputs":[true],"outputs":[],"event_inputs":[],"event_outputs":[],"prepared":true,"failure":null,)"
               R"("process_failures":0,"unwritten_samples":0,"non_finite_samples":0,"peak_cdb":-1800)" + extra + "}");
}

Json activation_document() {
    Json d = doc("{" + audio_run_members() +
                 R"(,"total":3,"skipped":0,"aux_inputs":1,"aux_outputs":0,"event_inputs":0,"event_outputs":0,"limited":false})");
    d["items"] = Json::array({activation_item(1, "all-on"), activation_item(2, "all-off"), activation_item(3, "off-in1")});
    return d;
}

TestJudgement activation(const Json& m) { return judge_registered(test_id::kVst3BusActivation, m, Thresholds{}); }

TEST(BusActivation, CasesProblemsAndMergedSessions) {
    const Json base = activation_document();
    TestJudgement j = activation(base);
    EXPECT_EQ(verdict_code(j), "pass ok");
    EXPECT_EQ(j.message,
              "補助の音声の入力 1 個を、3 通り（全部オン・全部オフ・1 つだけオフ）にして処理した。無効なバスには、"
              "バッファのアドレスを null にして渡した（VST3 の決まり）。どれでも、落ちず、NaN・inf も過大な音も出さず、"
              "書き忘れもなかった");
    expect_cases(base,
                 {
                     {{{"/items/1/non_finite_samples", "5"}}, "fail bus_activation_failed",
                      "。問題: 「全部オフ」で、出力に NaN・inf が 5 サンプル出た"},
                     {{{"/items/0/peak_cdb", "2000"}}, "pass ok", ""},
                     {{{"/items/0/peak_cdb", "2001"}}, "fail bus_activation_failed",
                      "「全部オン」で、過大な音（+20.01 dBFS。目安 +20.0 dBFS 以下）"},
                     {{{"/items/2/prepared", "false"}, {"/items/2/process_failures", "3"}}, "fail bus_activation_failed",
                      "問題: 「補助の音声の入力 1 だけオフ」で、処理の準備ができない"},
                     {{{"/items/2/index", "2"}}, "not_run runner_error", "組み合わせの番号が、決まりに合わない"},
                     {{{"/items/0/index", "0"}}, "not_run runner_error", "組み合わせの番号が、決まりに合わない"},
                     {{{"/items/0/peak_cdb", "100001"}}, "not_run runner_error", "「peak_cdb」が範囲の外"},
                     {{{"/thread_violations", "1"}}, "not_run runner_error", "スレッドの決まり"},
                     {{{"/limited", "true"}}, "pass ok", "（バスが多いので、先頭の 8 個だけ）"},
                     {{{"/total", "2"}, {"/items", R"([])"}}, "pass ok", " 通り（全部オン・全部オフ）にして"},
                 },
                 test_id::kVst3BusActivation);
    // A probe instance that cannot be created is not a plug-in without buses.
    Json none = with(base, {{"/total", "0"}, {"/items", "[]"}});
    EXPECT_EQ(verdict_code(activation(none)), "not_run no_aux_bus");
    none = with(none, {{"/prepared", "false"}, {"/failure", R"({"class":"","step":"IComponent::initialize","result":1,"message":""})"}});
    EXPECT_EQ(verdict_code(activation(none)), "fail prepare_failed");

    // Five problems: three shown and the rest counted.
    Json many = with(base, {{"/total", "5"}});
    many["items"] = Json::array();
    for (int i = 1; i <= 5; ++i) many["items"].push_back(activation_item(i, "all-on"));
    for (Json& item : many["items"]) item["non_finite_samples"] = 1;
    EXPECT_NE(activation(many).message.find("、ほか 2 件"), std::string::npos);

    // Merged sessions: a segment per session, the stops and the given-up rest.
    Json segment = with(base, {{"/total", "10"}});
    segment["items"] = Json::array();
    for (int i = 1; i <= 4; ++i) segment["items"].push_back(activation_item(i, "all-on"));
    Json merged = doc(R"({"total":10,"stopped":[{"index":5},{"index":6}],"abandoned_from":7})");
    merged["segments"] = Json::array({segment});
    EXPECT_EQ(verdict_code(activation(merged)), "pass ok");
    Json five = merged;
    five["segments"][0]["items"].push_back(activation_item(8, "all-on"));
    EXPECT_EQ(activation(five).message, kContractRunnerError + std::string("試した組み合わせの数が合わない"));
    for (const char* bad : {"0", "11", R"("7")"})
        EXPECT_EQ(activation(with(merged, {{"/abandoned_from", bad}})).message,
                  kContractRunnerError + std::string("「abandoned_from」が範囲の外"));
    EXPECT_EQ(activation(with(merged, {{"/abandoned_from", "<delete>"}})).message,
              kContractRunnerError + std::string("「abandoned_from」がない"));
    EXPECT_EQ(activation(with(merged, {{"/segments/0/total", "9"}})).message,
              kContractRunnerError + std::string("小分けの数が、途中で変わった"));
    Json again = merged;
    again["segments"].push_back(with(segment, {{"/items", "[]"}}));
    again["segments"][1]["items"].push_back(activation_item(4, "all-on"));
    EXPECT_EQ(activation(again).message, kContractRunnerError + std::string("組み合わせの番号が、決まりに合わない"));
}

Json arrangement_item(int index, const char* label, bool accepted, const char* after_out, bool matches, bool processed) {
    Json i = doc(R"({"requested":"0x3","result":0,"before_in":"0x3","before_out":"0x3","after_in":"0x3","channels_in":2,)"
                 R"("channels_out":2,"consistent":true,"prepared":true,"failure":null,"process_failures":0,)"
                 R"("unwritten_samples":0,"non_finite_samples":0})");
    i["index"] = index;
    i["label"] = label;
    i["accepted"] = accepted;
    i["result"] = accepted ? 0 : 1;
    i["after_out"] = after_out;
    i["matches"] = matches;
    i["processed"] = processed;
    i["prepared"] = processed;
    return i;
}

TEST(BusArrangements, AcceptedRefusedRearrangedAndMismatched) {
    Json base = doc("{" + audio_run_members() + R"(,"total":3,"skipped":0})");
    base["items"] = Json::array({arrangement_item(1, "mono", false, "0x3", true, false),
                                 arrangement_item(2, "stereo", true, "0x3", true, true),
                                 arrangement_item(3, "5-1", false, "0x80000", true, true)});
    const TestJudgement j = judge_registered(test_id::kVst3BusArrangements, base);
    EXPECT_EQ(verdict_code(j), "pass ok");
    EXPECT_EQ(j.message,
              "3 通りのスピーカー配置を申し込んだ。受けたのは ステレオ、断ったのは モノ、断って並びを合わせ直したのは "
              "5.1 → モノ（SDK の決まりの内）。受けた並びは、問い合わせ直しても同じで、その並びで、落ちず、NaN・inf も"
              "書き忘れもなく処理できた");
    expect_cases(base,
                 {
                     {{{"/items/0/accepted", "true"}, {"/items/0/matches", "false"}, {"/items/0/consistent", "false"}},
                      "fail arrangement_mismatch", "問題: 「モノ」を受けたと答えたのに、問い合わせ直した並びが違う（出力 ステレオ）"},
                     {{{"/items/1/consistent", "false"}}, "fail arrangement_mismatch", "本線のチャンネル数（getBusInfo の 2）"},
                     {{{"/items/2/prepared", "false"}}, "fail arrangement_mismatch",
                      "「5.1」を断って並びを合わせ直したあと、処理の準備ができない"},
                     {{{"/items/1/unwritten_samples", "7"}}, "fail arrangement_mismatch",
                      "「ステレオ」で処理したら、出力の書き忘れが 7 サンプルあった"},
                     {{{"/items/2/index", "1"}}, "not_run runner_error", "並びの番号が、決まりに合わない"},
                     {{{"/items/1/channels_out", "4097"}}, "not_run runner_error", "「channels_out」が範囲の外"},
                 },
                 test_id::kVst3BusArrangements);
    EXPECT_EQ(verdict_code(judge_registered(test_id::kVst3BusArrangements, with(base, {{"/total", "0"}, {"/items", "[]"}}))),
              "not_run no_output_bus");
}

TEST(ParameterFlush, DecisionsAndRunnerErrors) {
    const Json base = doc("{" + audio_run_members() +
                          R"(,"candidates":5,"tried":[{"id":0,"title":"Gain","value_n9":500000000,"default_n9":1000000000,)"
                          R"("audible_cdb":-2000,"difference_cdb":-20000,"flush_blocks":1}],"chosen":0})");
    const Thresholds th;
    const auto judge = [](const Json& m) { return judge_registered(test_id::kVst3ParameterFlush, m, Thresholds{}); };
    TestJudgement j = judge_registered(test_id::kVst3ParameterFlush, base, th);
    EXPECT_EQ(verdict_code(j), "pass ok");
    EXPECT_EQ(j.message,
              "「Gain」を 0.500000 にする値を、サンプル数 0 の呼び出し（パラメーターの変化だけ）で渡してから処理した出力と、"
              "ふつうの処理の先頭で渡した出力を比べた（値を変えたときの音の違いは -20.0 dBFS）。同じ出力になった"
              "（サンプル数 0 の呼び出しで渡した値が効いた）");
    struct Row {
        Changes changes;
        std::string expected, part;
    };
    const std::vector<Row> rows = {
        {{{"/candidates", "0"}, {"/chosen", "null"}}, "not_run no_parameter", "動かしてよいパラメーター"},
        {{{"/chosen", "null"}, {"/tried", R"([{},{},{}])"}}, "not_run no_audible_parameter", "3 個のパラメーターを試したが"},
        {{{"/chosen", "1"}}, "not_run runner_error", "「chosen」が範囲の外"},
        {{{"/chosen", "-1"}}, "not_run runner_error", "「chosen」が範囲の外"},
        {{{"/chosen", R"("0")"}}, "not_run runner_error", "「chosen」が範囲の外"},
        {{{"/chosen", "<delete>"}}, "not_run runner_error", "「chosen」がない"},
        {{{"/tried/0/flush_blocks", "0"}}, "not_run runner_error", "サンプル数 0 の呼び出しの数が合わない"},
        {{{"/tried/0/flush_blocks", "2"}}, "not_run runner_error", "サンプル数 0 の呼び出しの数が合わない"},
        {{{"/tried/0/difference_cdb", "-9000"}}, "pass ok", ""},
        {{{"/tried/0/difference_cdb", "-8999"}}, "warn flush_value_ignored", "出力が違う（差のピーク -89.99 dBFS、目安 -90.0 dBFS 以下）"},
        {{{"/tried/0/value_n9", "-1"}}, "pass ok", "「Gain」を 数でない値 にする値を"},
        {{{"/non_finite_samples", "4"}}, "fail non_finite", ""},
    };
    for (const Row& r : rows) {
        j = judge(with(base, r.changes));
        EXPECT_EQ(verdict_code(j), r.expected) << j.message;
        EXPECT_NE(j.message.find(r.part), std::string::npos) << j.message;
    }
}

TEST(SilenceFlags, RowsInOrder) {
    const Json base = doc("{" + audio_run_members() +
                          R"(,"has_input":true,"difference_first_cdb":-20000,"difference_cdb":-20000,"peak_first_cdb":-1800,)"
                          R"("peak_silence_cdb":-20000,"peak_last_cdb":-1800,"flagged":200,"violations":0,)"
                          R"("first_violation_block":0,"violation_peak_cdb":-20000,"input_flags_on":{},"input_flags_off":{}})");
    const auto judge = [](const Json& m, const Thresholds& th = Thresholds{}) { return judge_registered(test_id::kVst3SilenceFlags, m, th); };
    struct Row {
        Changes changes;
        std::string expected, part;
    };
    const std::vector<Row> rows = {
        {{}, "pass ok", "無音のあとに音を戻すと音が出た"},
        {{{"/violations", "200"}, {"/first_violation_block", "3"}, {"/violation_peak_cdb", "-1200"}},
         "fail silence_flag_with_sound", "そのうち 200 個は、印を立てたのに音が入っていた（最初は 3 回めの呼び出し、ピーク -12.0 dBFS）"},
        {{{"/violations", "201"}}, "not_run runner_error", "無音の印の数が合わない"},
        {{{"/peak_last_cdb", "-20000"}}, "fail stuck_silent", "（はじめの区間のピーク -18.0 dBFS、あとの区間のピーク 無音）"},
        {{{"/peak_last_cdb", "-20000"}, {"/peak_first_cdb", "-20000"}}, "pass ok", ""},
        {{{"/difference_first_cdb", "-5000"}, {"/difference_cdb", "-100"}}, "pass ok", "インスタンスごとに違う音を出す"},
        {{{"/difference_cdb", "-8500"}}, "warn silence_flag_changes_output", "差のピーク -85.0 dBFS、目安 -90.0 dBFS 以下"},
        {{{"/has_input", "false"}, {"/peak_last_cdb", "-20000"}}, "pass ok", "音声の入力がないので、出力の無音の印だけを確かめた"},
        {{{"/flagged", "0"}}, "pass ok", "チャンネル × ブロックで 0 個"},
    };
    for (const Row& r : rows) {
        const TestJudgement j = judge(with(base, r.changes));
        EXPECT_EQ(verdict_code(j), r.expected) << j.message;
        EXPECT_NE(j.message.find(r.part), std::string::npos) << j.message;
    }
    Thresholds lenient;
    lenient.null_limit_cdb = -8000;
    EXPECT_EQ(verdict_code(judge(with(base, {{"/difference_cdb", "-8500"}}), lenient)), "pass ok");
}

TEST(OutputParameters, ProblemsWarningsAndReference) {
    const Json base = doc("{" + audio_run_members() +
                          R"(,"parameters":3,"read_only":1,"total":188,"examined":188,"dropped":0,"unknown":0,)"
                          R"("out_of_range":0,"bad_offset":0,"writable":0,"read_only_changes":188,"read_only_sent":1,"examples":[]})");
    const Json unknown = doc(R"({"kind":"unknown","id":999,"title":"","value_n9":500000000,"finite":true,"offset":0,"block_samples":512})");
    const Json writable = doc(R"({"kind":"writable","id":0,"title":"Gain","value_n9":500000000,"finite":true,"offset":0,"block_samples":512})");
    const Json range = doc(R"({"kind":"out_of_range","id":2,"title":"Level","value_n9":1500000000,"finite":true,"offset":512,"block_samples":512})");
    TestJudgement j = judge_registered(test_id::kVst3OutputParameters, base);
    EXPECT_EQ(verdict_code(j), "pass ok");
    EXPECT_EQ(j.message,
              "ピンクノイズ（-24 dBFS）2 秒を処理する間に、処理部が送ってきた出力のパラメーターの変化は 188 個。読み取り専用の"
              "パラメーターは 1 個の宣言のうち 1 個を送ってきた。どれも宣言にある ID で、値は 0〜1、位置はブロックの中だった");
    Json m = with(base, {{"/unknown", "1"}, {"/writable", "30"}, {"/read_only_changes", "157"}});
    m["examples"] = Json::array({unknown, writable});
    j = judge_registered(test_id::kVst3OutputParameters, m);
    EXPECT_EQ(verdict_code(j), "fail output_parameter_invalid");
    EXPECT_NE(j.message.find("。問題: 宣言していない ID が 1 個（ID 999）"), std::string::npos) << j.message;
    EXPECT_EQ(j.message.find("Gain"), std::string::npos);
    m = with(base, {{"/out_of_range", "1"}, {"/bad_offset", "1"}});
    m["examples"] = Json::array({range});
    j = judge_registered(test_id::kVst3OutputParameters, m);
    EXPECT_NE(j.message.find("値が 0〜1 の外か、数でないものが 1 個（「Level」（ID 2） に 1.500000）"), std::string::npos);
    m = with(base, {{"/writable", "188"}, {"/total", "376"}, {"/examined", "376"}});
    m["examples"] = Json::array({writable});
    EXPECT_EQ(verdict_code(judge_registered(test_id::kVst3OutputParameters, m)), "warn output_writable_parameter");
    EXPECT_EQ(verdict_code(judge_registered(test_id::kVst3OutputParameters, with(
                  base, {{"/read_only", "2"}, {"/read_only_sent", "0"}, {"/total", "0"}, {"/examined", "0"}, {"/read_only_changes", "0"}}))),
              "reference meters_not_sent");
    j = judge_registered(test_id::kVst3OutputParameters, with(base, {{"/read_only", "0"}, {"/read_only_sent", "0"}, {"/total", "0"},
                                                 {"/examined", "0"}, {"/read_only_changes", "0"}}));
    EXPECT_EQ(verdict_code(j), "not_run no_output_parameters");
    // Dropped points are named in the summary only when there are some.
    EXPECT_NE(judge_registered(test_id::kVst3OutputParameters, with(base, {{"/dropped", "5"}, {"/total", "193"}})).message.find("（調べたのは先頭の 188 個）"),
              std::string::npos);
    m = base;
    m["examples"] = Json::array({with(unknown, {{"/kind", R"("nan")"}})});
    EXPECT_EQ(judge_registered(test_id::kVst3OutputParameters, m).message, kContractRunnerError + std::string("例の種類が、決まりに合わない"));
    EXPECT_EQ(judge_registered(test_id::kVst3OutputParameters, with(base, {{"/read_only_sent", "2"}})).message,
              kContractRunnerError + std::string("出力のパラメーターの数が合わない"));
}

Json flags_document() {
    return doc(R"({"created":true,"failure":null,"parameters":3,"has_unit_info":true,"units":1,)"
               R"("program_lists":[{"id":1,"name":"F","count":8}],"flags":{"bypass_count":1,)"
               R"("bypass_not_toggle":{"total":0,"items":[]},"list_without_steps":{"total":0,"items":[]},)"
               R"("hidden_automatable":{"total":0,"items":[]},"read_only_automatable":{"total":0,"items":[]},)"
               R"("unknown_unit":{"total":0,"items":[]}},"programs":[]})");
}

TEST(ParameterFlags, SheetsAndTheirVerdicts) {
    const Json base = flags_document();
    TestJudgement j = judge_registered(test_id::kVst3ParameterFlags, base);
    EXPECT_EQ(verdict_code(j), "pass ok");
    EXPECT_EQ(j.message,
              "パラメーター 3 個の印を確かめた（IUnitInfo: あり。ユニット 1 個・プログラム一覧 1 個）。プログラムの切り替えの"
              "パラメーターはない。食い違いはない");
    ASSERT_EQ(j.sheet_verdicts.size(), 2u);
    EXPECT_EQ(j.sheet_verdicts[0].sheet_id, "AUTO-07");
    EXPECT_EQ(j.sheet_verdicts[1].sheet_id, "STATE-09");

    // No parameter: nothing is counted as checked, on either sheet.
    j = judge_registered(test_id::kVst3ParameterFlags, with(base, {{"/parameters", "0"}, {"/flags/bypass_count", "0"}}));
    EXPECT_EQ(verdict_code(j), "not_run no_parameters");
    EXPECT_EQ(j.message, "パラメーターがないので、印もプログラムの切り替えも確かめていない");
    EXPECT_TRUE(j.sheet_verdicts.empty());

    j = judge_registered(test_id::kVst3ParameterFlags, with(base, {{"/flags/bypass_count", "2"}}));
    EXPECT_EQ(verdict_code(j), "warn parameter_flags_mismatch");
    EXPECT_NE(j.message.find("バイパスの印のパラメーターが 2 個ある（ホストが使うのは 1 つ）"), std::string::npos);

    j = judge_registered(test_id::kVst3ParameterFlags, with(
        base, {{"/flags/hidden_automatable",
                R"({"total":1,"items":[{"id":4,"title":"Hidden","step_count":0,"unit_id":0}]})"}}));
    EXPECT_EQ(verdict_code(j), "reference parameter_flags_note");
    EXPECT_NE(j.message.find("隠す印なのに、自動化できる: 「Hidden」（段 0）"), std::string::npos);

    const Json program = doc(R"({"id":7,"title":"Program","step_count":4,"unit_id":0,"list_id":3,"list_count":8,)"
                             R"("asked":5,"failed":0,"mismatches_total":0,"mismatches":[]})");
    Json m = base;
    m["programs"] = Json::array({program});
    j = judge_registered(test_id::kVst3ParameterFlags, m);
    EXPECT_EQ(verdict_code(j), "warn program_list_mismatch");
    EXPECT_NE(j.message.find("「Program」は 5 段なのに、プログラム一覧は 8 個"), std::string::npos) << j.message;
    EXPECT_EQ(j.sheet_verdicts[1].verdict, Verdict::warn);
    m["programs"][0]["list_count"] = 5;
    j = judge_registered(test_id::kVst3ParameterFlags, m);
    EXPECT_EQ(verdict_code(j), "pass ok");
    EXPECT_NE(j.sheet_verdicts[1].message.find("プログラム一覧と合っていて、名前を全部聞いても落ちなかった"),
              std::string::npos);

    struct Row {
        Changes changes;
        std::string problem;
    };
    const std::vector<Row> errors = {
        {{{"/has_unit_info", "false"}, {"/flags/unknown_unit", R"({"total":1,"items":[]})"}}, "印の数が合わない"},
        {{{"/flags/bypass_not_toggle",
           R"({"total":2,"items":[{"title":"a","step_count":2,"unit_id":0},{"title":"b","step_count":2,"unit_id":0},{"title":"c","step_count":2,"unit_id":0}]})"}},
         "「flags」の数が合わない"},
        {{{"/flags", "<delete>"}}, "「flags」がない"},
        {{{"/flags/list_without_steps", "<delete>"}}, "「list_without_steps」がない"},
    };
    for (const Row& r : errors)
        EXPECT_EQ(judge_registered(test_id::kVst3ParameterFlags, with(base, r.changes)).message, kContractRunnerError + r.problem);
    m = base;
    m["programs"] = Json::array({with(program, {{"/list_count", "<delete>"}})});
    EXPECT_EQ(judge_registered(test_id::kVst3ParameterFlags, m).message, kContractRunnerError + std::string("「list_count」がない"));
    m["programs"] = Json::array({with(program, {{"/failed", "6"}})});
    EXPECT_EQ(judge_registered(test_id::kVst3ParameterFlags, m).message, kContractRunnerError + std::string("プログラムの名前の数が合わない"));
    j = judge_registered(test_id::kVst3ParameterFlags,
        doc(R"({"created":false,"failure":{"class":"","step":"クラスが見つからない","result":0,"message":""}})"));
    EXPECT_EQ(verdict_code(j), "fail create_failed");
    EXPECT_EQ(j.message, "作成・初期化ができなかった: クラスが見つからない が失敗した（戻り値 0x00000000）");
}

// An id two parameters share is a contract fault on AUTO-07, naming the ids
// and the titles behind each; a result without the census judges as before.
TEST(ParameterFlags, SharedIdsFail) {
    const Json base = with(flags_document(), {{"/parameters", "8"}});
    const std::string two = R"({"id":74,"parameters":2,"titles":["Cutoff","MIDI CC 74"]})";
    const std::string three = R"({"id":71,"parameters":5,"titles":["Resonance","MIDI CC 71","Res","Q"]})";
    TestJudgement j = judge_registered(
        test_id::kVst3ParameterFlags,
        with(base, {{"/flags/shared_id", R"({"total":2,"parameters":7,"items":[)" + two + "," + three + "]}"},
                    {"/flags/bypass_count", "2"}}));
    EXPECT_EQ(verdict_code(j), "fail parameter_id_shared") << j.message;
    EXPECT_EQ(j.message,
              "パラメーター 8 個の印を確かめた（IUnitInfo: あり。ユニット 1 個・プログラム一覧 1 個）。同じ ID を、2 つ以上のパラメーターが使っている"
              "（ID 2 個・パラメーター 7 個。ホストは ID でパラメーターを呼び分けるので、値はどれか 1 つにしか届かず、ほかは自動化できない）: "
              "ID 74（「Cutoff」と「MIDI CC 74」）、ID 71（「Resonance」と「MIDI CC 71」と「Res」と「Q」、ほか 1 個）。ほかに、印と段の数が食い違う: "
              "バイパスの印のパラメーターが 2 個ある（ホストが使うのは 1 つ）");
    ASSERT_EQ(j.sheet_verdicts.size(), 2u);
    EXPECT_EQ(j.sheet_verdicts[0].code, "parameter_id_shared");
    EXPECT_EQ(j.sheet_verdicts[1].verdict, Verdict::pass);
    // More ids than listed are counted in the total.
    j = judge_registered(test_id::kVst3ParameterFlags,
                         with(base, {{"/flags/shared_id", R"({"total":4,"parameters":8,"items":[)" + two + "]}"}}));
    EXPECT_NE(j.message.find("ID 74（「Cutoff」と「MIDI CC 74」）、ほか 3 件"), std::string::npos) << j.message;
    EXPECT_EQ(verdict_code(judge_registered(test_id::kVst3ParameterFlags,
                                            with(base, {{"/flags/shared_id", R"({"total":0,"parameters":0,"items":[]})"}}))),
              "pass ok");
    struct Row {
        std::string shared;
        std::string problem;
    };
    const std::vector<Row> errors = {
        {R"({"total":0,"parameters":0,"items":[)" + two + "]}", "「shared_id」の数が合わない"},
        {R"({"total":1,"parameters":1,"items":[]})", "「shared_id」の数が合わない"},
        {R"({"total":1,"parameters":9,"items":[]})", "「shared_id」の数が合わない"},
        {R"({"total":1,"parameters":2,"items":[{"id":1,"parameters":1,"titles":["a","b"]}]})", "「shared_id」の数が合わない"},
        {R"({"total":1,"parameters":2,"items":[{"id":1,"parameters":2,"titles":["a",3]}]})", "「titles」の中身が文字列ではない"},
    };
    for (const Row& r : errors)
        EXPECT_EQ(judge_registered(test_id::kVst3ParameterFlags, with(base, {{"/flags/shared_id", r.shared}})).message,
                  kContractRunnerError + r.problem)
            << r.shared;
}

Json context_case(const char* label, const char* extra = "") {
    return doc(std::string(R"({"label":")") + label +
               R"(","prepared":true,"blocks":24,"non_finite":0,"peak_cdb":-1800,"process_failures":0,"unwritten":0)" +
               extra + "}");
}

TEST(ProcessContext, CodesRankAndHumanCheck) {
    Json base = doc("{" + audio_run_members() + "}");
    base["cases"] = Json::array();
    for (const char* label : {"tempo-zero", "tempo-negative", "tempo-999", "timesig-zero", "position-negative",
                              "position-backward", "cycle-inverted", "no-valid-flags", "no-context", "play-toggle"})
        base["cases"].push_back(context_case(label));
    const auto judge = [](const Json& m) { return judge_registered(test_id::kVst3ProcessContext, m, Thresholds{}); };
    TestJudgement j = judge(base);
    EXPECT_EQ(verdict_code(j), "not_run human_check");
    EXPECT_NE(j.message.find("人の確認待ち: おかしな再生位置・テンポ（ProcessContext）10 通り"), std::string::npos);
    struct Row {
        Changes changes;
        std::string expected, part;
    };
    const std::vector<Row> rows = {
        {{{"/cases/0/prepared", "false"}, {"/cases/1/peak_cdb", "2500"}}, "fail context_overload", "「テンポ 0」で、処理の準備ができない"},
        {{{"/cases/0/peak_cdb", "2500"}, {"/cases/1/non_finite", "5"}}, "fail context_non_finite", "「負のテンポ」で、出力に NaN・inf が 5 サンプル"},
        {{{"/cases/0/process_failures", "1"}, {"/cases/1/prepared", "false"}}, "fail context_process_failed", "process が 1 回、失敗を返した"},
        {{{"/cases/8/non_finite", "5"}, {"/cases/8/peak_cdb", "100000"}}, "fail context_non_finite", "「ProcessContext なし」で、出力に NaN・inf が 5 サンプル"},
        {{{"/cases/2/peak_cdb", "2000"}}, "not_run human_check", ""},
        {{{"/cases/0/label", R"("odd-case")"}, {"/cases/0/unwritten", "3"}}, "fail context_process_failed", "「odd-case」で、出力の書き忘れが 3 サンプル"},
        {{{"/cases", "[]"}}, "not_run runner_error", "条件が 1 つもない"},
        {{{"/thread_violations", "2"}}, "not_run runner_error", "スレッドの決まり"},
    };
    for (const Row& r : rows) {
        j = judge(with(base, r.changes));
        EXPECT_EQ(verdict_code(j), r.expected) << j.message;
        EXPECT_NE(j.message.find(r.part), std::string::npos) << j.message;
    }
    Json five = base;
    for (int i = 0; i < 5; ++i) five["cases"][i]["non_finite"] = 1;
    EXPECT_NE(judge(five).message.find("、ほか 2 件"), std::string::npos);
    Json seventeen = base;
    for (int i = 0; i < 7; ++i) seventeen["cases"].push_back(context_case("tempo-zero"));
    EXPECT_EQ(verdict_code(judge(seventeen)), "not_run runner_error");
}

Json editor_document() {
    return doc(R"({"failure":null,"created":true,"hwnd_supported":true,"attached":true,"attach_result":0,)"
               R"("content_scale":true,"keys":[],"wheel":[],)"
               R"("scale":{"size_before":{"width":400,"height":300},"size_150":{"width":600,"height":450},)"
               R"("size_100":{"width":401,"height":300}},)"
               R"("constraint":{"first_result":0,"second_result":0,"first":{"width":400,"height":300},)"
               R"("second":{"width":400,"height":300}},"reattach":{"attach_result":0,"image":{"blank":false}}})");
}

TEST(EditorContract, LiveScaleAndReattachSheets) {
    const Json base = editor_document();
    const auto judge = [](const Json& m) { return judge_registered(test_id::kVst3EditorContract, m, Thresholds{}); };
    TestJudgement j = judge(base);
    EXPECT_EQ(verdict_code(j), "pass ok");
    EXPECT_EQ(j.message,
              "キー入力（8 個）・ホイールを送り、同じ大きさで checkSizeConstraint を 2 回呼び、別の枠に付け替えた。"
              "開いたままの拡大率の変更も含め、問題はなかった");
    ASSERT_EQ(j.sheet_verdicts.size(), 2u);
    EXPECT_EQ(j.sheet_verdicts[0].sheet_id, "UI-04");
    EXPECT_NE(j.sheet_verdicts[1].message.find("拡大率に合わせて変わり、元に戻った（100%: 400 × 300、150%: 600 × 450"),
              std::string::npos);
    struct Row {
        Changes changes;
        std::string expected, part;
    };
    const std::vector<Row> rows = {
        {{{"/content_scale", "false"}}, "pass ok", ""},
        {{{"/scale/size_150", R"({"width":400,"height":300})"}, {"/scale/size_100", R"({"width":400,"height":300})"}},
         "pass ok", ""},
        {{{"/scale/size_150/width", "500"}}, "warn live_scale_inconsistent", "変わるのでも、変わらないのでもない"},
        {{{"/scale/size_100/width", "402"}}, "warn live_scale_inconsistent", ""},
        {{{"/scale/size_150/width", "661"}}, "pass ok", ""},
        {{{"/scale/size_150/width", "662"}}, "warn live_scale_inconsistent", ""},
        {{{"/scale/size_150", "null"}}, "pass ok", ""},
        {{{"/constraint/second/width", "401"}, {"/reattach/image/blank", "true"}}, "warn constraint_unstable",
         "答えが違った（400 × 300・0x00000000 と 401 × 300・0x00000000）、別の枠に付け替えたあと、画像が一色だった"},
        {{{"/reattach/image/blank", "true"}}, "warn reattach_blank", "画像が一色だった"},
        // A picture that cannot show the editor is no sign of a blank view:
        // the drawing is not judged, and the text says why.
        {{{"/reattach/image/blank", "false"}, {"/reattach/image/unseen", "true"},
          {"/reattach/image/unseen_reason", R"("GPU で描いた画面が写らない")"}},
         "pass ok", "問題はなかった（付け替えたあとの画像には、エディターが写らないので、描いたかどうかは確かめていない。GPU で描いた画面が写らない）"},
        {{{"/reattach/image/blank", "true"}, {"/reattach/image/unseen", "true"}, {"/constraint/second/width", "401"}},
         "warn constraint_unstable", "0x00000000）（付け替えたあとの画像には、エディターが写らないので"},
        {{{"/reattach/attach_result", "1"}, {"/constraint/second_result", "1"}}, "fail reattach_failed",
         "問題: 外したあと、別の枠に付けられなかった（attached が 0x00000001）"},
        // The frame to reattach to is the runner's own, made after the view
        // lived in the first: the runner's own GDI and USER objects decide
        // whose its failure is, alone or beside the plug-in's findings.
        {{{"/reattach/attach_result", "null"}, {"/reattach/frame_error", R"("CreateWindowExW がウィンドウを返さなかった（エラー 1400）")"},
          {"/reattach/frame", R"({"frames_before":1,"gdi_before":40,"user_before":20,"frames_open":1,"gdi":40,"user":20,"gui_absent":null,"windows_before":1,"windows":1,"error":1400})"}},
         "not_run frame_window_failed",
         "checkSizeConstraint を 2 回呼んで、問題はなかったが、付け替える先の、Quarnel 自身の枠のウィンドウを作れなかった（CreateWindowExW がウィンドウを返さなかった（エラー 1400））。プラグインのエディターは、この実行役の中で、もう 1 回枠を渡されていたが、実行役の GDI・USER のオブジェクトは増えていなかった（初めの枠のとき → いま: GDI 40 → 40、USER 20 → 20）。この実行役のトップレベルのウィンドウ（Quarnel の枠を除く）は、初めの枠のとき 0 個、いま 0 個（増えていない）ので、Quarnel の側の失敗とみる。付け替えは確かめていない"},
        {{{"/reattach/attach_result", "null"},
          {"/reattach/frame", R"({"frames_before":1,"gdi_before":null,"user_before":null,"gdi":null,"user":null,"gui_absent":"GetGuiResources が数を返さない（0 を返した）","windows_before":1,"windows":1,"error":null})"}},
         "not_run frame_window_undecided",
         "この PC では、実行役の GDI・USER のオブジェクトの数を読めない（GetGuiResources が数を返さない（0 を返した））ので、プラグインが使い切ったのか、Quarnel の側の失敗なのかは決められない"},
        {{{"/reattach/attach_result", "null"},
          {"/reattach/frame", R"({"frames_before":1,"gdi_before":40,"user_before":20,"gdi":40,"frames_open":1,"user":9990,"gui_absent":null,"windows_before":1,"windows":1,"error":1158})"}},
         "fail gui_objects_near_limit",
         "USER 20 → 9990）。この実行役のトップレベルのウィンドウ（Quarnel の枠を除く）は、初めの枠のとき 0 個、いま 0 個（増えていない）。エラー 1158 は、このプロセスが使える USER のオブジェクト（ウィンドウなど）を使い切ったという知らせ。プラグインのエディターが使い切ったので、枠を作れなかったとみる"},
        // Without the facts the view still lived in the first frame.
        {{{"/reattach/attach_result", "null"}, {"/constraint/second/width", "401"}}, "warn constraint_unstable",
         "401 × 300・0x00000000）。付け替える先の、Quarnel 自身の枠のウィンドウを作れなかった。プラグインのエディターは、この実行役の中で、もう 1 回枠を渡されていた。実行役は、そのときの自分の GDI・USER のオブジェクトの数を知らせなかったので"},
        {{{"/created", "false"}}, "fail open_failed", "エディターを開けなかった（createView が null）"},
        {{{"/attached", "false"}, {"/attach_result", "-2147467259"}}, "fail open_failed", "attached が 0x80004005"},
        {{{"/reattach", "5"}}, "not_run runner_error", "「reattach」がない"},
        {{{"/reattach/attach_result", R"("0")"}}, "not_run runner_error", "「attach_result」が整数ではない"},
        {{{"/scale", "<delete>"}}, "not_run runner_error", "「scale」「constraint」「reattach」のどれかがない"},
        {{{"/scale/size_150", "<delete>"}}, "not_run runner_error", "「size_150」がない"},
    };
    for (const Row& r : rows) {
        j = judge(with(base, r.changes));
        EXPECT_EQ(verdict_code(j), r.expected) << j.message;
        EXPECT_NE(j.message.find(r.part), std::string::npos) << j.message;
    }
    // UI-04 warns and UI-07 warns: UI-04's code; UI-04 passes and UI-07 warns: UI-07's.
    EXPECT_EQ(judge(with(base, {{"/scale/size_150/width", "500"}, {"/reattach/image/blank", "true"}})).code, "reattach_blank");
    EXPECT_EQ(judge(with(base, {{"/scale/size_150/width", "500"}})).code, "live_scale_inconsistent");
    EXPECT_EQ(judge(with(base, {{"/content_scale", "false"}})).sheet_verdicts[1].code, "no_content_scale");
}

TEST(ContractGroup, ExactIdsOnly) {
    const Thresholds th;
    TestJudgement out;
    out.code = "untouched";
    for (const char* id : {"vst3.parameter-flag", "VST3.PARAMETER-FLAGS", "vst3.bus", "vst3.parameter-flags "})
        EXPECT_FALSE(core::testing::judge_registered(id, Json::object(), th, out)) << id;
    EXPECT_EQ(out.code, "untouched");
    EXPECT_TRUE(core::testing::judge_registered("vst3.editor.contract", Json::object(), th, out));
    EXPECT_EQ(verdict_code(out), "not_run runner_error");
}

}  // namespace
}  // namespace quarnel::core::contract_judges_test
