// The comparison's texts, "quarnel.compare/1" of two stored runs, and what a
// hostile run document gets from the readers.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "core/compare/comparison_texts.h"
#include "core/compare/compare_with_previous.h"
#include "core/compare/stored_comparison.h"
#include "core/compare/tests/compare_fixtures.h"

namespace quarnel::core::compare_documents_test {
namespace {

using namespace compare_fixtures;
using json::Json;

TEST(ComparisonTexts, LinesAndCuts) {
    // 2500 bytes of three-byte characters: cut at 1998, the last character
    // start at or below 2000.
    std::string long_text;
    while (long_text.size() < 2500) long_text += "あ";
    const std::string cut = shorten_with_ellipsis(long_text, 2000);
    EXPECT_EQ(cut.size(), 1998u + 3u);
    EXPECT_TRUE(cut.ends_with("あ…"));
    EXPECT_EQ(shorten_with_ellipsis("abc", 3), "abc");

    VerdictChange c;
    c.id = "perf.block-timing";
    c.class_name = "Gain";
    c.before = VerdictWithCode{"pass", "ok"};
    c.after = VerdictWithCode{"fail", "too_slow"};
    c.message = "遅い";
    EXPECT_EQ(verdict_change_line(c), "  - perf.block-timing 「Gain」: 合格 → 不合格（too_slow） 遅い\n");
    c.after = VerdictWithCode{"pass", "ok"};
    c.class_name.clear();
    c.message.clear();
    c.before.reset();
    EXPECT_EQ(verdict_change_line(c), "  - perf.block-timing: （なし） → 合格\n");
    EXPECT_EQ(verdict_label("skipped"), "（なし）");
}

// A baseline that passed every test and a current run that fails `failing`
// of them.
void compare_many(std::size_t tests, std::size_t failing, ComparisonResult& r) {
    Json b = Json::array(), a = Json::array();
    for (std::size_t i = 0; i < tests; ++i) {
        b.push_back(test_entry("t" + std::to_string(i), "pass"));
        a.push_back(test_entry("t" + std::to_string(i), i < failing ? "fail" : "pass", i < failing ? "bad" : "ok"));
    }
    compare_with_previous(r, read(run_doc("20261201-120000-aaaaaa", "B", b)), read(run_doc("20261202-120000-bbbbbb", "C", a)),
                          BaselineIdentity{"20261201-120000-aaaaaa", "2026-12-01T12:00:00", "", "B", "previous_build"},
                          kComparisonRules);
}

TEST(ComparisonTexts, CapsOfTheObjectAndTheText) {
    ComparisonResult r;
    compare_many(2000, 2000, r);
    Json o = *json::parse(r.object_json);
    EXPECT_EQ(o["changes"].size(), 2000u);
    EXPECT_EQ(o["changes_listed"], true);
    compare_many(2001, 2001, r);
    o = *json::parse(r.object_json);
    EXPECT_EQ(o["changes"].size(), 2000u);
    EXPECT_EQ(o["changes_listed"], false);
    EXPECT_EQ(o["counts"]["regressed"], 2001);

    compare_many(30, 25, r);
    const std::string head =
        "==== 前の版との比較 ====\n前の版（版は不明、2026-12-01T12:00:00、実行 20261201-120000-aaaaaa）と比べて: 悪くなった 25、"
        "新しく見つかった不合格 0、新しい警告 0、良くなった 0（確かめられなくなった 0、理由が変わった 0、比べられない 0）\n"
        "悪くなった（25）\n  - t0: 合格 → 不合格（bad） t0 の結果\n";
    EXPECT_TRUE(r.text.starts_with(head)) << r.text.substr(0, 600);
    EXPECT_NE(r.text.find("  - t19: 合格 → 不合格（bad） t19 の結果\n  …ほか 5 件\n"), std::string::npos) << r.text;
    EXPECT_EQ(r.text.find("t20:"), std::string::npos);
    o = *json::parse(r.object_json);
    EXPECT_EQ(o["baseline"]["version"], "") << "the text says 版は不明, the JSON keeps it empty";
    EXPECT_EQ(json::write_compact(o["rules"]),
              R"({"state_bytes_percent":25,"state_bytes_floor":1024,"time_ratio_percent":200,"time_floor_ms":100,"total_time_floor_ms":5000})");

    // No change at all: the summary line, no kind block.
    compare_many(3, 0, r);
    EXPECT_EQ(r.text,
              "==== 前の版との比較 ====\n前の版（版は不明、2026-12-01T12:00:00、実行 20261201-120000-aaaaaa）と比べて: 悪くなった 0、"
              "新しく見つかった不合格 0、新しい警告 0、良くなった 0（確かめられなくなった 0、理由が変わった 0、比べられない 0）\n");
    EXPECT_EQ(r.timings_json, R"({"timings":[]})");
}

// Two stored runs: B0 passes; B1 fails one test and lost a parameter.
struct StoredRuns : ::testing::Test {
    void SetUp() override {
        base = run_doc("20261201-120000-aaaaaa", "B",
                       Json::array({test_entry("load.speed", "pass"), test_entry("safe.nan", "pass", "ok", "A")}),
                       Json::array({audio_class("A", "Gain", Json::array({parameter(0, "Gain"), parameter(1, "Bypass", 1)}))}));
        base["scan"]["moduleinfo"] = {{"parsed", true}, {"name", "QuarnelGain"}, {"version", "1.0.0"}};
        other = base;
        other["hashes"]["plugin"] = "C";
        other["work_folder"]["path"] = "C:\\data\\runs\\20261202-120000-bbbbbb";
        other["scan"]["moduleinfo"]["version"] = "1.1.0";
        other["tests"][1]["verdict"] = "fail";
        other["tests"][1]["code"] = "nan";
        other["scan"]["classes"][0]["detail"]["parameters"].erase(1);
    }
    StoredComparison compare(const Json& b, const Json& a) {
        return compare_stored_runs(json::write_compact(b), json::write_compact(a), "named", 1e-6, kComparisonRules);
    }
    Json base, other;
};

TEST_F(StoredRuns, BothDirectionsAndItself) {
    StoredComparison worse = compare(base, other);
    ASSERT_TRUE(worse.ok) << worse.error;
    EXPECT_TRUE(worse.worse);
    Json doc = *json::parse(worse.json);
    std::vector<std::string> keys;
    for (const auto& [k, v] : doc.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"schema", "baseline", "current", "comparison", "timings", "class_ids",
                                              "parameters", "relation", "exit_code"}));
    EXPECT_EQ(json::write_compact(doc["current"]),
              R"({"run_id":"20261202-120000-bbbbbb","started_at":"2026-12-01T12:00:00","plugin":"QuarnelGain","version":"1.1.0",)"
              R"("hash":"C","preset":"standard","filtered":false,"quarnel_version":"1.0.0"})");
    EXPECT_EQ(doc["comparison"]["baseline"]["selected_by"], "named");
    EXPECT_EQ(doc["comparison"]["counts"]["regressed"], 1);
    EXPECT_EQ(doc["exit_code"], 1);
    EXPECT_EQ(doc["class_ids"]["verdict"], "pass");
    EXPECT_EQ(doc["parameters"][0]["code"], "parameter_removed");
    EXPECT_EQ(doc["parameters"][0]["measurements"]["before_parameters"], 2);
    EXPECT_TRUE(worse.json.ends_with("}\n"));
    EXPECT_NE(worse.json.find("\n  \"schema\": \"quarnel.compare/1\",\n"), std::string::npos);
    EXPECT_TRUE(worse.text.starts_with("基準: QuarnelGain 1.0.0（実行 20261201-120000-aaaaaa、2026-12-01T12:00:00）\n"
                                       "相手: QuarnelGain 1.1.0（実行 20261202-120000-bbbbbb、2026-12-01T12:00:00）\n\n"
                                       "==== 前の版との比較 ====\n"))
        << worse.text;
    EXPECT_NE(worse.text.find("\n\nクラス ID（STATE-05 と同じチェック）: [合格] 前の版のオーディオのクラス 1 個が"), std::string::npos)
        << worse.text;
    EXPECT_NE(worse.text.find("パラメーター「Gain」（STATE-06 と同じチェック）: [不合格] 前の版と、パラメーターの"), std::string::npos);

