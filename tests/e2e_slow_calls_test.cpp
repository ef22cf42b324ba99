// End to end: slowness the plug-in's own calls cause is said as such. The
// real quarnel-cli runs the real runner on a plug-in whose parameter and
// state calls take 400 ms each (a test cut by its limit, or a budget used up
// by those calls, is a finding of slowness with the figures, never a silent
// not_run or a pass on a fraction).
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

}  // namespace
}  // namespace quarnel
