// The record a run filled, compared in the same process: it reads as its
// written text reads, and is refused where that text would be.
#include <gtest/gtest.h>

#include <functional>

#include "core/compare/compare_with_previous.h"
#include "core/compare/tests/compare_fixtures.h"
#include "core/run_model/run_writer.h"

namespace quarnel::core::compare_record_test {
namespace {

using namespace compare_fixtures;
using json::Json;

// A run with every member the comparison reads, filled as the run fills its
// record: no member holds a text "as read".
std::shared_ptr<run_model::Document> filled_run(const std::string& run_id, const std::string& hash, bool later) {
    Json tests = Json::array({test_entry("load.speed", "pass"), test_entry("state.size", "pass", "ok", "A"),
                              test_entry("perf.block-timing", later ? "warn" : "pass", later ? "slow" : "ok", "A"),
                              test_entry("reference.only", "reference")});
    tests[1]["measurements"] = {{"save", {{"component_bytes", later ? 90000 : 1000}, {"controller_bytes", 24}}}};
    Json d = run_doc(run_id, hash, std::move(tests),
                     Json::array({audio_class("A", "Gain", Json::array({parameter(1, "Gain"), parameter(2, "Mix", 3)})),
                                  {{"cid", "B"}, {"name", "Ctl"}, {"category", "Component Controller Class"}}}));
    d["run"]["tests"][0] = {{"duration_ms", 150}, {"timings", {{"load_us", later ? 400000 : 1000}}}};
    d["run"]["tests"][2] = {{"duration_ms", later ? 9000 : 100}, {"timings", {{"offline", {{"mean_us", later ? 900 : 40}}}}}};
    d["run"]["tests"][3] = {{"duration_ms", 18446744073709551615ull}};
    d["results"] = Json::array({{{"sheet_id", "S-1"}, {"verdict", later ? "warn" : "pass"}, {"code", "ok"}, {"message", "m"},
                                 {"from", Json::array({{{"source", "state.size"}, {"verdict", "pass"}},
                                                       {{"source", "load.speed"}, {"verdict", "pass"}}})}}});
    d["plan"]["strictness"] = later ? "strict" : "normal";
    d["plan"]["plugin_kind"] = "effect";
    d["plan"]["kinds"] = Json::array(
        {{{"class", "A"}, {"class_name", "Gain"}, {"sub_categories", "Fx"}, {"source", "moduleinfo"},
          {"kinds", Json::array({"effect"})},
          {"adjustments", Json::array({{{"kind", "effect"}, {"test", "state.size"}, {"sheet_id", "S-1"},
                                        {"change", later ? "skip" : "warn"}}})}},
         {{"class", "B"}, {"class_name", "Ctl"}, {"sub_categories", ""}, {"source", "none"},
          {"kinds", Json::array()}, {"adjustments", Json::array()}}});
    d["profile"] = {{"name", "house"}, {"file_sha256", "ab12"}, {"values", {{"counts", {{"blocks", later ? 20 : 10}}}}}};
    d["static"] = {{"frameworks", {{"summary", "JUCE 7"}}}};
    d["environment"] = {{"os", later ? "Windows 11" : "Windows 10"}, {"cpu", "x"}};
    d["thresholds"]["value_tolerance_n9"] = later ? 2000 : 1000;

    auto record = std::make_shared<run_model::Document>();
    std::string error;
    if (!run_model::read_run_document(json::write_compact(d), *record, error, run_model::lenient_reading()))
        throw std::runtime_error(error);
    record->plan.written.clear();
    for (run_model::KindDecision& k : record->plan.kinds) k.written.clear();
    if (record->profile) record->profile->written.clear();
    for (run_model::Test& t : record->tests) t.sheet_ids_written.clear(), t.stop_written.clear();
    for (run_model::SheetResult& r : record->results) r.from_written.clear();
    return record;
}

CompareInput written_and_read(const run_model::Document& record) {
    CompareInput r;
    std::string error;
    EXPECT_TRUE(load_run_for_compare(run_model::write_run_document(record), r, error)) << error;
    return r;
}

Json parsed(std::string_view text) { return json::parse(text).value_or(Json("unreadable")); }

// Every member of the comparison's view, the stored texts read as values.
Json view_of(const CompareInput& r) {
    Json classes = Json::array();
    for (const run_model::ScanClass& c : r.classes) {
        Json parameters = Json::array();
        for (const run_model::Parameter& p : c.parameters)
            parameters.push_back({p.id, p.title, p.short_title, p.units, p.step_count, p.default_normalized.value_or(-1),
                                  p.can_automate, p.read_only, p.is_hidden, p.is_program_change, p.is_bypass});
        Json buses = Json::array();
        for (const run_model::Bus& b : c.buses) buses.push_back({b.media, b.direction, b.type, b.channels});
        classes.push_back({c.cid, c.name, c.category, c.vendor, c.sub_categories, c.is_audio, c.detail_ok,
                           c.latency_samples.value_or(-1), c.tail_samples.value_or(-1), c.parameter_count,
                           c.parameters_truncated, buses, parameters});
    }
    Json tests = Json::array();
    for (const run_model::Test& t : r.tests())
        tests.push_back({t.test, t.class_id, t.class_name, t.verdict, t.code, t.message, t.reference, duration_of(t),
                         parsed(measurements_of(t)), parsed(timings_of(t))});
    Json sheets = Json::array();
    for (const CompareSheetRow& s : r.sheets)
        sheets.push_back({s.result->sheet_id, s.result->verdict, s.result->code, s.result->message, s.sources});
    return {{"identity", {r.run_id, r.started_at, r.quarnel_version, r.plugin_name, r.plugin_version, r.plugin_hash}},
            {"conditions", {r.preset, r.strictness, r.plugin_kind, r.kind_adjustments, r.adjusted_tests, r.filtered,
                            r.seed, r.duration_ms, r.environment, r.thresholds, r.scan_limits, r.frameworks,
                            r.profile_name, r.profile_sha256, r.profile_counts, r.value_tolerance_n9, r.scan_completed}},
            {"classes", classes},
            {"tests", tests},
            {"sheets", sheets}};
}

TEST(CompareRecord, ReadsAsItsWrittenText) {
    const auto before = filled_run("20261201-120000-aaaaaa", "B", false);
    const auto after = filled_run("20261202-120000-bbbbbb", "C", true);
    CompareInput in_process;
    std::string error;
    ASSERT_TRUE(compare_input_of(after, in_process, error)) << error;
    const CompareInput from_text = written_and_read(*after);
    EXPECT_EQ(json::write_indented(view_of(in_process)), json::write_indented(view_of(from_text)));
    EXPECT_EQ(in_process.document, after) << "the tests are the record's own, not a copy";
    EXPECT_EQ(duration_of(in_process.tests()[3]), INT64_MAX);
    EXPECT_EQ(in_process.adjusted_tests, (std::vector<std::string>{"state.size"}));

    // Compared with a stored earlier build, either form gives the same
    // comparison, byte for byte; the case has a change of every kind listed.
    const CompareInput baseline = written_and_read(*before);
    const BaselineIdentity identity{baseline.run_id, baseline.started_at, baseline.plugin_version, baseline.plugin_hash,
                                    "previous_build"};
    ComparisonResult a, b;
    compare_with_previous(a, baseline, in_process, identity, kComparisonRules);
    compare_with_previous(b, baseline, from_text, identity, kComparisonRules);
    EXPECT_EQ(a.object_json, b.object_json);
    EXPECT_EQ(a.timings_json, b.timings_json);
    EXPECT_EQ(a.text, b.text);
    EXPECT_NE(a.counts.new_warnings + a.counts.measurements, 0u);
    EXPECT_NE(a.timings_json, R"({"timings":[]})");
    std::vector<std::string> notes;
    const Json object = parsed(a.object_json);
    for (const Json& n : object["notes"]) notes.push_back(n["code"].get<std::string>());
    EXPECT_EQ(notes, (std::vector<std::string>{"environment_differs", "strictness_differs", "plugin_kind_differs",
                                               "thresholds_differ", "counts_differ"}));

    // Its own stored text, compared with it, differs in nothing: no condition
    // text of the record reads otherwise than the same text read back.
    ComparisonResult same;
    compare_with_previous(same, from_text, in_process, identity, kComparisonRules);
    EXPECT_EQ(parsed(same.object_json)["notes"], Json::array()) << same.object_json;
    EXPECT_EQ(parsed(same.object_json)["changes"], Json::array()) << same.object_json;
    EXPECT_EQ(same.timings_json, R"({"timings":[]})");
}

TEST(CompareRecord, RefusedAsItsWrittenTextWouldBe) {
    const std::string long_text(run_model::kMaxStringBytes + 1, 'x');
    struct Case {
        const char* what;
        std::function<void(run_model::Document&)> change;
    };
    const Case cases[] = {
        {"not planned", [](run_model::Document& d) { d.plan.planned = false; }},
        {"no hash", [](run_model::Document& d) { d.scan["hashes"]["plugin"] = nullptr; }},
        {"no run id", [](run_model::Document& d) { d.scan["work_folder"]["path"] = "C:\\x"; }},
        {"scan not an object", [](run_model::Document& d) { d.scan["scan"] = Json::array(); }},
        {"parameter id", [](run_model::Document& d) {
             d.scan["scan"]["classes"][0]["detail"]["parameters"][1]["id"] = 4294967296ull;
         }},
        {"bus channels", [](run_model::Document& d) {
             d.scan["scan"]["classes"][0]["detail"]["buses"] = Json::array({{{"media", "audio"}, {"direction", "input"},
                                                                             {"type", "main"}, {"channels", 2.0}}});
         }},
        {"verdict word", [](run_model::Document& d) { d.tests[2].verdict = "passed"; }},
        {"message long", [&](run_model::Document& d) { d.tests[1].message = long_text; }},
        {"sheet id empty", [](run_model::Document& d) { d.results[0].sheet_id.clear(); }},
    };
    for (const Case& c : cases) {
        auto d = filled_run("20261202-120000-bbbbbb", "C", true);
        c.change(*d);
        CompareInput in_process, from_text;
        std::string in_process_error, text_error;
        EXPECT_FALSE(compare_input_of(d, in_process, in_process_error)) << c.what;
        EXPECT_FALSE(load_run_for_compare(run_model::write_run_document(*d), from_text, text_error)) << c.what;
        EXPECT_EQ(in_process_error, text_error) << c.what;
        EXPECT_FALSE(in_process_error.empty()) << c.what;
        EXPECT_TRUE(in_process.tests().empty() && in_process.run_id.empty() && in_process.classes.empty()) << c.what;
    }
}

}  // namespace
}  // namespace quarnel::core::compare_record_test
