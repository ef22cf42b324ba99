// The judgement vocabulary, the message texts and the measurement readers.
#include <gtest/gtest.h>

#include "core/judge/audio_run.h"
#include "core/judge/field_readers.h"
#include "core/words/judgement_texts.h"
#include "core/words/verdict.h"

namespace quarnel::core {
namespace {

Json parse(const char* text) { return *json::parse(text); }

TEST(Verdicts, NamesAndWeights) {
    EXPECT_EQ(verdict_name(Verdict::not_run), "not_run");
    EXPECT_EQ(verdict_name(static_cast<Verdict>(9)), "not_run");
    EXPECT_EQ(verdict_name(Verdict::reference), "reference");
    const Verdict order[] = {Verdict::reference, Verdict::pass, Verdict::not_run, Verdict::warn, Verdict::fail,
                             Verdict::crashed};
    for (int i = 1; i < 6; ++i) EXPECT_GT(verdict_severity(order[i]), verdict_severity(order[i - 1]));
    EXPECT_EQ(verdict_severity(static_cast<Verdict>(7)), verdict_severity(Verdict::reference));
    // The stored words rank as their verdicts; any other word as a reference.
    for (Verdict v : order) EXPECT_EQ(verdict_severity(verdict_name(v)), verdict_severity(v)) << verdict_name(v);
    EXPECT_EQ(verdict_severity(std::string_view("Pass")), verdict_severity(Verdict::reference));

    TestJudgement a;
    a.sheet_verdicts = {{"A-1", Verdict::pass, "ok", "x"}, {"A-2", Verdict::fail, "bad", "y"}};
    TestJudgement b = a;
    b.sheet_verdicts[1].code = "changed";
    EXPECT_EQ(a.sheet_verdicts[1].code, "bad");
    EXPECT_EQ(TestJudgement{}.verdict, Verdict::not_run);
}

TEST(JudgementTexts, Forms) {
    struct Case {
        std::string got, want;
    } cases[] = {
        {dbfs_text(-20000), "無音"},         {dbfs_text(-20001), "無音"},
        {dbfs_text(-19999), "-200.0 dBFS"},  {dbfs_text(-1200), "-12.0 dBFS"},
        {dbfs_text(0), "+0.0 dBFS"},         {dbfs_text(99999), "+1000.0 dBFS"},
        {dbfs_text(100000), "無限大"},       {dbfs_hundredths_text(-6001), "-60.01 dBFS"},
        {db_text(700), "7.0 dB"},            {value_n9_text(-1), "数でない値"},
        {value_n9_text(500000000), "0.500000"}, {hex32_text(0xFFFFFFFFu), "0xFFFFFFFF"},
        {hex32_text(1), "0x00000001"},       {duration_us_text(999999), "999 ミリ秒"},
        {duration_us_text(1999), "1 ミリ秒"}, {duration_us_text(1000000), "1.0 秒"},
        {samples_seconds_text(3000000, 48000), "62.5 秒"}, {khz_text(48000), "48 kHz"},
        {khz_text(44100), "44.1 kHz"},       {khz_text(96000), "96 kHz"},
        {signal_display_name("pink"), "ピンクノイズ"}, {signal_display_name("Sine"), "Sine"},
        {clip_for_message("a\nb\x7f", 256), "a?b?"},
        // A three-byte character that does not fit is left out whole.
        {clip_for_message("ab\xE3\x81\x82", 4), "ab"},
        {clip_for_message("a\xC0\xAFz", 8), "a??z"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

// A figure shown beside its threshold is on the side of it the comparison
// put it: one decimal where that shows it, hundredths where it would not.
TEST(JudgementTexts, FiguresAgainstThresholds) {
    struct Case {
        std::string got, want;
    } cases[] = {
        {db_within_text(104, 100), "1.04 dB"},   {db_within_text(100, 100), "1.0 dB"},
        {db_within_text(96, 100), "0.96 dB"},    {db_within_text(94, 100), "0.9 dB"},
        {db_within_text(150, 100), "1.5 dB"},    {db_within_text(106, 105), "1.1 dB"},
        {db_within_text(105, 105), "1.05 dB"},
        {db_limit_text(100), "1.0 dB"},          {db_limit_text(105), "1.05 dB"},
        {dbfs_within_text(-8999, -9000), "-89.99 dBFS"}, {dbfs_within_text(-9000, -9000), "-90.0 dBFS"},
        {dbfs_within_text(-9004, -9000), "-90.04 dBFS"}, {dbfs_within_text(-9100, -9000), "-91.0 dBFS"},
        {dbfs_within_text(-20000, -9000), "無音"},      {dbfs_within_text(100000, -9000), "無限大"},
        {dbfs_limit_text(-9000), "-90.0 dBFS"},  {dbfs_limit_text(-9005), "-90.05 dBFS"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(JudgementTexts, LimitedLists) {
    EXPECT_EQ(join_limited_list({"A", "B", "C", "D", "E"}, 3, 0), "A、B、C、ほか 2 件");
    EXPECT_EQ(join_limited_list({"A", "B"}, 3, 7), "A、B、ほか 5 件");
    EXPECT_EQ(join_limited_list({"A", "B", "C"}, 3, 0), "A、B、C");
    EXPECT_EQ(join_limited_list({}, 3, 5), "");
}

TEST(FieldReaders, BoundsAndTypes) {
    const Json m = parse(R"({"sample_rate": 1000000, "over": 1000001, "neg": -1, "float": 48000.0,
        "exp": 1e3, "huge": 18446744073709551615, "lo": -20000, "hi": 100000, "lo1": -20001, "hi1": 100001,
        "n9": -1, "n9bad": -2, "b": true, "s": "x", "Key": 1})");
    struct Case {
        const char* key;
        int reader;  // 0 uint (max 1000000), 1 level, 2 n9, 3 int, 4 bool
        bool ok;
        const char* problem;
    } cases[] = {
        {"sample_rate", 0, true, ""},
        {"over", 0, false, "「over」が範囲の外"},
        {"neg", 0, false, "「neg」が範囲の外"},
        {"float", 0, false, "「float」がない、または整数ではない"},
        {"exp", 3, false, "「exp」がない、または整数ではない"},
        {"huge", 3, false, "「huge」がない、または整数ではない"},
        {"lo", 1, true, ""},
        {"hi", 1, true, ""},
        {"lo1", 1, false, "「lo1」が範囲の外"},
        {"hi1", 1, false, "「hi1」が範囲の外"},
        {"n9", 2, true, ""},
        {"n9bad", 2, false, "「n9bad」が範囲の外"},
        {"key", 3, false, "「key」がない、または整数ではない"},
        {"s", 4, false, "「s」がない、または真偽ではない"},
    };
    for (const Case& c : cases) {
        FieldReader r;
        std::uint64_t u = 0;
        std::int64_t i = 0;
        bool b = false;
        bool got = c.reader == 0   ? read_uint_field(r, m, c.key, 1000000, u)
                   : c.reader == 1 ? read_level_cdb_field(r, m, c.key, i)
                   : c.reader == 2 ? read_value_n9_field(r, m, c.key, i)
                   : c.reader == 3 ? read_int_field(r, m, c.key, i)
                                   : read_bool_field(r, m, c.key, b);
        EXPECT_EQ(got, c.ok) << c.key;
        EXPECT_EQ(r.problem, c.problem) << c.key;
    }

    // The first problem stays; a later good read still succeeds.
    FieldReader r;
    std::uint64_t u = 0;
    EXPECT_FALSE(read_uint_field(r, m, "over", 10, u));
    EXPECT_FALSE(read_uint_field(r, m, "neg", 10, u));
    EXPECT_TRUE(read_uint_field(r, m, "sample_rate", 1000000, u));
    EXPECT_EQ(u, 1000000u);
    EXPECT_EQ(make_runner_error_judgement(r.problem).message,
              "実行役から届いた計測値が決まりに合わないので、判定できない: 「over」が範囲の外");
}

TEST(FieldReaders, StringsListsAndFailures) {
    std::string long_ok(4096, 'a'), long_bad(4097, 'a');
    // 255 bytes, then a three-byte character across the 256-byte cut.
    std::string cut = std::string(255, 'b') + "\xE3\x81\x82";
    Json m = Json::object();
    m["ok"] = long_ok;
    m["bad"] = long_bad;
    m["cut"] = cut;
    m["tab"] = "a\tb";
    m["list"] = Json::array({"A", "B"});
    m["mixed"] = Json::array({"A", 3});
    m["arr8"] = Json::array({1, 2, 3, 4, 5, 6, 7, 8});
    m["arr9"] = Json::array({1, 2, 3, 4, 5, 6, 7, 8, 9});
    FieldReader r;
    std::string s;
    EXPECT_TRUE(read_string_field(r, m, "ok", s));
    EXPECT_EQ(s.size(), 256u);
    EXPECT_TRUE(read_string_field(r, m, "cut", s));
    EXPECT_EQ(s, std::string(255, 'b'));
    EXPECT_TRUE(read_string_field(r, m, "tab", s));
    EXPECT_EQ(s, "a?b");
    EXPECT_TRUE(read_string_list_field(r, m, "list", s));
    EXPECT_EQ(s, "A・B");
    EXPECT_TRUE(read_array_field(r, m, "arr8", 8));
    EXPECT_TRUE(r.ok);
    EXPECT_FALSE(read_string_field(r, m, "bad", s));
    EXPECT_EQ(r.problem, "「bad」が長すぎる");

    FieldReader r2;
    EXPECT_FALSE(read_string_list_field(r2, m, "mixed", s));
    EXPECT_EQ(r2.problem, "「mixed」の中身が文字列ではない");
    EXPECT_EQ(s, "A");
    FieldReader r3;
    EXPECT_FALSE(read_array_field(r3, m, "arr9", 8));
    EXPECT_EQ(r3.problem, "「arr9」がない、配列ではない、または多すぎる");

    struct Case {
        const char* json;
        bool ok;
        bool present;
        const char* problem;
    } failures[] = {
        {R"({"failure": null})", true, false, ""},
        {R"({"failure": {}})", false, true, "「step」がない、または文字列ではない"},
        {R"({})", false, false, "「failure」がない"},
        {R"({"failure": "x"})", false, false, "「failure」がオブジェクトでも null でもない"},
        {R"({"failure": {"step": "s", "result": 1.5}})", false, true, "「result」がない、または整数ではない"},
    };
    for (const Case& c : failures) {
        FieldReader f;
        CallFailure out;
        EXPECT_EQ(read_failure_field(f, parse(c.json), false, out), c.ok) << c.json;
        EXPECT_EQ(out.present, c.present) << c.json;
        EXPECT_EQ(f.problem, c.problem) << c.json;
    }
}

// The common keys of a clean audio run, with overrides.
Json audio_run(const char* extra = "{}") {
    Json m = parse(R"({"sample_rate": 48000, "block": 512, "seed": 1, "prepared": true, "failure": null,
        "blocks": 10, "samples": 5120, "process_failures": 0, "first_failure": null, "unwritten_samples": 0,
        "input_modified_samples": 0, "non_finite_samples": 0, "thread_violations": 0})");
    const Json overrides = parse(extra);
    for (auto& [k, v] : overrides.items()) m[k] = v;
    return m;
}

TEST(AudioRunChecks, OpeningOrder) {
    struct Case {
        const char* extra;
        Verdict verdict;
        const char* code;
        const char* message;
    } cases[] = {
        {"{}", Verdict::pass, "", ""},
        {R"({"failure": {"step": "x", "result": 0, "class": "", "message": ""}})", Verdict::pass, "", ""},
        {R"({"prepared": false})", Verdict::not_run, "runner_error",
         "実行役から届いた計測値が決まりに合わないので、判定できない: 準備できなかったのに、理由がない"},
        {R"({"prepared": false, "failure": {"step": "setupProcessing", "result": 1, "class": "", "message": ""}})",
         Verdict::fail, "prepare_failed", "音声処理の準備ができなかった: setupProcessing が失敗した（戻り値 0x00000001）"},
        {R"({"sample_rate": 0})", Verdict::not_run, "runner_error",
         "実行役から届いた計測値が決まりに合わないので、判定できない: サンプルレート・ブロック長が 0"},
        {R"({"sample_rate": 1000001})", Verdict::not_run, "runner_error",
         "実行役から届いた計測値が決まりに合わないので、判定できない: 「sample_rate」が範囲の外"},
        {R"({"thread_violations": 1, "process_failures": 3})", Verdict::not_run, "runner_error",
         "Quarnel の側の誤り: 実行役が、スレッドの決まり（process は音声処理スレッドだけ）を守れていない。判定できない"},
        {R"({"process_failures": 3, "first_failure": {"block": 2, "result": -1}})", Verdict::fail, "process_failed",
         "process が 3 回、失敗を返した（最初は 2 回めの呼び出し、戻り値 0xFFFFFFFF）"},
        {R"({"process_failures": 2})", Verdict::fail, "process_failed", "process が 2 回、失敗を返した"},
        {R"({"unwritten_samples": 10})", Verdict::fail, "output_not_written",
         "出力の書き忘れが 10 サンプルあった（process の前に入れておいた目印が、そのまま残っていた）"},
        {R"({"process_failures": 1, "first_failure": {"block": "x", "result": 0}})", Verdict::not_run,
         "runner_error", "実行役から届いた計測値が決まりに合わないので、判定できない: 「block」がない、または整数ではない"},
    };
    for (const Case& c : cases) {
        FieldReader r;
        AudioRun run;
        TestJudgement j;
        const bool go_on = check_audio_run(r, audio_run(c.extra), run, j);
        EXPECT_EQ(go_on, std::string(c.code).empty()) << c.extra;
        if (go_on) continue;
        EXPECT_EQ(j.verdict, c.verdict) << c.extra;
        EXPECT_EQ(j.code, c.code) << c.extra;
        EXPECT_EQ(j.message, c.message) << c.extra;
    }
    CallFailure f;
    f.class_name = "Gain";
    f.step = "initialize";
    f.result = 1;
    f.message = "m";
    EXPECT_EQ(describe_call_failure(f), "「Gain」の initialize が失敗した（戻り値 0x00000001）: m");
}

}  // namespace
}  // namespace quarnel::core
