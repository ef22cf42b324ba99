// The verdict-change rules, the condition notes and tags, and the significance
// rules of a comparison with an earlier build.
#include <gtest/gtest.h>

#include "core/compare/change_lists.h"
#include "core/compare/compare_with_previous.h"
#include "core/compare/tests/compare_fixtures.h"

namespace quarnel::core::compare_rules_test {
namespace {

using namespace compare_fixtures;
using json::Json;

std::optional<VerdictWithCode> side(const char* verdict, const char* code = "ok") {
    if (verdict == nullptr) return std::nullopt;
    return VerdictWithCode{verdict, code};
}

TEST(ClassifyVerdictChange, EveryPairOfVerdicts) {
    // Rows: the baseline's verdict; columns: the current one, in the order of
    // `words` (nullptr = no result). Letters: . none, R regressed, W new
    // warnings, F new failures, I improved, L no longer checked, C not
    // comparable. Both sides carry the same code here.
    const char* words[] = {nullptr, "pass", "warn", "fail", "crashed", "not_run", "reference", "skipped"};
    const char* table[] = {
        /* absent    */ ".CWFFC.C",
        /* pass      */ "C.WRRL.L",
        /* warn      */ "CI.RRL.L",
        /* fail      */ "CII.RL.L",
        /* crashed   */ "CIII.L.L",
        /* not_run   */ "C.WFF...",
        /* reference */ "........",
        /* skipped   */ "CLLLLL.L",
    };
    auto kind_of = [](char c) {
        switch (c) {
        case 'R': return ChangeKind::regressed;
        case 'W': return ChangeKind::new_warnings;
        case 'F': return ChangeKind::new_failures;
        case 'I': return ChangeKind::improved;
        case 'L': return ChangeKind::no_longer_checked;
        case 'C': return ChangeKind::not_comparable;
        default: return ChangeKind::none;
        }
    };
    for (int b = 0; b < 8; ++b)
        for (int a = 0; a < 8; ++a) {
            const ChangeKind expected = kind_of(table[b][a]);
            EXPECT_EQ(classify_verdict_change(side(words[b]), side(words[a]), false), expected)
                << (words[b] ? words[b] : "-") << " -> " << (words[a] ? words[a] : "-");
            // A filtered current run turns a result it lacks into filtered_out.
            const ChangeKind filtered = a == 0 && expected == ChangeKind::not_comparable ? ChangeKind::filtered_out : expected;
            EXPECT_EQ(classify_verdict_change(side(words[b]), side(words[a]), true), filtered)
                << "filtered " << (words[b] ? words[b] : "-") << " -> " << (words[a] ? words[a] : "-");
        }
    // Same verdict, other code: the reason changed (for not_run on both sides too).
    for (const char* v : {"pass", "warn", "fail", "crashed", "not_run"})
        EXPECT_EQ(classify_verdict_change(side(v, "a"), side(v, "b"), false), ChangeKind::reason_changed) << v;
    EXPECT_EQ(classify_verdict_change(side("skipped", "a"), side("skipped", "b"), false), ChangeKind::no_longer_checked);
    EXPECT_EQ(classify_verdict_change(side("reference", "a"), side("reference", "b"), false), ChangeKind::none);
}

TEST(Significance, NumericExamples) {
    const ComparisonRules& r = kComparisonRules;
    struct Case {
        std::uint64_t before, after, floor;
        bool listed;
    } cases[] = {
        {150, 320, 100, true},   // 170 > 100 and 32000 > 30000
        {150, 290, 100, false},  // 29000 is not above 30000
        {320, 150, 100, true},   // the direction does not matter
        {40, 130, 100, false},   // the block-timing floor: 90 us
        {1000, 7001, 5000, true},
        {1000, 6000, 5000, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(is_significant_change(c.before, c.after, r, c.floor), c.listed) << c.before << " -> " << c.after;
}

// A comparison of two one-class runs whose state sizes, durations and block
// timings are set per case.
TEST(Significance, StateSizesAndTimingsInAComparison) {
    auto state_test = [](std::uint64_t component) {
        Json t = test_entry("state.size", "pass", "ok", "A");
        t["measurements"] = {{"save", {{"component_bytes", component}, {"controller_bytes", 0}}}};
        return t;
    };
    struct Case {
        std::uint64_t before, after;
        bool listed;
    } sizes[] = {{4000, 5100, true}, {4000, 4900, false}, {10000, 12000, false}};
    for (const Case& c : sizes) {
        Json b = run_doc("20261201-120000-aaaaaa", "B", Json::array({state_test(c.before)}), Json::array({audio_class("A", "Gain")}));
        Json a = run_doc("20261202-120000-bbbbbb", "C", Json::array({state_test(c.after)}), Json::array({audio_class("A", "Gain")}));
        ComparisonResult r;
        compare_with_previous(r, read(b), read(a), BaselineIdentity{"x", "", "", "B", "previous_build"}, kComparisonRules);
        EXPECT_EQ(r.counts.measurements, c.listed ? 1u : 0u) << c.before << " -> " << c.after;
        if (c.listed) {
            EXPECT_NE(r.text.find("  - 「Gain」の状態の大きさ: 4000 → 5100 バイト\n"), std::string::npos) << r.text;
        }
    }

    Json b = run_doc("20261201-120000-aaaaaa", "B",
                     Json::array({test_entry("load.speed", "pass"), test_entry("perf.block-timing", "pass", "ok", "A"),
                                  test_entry("safe.silence-in", "pass", "ok", "A")}));
    Json a = b;
    a["hashes"]["plugin"] = "C";
    b["run"]["tests"][0] = {{"duration_ms", 150}, {"timings", {{"load_us", 1000}, {"classes", Json::array({{{"cid", "A"}, {"create_us", 1000}}})}}}};
    a["run"]["tests"][0] = {{"duration_ms", 320}, {"timings", {{"load_us", 200000}, {"classes", Json::array({{{"cid", "A"}, {"create_us", 101001}}})}}}};
    b["run"]["tests"][1] = {{"duration_ms", 150}, {"timings", {{"offline", {{"mean_us", 40}}}, {"realtime", {{"p99_us", -1}}}}}};
    a["run"]["tests"][1] = {{"duration_ms", 290}, {"timings", {{"offline", {{"mean_us", 130}}}, {"realtime", {{"p99_us", 900}}}}}};
    b["run"]["tests"][2] = {{"duration_ms", 0}};
    a["run"]["tests"][2] = {{"duration_ms", 5000}};
    a["run"]["duration_ms"] = 7001;
    a["environment"] = {{"os", "Windows 11"}};
    ComparisonResult r;
    compare_with_previous(r, read(b), read(a), BaselineIdentity{"x", "", "", "B", "previous_build"}, kComparisonRules);
    const Json timings = *json::parse(r.timings_json);
    std::vector<std::string> names;
    for (const Json& t : timings["timings"]) names.push_back(t["name"].get<std::string>() + "/" + (t["test"].is_null() ? "-" : t["test"].get<std::string>()));
    // Total 1000 -> 7001 ms; load.speed 150 -> 320 ms; the DLL load; the
    // class creation. Not: block timing 150 -> 290 ms, its mean (90 us below
    // the fixed floor), its p99 (-1 on one side), a test that took 0 ms.
    EXPECT_EQ(names, (std::vector<std::string>{"duration_ms/-", "test_duration_ms/load.speed", "load_us/load.speed",
                                               "create_us/load.speed"}));
    EXPECT_TRUE(timings["timings"][0]["class"].is_null());
    EXPECT_EQ(timings["timings"][3]["class"], "A");
    EXPECT_EQ(timings["timings"][0]["reference"], true) << "the environment differs";
    EXPECT_NE(r.text.find("時間の大きな変化（4。実行ごとに変わる）\n  - 全体の時間: 1000 → 7001 ms（環境が違うので、参考）\n"),
              std::string::npos)
        << r.text;
    EXPECT_NE(r.text.find("  - クラス A の作成と初期化の時間: 1000 → 101001 us（環境が違うので、参考）\n"), std::string::npos);
    EXPECT_EQ(r.counts.measurements, 0u) << "timing changes are not counted";
}

TEST(ChangeLists, ReadersOfStoredValues) {
    run_model::Test row;
    struct SizeCase {
        const char* measurements;
        std::optional<std::uint64_t> bytes;
    } sizes[] = {
        {R"({"save":{"component_bytes":1000,"controller_bytes":24}})", 1024},
        {R"({"save":{"component_bytes":1000}})", std::nullopt},
        {R"({"save":{"component_bytes":-1,"controller_bytes":0}})", std::nullopt},
        {R"({"save":{"component_bytes":12.0,"controller_bytes":0}})", std::nullopt},
        {R"({"save":[]})", std::nullopt},
        {"null", std::nullopt},
        {"", std::nullopt},
    };
    const TestDefinition& state_size = *find_test_definition("state.size");
    ASSERT_EQ(state_size.compared.size(), 1u);
    for (const SizeCase& c : sizes) {
        row.measurements.set_text(c.measurements);
        EXPECT_EQ(figure_value(row, state_size.compared[0]), c.bytes) << c.measurements;
    }

    const TestDefinition& load_speed = *find_test_definition("load.speed");
    ASSERT_EQ(load_speed.compared.size(), 2u);
    const ComparedFigure& load_us = load_speed.compared[0];
    const ComparedFigure& create_us = load_speed.compared[1];
    CompareInput run;
    EXPECT_TRUE(figure_rows(run, load_speed).empty());
    auto document = std::make_shared<run_model::Document>();
    run.document = document;
    run_model::Test speed;
    speed.test = "load.speed";
    speed.class_id = "A";
    speed.timings.set_text(R"({"load_us":5})");
    document->tests.push_back(speed);
    EXPECT_TRUE(figure_rows(run, load_speed).empty()) << "a load.speed row of one class is not the module's";
    Json classes = Json::array();
    for (int i = 0; i < 1025; ++i) classes.push_back({{"cid", "c" + std::to_string(i)}, {"create_us", i}});
    classes[1] = {{"cid", "c0"}, {"create_us", 77}};
    classes[2] = {{"create_us", 1}};
    speed.class_id.clear();
    speed.timings.set_text(json::write_compact(Json{{"load_us", -1}, {"classes", classes}}));
    document->tests.push_back(speed);
    const std::vector<const run_model::Test*> rows = figure_rows(run, load_speed);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_FALSE(figure_value(*rows[0], load_us));
    const std::map<std::string, std::uint64_t> t = class_figure_values(*rows[0], create_us);
    EXPECT_EQ(t.at("c0"), 77u) << "a later element of one class wins";
    EXPECT_EQ(t.size(), 1022u) << "elements 0..1023, one without cid, one repeated";
    EXPECT_FALSE(t.contains("c1024"));

    EXPECT_EQ(environment_differences(R"({"os":"a","cpu":"x"})", R"({"cpu":"x","ram":1})"),
              (std::vector<std::string>{"os", "ram"}));
    EXPECT_EQ(environment_differences(R"({"os":null})", "{}"), std::vector<std::string>{});
    EXPECT_EQ(environment_differences("not json", "{}"), std::vector<std::string>{"environment"});
    EXPECT_EQ(environment_differences("", ""), std::vector<std::string>{});
    EXPECT_EQ(object_differences(R"({"a":1,"b":2})", R"({"b":3,"c":4})"), std::vector<std::string>{"b"});
    EXPECT_EQ(object_differences("null", R"({"a":1})"), std::vector<std::string>{});
    EXPECT_EQ(object_differences("{}", "{"), std::vector<std::string>{"（読めない）"});

    CompareInput p;
    EXPECT_EQ(profile_label(p), "（なし）");
    p.profile_sha256 = std::string(64, 'f');
    EXPECT_EQ(profile_label(p), "（なし）・ffffffffffff");
    p.profile_name = "p";
    EXPECT_EQ(profile_label(p), "p・ffffffffffff");
    EXPECT_EQ(bus_list_text({}), "（なし）");
    EXPECT_EQ(bus_list_text({{"audio", "input", "main", 2}, {"audio", "output", "aux", 4294967295u}}),
              "audio input main 2ch、audio output aux 4294967295ch");
}

// Conditions that differ in every way, in the notes' own order; tags on the
// changes they touch.
TEST(Notes, EveryConditionInOrderAndTheTagsItGives) {
    Json b = run_doc("20261201-120000-aaaaaa", "B",
                     Json::array({test_entry("load.lifecycle.repeat", "pass"), test_entry("perf.spikes", "warn", "spikes"),
                                  test_entry("safe.nan", "pass")}));
    Json a = b;
    a["hashes"]["plugin"] = "C";
    a["quarnel"]["version"] = "1.1.0";
    a["plan"]["preset"] = "deep";
    a["plan"]["strictness"] = "strict";
    a["plan"]["plugin_kind"] = "instrument";
    a["plan"]["kinds"] = Json::array({{{"kinds", Json::array({"instrument"})}, {"adjustments", Json::array({{{"test", "safe.nan"}}})}}});
    a["plan"]["only"] = Json::array({"x"});
    a["plan"]["seed"] = -7;
    a["scan"]["limits"]["parameters"] = 10;
    b["profile"] = {{"name", "p"}, {"file_sha256", "0123456789abcdef"}, {"values", {{"counts", {{"lifecycle_repeats", 5}}}}}};
    a["profile"] = {{"name", "q"}, {"values", {{"counts", {{"lifecycle_repeats", 9}}}}}};
    b["static"] = {{"frameworks", {{"summary", "JUCE"}}}};
    a["static"] = {{"frameworks", {{"summary", "iPlug2"}}}};
    a["environment"] = {{"os", "Windows 11"}};
    a["tests"][1]["verdict"] = "fail";
    a["tests"][0]["verdict"] = "warn";
    a["tests"][2]["verdict"] = "fail";
    ComparisonResult r;
    compare_with_previous(r, read(b), read(a), BaselineIdentity{"b", "", "", "B", "previous_build_other_conditions"},
                          kComparisonRules);
    const Json object = *json::parse(r.object_json);
    std::vector<std::string> codes;
    for (const Json& n : object["notes"]) codes.push_back(n["code"]);
    EXPECT_EQ(codes, (std::vector<std::string>{"environment_differs", "quarnel_version_differs", "preset_differs",
                                               "strictness_differs", "plugin_kind_differs", "filtered", "seed_differs",
                                               "limits_differ", "profile_differs", "counts_differ", "frameworks_differ",
                                               "baseline_other_conditions"}));
    EXPECT_EQ(object["notes"][5]["message"], "絞り込みのある実行を比べている（いまの版）。いまの版で外したテストは、数だけ出す");
    EXPECT_EQ(object["notes"][6]["message"], "乱数の種が違う（1 → -7）");
    EXPECT_EQ(object["notes"][8]["message"], "プロファイルが違う（p・0123456789ab → q）");
    EXPECT_EQ(object["notes"][4]["message"],
              "種類による調整が違う（auto → instrument）。調整の効いたテストの判定の変化に「条件が違う」の印を付ける");
    // The count's test and the adjusted test are under other conditions; the
    // spikes warning that became a failure is time-based in another environment.
    const Json& changes = object["changes"];
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_EQ(changes[0]["notes"], Json::array({"conditions_differ"}));
    EXPECT_EQ(changes[1]["kind"], "regressed");
    EXPECT_EQ(changes[1]["notes"], Json::array({"time_based", "environment_differs"}));
    EXPECT_EQ(changes[2]["notes"], Json::array({"conditions_differ"}));
    EXPECT_EQ(r.counts.regressed, 2u);
    EXPECT_NE(r.text.find("注記: 前の版には、同じ段階で絞り込みのない実行がなかったので"), std::string::npos);

    // Thresholds that differ tag every change, and take the place of the
    // count and kind tags.
    Json t = a;
    t["thresholds"]["value_tolerance_n9"] = 5;
    compare_with_previous(r, read(b), read(t), BaselineIdentity{}, kComparisonRules);
    const Json tagged = *json::parse(r.object_json);
    for (const Json& c : tagged["changes"]) {
        EXPECT_EQ(c["notes"][0], "thresholds_differ");
        EXPECT_EQ(c["notes"][1], "conditions_differ");
    }
    EXPECT_EQ(tagged["notes"][7]["message"], "目安の値が違う（value_tolerance_n9）。判定の変化に、その印を付ける");

    // Identical runs: no note, no change, every counter 0.
    compare_with_previous(r, read(b), read(b), BaselineIdentity{}, kComparisonRules);
    const Json same = *json::parse(r.object_json);
    EXPECT_TRUE(same["notes"].empty());
    EXPECT_TRUE(same["changes"].empty());
    for (const auto& [key, value] : same["counts"].items()) EXPECT_EQ(value, 0) << key;
}

TEST(VerdictChanges, ReferenceFilteredAndSheetSources) {
    Json b = run_doc("20261201-120000-aaaaaa", "B",
                     Json::array({test_entry("ref.a", "pass"), test_entry("gone", "pass"), test_entry("same", "pass")}));
    auto sheet = [](const char* id, const char* verdict, const char* code, std::vector<std::string> sources) {
        Json from = Json::array();
        for (const std::string& s : sources) from.push_back(Json::object({{"source", s}}));
        return Json::object({{"sheet_id", id}, {"verdict", verdict}, {"code", code}, {"message", "m"}, {"from", from}});
    };
    b["results"] = Json::array({sheet("LOAD-01", "pass", "ok", {"a"}), sheet("LOAD-02", "fail", "x", {})});
    Json a = run_doc("20261202-120000-bbbbbb", "C",
                     Json::array({test_entry("ref.a", "reference", "reference"), test_entry("same", "pass"),
                                  test_entry("new.pass", "pass"), test_entry("new.fail", "fail", "x")}));
    a["results"] = Json::array({sheet("LOAD-01", "pass", "ok", {"b"})});
    ComparisonResult r;
    compare_with_previous(r, read(b), read(a), BaselineIdentity{}, kComparisonRules);
    Json o = *json::parse(r.object_json);
    std::vector<std::string> listed;
    for (const Json& c : o["changes"]) listed.push_back(c["scope"].get<std::string>() + ":" + c["id"].get<std::string>() + ":" + c["kind"].get<std::string>());
    EXPECT_EQ(listed, (std::vector<std::string>{"test:new.pass:not_comparable", "test:new.fail:new_failures",
                                                "test:gone:not_comparable", "sheet:LOAD-01:not_comparable",
                                                "sheet:LOAD-02:not_comparable"}))
        << "ref.a turned reference gives nothing; LOAD-02 is missing now";
    EXPECT_EQ(o["changes"][3]["notes"], Json::array({"sources_differ"}));
    EXPECT_EQ(o["changes"][2]["after"], nullptr);
    EXPECT_EQ(o["changes"][2]["message"], "gone の結果") << "only the baseline has it: its message";
    EXPECT_EQ(o["changes"][3]["class"], nullptr);
    // The same current run filtered: what it lacks is only counted.
    a["plan"]["only"] = Json::array({"same"});
    compare_with_previous(r, read(b), read(a), BaselineIdentity{}, kComparisonRules);
    o = *json::parse(r.object_json);
    EXPECT_EQ(r.counts.filtered_out, 3u) << "gone, LOAD-01 (sources) and LOAD-02 (missing) in a filtered run";
    for (const Json& c : o["changes"]) EXPECT_NE(c["kind"], "filtered_out");
    EXPECT_NE(r.text.find("、絞り込みで外した 3）\n"), std::string::npos) << r.text;
}

}  // namespace
}  // namespace quarnel::core::compare_rules_test
