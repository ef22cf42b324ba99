// Reading a stored run for comparison and choosing the baseline run.
#include <gtest/gtest.h>

#include <functional>

#include "core/compare/baseline_choice.h"
#include "core/compare/compare_input.h"
#include "core/compare/comparison_texts.h"

namespace quarnel::core {
namespace {

json::Json minimal_run() {
    return *json::parse(R"({"schema": "quarnel.run/1", "quarnel": {"version": "1.0.0"},
      "hashes": {"plugin": "ab"}, "work_folder": {"path": "C:\\d\\runs\\20261201-120000-abcdef"},
      "plan": {"preset": "standard", "planned": true, "only": [], "class": null, "seed": 1, "strictness": ""},
      "scan": {"outcome": {"kind": "completed"}, "limits": {"a": 1}, "classes": [
        {"cid": "A", "name": "Gain", "category": "Audio Module Class", "detail": {"ok": true, "parameter_count": 2,
         "buses": [{"media": "audio", "direction": "input", "type": "main", "channels": 5000000000}],
         "parameters": [{"id": 4294967295, "title": "Gain", "step_count": -1, "can_automate": true, "read_only": false,
           "is_hidden": false, "is_program_change": false, "is_bypass": false, "default_normalized": 1}]}}]},
      "tests": [{"test": "t", "verdict": "pass", "code": "ok", "message": "", "reference": false}],
      "results": [{"sheet_id": "S", "verdict": "pass", "code": "ok", "message": "", "from": [{"source": "b"}, {"source": "a"}]}],
      "run": {"started_at": "2026-12-01T12:00:00", "duration_ms": -5, "tests": [{"duration_ms": 12.5}]}})");
}

TEST(CompareInput, ReadsWhatTheRunNeeds) {
    CompareInput r;
    std::string error;
    ASSERT_TRUE(load_run_for_compare(json::write_compact(minimal_run()), r, error)) << error;
    EXPECT_EQ(r.run_id, "20261201-120000-abcdef");
    EXPECT_EQ(r.plugin_hash, "ab");
    EXPECT_EQ(r.strictness, "normal");
    EXPECT_TRUE(r.scan_completed);
    ASSERT_EQ(r.classes.size(), 1u);
    EXPECT_TRUE(r.classes[0].is_audio);
    EXPECT_EQ(r.classes[0].buses[0].channels, 4294967295u);
    EXPECT_EQ(*r.classes[0].parameters[0].default_normalized, 1.0);
    EXPECT_EQ(r.duration_ms, 0);
    EXPECT_EQ(duration_of(r.tests()[0]), 0);
    EXPECT_EQ(r.sheets[0].sources, (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(find_test_row(r, "t", ""));
    EXPECT_FALSE(find_test_row(r, "t", "A"));

    struct Case {
        std::function<void(json::Json&)> change;
        const char* message;
    };
    const Case cases[] = {
        {[](json::Json& d) { d["scan"] = json::Json::array(); }, "scan がオブジェクトではない"},
        {[](json::Json& d) { d.erase("tests"); }, "tests が配列ではない"},
        {[](json::Json& d) { d["tests"][0].erase("reference"); }, "tests[0].reference が真偽ではない"},
        {[](json::Json& d) { d["tests"][0]["verdict"] = "passed"; }, "tests[0] のテストの ID か判定が、決まりに合わない"},
        {[](json::Json& d) { d["results"][0]["from"][0].erase("source"); }, "results[0].from[0].source が文字列ではない"},
        {[](json::Json& d) { d["scan"]["classes"][0]["detail"] = json::Json::array(); },
         "scan.classes[0].detail がオブジェクトではない"},
        {[](json::Json& d) { d["scan"]["classes"][0]["detail"]["parameters"][0]["id"] = 4294967296ull; },
         "scan.classes[0].detail.parameters[0].id が数ではない"},
        {[](json::Json& d) { d["plan"]["planned"] = false; }, "計画まで進んでいない実行は、保存しない"},
    };
    for (const Case& c : cases) {
        json::Json d = minimal_run();
        c.change(d);
        EXPECT_FALSE(load_run_for_compare(json::write_compact(d), r, error));
        EXPECT_EQ(error, c.message);
    }
    std::string huge(kMaxCompareDocumentBytes + 1, ' ');
    EXPECT_FALSE(load_run_for_compare(huge, r, error));
    EXPECT_EQ(error, "結果の JSON が大きすぎる（67108865 バイト）");
}

TEST(BaselineChoice, PreviousAndOlderBuilds) {
    auto ref = [](const char* id, const char* hash, const char* preset, bool filtered = false) {
        return HistoryRunRef{id, hash, "", preset, filtered};
    };
    EXPECT_FALSE(choose_previous_build_run("A", "standard", {}).found);
    EXPECT_FALSE(choose_previous_build_run("A", "standard", {ref("1", "A", "standard"), ref("2", "", "standard")}).found);
    auto c = choose_previous_build_run(
        "A", "standard", {ref("1", "B", "deep"), ref("2", "A", "standard"), ref("3", "B", "standard"), ref("4", "C", "standard")});
    EXPECT_EQ(c.run_id, "3");
    EXPECT_EQ(c.reason, "previous_build");
    c = choose_previous_build_run("A", "standard", {ref("1", "B", "standard", true), ref("2", "B", "deep")});
    EXPECT_EQ(c.run_id, "1");
    EXPECT_EQ(c.reason, "previous_build_other_conditions");
    EXPECT_FALSE(choose_previous_build_run("A", "Standard", {ref("1", "B", "standard")}).reason == "previous_build");
    c = choose_older_build_run("standard", {ref("1", "O", "quick"), ref("2", "O", "standard", true), ref("3", "O", "standard")});
    EXPECT_EQ(c.run_id, "3");
    EXPECT_EQ(choose_older_build_run("standard", {ref("1", "O", "quick"), ref("2", "O", "deep")}).run_id, "1");
    EXPECT_EQ(comparison_json_not_compared("compare_disabled", "m"),
              R"({"status":"none","baseline":null,"reason":{"code":"compare_disabled","message":"m"},"counts":null,)"
              R"("changes":[],"changes_listed":true,"measurements":[],"notes":[],"rules":null})");
    EXPECT_EQ(comparison_text_not_compared("m"), "==== 前の版との比較 ====\n比べていない: m\n");
}

}  // namespace
}  // namespace quarnel::core
