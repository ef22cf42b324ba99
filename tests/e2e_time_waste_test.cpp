// End to end: time that belongs to no test. The real quarnel-cli runs the real
// runner on a plug-in that crashes on a block longer than prepared (the crash
// is recorded for the reference test and its session ends at once), and on
// an editor that hangs in IPlugView::removed (the class's editor tests after
// the one that hung are not run, the hung test named, instead of each
// waiting the whole limit in the same call).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json/json.h"
#include "tests/run_e2e.h"

namespace quarnel {
namespace {

using namespace e2e;

TEST(TimeWasteE2E, ACrashOnAnOversizedBlockIsRecordedAndItsSessionEndsAtOnce) {
    const std::string data = fresh_folder("crash-oversized");
    const RunResult r = cli_run(data, with_only({std::string(QUARNEL_TEST_PLUGIN_DIR) +
                                                     "\\QuarnelCrashesOnOversizedBlock.vst3",
                                                 "--no-compare"},
                                                {"ref.oversized-block"}));
    const json::Json* t = test_entry(r.doc, "ref.oversized-block");
    ASSERT_TRUE(t) << r.out << r.err;
    // Recorded, never judged: a call outside the contract.
    expect_entry(t, "reference", "crashed", "呼んでいたもの: IAudioProcessor::process（ブロック 2、1024 サンプル）");
    ASSERT_TRUE(t->contains("stop") && (*t)["stop"].contains("crash")) << t->dump();
    const json::Json& crash = (*t)["stop"]["crash"];
    EXPECT_EQ(crash["location"], "plugin");
    EXPECT_EQ(crash["access"], "write");
    // The runner's dump is still written, though without the symbols of
    // its modules, and it is a minidump.
    ASSERT_TRUE(crash["dump"].is_string()) << crash.dump();
    EXPECT_EQ(read_file(crash["dump"].get<std::string>()).substr(0, 4), "MDMP");
    EXPECT_TRUE(crash["dump_error"].is_null()) << crash.dump();
    ASSERT_EQ(r.doc["sessions"].size(), 1u);
    EXPECT_EQ(r.doc["sessions"][0]["outcome"], "crashed");
    EXPECT_EQ(r.doc["sessions"][0]["all_exited"], true);
}

TEST(TimeWasteE2E, AHangInRemovedIsWaitedForOncePerClass) {
    const std::string data = fresh_folder("hang-once");
    const RunResult r =
        cli_run(data, with_only({std::string(QUARNEL_TEST_PLUGIN_DIR) + "\\QuarnelEditorHangsInRemoved.vst3",
                                 "--test-limit-s", "10", "--no-compare"},
                                {"ui.open-once", "ui.open-close.repeat", "ui.close.leftovers", "ref.editor-automation"}));
    EXPECT_EQ(r.code, 2) << r.out << r.err;
    const json::Json* hung = test_entry(r.doc, "ui.open-once");
    ASSERT_TRUE(hung) << r.err;
    if ((*hung)["verdict"] == "not_run") GTEST_SKIP() << "no desktop for editors here: " << (*hung)["message"];
    expect_entry(hung, "crashed", "hung", "IPlugView::removed");
    for (const char* id : {"ui.open-close.repeat", "ui.close.leftovers", "ref.editor-automation"}) {
        SCOPED_TRACE(id);
        expect_entry(test_entry(r.doc, id), "not_run", "hung_in_same_call",
                     "同じクラスの ui.open-once が、エディターを開け閉めするときの呼び出し IPlugView::removed で固まった");
    }
    // One wait of the limit, in one runner session after the scan's.
    ASSERT_TRUE(r.doc.contains("sessions")) << r.run_json.substr(0, 2000);
    EXPECT_EQ(r.doc["sessions"].size(), 1u) << r.doc["sessions"].dump();
}

// A plug-in that crashes in every process call: each crashed session's dump
// is written beside the next session, and every crash still names its own
// complete dump in the run's document.
TEST(TimeWasteE2E, CrashesInARowEachKeepTheirDump) {
    const std::string data = fresh_folder("crashes-in-a-row");
    EnvironmentVariable mode("QUARNEL_MISBEHAVE", "process_crash");
    const RunResult r = cli_run(data, with_only({std::string(QUARNEL_TEST_PLUGIN_DIR) + "\\QuarnelMisbehaves.vst3",
                                                 "--no-compare"},
                                                {"load.block-sizes", "safe.silence-in"}));
    ASSERT_TRUE(r.doc.contains("tests")) << r.out << r.err;
    std::vector<std::string> dumps;
    for (const json::Json& t : r.doc["tests"]) {
        if (!t.contains("stop") || t["stop"].is_null() || !t["stop"].contains("crash")) continue;
        SCOPED_TRACE(t["test"].dump());
        const json::Json& crash = t["stop"]["crash"];
        ASSERT_TRUE(crash["dump"].is_string()) << crash.dump();
        EXPECT_TRUE(crash["dump_error"].is_null()) << crash.dump();
        EXPECT_EQ(read_file(crash["dump"].get<std::string>()).substr(0, 4), "MDMP");
        dumps.push_back(crash["dump"].get<std::string>());
    }
    ASSERT_GE(dumps.size(), 2u) << r.out << r.err << r.doc["tests"].dump();
    EXPECT_NE(dumps[0], dumps[1]);
    int crashed = 0;
    for (const json::Json& s : r.doc["sessions"]) {
        if (s["outcome"] != "crashed") continue;
        ++crashed;
        EXPECT_EQ(s["all_exited"], true) << s.dump();
    }
    EXPECT_GE(crashed, 2);
}

}  // namespace
}  // namespace quarnel
