// Frame cost at UI scale 2 beside scale 1, in the program's own window (its
// Win32 and Direct3D 11 back ends, under Xvfb) at its smallest size, 1280 x
// 720 scaled: the plan screen of a plug-in of two classes with its estimate
// in (where テストを始める is pressed) and the running page of a run of 37
// tests with the reasons of those finished, each beside the same screen at
// scale 1 and an empty ImGui frame of the same window at the same scale, all
// in one run. A frame is timed from the back ends' new frame to the render
// data (all its layouts), and as the whole pass of the loop (the drawing and
// the present included). Every glyph drawn at scale 2 is baked at twice the
// size, and the software rasteriser fills four times the pixels: the figure
// says what a frame costs there, so that what the window does with input
// that arrives while one is drawn can be weighed against it.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "app/imgui_host.h"
#include "ui/model.h"
#include "ui/shell/draw.h"

using namespace quarnel;

namespace {

constexpr int kFrames = 150;
constexpr int kSettle = 12;

void show_plan(ui::Model& m) {
    m.run.reset();
    ui::IntakeView in;
    in.input = "C:\\Plugins\\Quarnel Example Gain.vst3";
    in.name = "QuarnelGain";
    in.shape = "bundle";
    in.accepted = true;
    in.sha256 = std::string(64, 'a');
    in.module = "C:\\Plugins\\Quarnel Example Gain.vst3\\Contents\\x86_64-win\\Quarnel Example Gain.vst3";
    in.results = {{"LOAD-12", "pass", "", "moduleinfo.json があり、ファクトリーの申告と合っている", {}},
                  {"SIGN-01", "warn", "", "署名がない（Windows の SmartScreen が、配った先で警告を出すことがある）", {}}};
    m.intake = in;
    ui::ScanView scan;
    scan.status = "ok";
    scan.vendor = "Quarnel";
    ui::ClassRow audio;
    audio.cid = "51A7E0016A1E40008000000000000001";
    audio.name = "QuarnelGain";
    audio.category = "Audio Module Class";
    audio.sub_categories = "Fx|Distortion";
    audio.audio = true;
    audio.parameters = 2;
    audio.audio_inputs = 1;
    audio.audio_outputs = 1;
    audio.editor = true;
    ui::ClassRow controller;
    controller.cid = "51A7E0016A1E40008000000000000002";
    controller.name = "QuarnelGain Controller";
    controller.category = "Component Controller Class";
    scan.classes = {audio, controller};
    m.scan = scan;
    ui::Estimate e;
    e.tests = 76, e.runnable = 70, e.supervisor = 4, e.not_run = 2, e.runners = 9;
    e.low_ms = 90000, e.high_ms = 240000;
    m.estimate = e;
    m.features.known = true;
    m.features.app_container = true;
    m.go_to(ui::ModelScreen::plan);
}

void show_running(ui::Model& m) {
    ui::RunView run;
    run.running = true;
    run.preset = "standard";
    run.strictness = "normal";
    run.message = "QuarnelGain";
    run.stages = {{"check", "finished"}, {"scan", "finished"}, {"plan", "finished"}, {"run", "started"}};
    for (int i = 0; i < 37; ++i) {
        ui::TestRow t;
        t.index = i;
        t.id = "perf.block-timing-" + std::to_string(i);
        t.group = i < 12 ? "G01" : i < 24 ? "G02" : "G07";
        t.title = "ブロックごとの処理時間が、平均から大きく跳ねないか。実時間のペースで、締め切りに間に合うか";
        t.sheet_ids = {"PERF-0" + std::to_string(i % 9)};
        if (i < 20) {
            t.verdict = i % 7 == 3 ? "crashed" : i % 5 == 1 ? "fail" : "pass";
            t.message =
                "オフラインで 468 ブロック、process は平均 1 マイクロ秒・99 パーセンタイル 3 マイクロ秒・最悪 22 マイクロ秒。"
                "実時間ペースで 940 ブロック、使った割合は平均 0.1%・99 パーセンタイル 0.2%（ブロックの長さ 10.7 ミリ秒）";
            t.duration_ms = 1200 + 10 * i;
            run.finished.push_back(i);
        }
        run.tests.push_back(t);
    }
    run.current = 20;
    m.run = run;
    m.screen = ui::ModelScreen::running;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The blocks measured at each scale, in the order they run.
enum Block { empty_frame, plan, running, blocks };
const char* const kBlockNames[] = {"empty frame (reference)", "plan screen", "running page, 37 tests"};

struct Times {
    std::vector<double> span[blocks], pass[blocks];
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_gui_scaled_frame <fonts folder>\n");
        return 2;
    }
    const float scales[] = {1.0f, 2.0f};
    Times times[2];
    int scale_index = -1;  // -1: the window has not been set to the first scale yet
    int block = blocks;
    int frame_in_block = 0;
    app::ImGuiHost* host_ptr = nullptr;
    auto last_pass = std::chrono::steady_clock::now();

    // Sets the window's DPI as the system does, at the smallest client.
    const auto set_scale = [&](float scale) {
        const UINT dpi = static_cast<UINT>(96 * scale);
        RECT r{0, 0, static_cast<LONG>(1280 * scale), static_cast<LONG>(720 * scale)};
        AdjustWindowRectExForDpi(&r, WS_OVERLAPPEDWINDOW, FALSE, 0, dpi);
        RECT suggested{0, 0, r.right - r.left, r.bottom - r.top};
        SendMessageW(host_ptr->native_window(), WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
    };
    const auto start_block = [&](int b) {
        block = b;
        frame_in_block = 0;
        ui::Model& m = host_ptr->model();
        if (b == plan) show_plan(m);
        if (b == running) show_running(m);
        m.take_requests();
    };

    app::ImGuiHost::Options o;
    o.fonts_folder = argv[1];
    o.draw = [&](ui::ViewContext& view) {
        if (block == plan || block == running) ui::draw(view);
    };
    o.frame_span = [&](double us) {
        if (scale_index >= 0 && block < blocks && frame_in_block >= kSettle) times[scale_index].span[block].push_back(us);
    };
    o.after_frame = [&] {
        const auto now = std::chrono::steady_clock::now();
        const double pass_us = std::chrono::duration<double, std::micro>(now - last_pass).count();
        last_pass = now;
        if (scale_index >= 0 && block < blocks && frame_in_block > kSettle)
            times[scale_index].pass[block].push_back(pass_us);
        if (block < blocks && ++frame_in_block < kSettle + kFrames) return true;
        // The next block, or the next scale.
        if (block + 1 < blocks) {
            start_block(block + 1);
            return true;
        }
        if (scale_index + 1 >= 2) return false;
        ++scale_index;
        set_scale(scales[scale_index]);
        start_block(empty_frame);
        return true;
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
    host.run();
    if (scale_index != 1 || block != blocks - 1) {
        std::fprintf(stderr, "the window closed before the frames were measured\n");
        return 1;
    }

    RECT client{};
    GetClientRect(host.native_window(), &client);
    std::printf("window at scale 2: %ldx%ld, %s device; median of %d frames each\n", client.right - client.left,
                client.bottom - client.top, host.software_device() ? "software" : "hardware", kFrames);
    std::printf("%-26s %14s %14s %9s   %14s %14s %9s\n", "", "layout 1x us", "layout 2x us", "2x / 1x", "pass 1x us",
                "pass 2x us", "2x / 1x");
    for (int b = 0; b < blocks; ++b) {
        const double s1 = median(times[0].span[b]), s2 = median(times[1].span[b]);
        const double p1 = median(times[0].pass[b]), p2 = median(times[1].pass[b]);
        std::printf("%-26s %14.1f %14.1f %8.2fx   %14.1f %14.1f %8.2fx\n", kBlockNames[b], s1, s2, s1 > 0 ? s2 / s1 : 0,
                    p1, p2, p1 > 0 ? p2 / p1 : 0);
    }
    for (int b = plan; b < blocks; ++b)
        std::printf("%s at scale 2: %.1fx the empty frame's layout, %.1fx its pass\n", kBlockNames[b],
                    median(times[1].span[empty_frame]) > 0 ? median(times[1].span[b]) / median(times[1].span[empty_frame]) : 0,
                    median(times[1].pass[empty_frame]) > 0 ? median(times[1].pass[b]) / median(times[1].pass[empty_frame]) : 0);
    return 0;
}
