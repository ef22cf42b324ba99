#include "core/run_model/run_reader.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/json/json.h"

namespace quarnel::core::run_model {
namespace {

using json::Json;

// A stored run that every reading accepts: one class with its detail, two
// tests with their timings, one sheet result.
Json good_document() {
    return *json::parse(R"({
      "schema": "quarnel.run/1", "quarnel": {"version": "1.2.0"}, "mode": "run",
      "input": {"path": "C:\\in\\Gain.vst3", "name": "Gain.vst3", "shape": "bundle"},
      "hashes": {"algorithm": "sha256", "plugin": "ab12"},
      "work_folder": {"path": "\\\\?\\C:\\data\\runs\\20260102-030405-abcdef"},
      "static": {"module": {"pe": {"architecture": "x64"}}, "signature": {"status": "unsigned"},
                 "frameworks": {"summary": "JUCE"}},
      "results": [{"sheet_id": "LOAD-01", "verdict": "pass", "code": "ok", "message": "m",
                   "sources": [], "from": [{"source": "load.a", "verdict": "pass"}]}],
      "exit_code": 0, "environment": {"os_name": "Windows"},
      "scan": {"outcome": {"kind": "completed"}, "moduleinfo": {"parsed": true, "name": "Gain", "version": "1.0"},
               "factory": {"vendor": "Q"}, "limits": {"a": 1},
               "classes": [{"cid": "C1", "name": "Gain", "category": "Audio Module Class", "vendor": "Q",
                            "detail": {"ok": true, "latency_samples": 0, "parameter_count": 1,
                                       "buses": [{"media": "audio", "direction": "input", "type": "main", "channels": 2}],
                                       "parameters": [{"id": 7, "title": "Gain", "step_count": 0, "can_automate": true,
                                                       "read_only": false, "is_hidden": false, "is_program_change": false,
                                                       "is_bypass": false, "default_normalized": 0.5}]}}]},
      "plan": {"preset": "standard", "strictness": "normal", "only": [], "class": null, "seed": 1, "errors": [],
               "planned": true, "compare": false, "baseline": null, "plugin_kind": "auto", "kinds": []},
      "thresholds": {"value_tolerance_n9": 1000}, "threshold_sources": {},
      "tests": [
        {"test": "load.a", "title": "A", "group": "G01", "sheet_ids": ["LOAD-01"], "class": "C1", "class_name": "Gain",
         "verdict": "pass", "code": "ok", "message": "m", "reference": false, "limit_ms": 100, "session": 1,
         "measurements": {"x": 1}, "evidence": [{"file": "evidence/a.wav", "bytes": 3, "sha256": "cc", "kind": "audio",
         "hazardous": false}], "stop": null, "sources": [{"title": "T", "url": "https://u"}]},
        {"test": "load.b", "title": "B", "group": "G01", "sheet_ids": [], "class": null, "class_name": null,
         "verdict": "fail", "code": "bad", "message": "n", "reference": false, "limit_ms": 100, "session": null,
         "measurements": {}, "evidence": [], "stop": null, "sources": []}],
      "sessions": [{"number": 1, "tests": ["load.a"], "plugin": "current", "outcome": "completed", "outcome_code": "",
                    "processes_created": 1, "processes_left": 0, "all_exited": true}],
      "comparison": null, "older": null,
      "profile": {"name": "", "file_sha256": null, "values": null},
      "snapshot": {"recorded": [], "problems": []}, "external_tools": [], "pluginval_criteria": {},
      "run": {"started_at": "2026-01-02T03:04:05", "duration_ms": 1500, "session_duration_ms": [700],
              "tests": [{"test": "load.a", "class": "C1", "duration_ms": 10, "timings": {"t": 2}},
                        {"test": "load.b", "class": null, "duration_ms": 20, "timings": {}}],
              "comparison": null, "id": "20260102-030405-abcdef", "saved": true, "save_error": null,
              "observation": {"depth": "standard"}, "vm": null}})");
}

std::string read_error(const std::string& text, const ReadOptions& options) {
    Document d;
    std::string error;
    return read_run_document(text, d, error, options) ? std::string() : error;
}

std::string with(std::function<void(Json&)> change) {
    Json d = good_document();
    change(d);
    return json::write_compact(d);
}

Json many(std::size_t n, const Json& each) {
    Json list = Json::array();
    for (std::size_t i = 0; i < n; ++i) list.push_back(each);
    return list;
}

constexpr const char* kUnreadable = "結果の JSON を読めない: ";

TEST(RunReader, AGoodDocumentIsReadInEveryMode) {
    const std::string text = json::write_compact(good_document());
    for (const ReadOptions& o : {stored_reading(), export_reading(), compare_reading(), lenient_reading()})
        EXPECT_EQ(read_error(text, o), "");
}

// Each refusal as each reading words it ("" where that reading accepts).
TEST(RunReader, RefusalsPerReading) {
    struct Case {
        const char* what;
        std::string text;
        std::string stored, exports, compare;
    };
    const std::string deep = with([](Json& d) { d["error"] = *json::parse(std::string(300, '[') + std::string(300, ']')); });
    const std::string not_planned = "計画まで進んでいない実行は、保存しない";
    const std::string no_run_id = "作業フォルダーがない（実行の ID を決められない）";
    const std::string no_hash = "プラグインのハッシュがない（どのビルドかを決められない）";
    const Json long_text = std::string(kMaxStringBytes + 1, 'x');
    const Case cases[] = {
        {"not JSON at a byte", "{\"schema\":1,}", kUnreadable + std::string("13 バイト目で、JSON の形が正しくない（13 バイト目）"), "", ""},
        {"nesting", deep, kUnreadable + std::string("JSON の入れ子が深すぎる"), "", ""},
        {"not an object", "[1]", "結果の JSON のいちばん外側が、オブジェクトではない", "", ""},
        {"schema", with([](Json& d) { d["schema"] = "quarnel.run/2"; }), "結果の形の名前（schema）が quarnel.run/1 ではない", "", ""},
        {"not planned", with([](Json& d) { d["plan"]["planned"] = nullptr; }), not_planned, "", ""},
        {"no run id", with([](Json& d) { d["work_folder"]["path"] = "C:\\runs\\latest"; }), no_run_id, "", ""},
        {"no hash", with([](Json& d) { d["hashes"]["plugin"] = ""; }), no_hash, "", ""},
        {"the hash before the lists",
         with([](Json& d) {
             d["hashes"].erase("plugin");
             d.erase("tests");
             d["scan"] = 5;
         }),
         no_hash, "", ""},
        // The comparison's own checks of the scan.
        {"scan not an object", with([](Json& d) { d["scan"] = Json::array(); }), "", "", "scan がオブジェクトではない"},
        {"scan null", with([](Json& d) { d["scan"] = nullptr; }), "", "", "scan がオブジェクトではない"},
        {"classes not a list", with([](Json& d) { d["scan"]["classes"] = "x"; }), "", "", "scan.classes が配列ではない"},
        {"too many classes", with([](Json& d) { d["scan"]["classes"] = many(1025, d["scan"]["classes"][0]); }), "", "",
         "scan.classes の数が多すぎる（1025）"},
        {"class not an object", with([](Json& d) { d["scan"]["classes"][0] = 1; }), "", "", "scan.classes[0] がオブジェクトではない"},
        {"class cid long", with([&](Json& d) { d["scan"]["classes"][0]["cid"] = long_text; }), "", "",
         "scan.classes[0].cid が長すぎる"},
        {"class detail a list", with([](Json& d) { d["scan"]["classes"][0]["detail"] = Json::array(); }), "", "",
         "scan.classes[0].detail がオブジェクトではない"},
        {"detail ok missing", with([](Json& d) { d["scan"]["classes"][0]["detail"].erase("ok"); }), "", "",
         "scan.classes[0].detail.ok が真偽ではない"},
        {"latency a float", with([](Json& d) { d["scan"]["classes"][0]["detail"]["latency_samples"] = 1.5; }), "", "",
         "scan.classes[0].detail.latency_samples が数ではない"},
        {"negative count", with([](Json& d) { d["scan"]["classes"][0]["detail"]["parameter_count"] = -1; }), "", "",
         "scan.classes[0].detail.parameter_count が数ではない"},
        {"bus channels", with([](Json& d) { d["scan"]["classes"][0]["detail"]["buses"][0]["channels"] = -2; }), "", "",
         "scan.classes[0].detail.buses[0].channels が数ではない"},
        {"parameter id beyond 32 bits",
         with([](Json& d) { d["scan"]["classes"][0]["detail"]["parameters"][0]["id"] = 4294967296ull; }), "", "",
         "scan.classes[0].detail.parameters[0].id が数ではない"},
        {"parameter flag", with([](Json& d) { d["scan"]["classes"][0]["detail"]["parameters"][0]["is_bypass"] = 0; }), "",
         "", "scan.classes[0].detail.parameters[0].is_bypass が真偽ではない"},
        {"default a text",
         with([](Json& d) { d["scan"]["classes"][0]["detail"]["parameters"][0]["default_normalized"] = "0.5"; }), "", "",
         "scan.classes[0].detail.parameters[0].default_normalized が数ではない"},
        // The lists: every member the exports show, the comparison's few.
        {"no tests", with([](Json& d) { d.erase("tests"); }), "", "tests が配列ではない", "tests が配列ではない"},
        {"too many tests", with([](Json& d) { d["tests"] = many(100001, 0); }), "", "tests の数が多すぎる（100001）",
         "tests の数が多すぎる（100001）"},
        {"run.tests an object", with([](Json& d) { d["run"]["tests"] = Json::object(); }), "", "run.tests が配列ではない",
         "run.tests が配列ではない"},
        {"test not an object", with([](Json& d) { d["tests"][1] = "t"; }), "", "tests[1] がオブジェクトではない",
         "tests[1] がオブジェクトではない"},
        {"title null", with([](Json& d) { d["tests"][0]["title"] = nullptr; }), "", "tests[0].title が文字列ではない", ""},
        {"title long", with([&](Json& d) { d["tests"][0]["title"] = long_text; }), "", "tests[0].title が長すぎる", ""},
        {"class a number", with([](Json& d) { d["tests"][0]["class"] = 5; }), "", "tests[0].class が文字列ではない",
         "tests[0].class が文字列ではない"},
        {"reference missing", with([](Json& d) { d["tests"][0].erase("reference"); }), "", "tests[0].reference が真偽ではない",
         "tests[0].reference が真偽ではない"},
        {"group before verdict",
         with([](Json& d) {
             d["tests"][0]["group"] = 1;
             d["tests"][0]["verdict"] = 2;
         }),
         "", "tests[0].group が文字列ではない", "tests[0].verdict が文字列ではない"},
        {"verdict word", with([](Json& d) { d["tests"][1]["verdict"] = "PASS"; }), "",
         "tests[1] のテストの ID か判定が、決まりに合わない", "tests[1] のテストの ID か判定が、決まりに合わない"},
        {"sheet_ids element", with([](Json& d) { d["tests"][0]["sheet_ids"] = Json::array({"A", 1}); }), "",
         "tests[0].sheet_ids[1] が文字列ではない", ""},
        {"too many sheet ids", with([](Json& d) { d["tests"][0]["sheet_ids"] = many(1001, "A"); }), "",
         "tests[0].sheet_ids の数が多すぎる（1001）", ""},
        {"evidence a text", with([](Json& d) { d["tests"][0]["evidence"] = Json::array({"x.png"}); }), "",
         "tests[0].evidence[0].file が文字列ではない", ""},
        {"sources a text", with([](Json& d) { d["tests"][0]["sources"] = "s"; }), "", "tests[0].sources が配列ではない", ""},
        {"source without url", with([](Json& d) { d["tests"][0]["sources"][0].erase("url"); }), "",
         "tests[0].sources[0].url が文字列ではない", ""},
        {"the first test's fault wins",
         with([](Json& d) {
             d["tests"][0]["message"] = 3;
             d["tests"][1]["test"] = "";
         }),
         "", "tests[0].message が文字列ではない", "tests[0].message が文字列ではない"},
        {"no results", with([](Json& d) { d["results"] = nullptr; }), "", "results が配列ではない", "results が配列ではない"},
        {"too many results", with([](Json& d) { d["results"] = many(10001, 0); }), "", "results の数が多すぎる（10001）",
         "results の数が多すぎる（10001）"},
        {"sheet id empty", with([](Json& d) { d["results"][0]["sheet_id"] = ""; }), "",
         "results[0] のシートの ID か判定が、決まりに合わない", "results[0] のシートの ID か判定が、決まりに合わない"},
        {"from missing", with([](Json& d) { d["results"][0].erase("from"); }), "", "results[0].from が配列ではない",
         "results[0].from が配列ではない"},
        {"too many from", with([](Json& d) { d["results"][0]["from"] = many(1001, Json{{"source", "s"}}); }), "",
         "results[0].from の数が多すぎる（1001）", "results[0].from の数が多すぎる（1001）"},
        {"from without source", with([](Json& d) { d["results"][0]["from"][0].erase("source"); }), "",
         "results[0].from[0].source が文字列ではない", "results[0].from[0].source が文字列ではない"},
        {"from without verdict", with([](Json& d) { d["results"][0]["from"][0].erase("verdict"); }), "",
         "results[0].from[0].verdict が文字列ではない", ""},
    };
    for (const Case& c : cases) {
        // The exports and the comparison first refuse what the history refuses.
        const std::string& exports = c.stored.empty() ? c.exports : c.stored;
        const std::string& compare = c.stored.empty() ? c.compare : c.stored;
        EXPECT_EQ(read_error(c.text, stored_reading()), c.stored) << c.what;
        EXPECT_EQ(read_error(c.text, export_reading()), exports) << c.what;
        EXPECT_EQ(read_error(c.text, compare_reading()), compare) << c.what;
        if (c.stored.starts_with(kUnreadable)) EXPECT_EQ(read_error(c.text, lenient_reading()), c.stored) << c.what;
        else EXPECT_EQ(read_error(c.text, lenient_reading()), "") << c.what;
    }
}

TEST(RunReader, SizeLimitComesBeforeEverything) {
    const std::string huge(kMaxDocumentBytes + 1, '{');
    EXPECT_EQ(read_error(huge, export_reading()), "結果の JSON が大きすぎる（67108865 バイト）");
    EXPECT_EQ(read_error(huge, compare_reading()), "結果の JSON が大きすぎる（67108865 バイト）");
    EXPECT_TRUE(read_error(huge, stored_reading()).starts_with(kUnreadable));
    std::string exact = json::write_compact(good_document());
    exact.resize(kMaxDocumentBytes, ' ');
    EXPECT_EQ(read_error(exact, export_reading()), "");
}

// The reader builds only the members it keeps and keeps some as text; what
// it refuses, and where, is what the whole parse refuses.
TEST(RunReader, RefusesTextAsTheWholeParseDoes) {
    const std::string texts[] = {
        "",
        "{",
        "{\"tests\":[{\"measurements\":{\"a\":1,}}]}",
        "{\"run\":{\"tests\":[{\"timings\":[1 2]}]}}",
        "{\"unknown\":[1,]}",
        "{\"tests\":[{\"measurements\":{\"a\":1e400}}]}",
        "{\"dropped\":{\"a\":-1e400}}",
        "{\"schema\":\"\xC3\x28\"}",
        "{\"tests\":[{\"measurements\":" + std::string(300, '[') + std::string(300, ']') + "}]}",
        "{} x",
    };
    for (const std::string& text : texts) {
        json::ParseError expected;
        json::ParseOptions options;
        options.max_depth = kMaxDepth;
        ASSERT_FALSE(json::parse(text, &expected, options).has_value()) << text;
        std::string message = kUnreadable + expected.message;
        if (expected.byte_offset > 0) message += "（" + std::to_string(expected.byte_offset) + " バイト目）";
        EXPECT_EQ(read_error(text, lenient_reading()), message) << text;
    }
}

TEST(RunReader, FillsTheRecord) {
    Document d;
    std::string error;
    ASSERT_TRUE(read_run_document(json::write_compact(good_document()), d, error, compare_reading())) << error;
    EXPECT_EQ(d.schema, "quarnel.run/1");
    EXPECT_EQ(run_id_of(d), "20260102-030405-abcdef");
    EXPECT_EQ(d.facts.plugin_hash, "ab12");
    EXPECT_EQ(d.facts.architecture, "x64");
    EXPECT_EQ(d.facts.frameworks_summary, "JUCE");
    EXPECT_TRUE(d.facts.moduleinfo_parsed);
    EXPECT_EQ(d.facts.factory_vendor, "Q");
    ASSERT_EQ(d.facts.classes.size(), 1u);
    const ScanClass& c = d.facts.classes[0];
    EXPECT_TRUE(c.is_audio);
    EXPECT_TRUE(c.detail_ok);
    EXPECT_EQ(c.latency_samples, 0);
    EXPECT_FALSE(c.tail_samples.has_value());
    ASSERT_EQ(c.parameters.size(), 1u);
    EXPECT_EQ(c.parameters[0].id, 7u);
    EXPECT_EQ(c.parameters[0].default_normalized, 0.5);
    ASSERT_TRUE(d.facts.outcome.has_value());
    EXPECT_EQ(d.facts.outcome->kind, "completed");

    // The scan part in its order, the run's own four as null in their places.
    std::vector<std::string> keys;
    for (auto it = d.scan.begin(); it != d.scan.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"schema", "quarnel", "mode", "input", "hashes", "work_folder", "static",
                                              "results", "exit_code", "environment", "scan"}));
    EXPECT_TRUE(d.scan["results"].is_null());
    EXPECT_EQ(d.scan["environment"]["os_name"], "Windows");

    ASSERT_EQ(d.tests.size(), 2u);
    const run_model::Test& a = d.tests[0];
    EXPECT_EQ(a.sheet_ids, (std::vector<std::string>{"LOAD-01"}));
    EXPECT_EQ(a.sheet_ids_written, R"(["LOAD-01"])");
    EXPECT_EQ(a.session, 1);
    EXPECT_EQ(a.measurements.text(), R"({"x":1})");
    EXPECT_EQ(a.timings.text(), R"({"t":2})");
    EXPECT_EQ(a.duration_ms, 10u);
    ASSERT_EQ(a.evidence.size(), 1u);
    EXPECT_EQ(a.evidence[0].bytes, 3);
    EXPECT_FALSE(a.stop.has_value());
    EXPECT_EQ(d.tests[1].measurements.text(), "{}");
    EXPECT_EQ(d.tests[1].session, 0);
    ASSERT_EQ(d.results.size(), 1u);
    EXPECT_EQ(d.results[0].from_written, R"([{"source":"load.a","verdict":"pass"}])");
    ASSERT_EQ(d.sessions.size(), 1u);
    EXPECT_EQ(d.sessions[0].duration_ms, 700);
    EXPECT_EQ(d.sessions[0].tests_written, R"(["load.a"])");
    EXPECT_TRUE(d.plan.planned);
    EXPECT_EQ(d.plan.written, json::write_compact(good_document()["plan"]));
    ASSERT_TRUE(d.profile.has_value());
    EXPECT_EQ(d.profile->written, R"({"name":"","file_sha256":null,"values":null})");
    EXPECT_TRUE(d.snapshot.has_value());
    EXPECT_TRUE(d.external_tools.has_value());
    EXPECT_FALSE(d.older.has_value());
    EXPECT_EQ(d.run.duration_ms, 1500);
    EXPECT_TRUE(d.run.saved);
    EXPECT_EQ(d.run.observation["depth"], "standard");
}

