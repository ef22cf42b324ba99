// End to end: time that belongs to no test. The real quarnel-cli runs the real
// runner on a plug-in that crashes on a block longer than prepared (the crash
// is recorded for the reference test and its session ends at once), and on
// editors that hang in IPlugView::removed (the class's editor tests after
// the one that hung are not run, the hung test named, instead of each
// waiting the whole limit in the same call; the tests a hang with several
// editors open says nothing of still run; the random calls leave the editor
// out once it hung).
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

// An editor whose removed hangs only while another of its views is attached,
// and that draws heavily: the many-editors test hangs closing the third of
// three, but one editor at a time opened and closed in the run, so the tests
// that open one still run (the render load finds the heavy drawing) and say
// that the call hung with several. With no one-editor test before it, the
// call never returned in the run, and the test after it is not waited for.
TEST(TimeWasteE2E, AHangWithSeveralEditorsOpenLeavesTheTestsThatOpenOneToRun) {
    const std::string bundle = std::string(QUARNEL_TEST_PLUGIN_DIR) + "\\QuarnelEditorHangsWithSeveral.vst3";
    {
        const std::string data = fresh_folder("hang-several");
        const RunResult r = cli_run(data, with_only({bundle, "--test-limit-s", "45", "--no-compare"},
                                                    {"ui.open-once", "ui.many-editors", "ui.open-while-processing",
                                                     "ui.render-load"}));
        const json::Json* once = test_entry(r.doc, "ui.open-once");
        ASSERT_TRUE(once) << r.out << r.err;
        if ((*once)["verdict"] == "not_run") GTEST_SKIP() << "no desktop for editors here: " << (*once)["message"];
        EXPECT_NE((*once)["verdict"], "crashed") << once->dump();
        const json::Json* many = test_entry(r.doc, "ui.many-editors");
        expect_entry(many, "crashed", "hung", "IPlugView::removed");
        for (const char* id : {"ui.open-while-processing", "ui.render-load"}) {
            SCOPED_TRACE(id);
            const json::Json* t = test_entry(r.doc, id);
            ASSERT_TRUE(t);
            EXPECT_NE(string_member(*t, "code"), "hung_in_same_call") << t->dump();
            EXPECT_NE(string_member(*t, "message").find("（同じクラスの ui.many-editors は、エディターを "), std::string::npos)
                << string_member(*t, "message");
            EXPECT_NE(string_member(*t, "message").find("個開いていたとき、IPlugView::removed で固まったが"), std::string::npos)
                << string_member(*t, "message");
        }
        expect_entry(test_entry(r.doc, "ui.render-load"), "warn", "render_heavy", "見えているときの描画が重い");
    }
    {
        const std::string data = fresh_folder("hang-several-first");
        const RunResult r = cli_run(data, with_only({bundle, "--test-limit-s", "45", "--no-compare"},
                                                    {"ui.many-editors", "ui.render-load"}));
        const json::Json* many = test_entry(r.doc, "ui.many-editors");
        ASSERT_TRUE(many) << r.out << r.err;
        if ((*many)["verdict"] == "not_run") GTEST_SKIP() << "no desktop for editors here: " << (*many)["message"];
        expect_entry(test_entry(r.doc, "ui.render-load"), "not_run", "hung_in_same_call",
                     "この run では、その呼び出しが一度も戻っていないので");
    }
}

// The editor hangs in removed, and the deep random calls come before the
// editor tests: the sequence that hung is waited for once, the later
// sequences leave the editor out and say so, and the editor test after them
// is not waited for again (the hang is counted once).
TEST(TimeWasteE2E, AHangInTheRandomCallsIsWaitedForOnce) {
    const std::string data = fresh_folder("hang-random-calls");
    const RunResult r = cli_run(
        data, with_only({std::string(QUARNEL_TEST_PLUGIN_DIR) + "\\QuarnelEditorHangsInRemoved.vst3", "--preset", "deep",
                         "--test-limit-s", "10", "--no-compare"},
                        {"deep.random-calls", "ui.open-once"}));
    const json::Json* calls = test_entry(r.doc, "deep.random-calls");
    ASSERT_TRUE(calls) << r.out << r.err;
    const std::string message = string_member(*calls, "message");
    if (message.find("エディター") == std::string::npos)
        GTEST_SKIP() << "the random calls open no editor here: " << message;
    EXPECT_EQ(string_member(*calls, "verdict"), "crashed") << message;
    EXPECT_NE(message.find("IPlugView::removed"), std::string::npos) << message;
    EXPECT_NE(message.find("回は、しなかった（この run で、もう「IPlugView::removed」で固まっていて"), std::string::npos)
        << message;
    EXPECT_EQ(message.find("でも止まった"), std::string::npos) << "one stop only: " << message;
    ASSERT_TRUE(calls->contains("measurements") && (*calls)["measurements"].contains("stopped")) << calls->dump();
    EXPECT_EQ((*calls)["measurements"]["stopped"].size(), 1u) << (*calls)["measurements"]["stopped"].dump();
    expect_entry(test_entry(r.doc, "ui.open-once"), "not_run", "hung_in_same_call",
                 "同じクラスの deep.random-calls が、エディターを開け閉めするときの呼び出し IPlugView::removed で固まった");
    int hung = 0;
    for (const json::Json& s : r.doc["sessions"]) hung += s["outcome"] == "hung" ? 1 : 0;
    EXPECT_EQ(hung, 1) << r.doc["sessions"].dump();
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
