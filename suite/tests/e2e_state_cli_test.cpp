// The state, snapshot, cross-build and automation tests as a user runs them:
// the real quarnel-cli run starts the real runner on the reference plug-in,
// on fault classes and on builds of one plug-in, and the run document carries
// each verdict and code; snapshots go from one run's history to the next.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/json/json.h"
#include "core/platform/files.h"
#include "suite/tests/fault_plugins.h"
#include "tests/run_e2e.h"

namespace quarnel::suite {
namespace {

using e2e::cli_run;
using e2e::fresh_folder;
using e2e::RunResult;
using json::Json;

// The document of the run: run.json of its folder, or the --json output of a run that saved nothing.
Json document(const RunResult& r) {
    if (r.doc.is_object()) return r.doc;
    if (auto d = json::parse(r.out)) return *d;
    return Json::object();
}

struct Verdict {
    std::string verdict, code, message;
};

Verdict verdict_of(const Json& doc, std::string_view id) {
    const Json* t = e2e::test_entry(doc, id);
    if (!t) return {"missing", "missing", ""};
    return {(*t)["verdict"].get<std::string>(), (*t)["code"].get<std::string>(), (*t)["message"].get<std::string>()};
}

const char* const kGainTests[] = {"state.roundtrip-params", "state.controller-sync", "state.roundtrip-sound",
                                  "state.size",             "state.garbage",         "state.during-processing",
                                  "state.programs-presets", "state.snapshot",        "auto.string-roundtrip",
                                  "auto.steps-and-units",   "auto.short-names",      "auto.fast-sweep",
                                  "auto.concurrent-changes"};

TEST(StateCli, ReferencePlugInPassesEveryStateAndAutomationTestAndRecordsItsSnapshot) {
    const std::string data = fresh_folder("state-gain");
    std::vector<std::string> args = {bundle("QuarnelGain"), "--no-compare"};
    for (const char* t : kGainTests) args.insert(args.end(), {"--only", t});
    const RunResult r = cli_run(data, args);
    const Json doc = document(r);
    ASSERT_TRUE(doc.is_object()) << r.err;
    for (const char* t : kGainTests) {
        const Verdict v = verdict_of(doc, t);
        EXPECT_EQ(v.verdict, "pass") << t << ": " << v.code << " " << v.message;
    }
    EXPECT_EQ(r.code, 0) << r.err;
    // The snapshot of the gain (separate controller): five files in the run folder.
    const std::string folder = doc["work_folder"]["path"];
    const std::string cid = "51A7E0016A1E40008000000000000001";
    for (const char* ending : {".default.component.bin", ".default.controller.bin", ".values.component.bin",
                               ".values.controller.bin", ".values.json"})
        EXPECT_EQ(platform::path_kind(folder + "\\snapshot\\" + cid + ending), platform::PathKind::file) << ending;
    const std::string document_text = e2e::read_file(folder + "\\snapshot\\" + cid + ".values.json");
    EXPECT_EQ(document_text.find('\n'), std::string::npos);
    EXPECT_TRUE(document_text.starts_with(R"({"schema":"quarnel.snapshot/1","class":")" + cid + R"(","seed":)"))
        << document_text.substr(0, 120);
}

TEST(StateCli, FaultClassesCrashOrAreRefusedWithTheirCodes) {
    const std::string data = fresh_folder("state-faults");
    {
        // A crash on the "length" case 13: resumed after it, the case named, its input kept.
        const RunResult r = cli_run(data, {bundle("StateFaults"), "--no-compare", "--class", fault_class(710), "--only",
                                           "state.garbage"});
        const Json doc = document(r);
        const Verdict v = verdict_of(doc, "state.garbage");
        EXPECT_EQ(v.verdict, "crashed") << v.code << " " << v.message << r.err;
        EXPECT_NE(v.message.find("13 番（長さの欄を極端に大きくしたもの）"), std::string::npos) << v.message;
        EXPECT_EQ(r.code, 2);
        // The input of the case it crashed on is kept as evidence.
        const Json* t = e2e::test_entry(doc, "state.garbage");
        ASSERT_TRUE(t);
        bool kept = false;
        for (const Json& file : (*t)["evidence"])
            kept = kept || file["file"].get<std::string>().ends_with("state.garbage." + fault_class(710) + ".input-013.bin");
        EXPECT_TRUE(kept) << (*t)["evidence"].dump();
    }
    {
        const RunResult r = cli_run(data, {bundle("StateFaults"), "--no-compare", "--class", fault_class(706), "--only",
                                           "state.snapshot", "--only", "state.size"});
        const Json doc = document(r);
        EXPECT_EQ(verdict_of(doc, "state.snapshot").code, "snapshot_too_large");
        EXPECT_EQ(verdict_of(doc, "state.snapshot").verdict, "not_run");
        EXPECT_EQ(verdict_of(doc, "state.size").code, "state_large");
    }
    {
        const RunResult r = cli_run(data, {bundle("AutomationFaults"), "--no-compare", "--class", fault_class(802),
                                           "--only", "auto.fast-sweep"});
        const Verdict v = verdict_of(document(r), "auto.fast-sweep");
        EXPECT_EQ(v.verdict, "crashed") << v.code << " " << v.message << r.err;
    }
}

// A reader that never returns from the shortest broken states hangs on each
// of them: every one is said as a hang, none as a mere stop.
TEST(StateCli, HangsInTheBrokenStatesAreSaidAsHangs) {
    const RunResult r = cli_run(fresh_folder("state-hangs"), {bundle("QuarnelHangsOnShortState"), "--no-compare", "--only",
                                                              "state.garbage", "--test-limit-s", "10"});
    const Verdict v = verdict_of(document(r), "state.garbage");
    EXPECT_EQ(v.verdict + " " + v.code, "crashed hung") << v.message << r.err;
    EXPECT_NE(v.message.find("1 番（空）を読ませたところで、固まった: "), std::string::npos) << v.message;
    EXPECT_NE(v.message.find("。ほかに、2 番（途中で切れたもの）"), std::string::npos) << v.message;
    EXPECT_NE(v.message.find("でも固まった"), std::string::npos) << v.message;
    EXPECT_EQ(v.message.find("止まった"), std::string::npos) << v.message;
}

TEST(StateCli, DeepPresetSweepJudgesEachSheetAndResumesAfterACrash) {
    const std::string data = fresh_folder("state-deep");
    {
        const RunResult r = cli_run(data, {bundle("PresetSweepFaults"), "--no-compare", "--preset", "deep", "--class",
                                           fault_class(750), "--only", "deep.presets.sweep", "--plugin-kind",
                                           "Fx|Distortion"});
        const Json doc = document(r);
        const Verdict v = verdict_of(doc, "deep.presets.sweep");
        EXPECT_EQ(v.code, "preset_non_finite") << v.message << r.err;
        std::map<std::string, std::string> rows;
        for (const Json& row : doc["results"]) rows[row["sheet_id"].get<std::string>()] = row["verdict"].get<std::string>();
        EXPECT_EQ(rows["SAFE-01"], "fail");
        EXPECT_EQ(rows["SAFE-07"], "warn");  // a distortion may carry DC
    }
    {
        const RunResult r = cli_run(data, {bundle("PresetSweepFaults"), "--no-compare", "--preset", "deep", "--class",
                                           fault_class(751), "--only", "deep.presets.sweep"});
        const Verdict v = verdict_of(document(r), "deep.presets.sweep");
        EXPECT_EQ(v.verdict, "crashed") << v.code << " " << v.message << r.err;
        EXPECT_NE(v.message.find("番（バンドルの中のプリセット）"), std::string::npos) << v.message;
    }
}

TEST(StateCli, SnapshotsCarryOverToTheNextBuildAndToAnOlderOne) {
    const std::string data = fresh_folder("state-compat");
    const RunResult first = cli_run(data, {bundle("QuarnelCompat"), "--only", "state.snapshot"});
    ASSERT_EQ(verdict_of(document(first), "state.snapshot").verdict, "pass") << first.err;

    struct Case {
        std::string build;
        std::vector<std::string> extra;
        std::string test;
        std::string verdict;
        std::string code;
    };
    const std::vector<Case> cases{
        {"QuarnelCompatIgnoresOld", {}, "compat.old-state", "fail", "old_state_ignored"},
        {"QuarnelCompatRefusesOld", {}, "compat.old-state", "fail", "old_state_rejected"},
        {"QuarnelCompatNext", {}, "compat.old-state", "pass", "ok"},
        {"QuarnelCompatNext",
         {"--only", "state.snapshot", "--older", bundle("QuarnelCompatNaNOnNewer")},
         "compat.new-state-in-old",
         "fail",
         "non_finite"},
        {"QuarnelCompatNext", {"--only", "state.snapshot", "--older", bundle("QuarnelCompat")}, "compat.new-state-in-old",
         "pass", "ok"},
    };
    for (const Case& c : cases) {
        // --no-save keeps the first run the only earlier build in the history.
        std::vector<std::string> args = {bundle(c.build), "--no-save", "--json", "--only", c.test};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const RunResult r = cli_run(data, args);
        const Verdict v = verdict_of(document(r), c.test);
        EXPECT_EQ(v.verdict, c.verdict) << c.build << " " << c.test << ": " << v.code << " " << v.message << r.err;
        EXPECT_EQ(v.code, c.code) << c.build << " " << c.test << ": " << v.message;
    }
}

}  // namespace
}  // namespace quarnel::suite
