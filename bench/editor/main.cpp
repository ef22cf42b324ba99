// Two figures of the editor tests, each beside a reference measured in the
// same run on the same machine:
// 1. ui.open-close.repeat on the gain plug-in: milliseconds per timed cycle
//    (median open + 100 ms pump + median close) beside 100 ms plus the
//    plug-in's own attached and removed time, measured on bare calls.
// 2. A screenshot of a 1600 x 1200 editor (copy, checks, PNG) beside
//    PNG-encoding the same pixels alone.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "core/json/json.h"
#include "core/platform/files.h"
#include "core/platform/gui_services.h"
#include "core/platform/png.h"
#include "runner/call_record.h"
#include "runner/editor_desk.h"
#include "suite/editor_kit.h"
#include "suite/runner_test_table.h"
#include "suite/tests/inprocess.h"

using namespace quarnel;
using namespace quarnel::suite;
using Clock = std::chrono::steady_clock;

namespace {

double ms_between(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

}  // namespace

int main() {
    testing::PluginSession s("QuarnelGain");
    if (!s.loaded.ok) {
        std::printf("cannot load QuarnelGain: %s\n", s.loaded.message.c_str());
        return 1;
    }
    runner::EditorDeskWin desk(runner::main_call_record());
    s.context.desk = &desk;
    s.context.checkpoint = [](std::string_view) { return true; };

    // Reference: the plug-in's own attached and removed on bare calls. The
    // host's own steps around them are timed too, to show where a cycle's
    // time beyond the reference goes.
    std::vector<double> own;
    const char* const kSteps[] = {"window", "createView", "resize", "attached", "show",
                                  "hide",   "removed",    "close",  "destroy"};
    constexpr std::size_t kStepCount = sizeof kSteps / sizeof kSteps[0];
    std::vector<double> steps[kStepCount];
    {
        auto instance = s.create();
        for (int i = 0; i < 20; ++i) {
            Clock::time_point mark = Clock::now();
            const auto lap = [&](std::size_t k) {
                const auto now = Clock::now();
                steps[k].push_back(ms_between(mark, now));
                mark = now;
            };
            auto window = desk.open_window("bench", 0);
            lap(0);
            adapters::vst3::StepFailure failure;
            auto editor = instance.create_editor(window.get(), failure);
            lap(1);
            window->resize({400, 300});
            lap(2);
            editor.attached(window->native_handle());
            lap(3);
            window->show();
            lap(4);
            desk.pump_for(20);
            mark = Clock::now();
            window->hide();
            lap(5);
            editor.removed();
            lap(6);
            editor.close();
            lap(7);
            window.reset();
            lap(8);
            own.push_back(steps[3].back() + steps[6].back());
        }
        instance.destroy();
    }
    std::printf("host steps (median ms):");
    for (std::size_t k = 0; k < kStepCount; ++k) std::printf(" %s %.2f", kSteps[k], median(steps[k]));
    std::printf("\n");
    s.context.counts.editor_cycles = 30;
    const TestOutput out = run_ui_open_close_repeat(s.context);
    const auto t = json::parse(out.timings);
    const double open_ms = (*t)["open_ms"]["median"].get<double>();
    const double close_ms = (*t)["close_ms"]["median"].get<double>();
    const double cycle = open_ms + 100.0 + close_ms;
    const double reference = 100.0 + median(own);
    std::printf("editor cycle: %.1f ms per cycle (open %.0f + pump 100 + close %.0f; whole ms) beside %.1f ms "
                "(pump 100 + attached/removed %.2f): %.2fx (target <= 1.1x)\n",
                cycle, open_ms, close_ms, reference, median(own), cycle / reference);

    // Screenshot of a 1600 x 1200 editor.
    const std::string folder = std::string(QUARNEL_TEST_TMP_DIR) + "\\bench-editor";
    std::string error;
    platform::create_directories(folder, error);
    auto instance = s.create();
    OpenEditor pair;
    const EditorOpenResult r = open_editor(s.context, instance, "Gain", pair, {}, 0);
    if (!r.attached) {
        std::printf("the editor did not open: %s\n", r.step.c_str());
        return 1;
    }
    pair.editor->on_size({1600, 1200});
    pair.window->resize({1600, 1200});
    desk.pump_for(300);
    std::vector<double> capture_ms, encode_ms;
    for (int i = 0; i < 8; ++i) {
        const auto a = Clock::now();
        const EditorCapture c = pair.window->capture(folder + "\\shot.png");
        const auto b = Clock::now();
        if (!c.ok || c.width != 1600 || c.height != 1200) {
            std::printf("capture failed: %s (%dx%d)\n", c.error.c_str(), c.width, c.height);
            return 1;
        }
        capture_ms.push_back(ms_between(a, b));
        // The same pixels: the picture just written, read back.
        const std::string bytes = [&] {
            std::string data;
            if (FILE* f = std::fopen((folder + "\\shot.png").c_str(), "rb")) {
                char buffer[65536];
                std::size_t n;
                while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) data.append(buffer, n);
                std::fclose(f);
            }
            return data;
        }();
        auto image = platform::decode_image_rgba(
            std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), error, 8192);
        if (!image) {
            std::printf("cannot read the picture back: %s\n", error.c_str());
            return 1;
        }
        std::vector<std::uint8_t> pixels = std::move(image->pixels);
        const auto e = Clock::now();
        platform::write_png(folder + "\\encoded.png", 1600, 1200, pixels, error);
        encode_ms.push_back(ms_between(e, Clock::now()));
    }
    close_editor(pair);
    instance.destroy();
    const double capture = median(capture_ms), encode = median(encode_ms);
    std::printf("screenshot 1600x1200: %.1f ms beside PNG encoding alone %.1f ms: %.2fx (target <= 1.3x, < 150 ms)\n",
                capture, encode, capture / encode);
    return 0;
}
