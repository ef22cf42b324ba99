// End to end: slowness the plug-in's own calls cause is said as such. The
// real quarnel-cli runs the real runner on a plug-in whose parameter and
// state calls take 400 ms each (a test cut by its limit, or a budget used up
// by those calls, is a finding of slowness with the figures, never a silent
// not_run or a pass on a fraction), on an editor whose timer blocks the UI
// thread 200 ms each time (its handlers all return: a blocked UI thread with
// the figure, never a hang, and its tests are not cut), and, beside it, on
// an editor that truly hangs, still judged hung.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json/json.h"
#include "tests/run_e2e.h"

namespace quarnel {
namespace {

using namespace e2e;

std::string text_of(const json::Json* t, const char* key) {
    return t && t->contains(key) && (*t)[key].is_string() ? (*t)[key].get<std::string>() : std::string();
}

TEST(SlowCallsE2E, ATestThePluginsSlowCallsCutIsAFindingOfSlowness) {
    const std::string data = fresh_folder("slow-calls");
    const RunResult r = cli_run(
        data, with_only({std::string(QUARNEL_TEST_PLUGIN_DIR) + "\\QuarnelSlowCalls.vst3", "--test-limit-s", "20",
                         "--no-compare"},
                        {"load.instances.many", "state.during-processing"}));
    // Cut by its limit while the plug-in's 400-ms calls took the time.
    const json::Json* many = test_entry(r.doc, "load.instances.many");
    ASSERT_TRUE(many) << r.out << r.err;
    expect_entry(many, "warn", "slow_calls", "プラグインの呼び出しが遅く、時間の多くをそれが使っていた");
    EXPECT_NE(text_of(many, "message").find("遅かったもの（少なくともこれだけかかった）: "), std::string::npos);
    // Its own budget used up by the state calls: not a pass on a fraction.
    const json::Json* during = test_entry(r.doc, "state.during-processing");
    expect_entry(during, "warn", "slow_state_calls", "途中でやめた）。プラグインの呼び出しが遅く");
    EXPECT_NE(text_of(during, "message").find("読み込み（setState） "), std::string::npos) << text_of(during, "message");
}

TEST(SlowCallsE2E, AnEditorThatKeepsTheUiThreadBlockedIsNoHangAndItsTestsRun) {
    const std::string data = fresh_folder("timer-blocks");
    const RunResult r =
        cli_run(data, with_only({std::string(QUARNEL_TEST_PLUGIN_DIR) + "\\QuarnelEditorTimerBlocks.vst3",
                                 "--test-limit-s", "45", "--no-compare"},
                                {"ui.open-once", "ui.open-close.repeat", "ui.open-while-processing", "ui.render-load"}));
    const json::Json* once = test_entry(r.doc, "ui.open-once");
    ASSERT_TRUE(once) << r.out << r.err;
    if ((*once)["verdict"] == "not_run") GTEST_SKIP() << "no desktop for editors here: " << (*once)["message"];
    expect_entry(once, "warn", "ui_thread_blocked", "エディターが UI スレッドを止めていた");
    EXPECT_NE(text_of(once, "message").find("長かったもの: WM_TIMER "), std::string::npos) << text_of(once, "message");
    // No hang, and none cut by its limit (a figure the platform does not
    // give, as the GDI counts under Wine, may still leave a test unjudged).
    for (const char* id : {"ui.open-close.repeat", "ui.open-while-processing", "ui.render-load"}) {
        SCOPED_TRACE(id);
        const json::Json* t = test_entry(r.doc, id);
        ASSERT_TRUE(t);
        EXPECT_NE(text_of(t, "verdict"), "crashed") << text_of(t, "message");
        EXPECT_NE(text_of(t, "code"), "hung") << text_of(t, "message");
        EXPECT_NE(text_of(t, "code"), "time_limit") << text_of(t, "message");
        if (text_of(t, "verdict") == "not_run") EXPECT_EQ(text_of(t, "code"), "not_observed") << text_of(t, "message");
    }
}

// Beside it, an editor whose removed never returns is still a hang.
TEST(SlowCallsE2E, AnEditorCallThatNeverReturnsIsStillAHang) {
    const std::string data = fresh_folder("still-hung");
    const RunResult r =
        cli_run(data, with_only({std::string(QUARNEL_TEST_PLUGIN_DIR) + "\\QuarnelEditorHangsInRemoved.vst3",
                                 "--test-limit-s", "10", "--no-compare"},
                                {"ui.open-once"}));
    const json::Json* hung = test_entry(r.doc, "ui.open-once");
    ASSERT_TRUE(hung) << r.out << r.err;
    if ((*hung)["verdict"] == "not_run") GTEST_SKIP() << "no desktop for editors here: " << (*hung)["message"];
    expect_entry(hung, "crashed", "hung", "IPlugView::removed");
}

}  // namespace
}  // namespace quarnel
