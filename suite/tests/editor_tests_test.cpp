// The editor test kit and runner tests in process: the real desk of the
// runner opens the reference plug-in's editor; a scripted desk shows what the
// real one cannot here (GUI object counts near the limit).
#include <gtest/gtest.h>

#include <atomic>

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

// The drawing-load test measures every stretch again where its own hidden
// figure lies near the judge's line (from half of it to twice it), where
// it could not read that figure, and where the PC's load over the hidden
// stretches can hide the drawing (other programs left less than one
// processor free, or the load was not read); far from the line on a quiet
// PC it measures once.
TEST(EditorKit, TheDrawingLoadIsMeasuredAgainNearTheLineOrOnABusyPC) {
    const json::Json quiet = *json::parse(R"({"processors":2,"busy_tenths":200,"runner_tenths":100})");
    const json::Json busy = *json::parse(R"({"processors":2,"busy_tenths":998,"runner_tenths":150})");
    const json::Json unread;
    struct Case {
        const char* label;
        std::optional<std::uint64_t> hidden;
        std::uint64_t line_pct;
        const json::Json& load;
        const char* reasons;
    };
    const Case cases[] = {
        {"5.1 % over a 5 % line", 51, 5, quiet, R"(["near_line"])"},
        {"half the line", 25, 5, quiet, R"(["near_line"])"},
        {"below half the line", 24, 5, quiet, "[]"},
        {"twice the line", 100, 5, quiet, R"(["near_line"])"},
        {"far over the line", 134, 5, quiet, "[]"},
        {"near a line the run set", 51, 8, quiet, R"(["near_line"])"},
        {"far below a line the run set", 30, 8, quiet, R"([])"},
        {"figure not read", std::nullopt, 5, quiet, R"(["figure_unread"])"},
        {"far over the line on a busy PC", 134, 5, busy, R"(["busy_pc"])"},
        {"near the line on a busy PC", 40, 5, busy, R"(["near_line","busy_pc"])"},
        {"load not read", 10, 5, unread, R"(["busy_pc"])"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const RenderLoadAgain again = render_load_again(c.hidden, c.line_pct, c.load);
        EXPECT_EQ(json::write_compact(again.reasons()), c.reasons);
        EXPECT_EQ(again.any(), std::string(c.reasons) != "[]");
    }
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
    // The runner times these before it loads the plug-in's module; the test
    // carries them as they were given.
    s.context.bare_opens_before_load = time_bare_windows(desk);
    const json::Json m = parsed(run_ui_open_once(s.context).measurements);
    EXPECT_EQ(m["attached"], true);
    EXPECT_EQ(m["size"], parsed(R"({"width":400,"height":300})"));
    EXPECT_EQ(m["checkpoints_missed"], 3);
    EXPECT_TRUE(m["image"].is_null()) << "no evidence folder, no picture";
    EXPECT_TRUE(m["image_error"].is_null());
    // Bare windows of the runner's own, opened for half a second: the
    // machine's pace beside the editor's.
    ASSERT_TRUE(m["bare_open_us"].is_array()) << m.dump();
    EXPECT_GE(m["bare_open_us"].size(), 6u);
    EXPECT_EQ(m["bare_open_us"].size(), s.context.bare_opens_before_load.size());
    for (const json::Json& us : m["bare_open_us"]) EXPECT_GT(us.get<std::uint64_t>(), 0u);
    ASSERT_TRUE(m["load"].is_object()) << "this system gives its processors' times";
    EXPECT_LE(m["load"]["busy_tenths"].get<std::uint64_t>(), 1000u);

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

// The real desk, except that no frame can be made from the `from`-th on.
class NoFrameDesk final : public EditorDesk {
public:
    NoFrameDesk(EditorDesk& real, int from) : real_(real), from_(from) {}
    std::unique_ptr<EditorWindow> open_window(std::string_view title, std::uint64_t index) override {
        if (++opened_ >= from_) return nullptr;
        return real_.open_window(title, index);
    }
    std::string window_error() override { return "試しに作らなかった"; }
    void pump_for(std::uint32_t) override { real_.pump_for(1); }
    std::int64_t drain_messages(std::uint32_t) override { return real_.drain_messages(1); }
    GuiObjectCounts gui_objects() override { return real_.gui_objects(); }
    std::int64_t message_response_us(std::uint32_t ms) override { return real_.message_response_us(ms); }

private:
    EditorDesk& real_;
    int from_;
    int opened_ = 0;
};

// A frame of the runner's own that cannot be made is the runner's failure in
// every editor test, first or later opening alike, with the desk's reason:
// never a view the plug-in did not make.
TEST(EditorTests, AFrameThatCannotBeMadeIsTheRunnersOwnFailure) {
    PluginSession s("QuarnelGain");
    ASSERT_TRUE(s.loaded.ok) << s.loaded.message;
    runner::EditorDeskWin real(runner::main_call_record());
    struct Case {
        const char* name;
        TestOutput (*run)(TestContext&);
        int from;
        const char* where;
    };
    const Case cases[] = {
        {"open-once", &run_ui_open_once, 1, ""},
        {"open-close.repeat", &run_ui_open_close_repeat, 1, ""},
        {"open-close.repeat later", &run_ui_open_close_repeat, 4, "慣らしを含めて 4 回めの開閉で"},
        {"close.leftovers", &run_ui_close_leftovers, 2, "2 回めの開閉で"},
        {"resize", &run_ui_resize, 1, ""},
        {"content-scale later", &run_ui_content_scale, 3, "150% で開くとき"},
        {"many-editors later", &run_ui_many_editors, 2, "2 個目のエディターで"},
        {"render-load", &run_ui_render_load, 1, ""},
        {"editor contract", &run_vst3_editor_contract, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NoFrameDesk desk(real, c.from);
        s.context.desk = &desk;
        s.context.counts.editors = 4;
        const json::Json m = parsed(c.run(s.context).measurements);
        ASSERT_TRUE(m["failure"].is_object()) << m.dump();
        EXPECT_EQ(m["failure"]["step"], "エディターの枠");
        EXPECT_EQ(m["failure"]["result"], 0);
        const std::string where = c.where;
        EXPECT_EQ(m["failure"]["message"],
                  "枠のウィンドウを作れない（" + (where.empty() ? std::string() : where + "。") + "試しに作らなかった）");
        EXPECT_TRUE(!m.contains("open_failure") || m["open_failure"].is_null()) << m.dump();
    }
    s.context.desk = nullptr;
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

// The runner's own reading of its process's CPU holds its known spin and
// the work of a thread that has ended since (a sum over the threads still
// listed would have lost it), and counts no descendant process here.
TEST(EditorDesk, OwnCpuReadingHoldsTheSpinAndThreadsThatEnded) {
    runner::EditorDeskWin desk(runner::main_call_record());
    const auto before = desk.own_cpu();
    ASSERT_TRUE(before) << "a process reads its own CPU time";
    // The spin is bounded by wall time: on a busy PC it gets what it gets,
    // and that is the load it reports.
    const std::uint64_t spun = desk.spin_cpu_us(200);
    // A thread that spins 200 ms of its own CPU, however long that takes
    // (within a minute), says how much it used and ends.
    static std::atomic<std::uint64_t> worker_used{0};
    worker_used = 0;
    HANDLE worker = CreateThread(
        nullptr, 0,
        [](void*) -> DWORD {
            const auto own = [] {
                FILETIME c, e, k, u;
                GetThreadTimes(GetCurrentThread(), &c, &e, &k, &u);
                return ((std::uint64_t(k.dwHighDateTime) << 32 | k.dwLowDateTime) +
                        (std::uint64_t(u.dwHighDateTime) << 32 | u.dwLowDateTime)) / 10;
            };
            const std::uint64_t start = own(), until = GetTickCount64() + 60000;
            volatile std::uint64_t x = 0;
            while (own() - start < 200000 && GetTickCount64() < until)
                for (int i = 0; i < 100000; ++i) x = x + 1;
            worker_used = own() - start;
            return 0;
        },
        nullptr, 0, nullptr);
    ASSERT_NE(worker, nullptr);
    WaitForSingleObject(worker, INFINITE);
    CloseHandle(worker);
    const auto after = desk.own_cpu();
    ASSERT_TRUE(after);
    ASSERT_GE(worker_used.load(), 200000u);
    // Both loads less the clock's step of each reading.
    EXPECT_GE(after->cpu_us - before->cpu_us + 20000, spun + worker_used.load())
        << "spun " << spun << " µs and " << worker_used.load() << " µs, read " << after->cpu_us - before->cpu_us << " µs";
    EXPECT_GE(after->at_ms, before->at_ms);
    EXPECT_EQ(after->descendants, 0u);
}

}  // namespace
}  // namespace quarnel::suite