// A member of another type reads as empty, 0 or false, and a list keeps its
// length; the members a reader takes as written keep what they held.
TEST(RunReader, ReadsOddMembersLeniently) {
    Json doc = good_document();
    doc["mode"] = 3;
    doc["unknown"] = "dropped";
    doc["plan"]["only"] = Json::array({3, "load.a"});
    doc["plan"]["seed"] = 18446744073709551615ull;
    doc["plan"]["kinds"] = Json::array({Json{{"kinds", Json::array({"Fx", 3, ""})}, {"adjustments", Json::array({1})}}, 7});
    doc["thresholds"] = 5;
    doc["threshold_sources"] = Json{{"a", "profile"}, {"b", 1}};
    doc["profile"] = "p";
    doc["older"] = Json{{"input", "o.vst3"}, {"recorded", 1}};
    doc["external_tools"] = Json{{"tool", "x"}};
    Json& t = doc["tests"][0];
    t["session"] = -3;
    t["limit_ms"] = 1.0;
    t["reference"] = "yes";
    t["sheet_ids"] = "LOAD-01";
    t["measurements"] = 5;
    t["evidence"] = Json::array({Json{{"file", "evidence/s.bin"}, {"bytes", 1.5}}, "x"});
    t["stop"] = Json{{"kind", "crashed"}, {"limit", "1"}, {"crash", "no"}};
    t["sources"] = Json::array({Json{{"title", 1}}});
    doc["tests"][1].erase("measurements");
    doc["tests"].push_back(4);
    doc["run"]["tests"] = Json::array({Json{{"duration_ms", 18446744073709551615ull}, {"timings", nullptr}},
                                       Json{{"duration_ms", -5}, {"checkpoints", Json::array({1})}},
                                       Json{{"duration_ms", 12.5}}});
    doc["run"]["session_duration_ms"] = Json::array({"700"});
    doc["results"].push_back(Json{{"from", "scan"}});
    doc["sessions"][0]["tests"] = Json::array({1});

    Document d;
    std::string error;
    ASSERT_TRUE(read_run_document(json::write_compact(doc), d, error, stored_reading())) << error;
    EXPECT_EQ(d.mode, "");
    EXPECT_FALSE(d.scan.contains("unknown"));
    EXPECT_EQ(d.plan.only, (std::vector<std::string>{"", "load.a"}));
    EXPECT_EQ(d.plan.seed, 0);
    ASSERT_EQ(d.plan.kinds.size(), 2u);
    EXPECT_EQ(d.plan.kinds[0].kinds, (std::vector<std::string>{"Fx", ""}));  // names only
    EXPECT_EQ(d.plan.kinds[0].adjustments.size(), 1u);
    EXPECT_EQ(d.plan.kinds[1].written, "7");
    EXPECT_EQ(d.thresholds, 5);
    EXPECT_EQ(d.threshold_sources, (std::vector<std::string>{"a", "b"}));
    EXPECT_FALSE(d.profile.has_value());
    ASSERT_TRUE(d.older.has_value());
    EXPECT_EQ(d.older->input, "o.vst3");
    EXPECT_FALSE(d.older->recorded.has_value());
    EXPECT_FALSE(d.external_tools.has_value());

    ASSERT_EQ(d.tests.size(), 3u);
    const run_model::Test& a = d.tests[0];
    EXPECT_EQ(a.session, -3);
    EXPECT_EQ(a.limit_ms, 0);
    EXPECT_FALSE(a.reference);
    EXPECT_TRUE(a.sheet_ids.empty());
    EXPECT_EQ(a.sheet_ids_written, "\"LOAD-01\"");
    EXPECT_EQ(a.measurements.text(), "5");
    ASSERT_EQ(a.evidence.size(), 2u);
    EXPECT_FALSE(a.evidence[0].bytes.has_value());
    EXPECT_EQ(a.evidence[1].file, "");
    ASSERT_TRUE(a.stop.has_value());
    EXPECT_EQ(a.stop->limit, 0);
    EXPECT_FALSE(a.stop->crash.has_value());
    EXPECT_EQ(a.stop_written, R"({"kind":"crashed","limit":"1","crash":"no"})");
    ASSERT_EQ(a.sources.size(), 1u);
    EXPECT_EQ(a.sources[0].title, "");
    EXPECT_EQ(a.duration_ms, 18446744073709551615ull);
    EXPECT_EQ(a.timings.text(), "");
    EXPECT_EQ(d.tests[1].measurements.text(), "");
    EXPECT_EQ(d.tests[1].duration_ms, 0u);
    EXPECT_EQ(d.tests[1].checkpoints, "[1]");
    EXPECT_EQ(d.tests[2].test, "");  // not an object: every member empty
    EXPECT_EQ(d.tests[2].duration_ms, 0u);
    EXPECT_EQ(d.sessions[0].duration_ms, 0);
    EXPECT_EQ(d.sessions[0].tests, (std::vector<std::string>{""}));
    EXPECT_EQ(d.sessions[0].tests_written, "[1]");
    ASSERT_EQ(d.results.size(), 2u);
    EXPECT_TRUE(d.results[1].from.empty());
    EXPECT_EQ(d.results[1].from_written, "\"scan\"");

    // Whatever the GUI is given is read, even the document of another run.
    ASSERT_TRUE(read_run_document(Json::array({1}), d, error, lenient_reading())) << error;
    EXPECT_TRUE(d.tests.empty());
}

