// The editor test kit and runner tests in process: the real desk of the
// runner opens the reference plug-in's editor; a scripted desk shows what the
// real one cannot here (GUI object counts near the limit).
#include <gtest/gtest.h>

#include <windows.h>

#include "core/json/json.h"
#include "core/platform/files.h"
#include "runner/call_record.h"
#include "runner/editor_desk.h"
#include "suite/editor_kit.h"
#include "suite/runner_test_table.h"
#include "suite/tests/inprocess.h"

namespace quarnel::suite {
namespace {

using testing::PluginSession;

json::Json parsed(const std::string& text) {
    auto v = json::parse(text);
    EXPECT_TRUE(v) << text;
    return v ? *v : json::Json::object();
}

TEST(EditorKit, DurationStatisticsAndSizes) {
    EXPECT_EQ(json::write_compact(duration_stats_json({5, 1, 9, 3})), R"({"min":1,"median":5,"max":9})");
    EXPECT_EQ(json::write_compact(duration_stats_json({12, 9, 15})), R"({"min":9,"median":12,"max":15})");
    EXPECT_EQ(json::write_compact(duration_stats_json({7})), R"({"min":7,"median":7,"max":7})");
    EXPECT_TRUE(duration_stats_json({}).is_null());
    EXPECT_TRUE(is_valid_editor_size({1, 8192}));
    EXPECT_FALSE(is_valid_editor_size({0, 300}));
    EXPECT_FALSE(is_valid_editor_size({9000, 600}));
    EXPECT_FALSE(is_valid_editor_size({-5, 600}));
    EXPECT_EQ(editor_window_title("Gain"), "Plugin Quarnel — Gain（テスト中。操作しないでください）");
}

TEST(EditorKit, OpensTheViewAndTakesItsPictureNotTheFramesBackground) {
    PluginSession s("QuarnelGain");
    ASSERT_TRUE(s.loaded.ok) << s.loaded.message;
    runner::EditorDeskWin desk(runner::main_call_record());
    s.context.desk = &desk;
    s.context.evidence_dir = std::string(QUARNEL_TEST_TMP_DIR) + "\\editor-kit-evidence";
    auto instance = s.create();
    OpenEditor pair;
    const EditorOpenResult r = open_editor(s.context, instance, "Gain", pair, {}, 0);
    ASSERT_TRUE(r.attached) << r.step;
    EXPECT_TRUE(r.created && r.hwnd_supported && r.size_ok);
    EXPECT_EQ(r.size.width, 400);
    EXPECT_EQ(r.size.height, 300);
    desk.pump_for(300);
    TestOutput out;
    json::Json error = nullptr;
    const json::Json image = capture_editor_image(s.context, *pair.window, "kit.png", out, error);
    ASSERT_TRUE(image.is_object()) << error;
    EXPECT_EQ(image["width"], 400);
    EXPECT_EQ(image["height"], 300);
    EXPECT_EQ(image["blank"], false) << "the picture must show the view, a child of the frame";
    EXPECT_EQ(image["retries"], 0);
    EXPECT_EQ(image["method"], "print_window");
    EXPECT_EQ(image["fallback_reason"], "監視役に撮ってもらう口がない");
    EXPECT_EQ(image["partial"], false);
    EXPECT_EQ(out.evidence, std::vector<std::string>{"kit.png"});
    // A second picture of the same window (its bitmap kept, and where
    // PrintWindow left the view out, the frame's own DC taken first) still
    // shows the view.
    const json::Json again = capture_editor_image(s.context, *pair.window, "kit-again.png", out, error);
    ASSERT_TRUE(again.is_object()) << error;
    EXPECT_EQ(again["blank"], false);
    EXPECT_EQ(again["retries"], 0);
    // Hidden: no picture is claimed.
    pair.window->hide();
    const EditorCapture hidden = pair.window->capture(s.context.evidence_dir + "\\hidden.png");
    EXPECT_EQ(hidden.note, "枠が見えていない（隠れている・最小化）");
    close_editor(pair);
    EXPECT_FALSE(pair.window || pair.editor);
    instance.destroy();

    // Without an evidence folder nothing is captured and nothing is claimed.
    s.context.evidence_dir.clear();
    auto second = s.create();
    OpenEditor other;
    ASSERT_TRUE(open_editor(s.context, second, "Gain", other, {}, 0).attached);
    json::Json no_error = nullptr;
    EXPECT_TRUE(capture_editor_image(s.context, *other.window, "x.png", out, no_error).is_null());
    EXPECT_TRUE(no_error.is_null());
    close_editor(other);
    second.destroy();
}

TEST(EditorTests, OpenOnceWithoutCheckpointsCountsThreeMissed) {
    PluginSession s("QuarnelGain");
    ASSERT_TRUE(s.loaded.ok) << s.loaded.message;
    runner::EditorDeskWin desk(runner::main_call_record());
    s.context.desk = &desk;
    const json::Json m = parsed(run_ui_open_once(s.context).measurements);
    EXPECT_EQ(m["attached"], true);
    EXPECT_EQ(m["size"], parsed(R"({"width":400,"height":300})"));
    EXPECT_EQ(m["checkpoints_missed"], 3);
    EXPECT_TRUE(m["image"].is_null()) << "no evidence folder, no picture";
    EXPECT_TRUE(m["image_error"].is_null());

    s.context.desk = nullptr;
    const json::Json none = parsed(run_ui_open_once(s.context).measurements);
    EXPECT_EQ(none["failure"]["step"], "エディターの枠");
    EXPECT_EQ(none["failure"]["message"], "実行役が、エディターの枠を用意していない（Quarnel の誤り）");
    EXPECT_EQ(none["checkpoints_missed"], 1) << "only before-open was asked for";
}

// The real desk, except that the runner's GUI objects grow by 450 per read.
class CountingDesk final : public EditorDesk {
public:
    explicit CountingDesk(EditorDesk& real) : real_(real) {}
    std::unique_ptr<EditorWindow> open_window(std::string_view title, std::uint64_t index) override {
        return real_.open_window(title, index);
    }
    void pump_for(std::uint32_t) override { real_.pump_for(1); }
    std::int64_t drain_messages(std::uint32_t ms) override { return real_.drain_messages(ms); }
    GuiObjectCounts gui_objects() override {
        reads_ += 450;
        return GuiObjectCounts{reads_, 10};
    }
    std::int64_t message_response_us(std::uint32_t ms) override { return real_.message_response_us(ms); }

private:
    EditorDesk& real_;
    std::uint32_t reads_ = 0;
};

TEST(EditorTests, RepeatStopsBeforeTheObjectLimit) {
    PluginSession s("QuarnelGain");
    ASSERT_TRUE(s.loaded.ok) << s.loaded.message;
    runner::EditorDeskWin real(runner::main_call_record());
    CountingDesk desk(real);
    s.context.desk = &desk;
    std::vector<std::string> asked;
    s.context.checkpoint = [&](std::string_view name) {
        asked.emplace_back(name);
        return true;
    };
    s.context.counts.editor_budget_ms = 600000;
    const TestOutput out = run_ui_open_close_repeat(s.context);
    const json::Json m = parsed(out.measurements);
    // 20 reads reach 9000: 19 x 450 = 8550 still goes on.
    EXPECT_EQ(m["cycles_done"], 20);
    EXPECT_EQ(m["stopped"], "near_limit");
    EXPECT_TRUE(m["open_failure"].is_null());
    EXPECT_EQ(m["warmup"], 2);
    EXPECT_EQ(asked, (std::vector<std::string>{"baseline", "cycle-10", "end"}));
    const json::Json t = parsed(out.timings);
    EXPECT_TRUE(t["open_ms"].is_object());
    EXPECT_TRUE(t["close_ms"].is_object());
}

// An empty frame is one colour on screen: blank. Moved partly off the
// screen, its on-screen part is still one colour and the rest cannot be seen:
// unseen, never blank. Neither shows a sign of GPU drawing.
TEST(EditorDesk, UniformPicturesAreBlankOnScreenAndUnseenPartlyOffIt) {
    runner::EditorDeskWin desk(runner::main_call_record());
    const std::string folder = std::string(QUARNEL_TEST_TMP_DIR) + "\\editor-desk-uniform";
    std::string error;
    ASSERT_TRUE(platform::create_directories(folder, error)) << error;
    auto window = desk.open_window("uniform", 0);
    ASSERT_TRUE(window);
    window->resize({200, 150});
    window->show();
    desk.pump_for(200);
    EXPECT_TRUE(window->gpu_signs().empty());
    const EditorCapture on = window->capture(folder + "\\on.png");
    ASSERT_TRUE(on.ok) << on.error;
    EXPECT_TRUE(on.blank);
    EXPECT_FALSE(on.unseen) << on.unseen_reason;
    SetWindowPos(static_cast<HWND>(window->native_handle()), nullptr, GetSystemMetrics(SM_CXSCREEN) - 100, 100, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    desk.pump_for(200);
    const EditorCapture off = window->capture(folder + "\\off.png");
    ASSERT_TRUE(off.ok) << off.error;
    EXPECT_TRUE(off.off_monitor);
    EXPECT_FALSE(off.blank);
    EXPECT_TRUE(off.unseen);
    EXPECT_EQ(off.unseen_reason, "枠の一部が画面の外にはみ出していて、画面の中の部分は一色だった（外の部分は撮れない）");
}

}  // namespace
}  // namespace quarnel::suite
