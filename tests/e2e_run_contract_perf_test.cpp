// End to end through quarnel-cli's run subcommand: the VST 3 contract,
// performance and reference tests on their fault plug-ins, one class each
// (--class) and only the tests named (--only), with the real runner under
// Wine. The run judges each test with its checkpoints and writes it into
// tests[]; reference verdicts never change the exit code.
//
// The fault bundles, like every fault bundle here, carry no moduleinfo.json,
// so the scan's LOAD-12 fails each of their runs. The tests below therefore
// name every failing sheet of a run: the exit code then means exactly the
// fault shown plus that one scan finding.
#include <gtest/gtest.h>

#include <set>

#include "tests/run_e2e.h"

namespace quarnel {
namespace {

using namespace e2e;

const std::string kPlugins = QUARNEL_TEST_PLUGIN_DIR;
// Class ids of the fault family: 51A7F000… with the class number in the last eight digits.
const std::string kNanWithAuxInputOff = "51A7F000000000000000000000000191";          // 401
const std::string kHeapAllocPerBlock = "51A7F0000000000000000000000001FA";           // 506
const std::string kFiveThreadsPerInstance = "51A7F000000000000000000000000204";      // 516
const std::string kFreesNullPerBlock = "51A7F000000000000000000000000206";           // 518
const std::string kSetsUpOnceAfterWarmup = "51A7F000000000000000000000000207";       // 519
const std::string kChangesLocaleInInitialize = "51A7F000000000000000000000000259";   // 601

std::string verdict_code(const json::Json& t) { return t["verdict"].get<std::string>() + " " + t["code"].get<std::string>(); }

// "SHEET code" of every failing sheet result of the run.
std::set<std::string> failing_sheets(const json::Json& doc) {
    std::set<std::string> out;
    for (const json::Json& res : doc["results"])
        if (res["verdict"] == "fail") out.insert(res["sheet_id"].get<std::string>() + " " + res["code"].get<std::string>());
    return out;
}

const std::string kNoModuleInfo = "LOAD-12 missing";

TEST(RunContractPerfE2E, ContractFaultFailsTheRunAndBothSheets) {
    const std::string data = fresh_folder("vst3-bus");
    const RunResult r = cli_run(data, {kPlugins + "\\ContractFaults.vst3", "--class", kNanWithAuxInputOff, "--only",
                                       "vst3.bus.activation", "--preset", "deep", "--no-compare"});
    ASSERT_TRUE(r.doc.is_object()) << r.err;
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_EQ(r.doc["exit_code"], 1);
    ASSERT_EQ(r.doc["tests"].size(), 1u);
    const json::Json* t = test_entry(r.doc, "vst3.bus.activation");
    ASSERT_TRUE(t);
    EXPECT_EQ(verdict_code(*t), "fail bus_activation_failed") << (*t)["message"];
    EXPECT_NE((*t)["message"].get<std::string>().find("「補助の音声の入力 1 だけオフ」で、出力に NaN"), std::string::npos) << (*t)["message"];
    EXPECT_EQ(failing_sheets(r.doc),
              (std::set<std::string>{"LOAD-08 bus_activation_failed", "SAFE-10 bus_activation_failed", kNoModuleInfo}));
}

// A plug-in that stops collecting its output buses at the first null channel
// array: an inactive bus gets an array of null pointers, so every active bus
// after it is still seen and written, and nothing counts as unwritten.
TEST(RunContractPerfE2E, InactiveBusKeepsTheBusesAfterItInSight) {
    const std::string data = fresh_folder("vst3-bus-null-array");
    const RunResult r = cli_run(data, {kPlugins + "\\ContractFaults.vst3", "--class", fault_class_id(430), "--only",
                                       "vst3.bus.activation", "--preset", "deep", "--no-compare"});
    ASSERT_TRUE(r.doc.is_object()) << r.err;
    const json::Json* t = test_entry(r.doc, "vst3.bus.activation");
    ASSERT_TRUE(t);
    EXPECT_EQ(verdict_code(*t), "pass ok") << (*t)["message"];
    EXPECT_NE((*t)["message"].get<std::string>().find("補助の音声の出力 3 個を、5 通り"), std::string::npos) << (*t)["message"];
    json::Json m = (*t)["measurements"];
    if (m.is_string()) m = json::parse(m.get<std::string>()).value_or(json::Json::object());
    ASSERT_TRUE(m.contains("segments") && m["segments"].size() == 1u) << m.dump();
    const json::Json& items = m["segments"][0]["items"];
    ASSERT_EQ(items.size(), 5u) << m.dump();
    for (const json::Json& item : items) EXPECT_EQ(item["unwritten_samples"], 0) << item.dump();
    EXPECT_EQ(failing_sheets(r.doc), std::set<std::string>{kNoModuleInfo});
}

TEST(RunContractPerfE2E, ReferenceVerdictsLeaveTheExitCodeAlone) {
    {
        // The reference plug-in: reference verdicts only, and the run passes.
        const std::string data = fresh_folder("ref-gain");
        const RunResult r = cli_run(data, {kPlugins + "\\QuarnelGain.vst3", "--only", "ref.locale", "--only",
                                           "ref.out-of-range-values", "--no-compare"});
        ASSERT_TRUE(r.doc.is_object()) << r.err;
        for (const char* id : {"ref.locale", "ref.out-of-range-values"}) {
            const json::Json* t = test_entry(r.doc, id);
            ASSERT_TRUE(t) << id;
            EXPECT_EQ(verdict_code(*t), "reference ok") << id << " " << (*t)["message"];
        }
        EXPECT_EQ(failing_sheets(r.doc), std::set<std::string>{});
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.doc["exit_code"], 0);
    }
    {
        // A locale change is recorded, never failed: the run's only failure is
        // the scan's.
        const std::string data = fresh_folder("ref-locale");
        const RunResult r = cli_run(data, {kPlugins + "\\ReferenceFaults.vst3", "--class", kChangesLocaleInInitialize,
                                           "--only", "ref.locale", "--no-compare"});
        ASSERT_TRUE(r.doc.is_object()) << r.err;
        const json::Json* t = test_entry(r.doc, "ref.locale");
        ASSERT_TRUE(t);
        EXPECT_EQ(verdict_code(*t), "reference locale_changed") << (*t)["message"];
        EXPECT_EQ(failing_sheets(r.doc), std::set<std::string>{kNoModuleInfo});
        EXPECT_EQ(r.code, 1) << r.err;
        EXPECT_EQ(r.doc["exit_code"], 1);
    }
}

TEST(RunContractPerfE2E, PerformanceFaultsThroughTheRun) {
    {
        // The deep preset's 16 instances, counted from the run's checkpoints.
        const std::string data = fresh_folder("threads-deep");
        const RunResult r =
            cli_run(data, {kPlugins + "\\PerfFaults.vst3", "--class", kFiveThreadsPerInstance, "--only",
                           "sys.threads-per-instance", "--preset", "deep", "--no-compare"});
        ASSERT_TRUE(r.doc.is_object()) << r.err;
        const json::Json* t = test_entry(r.doc, "sys.threads-per-instance");
        ASSERT_TRUE(t);
        EXPECT_EQ(verdict_code(*t), "fail threads_per_instance") << (*t)["message"];
        EXPECT_FALSE((*t)["checkpoints"].empty()) << t->dump();
        EXPECT_EQ(failing_sheets(r.doc), (std::set<std::string>{"SYS-03 threads_per_instance", kNoModuleInfo}));
        EXPECT_EQ(r.code, 1) << r.err;
    }
    {
        // The call watch armed in the run's runner and saw the allocation.
        const std::string data = fresh_folder("rt-alloc");
        const RunResult r = cli_run(data, {kPlugins + "\\PerfFaults.vst3", "--class", kHeapAllocPerBlock, "--only",
                                           "perf.realtime-safety", "--no-compare"});
        ASSERT_TRUE(r.doc.is_object()) << r.err;
        const json::Json* t = test_entry(r.doc, "perf.realtime-safety");
        ASSERT_TRUE(t);
        EXPECT_EQ(verdict_code(*t), "fail allocation") << (*t)["message"];
        EXPECT_EQ(failing_sheets(r.doc), (std::set<std::string>{"PERF-01 allocation", kNoModuleInfo}));
        EXPECT_EQ(r.code, 1) << r.err;
    }
    {
        // Freeing a null pointer in every block (and the heap's null
        // reallocation) allocates nothing: the watch, armed, finds nothing.
        const std::string data = fresh_folder("rt-free-null");
        const RunResult r = cli_run(data, {kPlugins + "\\PerfFaults.vst3", "--class", kFreesNullPerBlock, "--only",
                                           "perf.realtime-safety", "--no-compare"});
        ASSERT_TRUE(r.doc.is_object()) << r.err;
        const json::Json* t = test_entry(r.doc, "perf.realtime-safety");
        ASSERT_TRUE(t);
        EXPECT_EQ(verdict_code(*t), "pass ok") << (*t)["message"];
        EXPECT_EQ(failing_sheets(r.doc), std::set<std::string>{kNoModuleInfo});
    }
    {
        // A thread-local buffer built at its first use after the warm-up:
        // counted by the line, and named as a one-time set-up.
        const std::string data = fresh_folder("rt-once");
        const RunResult r = cli_run(data, {kPlugins + "\\PerfFaults.vst3", "--class", kSetsUpOnceAfterWarmup, "--only",
                                           "perf.realtime-safety", "--no-compare"});
        ASSERT_TRUE(r.doc.is_object()) << r.err;
        const json::Json* t = test_entry(r.doc, "perf.realtime-safety");
        ASSERT_TRUE(t);
        EXPECT_EQ((*t)["code"], "allocation") << (*t)["message"];
        EXPECT_NE((*t)["message"].get<std::string>().find("回とも、ブロック 30 の中だけで、そのあとのブロックでは繰り返していない: "
                                                          "初めて使ったときの一度きりの準備"),
                  std::string::npos)
            << (*t)["message"];
    }
}

// What this PC does not give is no verdict on the plug-in: under Wine the
// handle count reads absent at every checkpoint, so SYS-12 alone is not run
// and says so with the true count, while the memory and threads measured
// decide the long run.
TEST(RunContractPerfE2E, LongRunJudgesEachFigureItMeasured) {
    const std::string data = fresh_folder("long-run-gain");
    const std::string profile = data + "\\short.json";
    std::string error;
    ASSERT_TRUE(platform::write_file(profile, R"({"schema": "quarnel.profile/1", "counts": {"perf_long_ms": 1000}})", error))
        << error;
    const RunResult r = cli_run(data, {kPlugins + "\\QuarnelGain.vst3", "--only", "perf.long-run", "--profile", profile,
                                       "--no-compare"});
    ASSERT_TRUE(r.doc.is_object()) << r.err;
    const json::Json* t = test_entry(r.doc, "perf.long-run");
    ASSERT_TRUE(t);
    EXPECT_EQ(verdict_code(*t), "pass ok") << (*t)["message"];
    const std::string message = (*t)["message"].get<std::string>();
    EXPECT_NE(message.find("。SYS-12: ハンドルは、監視役が測った 11 回のどれでも読めなかった（この PC では、この数が得られない）"),
              std::string::npos)
        << message;
    EXPECT_EQ(failing_sheets(r.doc), std::set<std::string>{});
    EXPECT_EQ(r.code, 0) << r.err;
}

}  // namespace
}  // namespace quarnel