    // The other way round: improved, a parameter added (pass), nothing worse.
    const StoredComparison better = compare(other, base);
    ASSERT_TRUE(better.ok);
    EXPECT_FALSE(better.worse);
    doc = *json::parse(better.json);
    EXPECT_EQ(doc["comparison"]["counts"]["improved"], 1);
    EXPECT_EQ(doc["parameters"][0]["verdict"], "pass");
    EXPECT_EQ(doc["exit_code"], 0);

    // A run with itself.
    const StoredComparison same = compare(base, base);
    doc = *json::parse(same.json);
    for (const auto& [k, v] : doc["comparison"]["counts"].items()) EXPECT_EQ(v, 0) << k;
    EXPECT_TRUE(doc["timings"].empty());
    EXPECT_EQ(doc["parameters"].size(), 1u);

    // A failed parameter check alone leaves nothing worse.
    Json lost = base;
    lost["hashes"]["plugin"] = "C";
    lost["scan"]["classes"][0]["detail"]["parameters"].erase(1);
    const StoredComparison checks_only = compare(base, lost);
    EXPECT_FALSE(checks_only.worse);
    EXPECT_EQ(json::parse(checks_only.json)->at("parameters")[0]["verdict"], "fail");

    // A scan that stopped early: no class or parameter check, the same counts.
    Json stopped = other;
    stopped["scan"]["outcome"]["kind"] = "stopped";
    const StoredComparison partial = compare(base, stopped);
    ASSERT_TRUE(partial.ok);
    EXPECT_TRUE(partial.worse);
    doc = *json::parse(partial.json);
    EXPECT_TRUE(doc["class_ids"].is_null());
    EXPECT_EQ(doc["parameters"], Json::array());
    EXPECT_TRUE(partial.text.ends_with("クラス ID とパラメーター: どちらかのスキャンが最後まで進んでいないので、比べていない\n"));
}

