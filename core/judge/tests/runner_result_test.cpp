// The readers of the runner's "test_result" and "test_step" payloads: every
// bound, every problem text, and mutated real payloads that must be refused
// without a throw.
#include <gtest/gtest.h>

#include <random>

#include "core/judge/runner_result.h"

namespace quarnel::core {
namespace {

const std::string kCid = "0123456789ABCDEF0123456789ABCDEF";

// A payload in the runner's own member order.
std::string payload(const std::string& test = "safe.dc-offset", const std::string& cls = kCid,
                    const std::string& status = "\"done\"", const std::string& evidence = "[]",
                    const std::string& measurements = R"({"sample_rate":48000,"cases":[{"signal":"sine","mean_cdb":-12000}]})",
                    const std::string& timings = "{}", const std::string& message = "\"\"") {
    return R"({"test": ")" + test + R"(", "class": ")" + cls + R"(", "status": )" + status + R"(, "message": )" +
           message + R"(, "evidence": )" + evidence + R"(, "measurements": )" + measurements + R"(, "timings": )" +
           timings + "}";
}

std::string problem_of(const std::string& text) {
    RunnerTestResult r;
    std::string problem;
    EXPECT_FALSE(read_runner_result(text, r, problem)) << text.substr(0, 200);
    return problem;
}

TEST(RunnerResult, ReadsARealPayload) {
    RunnerTestResult r;
    std::string problem;
    ASSERT_TRUE(read_runner_result(payload("safe.dc-offset", kCid, "\"done\"",
                                           R"(["safe.dc-offset.sine.wav", "safe.dc-offset.PNG-1.png"])",
                                           R"({"a": 1,
                                                "b": [true, "x"]})",
                                           "{}", R"("tab\there\nline")"),
                                   r, problem))
        << problem;
    EXPECT_EQ(r.test, "safe.dc-offset");
    EXPECT_EQ(r.class_id, kCid);
    EXPECT_EQ(r.measurements.text().find('\n'), std::string::npos);
    EXPECT_EQ(r.measurements.text(), R"({"a":1,"b":[true,"x"]})");
    EXPECT_EQ(r.timings.text(), "{}");
    // The values the line was read into go on with the texts: nothing after
    // the wire parses them again.
    ASSERT_NE(r.measurements.value(), nullptr);
    ASSERT_NE(r.timings.value(), nullptr);
    EXPECT_EQ(*r.measurements.value(), *json::parse(R"({"a":1,"b":[true,"x"]})"));
    EXPECT_EQ(*r.timings.value(), json::Json::object());
    EXPECT_EQ(r.evidence.size(), 2u);
    EXPECT_EQ(r.message, "tab?here?line");

    ASSERT_TRUE(read_runner_result(payload("load.speed", ""), r, problem)) << problem;
    EXPECT_EQ(r.class_id, "");
    const std::string no_evidence = R"({"test": "load.speed", "class": "", "status": "error", "message": "x",
        "measurements": {}, "timings": {}})";
    ASSERT_TRUE(read_runner_result(no_evidence, r, problem)) << problem;
    EXPECT_TRUE(r.evidence.empty());
}

