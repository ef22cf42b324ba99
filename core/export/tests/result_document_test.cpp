#include "core/export/result_document.h"

#include <functional>

#include "core/export/tests/export_fixture.h"
#include "core/export_formats/export_format.h"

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
    doc["run"]["tests"] = Json::array({Json{{"duration_ms", 1500}}, Json{{"duration_ms", 0}},
                                       Json{{"duration_ms", -5}}, Json{{"duration_ms", 12.5}}, "x"});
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

}  // namespace
}  // namespace quarnel::core
