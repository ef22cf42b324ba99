#include "core/export_writers/result_document.h"

#include <functional>
#include <memory>

#include "core/export_writers/tests/export_fixture.h"
#include "core/export_command/export_format.h"
#include "core/run_model/run_writer.h"

namespace quarnel::core {
namespace {

using json::Json;

std::string text_of(const Json& doc) { return json::write_compact(doc); }

TEST(ResultDocumentReader, RefusesEachBrokenRuleWithItsPath) {
    struct Case {
        const char* what;
        std::function<void(Json&)> change;
        std::string message;
    } cases[] = {
        {"no results", [](Json& d) { d.erase("results"); }, "results が配列ではない"},
        {"no tests", [](Json& d) { d.erase("tests"); }, "tests が配列ではない"},
        {"run.tests object", [](Json& d) { d["run"]["tests"] = Json::object(); }, "run.tests が配列ではない"},
        {"too many tests",
         [](Json& d) {
             // The count is checked before any element is looked at.
             d["tests"] = Json::array();
             for (int i = 0; i < 100001; ++i) d["tests"].push_back(0);
         },
         "tests の数が多すぎる（100001）"},
        {"null title", [](Json& d) { d["tests"][0]["title"] = nullptr; }, "tests[0].title が文字列ではない"},
        {"long title", [](Json& d) { d["tests"][0]["title"] = std::string(262145, 'a'); }, "tests[0].title が長すぎる"},
        {"reference 1", [](Json& d) { d["tests"][0]["reference"] = 1; }, "tests[0].reference が真偽ではない"},
        {"upper-case verdict", [](Json& d) { d["tests"][0]["verdict"] = "PASS"; },
         "tests[0] のテストの ID か判定が、決まりに合わない"},
        {"empty id", [](Json& d) { d["tests"][1]["test"] = ""; }, "tests[1] のテストの ID か判定が、決まりに合わない"},
        {"sheet id number", [](Json& d) { d["tests"][0]["sheet_ids"] = Json::array({"A", 1}); },
         "tests[0].sheet_ids[1] が文字列ではない"},
        {"evidence string", [](Json& d) { d["tests"][0]["evidence"] = Json::array({"x.png"}); },
         "tests[0].evidence[0].file が文字列ではない"},
        {"sources string", [](Json& d) { d["tests"][0]["sources"] = "s"; }, "tests[0].sources が配列ではない"},
        {"source without url", [](Json& d) { d["tests"][0]["sources"] = Json::array({Json{{"title", "t"}}}); },
         "tests[0].sources[0].url が文字列ではない"},
        {"test not object", [](Json& d) { d["tests"][1] = 5; }, "tests[1] がオブジェクトではない"},
        {"first fault wins",
         [](Json& d) {
             d["tests"][0]["title"] = 3;
             d["tests"][1]["test"] = "";
         },
         "tests[0].title が文字列ではない"},
        {"sheet verdict word", [](Json& d) { d["results"][0]["verdict"] = "Fail"; },
         "results[0] のシートの ID か判定が、決まりに合わない"},
        {"from without source", [](Json& d) { d["results"][1]["from"] = Json::array({Json{{"verdict", "x"}}}); },
         "results[1].from[0].source が文字列ではない"},
        {"import's own refusal", [](Json& d) { d["schema"] = "quarnel.run/2"; },
         "結果の形の名前（schema）が quarnel.run/1 ではない"},
    };
    for (const Case& c : cases) {
        Json doc = testing::export_document();
        c.change(doc);
        ResultDocument read;
        std::string error;
        EXPECT_FALSE(read_result_document(text_of(doc), read, error)) << c.what;
        EXPECT_EQ(error, c.message) << c.what;
    }
}

TEST(ResultDocumentReader, SizeParseAndNestingLimits) {
    const std::string good = text_of(testing::export_document());
    std::string exact = good;
    exact.resize(kResultDocumentMaxBytes, ' ');
    ResultDocument read;
    std::string error;
    EXPECT_TRUE(read_result_document(exact, read, error)) << error;
    exact += ' ';
    EXPECT_FALSE(read_result_document(exact, read, error));
    EXPECT_EQ(error, "結果の JSON が大きすぎる（67108865 バイト）");

    std::string bad_utf8 = good;
    bad_utf8.replace(bad_utf8.find("\"m\""), 3, "\"\xC3\x28\"");
    std::string deep = good;
    deep.insert(deep.size() - 1, ",\"x\":" + std::string(300, '[') + std::string(300, ']'));
    for (const std::string& text : {bad_utf8, deep, std::string("{"), std::string()}) {
        EXPECT_FALSE(read_result_document(text, read, error));
        EXPECT_TRUE(error.starts_with("結果の JSON を読めない: ")) << error;
        EXPECT_GT(error.size(), std::string("結果の JSON を読めない: ").size());
    }
}

TEST(ResultDocumentReader, ReadsTheListsAndTheLenientParts) {
    Json doc = testing::export_document();
    doc["tests"][0]["class"] = nullptr;
    doc["tests"][0]["title"] = std::string(262144, 't');
    doc["tests"][0]["evidence"] = Json::array({Json{{"file", ""}}, Json{{"file", "evidence/a.png"}}});
    doc["tests"][0]["sources"] = Json::array({Json{{"title", "T"}, {"url", "https://x"}, {"section", "§1"}}});
    doc["tests"][0]["stop"] = Json{{"kind", 7}, {"phase", "process"}, {"crash", "no"}};
    Json extra = testing::test_entry("t.extra", "G02", "not_run");
    for (int i = 0; i < 4; ++i) doc["tests"].push_back(extra);
    // The record keeps any positive duration; beyond the signed range the
    // exports count none.
    doc["run"]["tests"] = Json::array({Json{{"duration_ms", 1500}}, Json{{"duration_ms", 0}},
                                       Json{{"duration_ms", -5}}, Json{{"duration_ms", 12.5}}, "x",
                                       Json{{"duration_ms", UINT64_MAX}}});
    doc["scan"]["outcome"] = Json{{"kind", "crashed"}, {"crash", Json{{"dump", "d.dmp"}}}};
    doc["scan"]["crash"] = Json{{"location", "Gain.vst3+0x10"}, {"module", "Gain.vst3"}};
    ResultDocument read;
    std::string error;
    ASSERT_TRUE(read_result_document(text_of(doc), read, error)) << error;
    ASSERT_EQ(read.run().tests.size(), 6u);
    const run_model::Test& t = read.run().tests[0];
    EXPECT_EQ(t.class_id, "");
    EXPECT_EQ(t.title.size(), 262144u);
    std::vector<std::string> files;
    for (const run_model::Evidence& e : t.evidence) files.push_back(e.file);
    EXPECT_EQ(files, (std::vector<std::string>{"", "evidence/a.png"}));
    ASSERT_EQ(t.sources.size(), 1u);
    EXPECT_EQ(t.sources[0].section, "§1");
    EXPECT_EQ(t.sources[0].checked_on, "");
    ASSERT_TRUE(t.stop);
    EXPECT_EQ(t.stop->kind, "");
    EXPECT_EQ(t.stop->phase, "process");
    EXPECT_FALSE(t.stop->crash);  // no crash record: no place it fell
    EXPECT_FALSE(read.run().tests[1].stop);
    std::vector<std::uint64_t> durations;
    for (const run_model::Test& each : read.run().tests) durations.push_back(shown_duration_ms(each));
    EXPECT_EQ(durations, (std::vector<std::uint64_t>{1500, 0, 0, 0, 0, 0}));
    const std::optional<run_model::Stop>& scan = read.run().facts.outcome;
    ASSERT_TRUE(scan);
    EXPECT_EQ(scan->kind, "crashed");
    ASSERT_TRUE(scan->crash);
    EXPECT_EQ(scan->crash->location, "Gain.vst3+0x10");
    EXPECT_EQ(scan->crash->dump, "");  // "scan"."crash" replaces the outcome's own crash
    ASSERT_EQ(read.run().results.size(), 2u);
    EXPECT_EQ(read.record.name, "Gain");

    doc["run"].erase("tests");
    doc["scan"].erase("outcome");
    ASSERT_TRUE(read_result_document(text_of(doc), read, error)) << error;
    EXPECT_EQ(shown_duration_ms(read.run().tests[0]), 0u);
    EXPECT_FALSE(read.run().facts.outcome);
}

TEST(RenderExport, AFaultyDocumentRendersNothingInAnyFormatAndJsonIsTheInput) {
    Json bad = testing::export_document();
    bad["tests"][0]["verdict"] = "Pass";
    const std::string good = json::write_indented(testing::export_document()) + "\n";
    for (int f = 0; f <= 5; ++f) {
        const auto format = static_cast<ExportFormat>(f);
        const ExportResult r = render_export(text_of(bad), format, {});
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.content, "");
        EXPECT_EQ(r.error, "tests[0] のテストの ID か判定が、決まりに合わない");
        EXPECT_EQ(parse_export_format(export_format_name(format)), format);
    }
    const ExportResult json = render_export(good, ExportFormat::json, {});
    EXPECT_TRUE(json.ok);
    EXPECT_EQ(json.content, good);
    for (const char* word : {"HTML", "xlsx", "", "Json"}) EXPECT_FALSE(parse_export_format(word)) << word;
}


// Something in every member an export shows: stops with and without their
// crash records, measurements, evidence, sources, kinds, the comparison, the
// pluginval estimate, the outside tools, the profile's values.
Json full_document() {
    Json doc = testing::export_document();
    Json crashed = testing::test_entry("safe.crash", "G02", "crashed");
    crashed["sheet_ids"] = Json::array({"SAFE-01"});
    crashed["stop"] = Json{{"kind", "crashed"}, {"phase", "test"}, {"call", "process"}, {"message", "落ちた"},
                           {"limit", 5000}, {"observed", 5001},
                           {"crash", Json{{"exception_code", "0xC0000005"}, {"location", "plugin"},
                                          {"module", "C:\\w\\G.vst3"}, {"access", "write"}, {"access_address", "0x0"},
                                          {"dump", "C:\\w\\dumps\\a.dmp"}}}};
    crashed["evidence"] = Json::array({Json{{"kind", "image"}, {"file", "evidence/e.png"}, {"bytes", 4},
                                            {"sha256", std::string(64, 'c')}, {"hazardous", false}}});
    Json warned = testing::test_entry("corr.warn", "G03", "warn");
    warned["measurements"] = Json{{"peak_db", -0.5}, {"label", "<v>"}, {"list", Json::array({1})}};
    warned["sources"] = Json::array({Json{{"title", "VST 3"}, {"url", "https://example.org/"}, {"section", "3.1"}}});
    warned["stop"] = Json{{"kind", "hung"}, {"phase", "unload"}};
    Json review = testing::test_entry("ui.names", "G08", "not_run");
    review["code"] = "human_check";
    doc["tests"].push_back(crashed);
    doc["tests"].push_back(warned);
    doc["tests"].push_back(review);
    doc["tests"].push_back(testing::test_entry("external.pluginval", "G12", "fail"));
    doc["run"]["tests"] = Json::array({Json{{"duration_ms", 1234}}, Json{{"duration_ms", 0}}, Json{{"duration_ms", 61500}}});
    doc["results"].push_back(Json{{"sheet_id", "LOAD-01"}, {"verdict", "crashed"}, {"code", "crash"}, {"message", "m"},
                                  {"sources", Json::array({Json{{"title", "出典"}, {"url", "http://x/"}}})},
                                  {"from", Json::array({Json{{"source", "scan"}, {"verdict", "crashed"}}})}});
    doc["scan"]["outcome"] = Json{{"kind", "crashed"}, {"phase", "load"}, {"message", "スキャンで落ちた"}};
    doc["scan"]["crash"] = Json{{"location", "plugin"}, {"module", "Gain.vst3"}, {"dump", "dumps/s.dmp"}};
    doc["plan"]["only"] = Json::array({"load.t0", "safe.crash"});
    doc["plan"]["kinds"] = Json::array({Json{{"class", "C"}, {"class_name", "Gain"}, {"sub_categories", "Fx"},
                                             {"source", "declared"}, {"kinds", Json::array({"Fx", "Dynamics"})},
                                             {"adjustments", Json::array({Json{{"kind", "Fx"}, {"test", "t"},
                                                                              {"sheet_id", "CORR-03"}, {"change", "warn"}}})}}});
    doc["older"] = Json{{"input", "F:\\old\\Gain.vst3"}, {"accepted", true}};
    doc["comparison"] = Json{{"status", "compared"}, {"baseline", Json{{"version", "0.9"}}},
                             {"changes", Json::array({Json{{"kind", "regressed"}, {"scope", "test"}, {"id", "safe.crash"},
                                                           {"before", Json{{"verdict", "pass"}}}}})}};
    doc["pluginval_criteria"] = Json{{"level", 2}, {"aspects", Json::array({Json{{"number", 1}, {"level", 1}, {"status", "ok"}}})}};
    doc["external_tools"] = Json::array({Json{{"tool", "pluginval"}, {"launched", true}, {"stop", "none"}, {"exit_code", 1}}});
    doc["profile"] = Json{{"name", "p"}, {"file_sha256", std::string(64, 'e')},
                          {"values", Json{{"counts", Json{{"instances", 8}}}}}};
    return doc;
}

// The record as the run fills it: read from a document, without the texts
// the reader keeps of members as they were written.
std::shared_ptr<run_model::Document> filled_record(const Json& doc) {
    auto run = std::make_shared<run_model::Document>();
    std::string error;
    EXPECT_TRUE(run_model::read_run_document(doc, *run, error, run_model::lenient_reading())) << error;
    run->plan.written.clear();
    for (run_model::KindDecision& k : run->plan.kinds) k.written.clear();
    if (run->profile) run->profile->written.clear();
    for (run_model::Test& t : run->tests) {
        t.sheet_ids_written.clear();
        t.stop_written.clear();
    }
    for (run_model::SheetResult& r : run->results) r.from_written.clear();
    for (run_model::Session& session : run->sessions) session.tests_written.clear();
    return run;
}

TEST(RunRecordExport, EveryFormatOfTheRunsOwnRecordIsThatOfItsText) {
    const std::shared_ptr<run_model::Document> run = filled_record(full_document());
    const std::string text = run_model::write_run_document(*run);
    for (int f = 0; f <= 5; ++f) {
        const auto format = static_cast<ExportFormat>(f);
        const ExportResult from_text = render_export(text, format, {});
        const ExportResult from_record = render_export(run, text, format, {});
        ASSERT_TRUE(from_text.ok) << from_text.error;
        ASSERT_TRUE(from_record.ok) << from_record.error;
        EXPECT_EQ(from_record.content, from_text.content) << export_format_name(format);
        if (format == ExportFormat::json) EXPECT_EQ(from_record.content, text);
    }
    // The stop's limits come from the record itself, not from a text.
    const ExportResult html = render_export(run, text, ExportFormat::html, {});
    EXPECT_NE(html.content.find("<div>上限とそのときの値: 5000・5001</div>"), std::string::npos);
    EXPECT_NE(html.content.find("Gain: Fx・Dynamics（申告。CORR-03 warn）"), std::string::npos);
}

TEST(RunRecordExport, TheRunsOwnRecordIsRefusedAsItsTextWouldBe) {
    struct Case {
        const char* what;
        std::function<void(run_model::Document&)> change;
    } cases[] = {
        {"upper-case verdict", [](run_model::Document& d) { d.tests[1].verdict = "FAIL"; }},
        {"long message", [](run_model::Document& d) { d.tests[0].message = std::string(262145, 'x'); }},
        {"long source", [](run_model::Document& d) { d.tests[3].sources[0].url = std::string(262145, 'x'); }},
        {"empty sheet id", [](run_model::Document& d) { d.results[0].sheet_id.clear(); }},
        {"not planned", [](run_model::Document& d) { d.plan.planned = false; }},
        {"no hash", [](run_model::Document& d) { d.scan["hashes"]["plugin"] = ""; }},
    };
    for (const Case& c : cases) {
        const std::shared_ptr<run_model::Document> run = filled_record(full_document());
        c.change(*run);
        const std::string text = run_model::write_run_document(*run);
        const ExportResult from_text = render_export(text, ExportFormat::csv, {});
        const ExportResult from_record = render_export(run, text, ExportFormat::csv, {});
        EXPECT_FALSE(from_text.ok) << c.what;
        EXPECT_FALSE(from_record.ok) << c.what;
        EXPECT_EQ(from_record.error, from_text.error) << c.what;
        EXPECT_EQ(from_record.content, "") << c.what;
    }
    // The text's length is held to the reader's limit, as reading it would.
    const std::string long_text(kResultDocumentMaxBytes + 1, ' ');
    const ExportResult too_long = render_export(filled_record(full_document()), long_text, ExportFormat::json, {});
    EXPECT_FALSE(too_long.ok);
    EXPECT_EQ(too_long.error, "結果の JSON が大きすぎる（67108865 バイト）");
}

}  // namespace
}  // namespace quarnel::core