TEST_F(StoredRuns, HostileDocumentsGetTheirMessage) {
    auto strings = [](std::size_t n, char c) { return std::string(n, c); };
    auto many = [](std::size_t n, const Json& element) {
        Json a = Json::array();
        for (std::size_t i = 0; i < n; ++i) a.push_back(element);
        return a;
    };
    struct Case {
        const char* name;
        std::function<void(Json&)> change;
        std::string message;
    };
    const Json bus = {{"media", "audio"}, {"direction", "input"}, {"type", "main"}, {"channels", 2}};
    const Json source = {{"source", "s"}};
    const Case cases[] = {
        {"tests", [&](Json& d) { d["tests"] = many(100001, Json(1)); }, "tests の数が多すぎる（100001）"},
        {"results", [&](Json& d) { d["results"] = many(10001, Json(1)); }, "results の数が多すぎる（10001）"},
        {"sources", [&](Json& d) {
             d["results"] = Json::array({{{"sheet_id", "S"}, {"verdict", "pass"}, {"code", "ok"}, {"message", ""}, {"from", many(1001, source)}}});
         }, "results[0].from の数が多すぎる（1001）"},
        {"classes", [&](Json& d) { d["scan"]["classes"] = many(1025, Json(1)); }, "scan.classes の数が多すぎる（1025）"},
        {"buses", [&](Json& d) { d["scan"]["classes"][0]["detail"]["buses"] = many(4097, bus); },
         "scan.classes[0].detail.buses の数が多すぎる（4097）"},
        {"parameters", [&](Json& d) { d["scan"]["classes"][0]["detail"]["parameters"] = many(100001, Json(1)); },
         "scan.classes[0].detail.parameters の数が多すぎる（100001）"},
        {"long name", [&](Json& d) { d["scan"]["classes"][0]["name"] = strings(262145, 'n'); }, "scan.classes[0].name が長すぎる"},
        {"long message", [&](Json& d) { d["tests"][0]["message"] = strings(262145, 'm'); }, "tests[0].message が長すぎる"},
        {"code type", [&](Json& d) { d["tests"][1]["code"] = 5; }, "tests[1].code が文字列ではない"},
        {"class type", [&](Json& d) { d["tests"][0]["class"] = true; }, "tests[0].class が文字列ではない"},
        {"test entry", [&](Json& d) { d["tests"][0] = "x"; }, "tests[0] がオブジェクトではない"},
        {"results type", [&](Json& d) { d["results"] = Json::object(); }, "results が配列ではない"},
        {"sheet id", [&](Json& d) {
             d["results"] = Json::array({{{"sheet_id", ""}, {"verdict", "pass"}, {"code", "ok"}, {"message", ""}, {"from", Json::array()}}});
         }, "results[0] のシートの ID か判定が、決まりに合わない"},
        {"from type", [&](Json& d) {
             d["results"] = Json::array({{{"sheet_id", "S"}, {"verdict", "pass"}, {"code", "ok"}, {"message", ""}}});
         }, "results[0].from が配列ではない"},
        {"empty test id", [&](Json& d) { d["tests"][0]["test"] = ""; }, "tests[0] のテストの ID か判定が、決まりに合わない"},
        {"run tests type", [&](Json& d) { d["run"]["tests"] = 3; }, "run.tests が配列ではない"},
        {"class entry", [&](Json& d) { d["scan"]["classes"].push_back(2); d["scan"]["classes"].push_back(3); },
         "scan.classes[1] がオブジェクトではない"},
        {"category type", [&](Json& d) { d["scan"]["classes"][0]["category"] = 1; }, "scan.classes[0].category が文字列ではない"},
        {"detail ok", [&](Json& d) { d["scan"]["classes"][0]["detail"].erase("ok"); }, "scan.classes[0].detail.ok が真偽ではない"},
        {"latency", [&](Json& d) { d["scan"]["classes"][0]["detail"]["latency_samples"] = 1.5; },
         "scan.classes[0].detail.latency_samples が数ではない"},
        {"parameter count", [&](Json& d) { d["scan"]["classes"][0]["detail"]["parameter_count"] = -1; },
         "scan.classes[0].detail.parameter_count が数ではない"},
        {"channels", [&](Json& d) { d["scan"]["classes"][0]["detail"]["buses"] = Json::array({bus, bus}); d["scan"]["classes"][0]["detail"]["buses"][1]["channels"] = -1; },
         "scan.classes[0].detail.buses[1].channels が数ではない"},
        {"bus entry", [&](Json& d) { d["scan"]["classes"][0]["detail"]["buses"] = Json::array({1}); },
         "scan.classes[0].detail.buses[0].media が文字列ではない"},
        {"parameter id", [&](Json& d) { d["scan"]["classes"][0]["detail"]["parameters"][0]["id"] = 1.0; },
         "scan.classes[0].detail.parameters[0].id が数ではない"},
        {"parameter entry", [&](Json& d) { d["scan"]["classes"][0]["detail"]["parameters"][1] = 7; },
         "scan.classes[0].detail.parameters[1].id が数ではない"},
        {"step count", [&](Json& d) { d["scan"]["classes"][0]["detail"]["parameters"][0]["step_count"] = "2"; },
         "scan.classes[0].detail.parameters[0].step_count が数ではない"},
        {"title", [&](Json& d) { d["scan"]["classes"][0]["detail"]["parameters"][0].erase("title"); },
         "scan.classes[0].detail.parameters[0].title が文字列ではない"},
        {"flag", [&](Json& d) { d["scan"]["classes"][0]["detail"]["parameters"][0]["is_bypass"] = 0; },
         "scan.classes[0].detail.parameters[0].is_bypass が真偽ではない"},
        {"default", [&](Json& d) { d["scan"]["classes"][0]["detail"]["parameters"][0]["default_normalized"] = "0.5"; },
         "scan.classes[0].detail.parameters[0].default_normalized が数ではない"},
        {"detail type", [&](Json& d) { d["scan"]["classes"][0]["detail"] = Json::array(); }, "scan.classes[0].detail がオブジェクトではない"},
        {"scan type", [&](Json& d) { d["scan"] = Json::array(); }, "scan がオブジェクトではない"},
        {"schema", [&](Json& d) { d["schema"] = "quarnel.run/2"; }, "結果の形の名前（schema）が quarnel.run/1 ではない"},
        {"hash", [&](Json& d) { d["hashes"]["plugin"] = ""; }, "プラグインのハッシュがない（どのビルドかを決められない）"},
        {"top level", [&](Json& d) { d = Json::array(); }, "結果の JSON のいちばん外側が、オブジェクトではない"},
    };
    for (const Case& c : cases) {
        Json d = base;
        c.change(d);
        const std::string text = json::write_compact(d);
        StoredComparison r = compare_stored_runs(text, json::write_compact(base), "named", 0, kComparisonRules);
        EXPECT_FALSE(r.ok) << c.name;
        EXPECT_EQ(r.error, "基準の実行を読めない: " + c.message) << c.name;
        EXPECT_TRUE(r.json.empty() && r.text.empty()) << c.name;
        r = compare_stored_runs(json::write_compact(base), text, "named", 0, kComparisonRules);
        EXPECT_EQ(r.error, "比べる相手の実行を読めない: " + c.message) << c.name;
    }
    // Texts that are no document at all: the store reader's message first.
    std::string deep = json::write_compact(base);
    deep.insert(deep.size() - 1, ",\"x\":" + std::string(300, '[') + std::string(300, ']'));
    const std::string bad_utf8 = json::write_compact(base).insert(20, "\xC3\x28");
    for (const std::string& text : {deep, bad_utf8, std::string("{")}) {
        const StoredComparison r = compare_stored_runs(text, json::write_compact(base), "named", 0, kComparisonRules);
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.error.starts_with("基準の実行を読めない: 結果の JSON を読めない: ")) << r.error;
    }
    std::string huge(kMaxCompareDocumentBytes + 1, ' ');
    EXPECT_EQ(compare_stored_runs(json::write_compact(base), huge, "named", 0, kComparisonRules).error,
              "比べる相手の実行を読めない: 結果の JSON が大きすぎる（67108865 バイト）");
    huge = json::write_compact(base);
    huge.resize(kMaxCompareDocumentBytes, ' ');
    EXPECT_TRUE(compare_stored_runs(json::write_compact(base), huge, "named", 0, kComparisonRules).ok)
        << "exactly 64 MiB is read";
}