// What the record keeps so each reader can apply its own rule afterwards.
TEST(RunReader, KeepsRoomForEachReadersRule) {
    Json doc = good_document();
    doc["run"]["tests"][0]["duration_ms"] = 9223372036854775808ull;  // the exports read 0, the comparison the most
    doc["tests"][0].erase("measurements");                          // the comparison "null", the history "{}"
    doc["run"]["tests"][1].erase("timings");
    doc["static"]["frameworks"]["summary"] = std::string(301, 'f');  // the comparison drops a longer one
    doc["tests"][1]["stop"] = Json{{"kind", std::string(kMaxStringBytes + 1, 'k')}, {"crash", Json{{"dump", "d.dmp"}}}};
    doc["scan"]["crash"] = Json{{"dump", "s.dmp"}};
    doc["scan"].erase("outcome");  // the history still takes the scan's dump
    doc.erase("thresholds");       // the comparison "null", the history "{}"
    Document d;
    std::string error;
    ASSERT_TRUE(read_run_document(json::write_compact(doc), d, error, export_reading())) << error;
    EXPECT_EQ(d.tests[0].duration_ms, 9223372036854775808ull);
    EXPECT_EQ(d.tests[0].measurements.text(), "");
    EXPECT_EQ(d.tests[1].timings.text(), "");
    EXPECT_EQ(d.facts.frameworks_summary.size(), 301u);
    ASSERT_TRUE(d.tests[1].stop.has_value());
    EXPECT_EQ(d.tests[1].stop->kind.size(), kMaxStringBytes + 1);  // the exports show it as empty
    EXPECT_EQ(d.tests[1].stop->crash->dump, "d.dmp");
    EXPECT_FALSE(d.facts.outcome.has_value());
    EXPECT_EQ(d.scan["scan"]["crash"]["dump"], "s.dmp");
    EXPECT_TRUE(d.thresholds.is_null());

    // The scan's crash record stands beside its outcome; an outcome's own
    // crash counts only without one.
    Json scan = good_document();
    scan["scan"]["outcome"]["crash"] = Json{{"dump", "own.dmp"}};
    ASSERT_TRUE(read_run_document(json::write_compact(scan), d, error, export_reading())) << error;
    EXPECT_EQ(d.facts.outcome->crash->dump, "own.dmp");
    scan["scan"]["crash"] = Json{{"module", "m"}};
    ASSERT_TRUE(read_run_document(json::write_compact(scan), d, error, export_reading())) << error;
    EXPECT_EQ(d.facts.outcome->crash->dump, "");
    EXPECT_EQ(d.facts.outcome->crash->module, "m");

    doc["profile"] = Json::object();
    ASSERT_TRUE(read_run_document(json::write_compact(doc), d, error, export_reading())) << error;
    ASSERT_TRUE(d.profile.has_value());
    EXPECT_EQ(d.profile->written, "{}");
    EXPECT_TRUE(d.profile->values.is_null());
}