TEST(RunnerResult, RefusalsInOrder) {
    const std::string t = "safe.dc-offset";
    struct Case {
        std::string text;
        std::string problem;
    } cases[] = {
        {"[1]", "オブジェクトではない"},
        {payload(t, kCid.substr(1)), "「class」がクラス ID の形ではない"},
        {payload(t, kCid + "0"), "「class」がクラス ID の形ではない"},
        {payload(t, kCid + kCid + "0"), "「class」がない、文字列ではない、または長すぎる"},
        {payload(t, "0123456789abcdef0123456789abcdef"), "「class」がクラス ID の形ではない"},
        {payload(t, kCid, "\"Done\""), "「status」が done・error のどちらでもない"},
        {payload(t, kCid, "1"), "「status」がない、文字列ではない、または長すぎる"},
        {payload("Safe.dc", kCid), "「test」がテストの ID の形ではない"},
        {payload(t, kCid, "\"done\"", "[]", R"("{\"a\":1}")"), "「measurements」がない、またはオブジェクトではない"},
        {payload(t, kCid, "\"done\"", "[]", "{}", "[]"), "「timings」がない、またはオブジェクトではない"},
        {payload(t, kCid, "\"done\"", "{}"), "「evidence」が配列ではない、または多すぎる"},
        {payload(t, kCid, "\"done\"", R"(["safe.dc-offset.sine.mp3"])"), "「evidence」の名前が決まりに合わない"},
        {payload(t, kCid, "\"done\"", R"(["safe.dc-offset..wav"])"), "「evidence」の名前が決まりに合わない"},
        {payload(t, kCid, "\"done\"", R"(["safe.dc-offsetx.wav"])"), "「evidence」の名前が決まりに合わない"},
        {payload(t, kCid, "\"done\"", R"(["safe.dc-offset.a b.wav"])"), "「evidence」の名前が決まりに合わない"},
        {payload(t, kCid, "\"done\"", R"([7])"), "「evidence」の名前が決まりに合わない"},
        {payload(t, kCid, "\"done\"", "[]", "{}", "{}", "\"" + std::string(4097, 'm') + "\""),
         "「message」がない、文字列ではない、または長すぎる"},
        {"{\"test\": 1", "JSON として読めない: "},
        {"\xff", "長すぎる、UTF-8 として正しくない、または入れ子が深すぎる"},
    };
    for (const Case& c : cases) {
        const std::string got = problem_of(c.text);
        if (c.problem.ends_with(": ")) EXPECT_TRUE(got.starts_with(c.problem)) << got;
        else EXPECT_EQ(got, c.problem) << c.text.substr(0, 120);
    }
    std::string names = "[";
    for (int i = 0; i < 21; ++i) names += std::string(i ? "," : "") + "\"safe.dc-offset.e" + std::to_string(i) + ".wav\"";
    EXPECT_EQ(problem_of(payload(t, kCid, "\"done\"", names + "]")), "「evidence」が配列ではない、または多すぎる");
}

TEST(RunnerResult, SizeAndDepthLimits) {
    // Measurements and timings as written back: {"x":"…"} is 8 bytes around the text.
    auto object_of = [](std::size_t bytes) { return "{\"x\":\"" + std::string(bytes - 8, 'a') + "\"}"; };
    RunnerTestResult r;
    std::string problem;
    EXPECT_TRUE(read_runner_result(payload("load.speed", "", "\"done\"", "[]", object_of(200000), object_of(62144)), r,
                                   problem))
        << problem;
    EXPECT_EQ(problem_of(payload("load.speed", "", "\"done\"", "[]", object_of(200000), object_of(62145))),
              "計測値が大きすぎる");

    // Exactly 1,048,576 bytes is read; one more is refused.
    const std::string base = payload("load.speed", "", "\"done\"", "[]", "{}", "{}", "\"\"");
    const std::string pad(1048576 - base.size(), ' ');
    std::string exact = base.substr(0, base.size() - 1) + pad + "}";
    ASSERT_EQ(exact.size(), 1048576u);
    EXPECT_TRUE(read_runner_result(exact, r, problem)) << problem;
    EXPECT_EQ(problem_of(exact.substr(0, exact.size() - 1) + " }"),
              "長すぎる、UTF-8 として正しくない、または入れ子が深すぎる");

    auto nested = [](int depth) {
        std::string open, close;
        for (int i = 0; i < depth - 1; ++i) {
            open += "[";
            close += "]";
        }
        return "{\"d\":" + open + "\"[[[[\"" + close + "}";
    };
    // The payload itself is one level; measurements another.
    EXPECT_TRUE(read_runner_result(payload("load.speed", "", "\"done\"", "[]", nested(31)), r, problem)) << problem;
    EXPECT_EQ(problem_of(payload("load.speed", "", "\"done\"", "[]", nested(32))),
              "長すぎる、UTF-8 として正しくない、または入れ子が深すぎる");
}

TEST(RunnerResult, MutatedPayloadsNeverThrow) {
    const std::string real = payload("safe.nan-inf.signals", kCid, "\"done\"", R"(["safe.nan-inf.signals.x.wav"])",
                                     R"({"sample_rate":48000,"cases":[{"signal":"sine","peak_cdb":-1200,"non_finite":0}],"big":9223372036854775807})");
    const std::string inserts[] = {"1.0", "1e400", "-1e400", "18446744073709551616", "\"\xC3\"", "[[[[", "null",
                                   "\"\\ud800\"", "{\"\":", "\xE3\x81", "true"};
    std::mt19937 rng(7);
    int accepted = 0;
    for (int i = 0; i < 3000; ++i) {
        std::string text = real;
        switch (i % 4) {
            case 0: text.resize(rng() % text.size()); break;
            case 1: text[rng() % text.size()] = static_cast<char>(rng() % 256); break;
            case 2: text.insert(rng() % text.size(), inserts[rng() % std::size(inserts)]); break;
            case 3: text.erase(rng() % text.size(), 1 + rng() % 8); break;
        }
        RunnerTestResult r;
        std::string problem;
        bool ok = false;
        EXPECT_NO_THROW(ok = read_runner_result(text, r, problem));
        if (ok) {
            ++accepted;
            EXPECT_EQ(r.measurements.text().find('\n'), std::string::npos);
        } else {
            EXPECT_FALSE(problem.empty()) << text;
        }
        RunnerTestProgress p;
        EXPECT_NO_THROW(read_runner_progress(text, p, problem));
    }
    EXPECT_GT(accepted, 0);
}

TEST(RunnerProgress, Bounds) {
    auto step = [](const std::string& index, const std::string& total, const std::string& label) {
        return R"({"test": "state.garbage", "class": ")" + kCid + R"(", "index": )" + index + R"(, "total": )" + total +
               R"(, "label": ")" + label + "\"}";
    };
    RunnerTestProgress p;
    std::string problem;
    ASSERT_TRUE(read_runner_progress(step("3", "3", "off-in2"), p, problem)) << problem;
    EXPECT_EQ(p.index, 3u);
    EXPECT_EQ(p.label, "off-in2");
    struct Case {
        std::string text;
        const char* problem;
    } cases[] = {
        {step("4", "3", "x"), "番号が範囲の外"},
        {step("0", "3", "x"), "番号が範囲の外"},
        {step("1", "1001", "x"), "「total」がない、整数ではない、または範囲の外"},
        {step("1.0", "3", "x"), "「index」がない、整数ではない、または範囲の外"},
        {step("-1", "3", "x"), "「index」がない、整数ではない、または範囲の外"},
        {step("1", "3", "Bitflip"), "「label」の形が決まりに合わない"},
        {step("1", "3", std::string(33, 'a')), "「label」がない、文字列ではない、または長すぎる"},
        {R"({"test": "state.garbage", "class": "x", "index": 1, "total": 1, "label": ""})",
         "「test」・「class」の形が決まりに合わない"},
        {step("1", "3", "x") + std::string(4096, ' '), "長すぎる、UTF-8 として正しくない、または入れ子が深すぎる"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(read_runner_progress(c.text, p, problem)) << c.text.substr(0, 100);
        EXPECT_EQ(problem, c.problem) << c.text.substr(0, 100);
    }
}

TEST(RunnerResult, InputFileNames) {
    EXPECT_EQ(input_file_name("state.garbage", kCid, 7), "state.garbage." + kCid + ".input-007.bin");
    EXPECT_TRUE(input_file_name("state.garbage", kCid, 1234).ends_with("input-1234.bin"));
    EXPECT_TRUE(input_file_name("state.garbage", kCid, 123456).ends_with("input-23456.bin"));
    EXPECT_TRUE(is_valid_evidence_name(input_file_name("state.garbage", kCid, 7), "state.garbage"));
}

}  // namespace
}  // namespace quarnel::core