// 100,000 tests and a class of 100,000 parameters on each side: every lookup
// goes through an index, so this takes seconds, not hours.
TEST(StoredRunsAtScale, HundredThousandTestsAndParameters) {
    auto make = [](const std::string& id, const std::string& hash, bool later) {
        std::string t = "[";
        for (int i = 0; i < 100000; ++i) {
            if (i > 0) t += ',';
            t += R"({"test":"t)" + std::to_string(i) + R"(","class":"A","verdict":")" + (later && i % 1000 == 0 ? "fail" : "pass") +
                 R"(","code":"ok","message":"","reference":false})";
        }
        t += "]";
        std::string p = "[";
        for (int i = 0; i < 100000; ++i) {
            if (later && i == 5) continue;
            if (p.size() > 1) p += ',';
            p += R"({"id":)" + std::to_string(i) + R"(,"title":"p","step_count":0,"can_automate":true,"read_only":false,)"
                 R"("is_hidden":false,"is_program_change":false,"is_bypass":false})";
        }
        p += "]";
        Json doc = run_doc("20261201-120000-" + id, hash);
        doc["tests"] = nullptr;
        doc["scan"]["classes"] = Json::array({audio_class("A", "Gain")});
        doc["scan"]["classes"][0]["detail"]["parameters"] = nullptr;
        doc["run"].erase("tests");
        std::string text = json::write_compact(doc);
        auto put = [&](const std::string& key, const std::string& value) {
            const std::string marker = "\"" + key + "\":null";
            text.replace(text.find(marker), marker.size(), "\"" + key + "\":" + value);
        };
        put("tests", t);
        put("parameters", p);
        return text;
    };
    const std::string before = make("aaaaaa", "B", false), after = make("bbbbbb", "C", true);
    const auto start = std::chrono::steady_clock::now();
    const StoredComparison r = compare_stored_runs(before, after, "named", 0, kComparisonRules);
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_TRUE(r.ok) << r.error;
    const Json doc = *json::parse(r.json);
    EXPECT_EQ(doc["comparison"]["counts"]["regressed"], 100);
    EXPECT_EQ(doc["parameters"][0]["code"], "parameter_removed");
    // A quadratic step would take hours here; the bound is far above the
    // work (a few seconds even under Wine on a busy machine).
    EXPECT_LT(seconds, 300.0);
}

