// App's runs with the real runner: a consented run outside the AppContainer
// from "start_run" to the saved run on screen, the refusals before a run, and
// a run cancelled by closing the window.
#include <gtest/gtest.h>

#include "app/tests/app_harness.h"
#include "core/platform/files.h"

using namespace quarnel;
using namespace quarnel::app::test;

namespace {

const std::string kRunGain = std::string(QUARNEL_TEST_PLUGIN_DIR) + "\\QuarnelGain.vst3";

// Pumps like pump_until, and tells whether the loop was asked to end.
bool pump_until_quit(int timeout_ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < end) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) return true;
            DispatchMessageW(&msg);
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    return false;
}

std::vector<std::string> without_progress(const std::vector<std::string>& types) {
    std::vector<std::string> out;
    for (const auto& t : types)
        if (!t.starts_with("run_stage") && t != "run_plan" && t != "run_runner" && t != "run_test" && t != "run_watch")
            out.push_back(t);
    return out;
}

}  // namespace

TEST(AppRun, ConsentedRunIsSavedShownAndCancelledByClosing) {
    AppHarness h("app-run");
    ASSERT_TRUE(h.start());

    // Nothing scanned yet: nothing starts.
    h.request("start_run", R"({"uncontained":true,"consent":true})");
    ASSERT_TRUE(h.wait_for("notice"));
    EXPECT_EQ(h.last("notice")["message"], "プラグインを入れて、スキャンが終わってから始めてください");
    EXPECT_FALSE(h.app->running());

    json::Json open = json::Json::object();
    open["path"] = kRunGain;
    h.request("open_path", json::write_compact(open));
    ASSERT_TRUE(h.wait_for("scan", 1, 300000));
    ASSERT_TRUE(h.idle());
    h.request("rescan_uncontained", R"({"consent":true})");
    ASSERT_TRUE(h.wait_for("scan", 2, 300000));
    ASSERT_TRUE(h.idle());
    ASSERT_EQ(h.last("scan")["status"], "ok") << h.last("scan").dump();

    // A profile that cannot be read starts nothing.
    h.clear();
    h.request("start_run", R"({"profile_path":"C:\\no\\such.json","uncontained":true,"consent":true})");
    ASSERT_TRUE(h.wait_for("notice"));
    EXPECT_EQ(h.last("notice")["message"].get<std::string>().rfind("プロファイルを使えません: ", 0), 0u);
    EXPECT_FALSE(h.app->running());

    // One short run: its messages in order, the saved run shown, the state.
    h.clear();
    h.request("start_run", R"({"only":["load.speed"],"uncontained":true,"consent":true})");
    EXPECT_TRUE(h.app->running());
    ASSERT_TRUE(h.wait_for("state", 1, 600000));
    ASSERT_TRUE(h.idle());
    EXPECT_FALSE(h.app->running());
    EXPECT_EQ(without_progress(h.types()), (std::vector<std::string>{"run_started", "run_finished", "run_view", "state"}));
    EXPECT_EQ(h.last("run_started")["message"], kRunGain);
    EXPECT_EQ(h.count("run_plan"), 1u);
    EXPECT_GE(h.count("run_test"), 2u);  // started and finished
    const json::Json plan = h.last("run_plan");
    ASSERT_EQ(plan["tests"].size(), 1u);
    EXPECT_EQ(plan["tests"][0]["id"], "load.speed");
    EXPECT_FALSE(plan["contained"]);
    const json::Json done = h.last("run_finished");
    EXPECT_TRUE(done["saved"]) << done.dump();
    EXPECT_FALSE(done["cancelled"]);
    // The window's consent is a ticked box, stored as such (the console's
    // typed answer is "interactive").
    EXPECT_EQ(done["consent"], "window");
    ASSERT_EQ(done["tests"].size(), 1u);
    EXPECT_EQ(done["tests"][0]["verdict"], "pass") << done.dump();
    // The exit code is the one the command line ends with, as run.json says.
    std::string error;
    auto file = platform::open_read_only_file(done["run_json"].get<std::string>(), error);
    ASSERT_TRUE(file) << error;
    std::string text(static_cast<std::size_t>(file->size()), '\0');
    file->read_at(0, {reinterpret_cast<std::uint8_t*>(text.data()), text.size()});
    const auto document = json::parse(text);
    ASSERT_TRUE(document);
    EXPECT_EQ(done["exit_code"], (*document)["exit_code"]);
    // The stored run keeps how the window's consent was given and what this
    // PC (Wine) was seen to enforce: neither Job limit.
    const json::Json& isolation = (*document)["environment"]["isolation"];
    EXPECT_EQ(isolation["consent"], "window") << isolation.dump();
    EXPECT_EQ(isolation["job_limits_enforced"], json::Json::parse(R"({"memory":false,"processes":false})")) << isolation.dump();
    EXPECT_EQ(done["exit_code"], 0);
    EXPECT_EQ(h.last("run_view")["run_id"], done["run_id"]);
    EXPECT_EQ(h.last("run_view")["document"]["run"]["id"], done["run_id"]);
    ASSERT_EQ(h.last("state")["recent"].size(), 1u);
    EXPECT_EQ(h.last("state")["recent"][0]["id"], done["run_id"]);

    // A standard run, cancelled by closing the window: the close is only
    // asked, the cancel with close stops the run, which is still saved and
    // shown, and then the program ends.
    h.clear();
    h.request("start_run", R"({"uncontained":true,"consent":true})");
    ASSERT_TRUE(h.wait_for("run_test", 1, 600000));
    // A second start during the run is refused and leaves the run going.
    h.request("start_run", R"({"uncontained":true,"consent":true})");
    ASSERT_TRUE(h.wait_for("notice"));
    EXPECT_EQ(h.last("notice")["message"], "ほかの処理の途中です。終わってから、もう一度始めてください");
    EXPECT_TRUE(h.app->running());
    h.host->callbacks_.close();
    ASSERT_TRUE(h.wait_for("close_requested"));
    h.request("cancel_run", R"({"close":true})");
    h.request("cancel_run", R"({"close":true})");
    ASSERT_TRUE(pump_until_quit(600000));
    EXPECT_FALSE(h.app->running());
    EXPECT_EQ(h.count("cancelling"), 2u);
    const std::vector<std::string> order = without_progress(h.types());
    ASSERT_GE(order.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(order.end() - 3, order.end()),
              (std::vector<std::string>{"run_finished", "run_view", "state"}));
    const json::Json cancelled = h.last("run_finished");
    EXPECT_TRUE(cancelled["cancelled"]) << cancelled.dump();
    EXPECT_TRUE(cancelled["saved"]);
    EXPECT_GT(cancelled["counts"]["cancelled"].get<std::int64_t>(), 0);
    std::size_t marked = 0;
    for (const auto& t : cancelled["tests"]) marked += t["code"] == "cancelled";
    EXPECT_EQ(marked, cancelled["counts"]["cancelled"].get<std::size_t>());
    EXPECT_EQ(h.last("state")["recent"].size(), 2u);
}