// Every member of the record, for comparing two readings.
Json fields(const Document& d) {
    auto stop = [](const auto& s) {
        if (!s) return Json();
        Json c;
        if (s->crash)
            c = Json::array({s->crash->exception, s->crash->exception_address, s->crash->location, s->crash->module,
                             s->crash->access, s->crash->access_address, s->crash->buffer, s->crash->dump,
                             s->crash->dump_error});
        return Json::array({s->kind, s->code, s->message, s->phase, s->call, s->limit, s->observed, c});
    };
    auto sources = [](const std::vector<SheetSource>& list) {
        Json out = Json::array();
        for (const SheetSource& s : list) out.push_back(Json::array({s.title, s.url, s.section, s.checked_on}));
        return out;
    };
    Json tests = Json::array();
    for (const run_model::Test& t : d.tests) {
        Json evidence = Json::array();
        for (const Evidence& e : t.evidence)
            evidence.push_back(Json::array({e.file, e.bytes ? Json(*e.bytes) : Json(), e.sha256, e.kind, e.hazardous}));
        Json verdicts = Json::array();
        for (const SheetVerdict& v : t.sheet_verdicts) verdicts.push_back(Json::array({v.sheet_id, v.verdict, v.code, v.message}));
        tests.push_back(Json::array({t.test, t.title, t.group, t.sheet_ids, t.class_id, t.class_name, t.verdict, t.code,
                                     t.message, t.reference, t.limit_ms, t.session, t.measurements.text(), evidence, stop(t.stop),
                                     sources(t.sources), verdicts, t.sheet_ids_written, t.stop_written, t.duration_ms,
                                     t.timings.text(), t.checkpoints}));
    }
    Json results = Json::array();
    for (const SheetResult& r : d.results) {
        Json from = Json::array();
        for (const Contribution& c : r.from) from.push_back(Json::array({c.source, c.verdict}));
        results.push_back(Json::array({r.sheet_id, r.verdict, r.code, r.message, sources(r.sources), from, r.from_written}));
    }
    Json sessions = Json::array();
    for (const Session& s : d.sessions)
        sessions.push_back(Json::array({s.number, s.tests, s.plugin, s.outcome, s.outcome_code, s.processes_created,
                                        s.processes_left, s.all_exited, s.duration_ms, s.tests_written}));
    Json kinds = Json::array();
    for (const KindDecision& k : d.plan.kinds) {
        Json adjustments = Json::array();
        for (const KindAdjustment& a : k.adjustments) adjustments.push_back(Json::array({a.kind, a.test, a.sheet_id, a.change}));
        kinds.push_back(Json::array({k.class_id, k.class_name, k.sub_categories, k.source, k.kinds, adjustments, k.written}));
    }
    const Plan& p = d.plan;
    Json classes = Json::array();
    for (const ScanClass& c : d.facts.classes) {
        Json buses = Json::array(), parameters = Json::array();
        for (const Bus& b : c.buses) buses.push_back(Json::array({b.media, b.direction, b.type, b.channels}));
        for (const Parameter& q : c.parameters)
            parameters.push_back(Json::array({q.id, q.title, q.short_title, q.units, q.step_count,
                                              q.default_normalized ? Json(*q.default_normalized) : Json(), q.can_automate,
                                              q.read_only, q.is_hidden, q.is_program_change, q.is_bypass}));
        classes.push_back(Json::array({c.cid, c.name, c.category, c.vendor, c.sub_categories, c.version, c.is_audio,
                                       c.detail_ok, c.latency_samples ? Json(*c.latency_samples) : Json(),
                                       c.tail_samples ? Json(*c.tail_samples) : Json(), c.parameter_count,
                                       c.parameters_truncated, buses, parameters}));
    }
    const ScanFacts& f = d.facts;
    Json facts = Json::array({f.work_folder, f.plugin_hash, f.input_path, f.input_name, f.input_shape, f.quarnel_version,
                              f.architecture, f.signature_status, f.frameworks_summary, f.scanned, f.moduleinfo_parsed,
                              f.moduleinfo_name, f.moduleinfo_version, f.factory_vendor, classes, stop(f.outcome)});
    Json older = d.older ? Json::array({d.older->input, d.older->accepted, d.older->hash,
                                        d.older->recorded ? Json(*d.older->recorded) : Json(), d.older->baseline_run})
                         : Json();
    Json profile = d.profile ? Json::array({d.profile->name, d.profile->file_sha256, d.profile->values, d.profile->written})
                             : Json();
    Json snapshot = d.snapshot ? Json::array({d.snapshot->recorded, d.snapshot->problems}) : Json();
    Json tools = d.external_tools ? Json(*d.external_tools) : Json();
    return Json::array({d.schema, d.mode, d.scan, facts,
                        Json::array({p.preset, p.strictness, p.only, p.class_id, p.seed, p.errors, p.planned, p.compare,
                                     p.baseline, p.plugin_kind, kinds, p.written}),
                        d.thresholds, d.threshold_sources, tests, sessions, results, d.comparison, older, profile,
                        snapshot, tools, d.pluginval_criteria, d.exit_code,
                        Json::array({d.run.started_at, d.run.duration_ms, d.run.comparison, d.run.id, d.run.saved,
                                     d.run.save_error, d.run.observation, d.run.vm})});
}