// What two runs are to each other, by the history's identity of a plug-in;
// only builds of one plug-in can have got worse.
TEST(StoredComparison, RunsOfOnePluginOneRunOrTwoPlugins) {
    auto doc = [](const std::string& id, const std::string& hash, Json classes, const std::string& file = "Gain.vst3") {
        Json d = run_doc("20261201-120000-" + id, hash, Json::array(), std::move(classes));
        d["input"]["name"] = file;
        return read(d);
    };
    auto cls = [](const std::string& cid, const std::string& name, const std::string& vendor = "Quarnel Test") {
        Json c = audio_class(cid, name);
        c["vendor"] = vendor;
        return Json::array({c});
    };
    const std::string A(32, 'A'), B(32, 'B');
    struct Case {
        const char* what;
        CompareInput baseline, current;
        std::int64_t baseline_plugin, current_plugin;
        RunPair expected;
    } cases[] = {
        {"one run", doc("aaaaaa", "H", cls(A, "Gain")), doc("aaaaaa", "H", cls(A, "Gain")), 0, 0, RunPair::one_run},
        {"one run, whatever the history", doc("aaaaaa", "H", cls(A, "Gain")), doc("aaaaaa", "H", cls(A, "Gain")), 1, 2,
         RunPair::one_run},
        {"same build", doc("aaaaaa", "H", cls(A, "Gain")), doc("bbbbbb", "H", cls(B, "Other")), 0, 0,
         RunPair::builds_of_one_plugin},
        {"a class id in common", doc("aaaaaa", "H", cls(A, "Gain")), doc("bbbbbb", "I", cls(A, "Renamed")), 0, 0,
         RunPair::builds_of_one_plugin},
        {"vendor and name in common", doc("aaaaaa", "H", cls(A, "Gain")), doc("bbbbbb", "I", cls(B, "Gain")), 0, 0,
         RunPair::builds_of_one_plugin},
        {"same name, another vendor", doc("aaaaaa", "H", cls(A, "Gain")), doc("bbbbbb", "I", cls(B, "Gain", "Else")), 0,
         0, RunPair::different_plugins},
        {"nothing in common", doc("aaaaaa", "H", cls(A, "Gain")), doc("bbbbbb", "I", cls(B, "Other")), 0, 0,
         RunPair::different_plugins},
        {"no classes, one file key", doc("aaaaaa", "H", Json::array(), "gain.VST3"), doc("bbbbbb", "I", Json::array()), 0,
         0, RunPair::builds_of_one_plugin},
        {"no classes, other files", doc("aaaaaa", "H", Json::array(), "Gain.vst3"),
         doc("bbbbbb", "I", Json::array(), "Other.vst3"), 0, 0, RunPair::different_plugins},
        {"the file key alone, with classes", doc("aaaaaa", "H", cls(A, "Gain")), doc("bbbbbb", "I", cls(B, "Other")), 0,
         0, RunPair::different_plugins},
        {"the history ties them", doc("aaaaaa", "H", cls(A, "Gain")), doc("bbbbbb", "I", cls(B, "Other")), 7, 7,
         RunPair::builds_of_one_plugin},
        {"the history tells them apart", doc("aaaaaa", "H", cls(A, "Gain")), doc("bbbbbb", "I", cls(A, "Gain")), 7, 8,
         RunPair::different_plugins},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(run_pair(c.baseline, c.current, c.baseline_plugin, c.current_plugin), c.expected);
    }

    // A regression between two plug-ins is shown, not counted as one.
    Json failing = run_doc("20261201-120000-bbbbbb", "I", Json::array({test_entry("load.speed", "fail", "slow")}),
                           cls(B, "Other"));
    Json passing = run_doc("20261201-120000-aaaaaa", "H", Json::array({test_entry("load.speed", "pass")}), cls(A, "Gain"));
    const StoredComparison other = compare_stored_runs(json::write_compact(passing), json::write_compact(failing),
                                                       "named", 0, kComparisonRules);
    ASSERT_TRUE(other.ok) << other.error;
    EXPECT_FALSE(other.worse);
    const Json o = *json::parse(other.json);
    EXPECT_GE(o["comparison"]["counts"]["regressed"].get<int>(), 1);
    EXPECT_EQ(o["relation"], "different_plugins");
    EXPECT_EQ(o["exit_code"], 0);
    EXPECT_NE(other.text.find("）\n※ 別のプラグインの実行どうしです（"), std::string::npos) << other.text;
    failing["scan"]["classes"] = cls(A, "Gain");
    const StoredComparison same = compare_stored_runs(json::write_compact(passing), json::write_compact(failing),
                                                      "named", 0, kComparisonRules);
    EXPECT_TRUE(same.worse);
    EXPECT_EQ(json::parse(same.json)->at("relation"), "builds_of_one_plugin");
}

}  // namespace
}  // namespace quarnel::core::compare_documents_test
