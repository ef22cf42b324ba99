// Frame cost of the stored-run screens: the result screen's sheet tab over a
// run of 3,500 tests in 64 classes (steady, and in the frame right after one
// character is typed into the filter) and the history screen over 1,000 runs
// of 50 plug-ins, each beside an empty frame of the same ImGui context in the
// same run. A frame runs from new frame to render data; nothing is presented.
// Targets: at most 10x, 15x and 5x the empty frame.
#include <windows.h>

#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "app/fonts.h"
#include "core/json/json.h"
#include "core/platform/text.h"
#include "ui/model.h"
#include "ui/shell/draw.h"

using namespace quarnel;

namespace {

constexpr int kTests = 3500;
constexpr int kClasses = 64;
constexpr int kFrames = 200;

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
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Median time of `frames` frames, each from new frame to render data.
double frame_us(int frames, const std::function<void(int)>& body) {
    std::vector<double> times;
    for (int i = 0; i < frames; ++i) {
        const auto start = std::chrono::steady_clock::now();
        ImGui::GetIO().DeltaTime = 1.0f / 60;
        ImGui::NewFrame();
        body(i);
        ImGui::Render();
        times.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    return median(times);
}

void report(const char* what, double us, double empty_us, double target) {
    const double ratio = empty_us > 0 ? us / empty_us : 0;
    std::printf("%-44s %9.1f us  = %6.1fx the empty frame (target at most %.0fx): %s\n", what, us, ratio, target,
                ratio <= target ? "met" : "NOT met");
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_gui_result_frame <fonts folder>\n");
        return 2;
    }
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;  // nothing is uploaded
    io.DisplaySize = ImVec2(1280, 800);
    app::FontSet fonts;
    if (!app::load_fonts(fonts, argv[1])) {
        std::fprintf(stderr, "the fonts did not load\n");
        return 1;
    }
    app::apply_style(1.0f);

    ui::Model model;
    ui::ViewContext view;
    view.model = &model;
    view.font_regular = fonts.regular;
    view.font_bold = fonts.bold ? fonts.bold : fonts.regular;
    view.font_mono = fonts.mono ? fonts.mono : fonts.regular;
    view.send = [](std::string_view, std::string_view) {};

    const std::string document = run_document();
    ui::apply_message(model, R"({"type":"run_view","payload":{"run_id":"R1","work_folder":true,"evidence_folder":true,"document":)" +
                                 document + "}}");
    auto draw = [&](int) { ui::draw(view); };
    auto empty = [](int) {};
    // Settle: the first frames build the font atlas and measure every row.
    frame_us(10, draw);
    frame_us(10, empty);

    const double empty_us = frame_us(kFrames, empty);
    const double sheet_us = frame_us(kFrames, draw);
    const char* typed[] = {"l", "lo", "loa", "load", "loa", "lo"};
    const double typed_us = frame_us(kFrames, [&](int i) {
        model.document->sheet_filter = typed[i % 6];
        ui::draw(view);
    });
    model.document->sheet_filter.clear();

    model.go_to(ui::ModelScreen::history);
    ui::apply_message(model, R"({"type":"history","payload":)" + history_runs() + "}");
    model.take_requests();
    frame_us(10, draw);
    const double history_us = frame_us(kFrames, draw);
    const double empty_again_us = frame_us(kFrames, empty);

    std::printf("empty frame (reference):                     %9.1f us (again after: %.1f us)\n", empty_us, empty_again_us);
    report("result screen, sheet tab, 3,500 tests:", sheet_us, empty_us, 10);
    report("same, frame after one character typed:", typed_us, empty_us, 15);
    report("history screen, 1,000 runs of 50 plug-ins:", history_us, empty_us, 5);
    ImGui::DestroyContext();
    return 0;
}
