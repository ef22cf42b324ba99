// Frame cost of the stored-run screens in the program's own window (its
// Win32 and Direct3D 11 back ends, under Xvfb): the result screen's sheet tab
// over a run of 3,500 tests in 64 classes (steady, and in the frame right
// after one character is typed into the filter) and the history screen over
// 1,000 runs of 50 plug-ins, each beside an empty ImGui frame of the same
// window in the same run. A frame is timed from the back ends' new frame to
// the render data; the present is left out. Targets: at most 10x, 15x and 5x
// the empty frame.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/imgui_host.h"
#include "ui/model.h"
#include "ui/shell/draw.h"

using namespace quarnel;

namespace {

constexpr int kTests = 3500;
constexpr int kClasses = 64;
constexpr int kFrames = 200;
constexpr int kSettle = 10;

std::string run_document() {
    std::string tests;
    for (int i = 0; i < kTests; ++i) {
        const int cls = i % kClasses;
        const char* verdict = i % 97 == 0 ? "crashed" : i % 13 == 0 ? "fail" : i % 7 == 0 ? "warn" : i % 11 == 0 ? "not_run" : "pass";
        if (i) tests += ",";
        tests += R"({"test":"group.test-)" + std::to_string(i / kClasses) + R"(","title":"テストの名前 )" +
                 std::to_string(i / kClasses) + R"(","group":"G0)" + std::to_string(1 + i % 5) +
                 R"(","class":"CID)" + std::to_string(cls) + R"(","class_name":"Plugin Class )" + std::to_string(cls) +
                 R"(","verdict":")" + verdict + R"(","message":"測定値はしきい値の内側にある（ピーク -3.2 dBFS）","sheet_ids":["LOAD-)" +
                 std::to_string(i % 40) + R"(","SAFE-)" + std::to_string(i % 30) +
                 R"("],"measurements":{"peak_db":-3.2,"rms_db":-18.5,"blocks":512,"ok":true},"sources":[{"title":"VST 3 の決まり","url":"https://example.org/vst3","checked_on":"2025-01-01"}]})";
    }
    std::string results;
    for (int i = 0; i < 300; ++i) {
        if (i) results += ",";
        results += R"({"sheet_id":"ID-)" + std::to_string(i) + R"(","verdict":")" + (i % 9 ? "pass" : "fail") +
                   R"(","message":"理由の文","from":[{"source":"group.test-)" + std::to_string(i % 50) + R"("}]})";
    }
    std::string classes;
    for (int c = 0; c < kClasses; ++c)
        classes += std::string(c ? "," : "") + R"({"name":"Plugin Class )" + std::to_string(c) +
                   R"(","version":"1.0","category":"Audio Module Class"})";
    return R"({"format":"quarnel.run/1","exit_code":1,"input":{"shape":"bundle","name":"Big.vst3"},"plan":{"preset":"standard"},
        "run":{"started_at":"2025-01-31T12:34:56"},"sessions":[{},{},{}],"scan":{"classes":[)" + classes +
           R"(]},"tests":[)" + tests + R"(],"results":[)" + results + "]}";
}

std::string history_runs() {
    std::string runs;
    for (int i = 0; i < 1000; ++i) {
        if (i) runs += ",";
        runs += R"({"id":"20250131-1234)" + std::to_string(10 + i % 50) + "-" + std::to_string(1000 + i) +
                R"(","plugin":"Plugin )" + std::to_string(i % 50) + R"(","vendor":"Vendor","started_at":"2025-01-31T12:34:56","version":"1.)" +
                std::to_string(i / 50) + R"(","preset":"standard","isolation":"contained","cancelled":false,"counts":{"crashed":0,"fail":)" +
                std::to_string(i % 3) + R"(,"warn":1}})";
    }
    return R"({"runs":[)" + runs + "]}";
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void report(const char* what, double us, double empty_us, double target) {
    const double ratio = empty_us > 0 ? us / empty_us : 0;
    std::printf("%-44s %9.1f us  = %6.1fx the empty frame (target at most %.0fx): %s\n", what, us, ratio, target,
                ratio <= target ? "met" : "NOT met");
}

// The measured blocks in the order they run. Each is drawn for kSettle
// frames first (the first frames after a change build and measure what the
// screen keeps), then timed for kFrames frames. The empty frame's cost moves
// with the window system's answers over a run, so the reference is the
// median of the three empty blocks' frames together.
enum Phase { empty_first, sheet, typed, empty_between, history, empty_last, done };

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_gui_result_frame <fonts folder>\n");
        return 2;
    }
    const std::string document = run_document();
    const std::string runs = history_runs();
    const char* typed_filters[] = {"l", "lo", "loa", "load", "loa", "lo"};

    int phase = empty_first;
    int frame_in_phase = 0;
    std::vector<double> times[done];
    app::ImGuiHost* host_ptr = nullptr;

    app::ImGuiHost::Options o;
    o.fonts_folder = argv[1];
    o.draw = [&](ui::ViewContext& view) {
        if (phase == empty_first || phase == empty_between || phase == empty_last) return;
        if (phase == typed) view.model->document->sheet_filter = typed_filters[frame_in_phase % 6];
        ui::draw(view);
    };
    o.frame_span = [&](double us) {
        if (phase < done && frame_in_phase >= kSettle) times[phase].push_back(us);
    };
    o.after_frame = [&] {
        if (++frame_in_phase < kSettle + kFrames) return true;
        frame_in_phase = 0;
        ++phase;
        ui::Model& model = host_ptr->model();
        if (phase == history) {
            model.document->sheet_filter.clear();
            model.go_to(ui::ModelScreen::history);
            ui::apply_message(model, R"({"type":"history","payload":)" + runs + "}");
            model.take_requests();
        }
        return phase < done;
    };
    app::ImGuiHost host(std::move(o));
    host_ptr = &host;
    app::UiCallbacks callbacks;
    callbacks.request = [](const std::string&, std::string&) { return true; };
    callbacks.drop = [](const std::string&) {};
    callbacks.close = [] {};
    std::string error;
    if (!host.start(callbacks, error)) {
        std::fprintf(stderr, "the window did not start: %s\n", error.c_str());
        return 1;
    }
    ui::apply_message(host.model(), R"({"type":"run_view","payload":{"run_id":"R1","work_folder":true,"evidence_folder":true,"document":)" +
                                        document + "}}");
    host.run();
    if (phase != done) {
        std::fprintf(stderr, "the window closed before the frames were measured\n");
        return 1;
    }

    RECT client{};
    GetClientRect(host.native_window(), &client);
    std::vector<double> empty = times[empty_first];
    empty.insert(empty.end(), times[empty_between].begin(), times[empty_between].end());
    empty.insert(empty.end(), times[empty_last].begin(), times[empty_last].end());
    const double empty_us = median(empty);
    std::printf("window %ldx%ld, %s device; median of %d frames each\n", client.right - client.left,
                client.bottom - client.top, host.software_device() ? "software" : "hardware", kFrames);
    std::printf("empty frame (reference):                     %9.1f us (blocks: %.1f, %.1f, %.1f us)\n", empty_us,
                median(times[empty_first]), median(times[empty_between]), median(times[empty_last]));
    report("result screen, sheet tab, 3,500 tests:", median(times[sheet]), empty_us, 10);
    report("same, frame after one character typed:", median(times[typed]), empty_us, 15);
    report("history screen, 1,000 runs of 50 plug-ins:", median(times[history]), empty_us, 5);
    return 0;
}
