#include "core/run_model/run_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json/json.h"
#include "core/json/object_text.h"
#include "core/run_model/run_reader.h"

namespace quarnel::core::run_model {
namespace {

using json::Json;

std::vector<std::string> keys(const Json& object) {
    std::vector<std::string> out;
    for (auto it = object.begin(); it != object.end(); ++it) out.push_back(it.key());
    return out;
}

// A record as the run fills it: a scan part with the run's four members in
// its order, one test with a stop and evidence, one sheet result, a session.
Document filled_record() {
    Document d;
    d.schema = std::string(kSchema);
    d.mode = "run";
    d.scan = *json::parse(R"({"schema":"quarnel.scan/1","quarnel":{"version":"1.0.0"},"mode":"scan",
        "input":{"path":"C:\\in\\G.vst3","name":"G.vst3","shape":"bundle"},
        "hashes":{"algorithm":"sha256","plugin":"ab"},
        "work_folder":{"path":"C:\\data\\runs\\20260102-030405-abcdef"},"static":{},
        "results":[{"sheet_id":"SCAN-ONLY"}],"error":null,"exit_code":9,"environment":{},"scan":{"classes":[]}})");
    d.plan.preset = "standard";
    d.plan.strictness = "normal";
    d.plan.seed = 1;
    d.plan.planned = true;
    d.plan.plugin_kind = "auto";
    d.plan.kinds.push_back(KindDecision{"C1", "Gain", "Fx", "moduleinfo", {"Fx"}, {{"effect", "t", "S-1", "skip"}}, ""});
    d.thresholds = Json::object({{"value_tolerance_n9", 1000}});
    d.threshold_sources = {"value_tolerance_n9"};
    Test t;
    t.test = "safe.crash";
    t.title = "落ちる";
    t.group = "G02";
    t.sheet_ids = {"SAFE-01"};
    t.verdict = "crashed";
    t.code = "crashed";
    t.message = "m";
    t.limit_ms = 5000;
    t.session = 2;
    t.measurements.set_text(R"({"rms":[0.5,1],"note":"x"})");
    t.evidence.push_back(Evidence{"evidence/a.wav", 10, "cd", "audio", false});
    Stop& stop = t.stop.emplace();
    stop.kind = "crashed";
    stop.code = "access_violation";
    stop.phase = "test";
    stop.crash = Crash{"0xC0000005", "", "process", "", "write", "0x0000000000000010", "", "dumps\\d.dmp", ""};
    t.sources.push_back(SheetSource{"VST 3 SDK", "https://example.invalid/", "", "2026-01-01"});
    t.duration_ms = 42;
    t.timings.set_text(R"({"load_ms":3})");
    t.checkpoints = "[]";
    d.tests.push_back(t);
    Test quiet = t;
    quiet.test = "load.speed";
    quiet.stop.reset();
    quiet.session = 0;
    quiet.class_id = "C1";
    quiet.sheet_verdicts.push_back(SheetVerdict{"LOAD-02", "pass", "ok", "m"});
    quiet.checkpoints.clear();
    d.tests.push_back(quiet);
    d.sessions.push_back(Session{1, {"safe.crash"}, "current", "crashed", "access_violation", 1, 0, true, 900, ""});
    d.results.push_back(SheetResult{"SAFE-01", "fail", "crashed", "m", {}, {{"safe.crash", "crashed"}}, ""});
    d.profile = Profile{"default", "", Json(nullptr), ""};
    d.snapshot = Snapshot{{"C1"}, {}};
    d.external_tools.emplace();
    d.pluginval_criteria = Json::object({{"max_level", 7}});
    d.exit_code = 1;
    d.run.started_at = "2026-01-02T03:04:05Z";
    d.run.duration_ms = 1500;
    d.run.observation = Json::object({{"depth", "standard"}});
    return d;
}

TEST(RunWriter, OrderPlacesAndNulls) {
    const Document d = filled_record();
    const std::string text = write_run_document(d);
    ASSERT_TRUE(text.ends_with("}\n"));
    const auto doc = json::parse(text);
    ASSERT_TRUE(doc);
    // The scan's members in their order, the run's own written in their places.
    EXPECT_EQ(keys(*doc), (std::vector<std::string>{"schema", "quarnel", "mode", "input", "hashes", "work_folder",
                                                    "static", "results", "error", "exit_code", "environment", "scan",
                                                    "plan", "thresholds", "threshold_sources", "tests", "sessions",
                                                    "comparison", "older", "profile", "snapshot", "external_tools",
                                                    "pluginval_criteria", "run"}));
    EXPECT_EQ((*doc)["schema"], "quarnel.run/1");
    EXPECT_EQ((*doc)["mode"], "run");
    EXPECT_EQ((*doc)["exit_code"], 1);
    EXPECT_EQ((*doc)["results"][0]["sheet_id"], "SAFE-01");
    EXPECT_EQ((*doc)["threshold_sources"], Json::object({{"value_tolerance_n9", "profile"}}));
    const Json& crash = (*doc)["tests"][0];
    EXPECT_TRUE(crash["class"].is_null());
    EXPECT_EQ(crash["session"], 2);
    EXPECT_EQ(crash["stop"]["crash"]["exception_code"], "0xC0000005");
    EXPECT_TRUE(crash["stop"]["crash"]["exception_address"].is_null());
    EXPECT_TRUE(crash["stop"]["call"].is_null());
    EXPECT_FALSE(crash.contains("sheet_verdicts"));
    const Json& quiet = (*doc)["tests"][1];
    EXPECT_TRUE(quiet["session"].is_null());
    EXPECT_TRUE(quiet["stop"].is_null());
    EXPECT_EQ(quiet["sheet_verdicts"][0]["sheet_id"], "LOAD-02");
    EXPECT_EQ((*doc)["run"]["tests"][0]["checkpoints"], Json::array());
    EXPECT_FALSE((*doc)["run"]["tests"][1].contains("checkpoints"));
    EXPECT_EQ((*doc)["run"]["session_duration_ms"], Json::array({900}));
    EXPECT_TRUE((*doc)["older"].is_null());
    EXPECT_TRUE((*doc)["comparison"].is_null());

    Document bare = d;
    bare.snapshot.reset();
    bare.external_tools.reset();
    bare.pluginval_criteria = nullptr;
    const auto unplanned = json::parse(write_run_document(bare));
    EXPECT_TRUE((*unplanned)["snapshot"].is_null());
    EXPECT_TRUE((*unplanned)["external_tools"].is_null());
    EXPECT_TRUE((*unplanned)["pluginval_criteria"].is_null());
}

// What the writer writes, the reader reads back into the same record: read
// and written again, the text is the same to the byte.
TEST(RunWriter, TheReaderReadsBackWhatItWrote) {
    const Document d = filled_record();
    const std::string text = write_run_document(d);
    for (const ReadOptions& options : {stored_reading(), export_reading(), compare_reading(), lenient_reading()}) {
        Document back;
        std::string error;
        ASSERT_TRUE(read_run_document(text, back, error, options)) << error;
        EXPECT_EQ(write_run_document(back), text);
        ASSERT_EQ(back.tests.size(), 2u);
        EXPECT_EQ(back.tests[0].measurements.text(), d.tests[0].measurements.text());
        EXPECT_EQ(back.tests[0].timings.text(), d.tests[0].timings.text());
        EXPECT_EQ(back.tests[0].stop->crash->access_address, "0x0000000000000010");
    }
    std::string error;
    EXPECT_TRUE(check_run_document(d, error, compare_reading())) << error;
}

// A test's measurements and timings kept with the values the supervisor read
// are put in place as those values: the document's bytes are those of the
// texts alone.
TEST(RunWriter, KeptValuesWriteTheBytesOfTheirTexts) {
    const char* texts[] = {
        "{}",
        R"({"rms":[0.5,1],"note":"x"})",
        R"({"a":-0.0,"b":1e+300,"c":2.0,"d":18446744073709551615,"e":-9223372036854775808,"f":null,"g":[[],{}]})",
        R"({"s":"\"\\\n\t\u0001\u001f日本","nested":{"x":[1,{"y":[true,false]}]},"rates":[{"sample_rate":48000,"measurements":{}}]})",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        Document as_text = filled_record(), as_value = filled_record();
        for (run_model::Test& t : as_text.tests) {
            t.measurements.set_text(std::string(text));
            t.timings.set_text(std::string(text));
        }
        const Json value = *json::parse(text);
        for (run_model::Test& t : as_value.tests) t.measurements = t.timings = json::ObjectText::of(value);
        ASSERT_NE(as_value.tests[0].measurements.value(), nullptr);
        EXPECT_EQ(as_value.tests[0].measurements.text(), text);
        EXPECT_EQ(write_run_document(as_value), write_run_document(as_text));
    }
}

TEST(RunWriter, CompactParts) {
    const Document d = filled_record();
    EXPECT_EQ(compact_text(*d.tests[0].stop, emit_stop),
              R"({"kind":"crashed","code":"access_violation","message":"","phase":"test","call":null,"limit":0,)"
              R"("observed":0,"crash":{"exception_code":"0xC0000005","exception_address":null,"location":"process",)"
              R"("module":null,"access":"write","access_address":"0x0000000000000010","buffer":null,)"
              R"("dump":"dumps\\d.dmp","dump_error":null}})");
    EXPECT_EQ(compact_text(d.results[0].from, emit_contributions), R"([{"source":"safe.crash","verdict":"crashed"}])");
    EXPECT_EQ(compact_strings({}), "[]");
    EXPECT_EQ(compact_text(*d.profile, emit_profile), R"({"name":"default","file_sha256":null,"values":null})");
}

}  // namespace
}  // namespace quarnel::core::run_model