TEST(RunReader, ATreeReadsAsItsText) {
    Json odd = good_document();
    odd["tests"][0]["measurements"] = Json{{"b", 1.25}, {"c", Json::array({"\n", nullptr})}};
    odd["tests"][0]["stop"] = Json{{"kind", "crashed"}, {"crash", Json{{"dump", "x.dmp"}, {"access", nullptr}}}};
    odd["tests"][1]["measurements"] = 7;
    odd["run"]["tests"][0]["checkpoints"] = Json::array({Json{{"at", 1}}});
    odd["unknown"] = Json{{"left", "out"}};
    odd["scan"]["classes"].push_back(Json{{"cid", 1}, {"detail", Json{{"buses", Json::array({3})}}}});
    for (const Json& doc : {good_document(), odd}) {
        for (const std::string& text : {json::write_compact(doc), json::write_indented(doc)}) {
            Document from_text, from_tree;
            std::string error;
            ASSERT_TRUE(read_run_document(text, from_text, error, stored_reading())) << error;
            ASSERT_TRUE(read_run_document(*json::parse(text), from_tree, error, stored_reading())) << error;
            EXPECT_EQ(json::write_indented(fields(from_text)), json::write_indented(fields(from_tree)));
        }
    }
}

// The record the run fills is refused as its written text would be; only
// the stored-run rules and the limits of length and count can apply.
TEST(RunReader, ChecksAFilledRecordAsItsTextWouldBeRead) {
    Document filled;
    std::string error;
    ASSERT_TRUE(read_run_document(json::write_compact(good_document()), filled, error, lenient_reading())) << error;
    const std::string long_text(kMaxStringBytes + 1, 'x');
    struct Case {
        const char* what;
        std::function<void(Document&)> change;
        std::string stored, exports, compare;
    };
    const Case cases[] = {
        {"good", [](Document&) {}, "", "", ""},
        {"schema", [](Document& d) { d.schema = ""; }, "結果の形の名前（schema）が quarnel.run/1 ではない", "", ""},
        {"not planned", [](Document& d) { d.plan.planned = false; }, "計画まで進んでいない実行は、保存しない", "", ""},
        {"no run id", [](Document& d) { d.scan["work_folder"]["path"] = "C:\\x"; },
         "作業フォルダーがない（実行の ID を決められない）", "", ""},
        {"no hash", [](Document& d) { d.scan["hashes"]["plugin"] = nullptr; },
         "プラグインのハッシュがない（どのビルドかを決められない）", "", ""},
        {"class name long", [&](Document& d) { d.scan["scan"]["classes"][0]["name"] = long_text; }, "", "",
         "scan.classes[0].name が長すぎる"},
        {"too many tests", [](Document& d) {
             const run_model::Test copy = d.tests[0];
             d.tests.resize(100001, copy);
         }, "", "tests の数が多すぎる（100001）",
         "tests の数が多すぎる（100001）"},
        {"title long", [&](Document& d) { d.tests[1].title = long_text; }, "", "tests[1].title が長すぎる", ""},
        {"message long", [&](Document& d) { d.tests[1].message = long_text; }, "", "tests[1].message が長すぎる",
         "tests[1].message が長すぎる"},
        {"too many evidence", [](Document& d) { d.tests[0].evidence.resize(1001); }, "",
         "tests[0].evidence の数が多すぎる（1001）", ""},
        {"sheet id long", [&](Document& d) { d.tests[0].sheet_ids[0] = long_text; }, "",
         "tests[0].sheet_ids[0] が文字列ではない", ""},
        {"source url long", [&](Document& d) { d.tests[0].sources[0].url = long_text; }, "",
         "tests[0].sources[0].url が長すぎる", ""},
        {"too many results", [](Document& d) {
             const SheetResult copy = d.results[0];
             d.results.resize(10001, copy);
         }, "",
         "results の数が多すぎる（10001）", "results の数が多すぎる（10001）"},
        {"from verdict long", [&](Document& d) { d.results[0].from[0].verdict = long_text; }, "",
         "results[0].from[0].verdict が長すぎる", ""},
        {"too many from", [](Document& d) { d.results[0].from.resize(1001); }, "", "results[0].from の数が多すぎる（1001）",
         "results[0].from の数が多すぎる（1001）"},
        {"tests before results",
         [&](Document& d) {
             d.results[0].code = long_text;
             d.tests[1].code = long_text;
         },
         "", "tests[1].code が長すぎる", "tests[1].code が長すぎる"},
    };
    for (const Case& c : cases) {
        Document d = filled;
        c.change(d);
        const std::string& exports = c.stored.empty() ? c.exports : c.stored;
        const std::string& compare = c.stored.empty() ? c.compare : c.stored;
        for (const auto& [options, expected] : {std::pair{stored_reading(), c.stored}, std::pair{export_reading(), exports},
                                                std::pair{compare_reading(), compare}}) {
            const bool accepted = check_run_document(d, error, options);
            EXPECT_EQ(accepted, expected.empty()) << c.what;
            EXPECT_EQ(error, expected) << c.what;
        }
        EXPECT_TRUE(check_run_document(d, error, lenient_reading())) << c.what;
    }
}

TEST(RunReader, EvidenceKinds) {
    const std::pair<const char*, const char*> cases[] = {
        {"a.WAV", "audio"}, {"s.bin", "state"}, {"p.vstpreset", "preset"}, {"d.dmp", "dump"},
        {"e.png", "image"}, {"log.txt", "other"}, {"wav", "other"},
    };
    for (const auto& [file, kind] : cases) {
        EXPECT_EQ(artifact_kind(file), kind) << file;
        EXPECT_EQ(is_hazardous_artifact(file), std::string(kind) == "state") << file;
    }
}

}  // namespace
}  // namespace quarnel::core::run_model
