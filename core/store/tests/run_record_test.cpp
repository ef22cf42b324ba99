#include "core/store/run_record.h"

#include "core/store/tests/store_fixture.h"

namespace quarnel::core {
namespace {

using json::Json;
using testing::fixture_document;
using testing::FixtureRun;

TEST(ImportRunResult, Refusals) {
    Json doc = fixture_document({});
    auto with = [&](auto change) {
        Json d = doc;
        change(d);
        return json::write_compact(d);
    };
    struct Case {
        std::string text;
        std::string message;
    } cases[] = {
        {"{", "結果の JSON を読めない: "},
        {"[1]", "結果の JSON のいちばん外側が、オブジェクトではない"},
        {with([](Json& d) { d["schema"] = "quarnel.run/2"; }), "結果の形の名前（schema）が quarnel.run/1 ではない"},
        {with([](Json& d) { d.erase("schema"); }), "結果の形の名前（schema）が quarnel.run/1 ではない"},
        {with([](Json& d) { d["plan"]["planned"] = false; }), "計画まで進んでいない実行は、保存しない"},
        {with([](Json& d) { d["work_folder"]["path"] = "C:\\x\\notarun"; }), "作業フォルダーがない（実行の ID を決められない）"},
        {with([](Json& d) { d["work_folder"] = "C:\\runs\\20240102-030405-abcdef"; }), "作業フォルダーがない（実行の ID を決められない）"},
        {with([](Json& d) { d["hashes"]["plugin"] = 5; }), "プラグインのハッシュがない（どのビルドかを決められない）"},
        {std::string(300, '[') + std::string(300, ']'), "結果の JSON を読めない: JSON の入れ子が深すぎる"},
        {"{\"schema\":\"quarnel.run/1\",\"x\":\"\xff\"}", "結果の JSON を読めない: "},
    };
    for (const Case& c : cases) {
        RunRecord r;
        std::string error;
        EXPECT_FALSE(import_run_result(c.text, r, error)) << c.message;
        EXPECT_EQ(error.substr(0, c.message.size()), c.message);
    }
}

TEST(ImportRunResult, FillsTheRecord) {
    FixtureRun f;
    f.classes = {{"", "NoCid", "V"}, {"0123456789ABCDEF0123456789ABCDEF", "Gain", ""},
                 {"11111111111111111111111111111111", "Other", "Own"}};
    f.extra_tests = Json::array({Json{{"test", "safe.crash"}, {"verdict", "crashed"}, {"session", 0},
                                      {"stop", Json{{"kind", "crashed"},
                                                    {"crash", Json{{"dump", "\\\\?\\C:\\data\\runs\\" + f.run_id +
                                                                                "\\dumps\\d.dmp"}}}}},
                                      {"evidence", Json::array({Json{{"file", "evidence/s.bin"}, {"bytes", 1.5}},
                                                                Json{{"file", ""}}})}}});
    Json doc = fixture_document(f);
    doc["work_folder"]["path"] = "\\\\?\\C:\\data\\runs\\" + f.run_id;
    doc["scan"]["crash"] = Json{{"dump", "D:\\elsewhere\\scan.dmp"}};
    doc["plan"]["only"] = Json::array({"load.t0"});
    doc["plan"]["kinds"] = Json::array(
        {Json{{"kinds", Json::array({"Fx", 3, "Delay"})}, {"adjustments", Json::array({Json::object()})}},
         Json{{"kinds", Json::array({"Fx", "Delay"})}, {"adjustments", Json::array({Json::object()})}},
         Json{{"kinds", Json::array({"Reverb"})}, {"adjustments", Json::array()}},
         Json{{"kinds", Json::array({"Dyn"})}, {"adjustments", Json::array({1})}}});
    doc["results"].push_back(Json{{"sheet_id", ""}, {"verdict", "pass"}});
    doc["results"].push_back(Json{{"sheet_id", "X-1"}, {"verdict", "reference"}});
    doc["external_tools"] = Json::array({Json{{"tool", ""}}, Json{{"tool", "pluginval"}, {"exit_code", 0},
                                                                 {"log", Json{{"file", "evidence/p.log"}}},
                                                                 {"isolation", Json{{"app_container", true}}}}});
    RunRecord r;
    std::string error;
    ASSERT_TRUE(import_run_result(json::write_compact(doc), r, error)) << error;
    EXPECT_EQ(r.run_id, f.run_id);
    EXPECT_EQ(r.work_folder, "C:\\data\\runs\\" + f.run_id);
    ASSERT_EQ(r.classes.size(), 2u);
    EXPECT_EQ(r.classes[0].vendor, "Quarnel");  // the factory's, when the class has none
    EXPECT_EQ(r.classes[1].vendor, "Own");
    EXPECT_EQ(r.name, "Gain");
    EXPECT_EQ(r.version, "1.0.0");
    EXPECT_EQ(r.file_key, "gain");
    EXPECT_EQ(r.kinds, "Fx・Delay／Dyn");
    EXPECT_TRUE(r.filtered);
    EXPECT_EQ(r.count_pass, 1);
    EXPECT_EQ(r.count_fail, 1);
    // The reference one stored, counted nowhere; the one without a sheet id not stored.
    EXPECT_EQ(std::count_if(r.document->results.begin(), r.document->results.end(),
                            [](const run_model::SheetResult& x) { return !x.sheet_id.empty(); }),
              3);
    EXPECT_EQ(r.conditions, R"({"plan":)" + json::write_compact(doc["plan"]) +
                                R"(,"thresholds":{"load_speed_limit_us":1000},"limits":{"job_memory_mb":2048},"profile":{}})");
    ASSERT_EQ(r.document->tests.size(), 3u);
    EXPECT_EQ(recorded_test(r.document->tests[0]).timings, R"({"total_ms":3})");
    EXPECT_EQ(recorded_test(r.document->tests[1]).timings, "{}");  // by position: run.tests is shorter
    EXPECT_EQ(recorded_test(r.document->tests[2]).stop.rfind("{\"kind\":\"crashed\"", 0), 0u);
    EXPECT_EQ(recorded_test(r.document->tests[0]).stop, "");
    ASSERT_EQ(r.evidence.size(), 5u);
    EXPECT_EQ(r.evidence[2].file, "evidence/s.bin");
    EXPECT_EQ(r.evidence[2].kind, "state");
    EXPECT_TRUE(r.evidence[2].hazardous);
    EXPECT_FALSE(r.evidence[2].bytes.has_value());
    EXPECT_EQ(r.evidence[3].file, "dumps/d.dmp");
    EXPECT_EQ(r.evidence[3].kind, "dump");
    EXPECT_EQ(r.evidence[4].file, "D:\\elsewhere\\scan.dmp");
    EXPECT_EQ(r.evidence[4].test, "scan");
    EXPECT_EQ(r.document->sessions[0].duration_ms, 700);
    ASSERT_EQ(r.external_tools.size(), 1u);
    EXPECT_EQ(r.external_tools[0].exit_code, 0);
    EXPECT_TRUE(r.external_tools[0].app_container);
}

// Every field of a record, for comparing two.
Json record_fields(const RunRecord& r) {
    Json tests = Json::array(), results = Json::array(), sessions = Json::array(), evidence = Json::array(),
         tools = Json::array(), classes = Json::array();
    for (const run_model::Test& t : r.document->tests) {
        const RecordedTest rows = recorded_test(t);
        tests.push_back(Json::array({t.test, t.class_id, t.class_name, t.group, rows.sheet_ids, t.verdict, t.code,
                                     t.message, t.reference, t.session, rows.measurements, rows.timings, rows.stop}));
    }
    for (const run_model::SheetResult& s : r.document->results)
        results.push_back(Json::array({s.sheet_id, s.verdict, s.code, s.message, recorded_sheet_result(s).origin}));
    for (const run_model::Session& s : r.document->sessions)
        sessions.push_back(Json::array({s.number, recorded_session(s).tests, s.outcome, s.outcome_code,
                                        s.processes_created, s.processes_left, s.all_exited, s.duration_ms}));
    for (const RecordedEvidence& e : r.evidence)
        evidence.push_back(Json::array({e.test, e.class_id, e.kind, e.file, e.bytes.value_or(-1), e.sha256, e.hazardous}));
    for (const RecordedToolRun& t : r.external_tools)
        tools.push_back(Json::array({t.test, t.tool, t.version, t.file_name, t.bytes, t.sha256, t.arguments, t.launched,
                                     t.exit_code.value_or(-1), t.stop, t.log_file, t.log_sha256, t.app_container}));
    for (const RecordedClass& c : r.classes) classes.push_back(Json::array({c.cid, c.name, c.vendor, c.category}));
    return Json::array({r.run_id, r.hash, r.version, r.format, r.shape, r.architecture, r.signature, r.file_name,
                        r.file_key, r.name, r.vendor, classes, r.environment_document, r.os_name, r.os_version, r.cpu,
                        r.total_memory_bytes, r.is_admin, r.started_at, r.duration_ms, r.preset, r.strictness,
                        r.plugin_kind, r.kinds, r.filtered, r.seed, r.quarnel_version, r.result_schema, r.exit_code,
                        r.conditions, r.count_pass, r.count_fail, r.count_crashed, r.count_warn, r.count_not_run,
                        r.work_folder, tests, results, sessions, evidence, tools});
}

// The import builds only what the record takes: the record is the one the
// whole document gives, with everything else of a full run beside it.
TEST(ImportRunResult, SameRecordAsFromTheWholeDocument) {
    FixtureRun f;
    f.verdicts = {"pass", "fail", "warn"};
    f.profile_name = "p";
    f.extra_tests = Json::array({Json{{"test", "safe.crash"}, {"verdict", "crashed"}, {"title", "t"},
                                      {"stop", Json{{"kind", "crashed"}, {"crash", Json{{"dump", "C:\\d.dmp"}}}}},
                                      {"sources", Json::array({Json{{"title", "s"}, {"url", "u"}}})},
                                      {"sheet_verdicts", Json::array({Json{{"sheet_id", "X"}}})}}});
    Json doc = fixture_document(f);
    doc["scan"]["moduleinfo"] = Json{{"parsed", true}, {"name", "Mod"}, {"version", "2.0"}, {"extra", Json::array({1})}};
    doc["scan"]["crash"] = Json{{"dump", "C:\\scan.dmp"}, {"code", 5}};
    doc["scan"]["session"] = Json{{"notes", Json::array({"n"})}};
    doc["static"]["module"]["imports"] = Json::array({"KERNEL32.dll"});
    doc["static"]["signature"]["signer"] = "S";
    doc["run"]["tests"].push_back(Json{{"test", "x"}, {"timings", Json{{"a", 1}}}, {"checkpoints", Json::array()}});
    doc["plan"]["kinds"] = Json::array({Json{{"kinds", Json::array({"Fx"})}, {"adjustments", Json::array({1})}}});
    doc["results"][0]["sources"] = Json::array({Json{{"title", "s"}}});
    doc["comparison"] = Json{{"compared", false}};
    doc["observation"] = Json{{"level", "none"}, {"events", Json::array({Json::object()})}};
    doc["external_tools"] = Json::array({Json{{"tool", "pluginval"}, {"test", "ext"}, {"version", "1"}, {"bytes", 3},
                                              {"arguments", Json::array({"--x"})}, {"launched", true},
                                              {"exit_code", 2}, {"stop", "s"}, {"log", Json{{"file", "l"}, {"sha256", "h"}}},
                                              {"isolation", Json{{"app_container", true}}}, {"output", "o"}}});
    const std::string text = json::write_indented(doc);
    RunRecord kept, whole;
    std::string error;
    ASSERT_TRUE(import_run_result(text, kept, error)) << error;
    const auto parsed = json::parse(text);
    ASSERT_TRUE(parsed.has_value());
    auto document = std::make_shared<run_model::Document>();
    ASSERT_TRUE(run_model::read_run_document(*parsed, *document, error, run_model::stored_reading())) << error;
    ASSERT_TRUE(record_of_run(document, whole, error)) << error;
    EXPECT_EQ(json::write_indented(record_fields(kept)), json::write_indented(record_fields(whole)));
    EXPECT_EQ(kept.name, "Mod");
    EXPECT_EQ(kept.architecture, "x64");
    EXPECT_EQ(kept.external_tools.at(0).log_sha256, "h");

    EXPECT_FALSE(whole.document->tests.empty());
}

TEST(ImportRunResult, NameFallsBackOnTheFileName) {
    FixtureRun f;
    f.classes = {};
    f.file_name = "My.Plug.VST3";
    f.work_folder = "C:\\data\\runs\\" + f.run_id + "\\";
    RunRecord r;
    std::string error;
    ASSERT_TRUE(import_run_result(testing::fixture_text(f), r, error)) << error;
    EXPECT_EQ(r.run_id, f.run_id);
    EXPECT_EQ(r.name, "My.Plug");
    EXPECT_EQ(r.file_key, "my.plug");
    EXPECT_EQ(r.version, "");
}

// A bundle of several classes is named after its file, never after the
// first of them; one class names its plug-in.
TEST(ImportRunResult, ABundleOfSeveralClassesIsNamedAfterItsFile) {
    FixtureRun f;
    f.file_name = "ProcessFaults.vst3";
    f.classes = {{"0123456789ABCDEF0123456789ABCDEF", "ProcessThrows", ""},
                 {"1123456789ABCDEF0123456789ABCDEF", "NullPointerWrite", ""}};
    RunRecord r;
    std::string error;
    ASSERT_TRUE(import_run_result(testing::fixture_text(f), r, error)) << error;
    EXPECT_EQ(r.name, "ProcessFaults");
    EXPECT_EQ(r.classes.size(), 2u);
    f.classes.resize(1);
    ASSERT_TRUE(import_run_result(testing::fixture_text(f), r, error)) << error;
    EXPECT_EQ(r.name, "ProcessThrows");
}

TEST(RunRecordReaders, SmallRules) {
    EXPECT_EQ(file_stem(".hidden"), ".hidden");
    EXPECT_EQ(file_stem("a.b.c"), "a.b");
    EXPECT_EQ(relative_to_folder("C:\\R\\dumps\\x.dmp", "c:\\r"), "dumps/x.dmp");
    EXPECT_EQ(relative_to_folder("C:\\R\\dumps\\x.dmp", "c:\\r\\"), "C:\\R\\dumps\\x.dmp");
    EXPECT_EQ(relative_to_folder("C:\\Rx\\a", "C:\\R"), "C:\\Rx\\a");
    for (auto [name, kind] : {std::pair{"a.WAV", "audio"}, {"a.bin", "state"}, {"a.vstpreset", "preset"},
                              {"a.dmp", "dump"}, {"a.png", "image"}, {"a.txt", "other"}})
        EXPECT_EQ(artifact_kind(name), kind);
    const Json v = Json{{"i", 1.0}, {"b", 1}, {"s", 3}, {"n", nullptr}};
    EXPECT_EQ(int_member(&v, "i"), 0);
    EXPECT_FALSE(bool_member(&v, "b"));
    EXPECT_EQ(string_member(&v, "s"), "");
    EXPECT_EQ(json_text_or(member_view(&v, "n"), "{}"), "{}");
    EXPECT_EQ(member_view(member_view(&v, "missing"), "x"), nullptr);
}

TEST(ChoosePluginMatch, Rules) {
    struct Case {
        PluginCandidates candidates;
        std::int64_t plugin;
        const char* linked_by;
        std::int64_t matches;
    };
    const std::vector<Case> cases = {
        {{7, {{1, "z"}}, {}, {}, true}, 7, "build", 1},
        {{0, {{1, "2024"}, {1, "2024"}, {2, ""}}, {}, {}, true}, 1, "class_id", 2},
        {{0, {{3, "a"}, {4, "a"}}, {}, {}, true}, 4, "class_id", 2},
        {{0, {{0, "z"}, {-1, "z"}}, {{5, ""}}, {}, true}, 5, "name", 1},
        {{0, {}, {}, {{6, ""}}, true}, 0, "new", 0},
        {{0, {}, {}, {{6, ""}}, false}, 6, "file_name", 1},
    };
    for (const Case& c : cases) {
        const PluginMatch m = choose_plugin_match(c.candidates);
        EXPECT_EQ(m.plugin_id, c.plugin) << c.linked_by;
        EXPECT_EQ(m.linked_by, c.linked_by);
        EXPECT_EQ(m.link_matches, c.matches) << c.linked_by;
    }
}

}  // namespace
}  // namespace quarnel::core
