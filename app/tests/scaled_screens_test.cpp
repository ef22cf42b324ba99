// Every main screen, and the result's comparison with the earlier build, in
// the real window at the UI scales 1, 1.5 and 2 (the system's DPI injected
// as WM_DPICHANGED): nothing is cut at the window's edges, no two recorded
// rectangles (controls, texts, badges, table cells) overlap, nothing leaves
// the card, notice, cell or field that holds it, every character drawn has a
// glyph in the test fonts, and the Japanese title is drawn with the Japanese
// face at the size of the scale. The same at the smallest window the program
// allows, at scales 1 and 2, for the screens and states where the layout is
// tightest. The shots stay in the test folder.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <map>
#include <set>
#include <memory>

#include <imgui_internal.h>

#include "app/embedded_documents.h"
#include "app/tests/gui_test_support.h"
#include "app/tests/screen_fixtures.h"
#include "app/tests/wrap_checks.h"
#include "core/platform/files.h"
#include "core/platform/text.h"
#include "core/session/limits.h"
#include "core/session/sandbox.h"
#include "core/setup/product.h"
#include "core/gui_messages/settings_payloads.h"
#include "ui/model.h"
#include "ui/widgets/text_fit.h"

using namespace quarnel;
using namespace quarnel::app;
using namespace quarnel::app::test;

namespace {

struct Screen {
    std::string name;
    std::string ready;  // the rectangle that says the screen is drawn
    std::function<void(ImGuiHost&)> show;
};

std::vector<Screen> main_screens() {
    return {
        {"home", "drop",
         [](ImGuiHost& h) {
             ui::Model& m = h.model();
             m.recent = {{"R2", "QuarnelGain", "Quarnel", "1.0.0", "quick", "2025-02-01T09:00:00", 1, 0, 1},
                         {"R1", std::string(300, 'W'), "V", "2.0", "standard", "2025-01-31T12:34:56", 0, 2, 0}};
             m.go_to(ui::ModelScreen::home);
         }},
        {"plan", "page-sub",
         [](ImGuiHost& h) {
             h.model().intake = missing_path_intake();
             h.model().go_to(ui::ModelScreen::plan);
         }},
        {"running", "■ 止める",
         [](ImGuiHost& h) {
             ui::Model& m = h.model();
             m.intake.reset();
             m.run = running_run_with_timings();
             m.screen = ui::ModelScreen::running;
         }},
        {"stop-dialog", "dialog-title", [](ImGuiHost& h) { h.model().open_stop_dialog(ui::dialog_stop_run); }},
        {"finished", "run-finished",
         [](ImGuiHost& h) {
             ui::RunView& run = *h.model().run;
             run.running = false;
             run.outcome = ui::FinishedRun{};
             run.outcome->counts = {{"pass", 3}};
             run.outcome->run_json = "C:\\data\\runs\\r\\run.json";
         }},
        {"result", "result-ready", [](ImGuiHost& h) { h.deliver(kRunViewMessage); }},
        {"comparison", "result-ready", [](ImGuiHost& h) { h.model().document->tab = "compare"; }},
        {"history", "h2:runs",
         [](ImGuiHost& h) {
             h.model().go_to(ui::ModelScreen::history);
             h.deliver(kHistoryMessage);
         }},
        {"settings", "h2:上限（下げる方向だけ）",
         [](ImGuiHost& h) {
             ui::Model& m = h.model();
             m.settings.loaded = true;
             m.settings.limits = json::Json::parse(R"({"job_memory_max_bytes":8589934592,"max_processes":16})");
             m.settings.fixed = json::Json::parse(R"({"system_free_min_bytes":3758096384,"heartbeat_timeout_ms":5000})");
             m.go_to(ui::ModelScreen::settings);
         }},
        {"help", "tab:licenses", [](ImGuiHost& h) { h.model().go_to(ui::ModelScreen::help); }},
    };
}

const char* const kNoRunnerReason =
    "この PC の空きメモリ（1,024 MB）が、歯止めの残す量（3,686 MB）に起動の余裕（256 MB）を足した量より少ないので、"
    "実行役を起動しなかった。ほかのアプリを閉じて、やり直してほしい";

// A run of 標準 narrowed to four tests, of which the memory guard left the
// last two unrun; and the history that lists it.
const char* const kStoppedRunMessage = R"({"type":"run_view","payload":{"run_id":"20261220-101010-000007","work_folder":true,"evidence_folder":false,"document":{
  "format":"quarnel.run/1","exit_code":2,"input":{"name":"QuarnelGain.vst3","shape":"bundle"},
  "plan":{"preset":"standard","only":["safe.nan-inf.signals","perf.instance-cost","safe.silence-in","safe.denormals"]},
  "scan":{"classes":[{"name":"QuarnelGain","version":"1.0.0","category":"Audio Module Class"}]},
  "run":{"id":"20261220-101010-000007","started_at":"2026-12-20T10:10:10"},"sessions":[{}],
  "tests":[{"test":"safe.nan-inf.signals","title":"NaN・無限大を出さない","group":"G02","verdict":"fail","sheet_ids":["SAFE-03"],
            "message":"出力に NaN・inf が 12 サンプル出た（最初は 3 ブロックめ、左のチャンネル）","session":1},
           {"test":"perf.instance-cost","title":"1 インスタンスあたりの重さ","group":"G07","verdict":"reference","reference":true,"sheet_ids":["PERF-09"],
            "message":"1 インスタンスあたり（48 kHz・512 サンプル）: 音声処理の使った割合は平均 18.7%・99 パーセンタイル 18.8%（公表するための数。良し悪しは決めない）","session":1},
           {"test":"safe.silence-in","title":"無音を入れたら無音","group":"G02","verdict":"not_run","code":"system_memory_low","sheet_ids":["SAFE-05"],
            "message":"この PC の空きメモリ（1,024 MB）が、歯止めの残す量（3,686 MB）に起動の余裕（256 MB）を足した量より少ないので、実行役を起動しなかった。ほかのアプリを閉じて、やり直してほしい"},
           {"test":"safe.denormals","title":"非正規化数","group":"G02","verdict":"not_run","code":"system_memory_low","sheet_ids":["SAFE-06"],
            "message":"この PC の空きメモリ（1,024 MB）が、歯止めの残す量（3,686 MB）に起動の余裕（256 MB）を足した量より少ないので、実行役を起動しなかった。ほかのアプリを閉じて、やり直してほしい"}],
  "results":[{"sheet_id":"SAFE-03","verdict":"fail","message":"NaN・inf が出た","from":[{"source":"safe.nan-inf.signals"}]},
             {"sheet_id":"SAFE-05","verdict":"not_run","from":[{"source":"safe.silence-in"}]},
             {"sheet_id":"SAFE-06","verdict":"not_run","from":[{"source":"safe.denormals"}]}]}}})";

const char* const kStoppedHistoryMessage = R"({"type":"history","payload":{"runs":[
  {"id":"20261220-101010-000007","plugin":"QuarnelGain","vendor":"Quarnel","started_at":"2026-12-20T10:10:10","version":"1.0.0","preset":"standard","filtered":true,"isolation":"uncontained","exit_code":2,"cancelled":false,
   "stop":{"cause":"memory","reason":"実行役を起動しなかった","left":2},"counts":{"fail":1,"not_run":2}},
  {"id":"20261220-090000-000006","plugin":"QuarnelGain","vendor":"Quarnel","started_at":"2026-12-20T09:00:00","version":"1.0.0","preset":"standard","filtered":false,"isolation":"uncontained","exit_code":0,"stop":null,"counts":{"pass":30}}]}})";

// The screens and states where the layout is tightest: the run choices with
// the classes of a plug-in and the containment opened, a failed contained
// scan where this PC has no AppContainer, a result of an uncontained run,
// runs with every badge and the containment column, a comparison of long
// test ids, a profile whose limit the App refused, the licences with a text
// open, the terms and the install dialog.
std::vector<Screen> tight_screens() {
    auto plan = [](ImGuiHost& h, bool scan_ok) {
        ui::Model& m = h.model();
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
        scan.status = scan_ok ? "ok" : "load_failed";
        scan.message = scan_ok ? "" : "AppContainer を作れない（0x80070005）。閉じ込めの中で、実行役を起動できなかった";
        scan.vendor = "Quarnel";
        scan.contained = true;
        if (scan_ok) {
            ui::ClassRow audio;
            audio.cid = "51A7E0016A1E40008000000000000001";
            audio.name = "QuarnelGain";
            audio.category = "Audio Module Class";
            audio.sub_categories = "Fx|Distortion";
            audio.audio = true;
            audio.parameters = 2;
            audio.audio_inputs = 1;
            audio.audio_outputs = 1;
            audio.event_buses = true;
            audio.editor = true;
            ui::ClassRow controller;
            controller.cid = "51A7E0016A1E40008000000000000002";
            controller.name = "QuarnelGain Controller";
            controller.category = "Component Controller Class";
            scan.classes = {audio, controller};
        }
        m.scan = scan;
        ui::Estimate e;
        e.tests = 76, e.runnable = 70, e.supervisor = 4, e.not_run = 2, e.runners = 9;
        e.low_ms = 90000, e.high_ms = 240000;
        m.estimate = e;
        m.features.known = true;
        m.features.app_container = scan_ok;
        m.features.uncontained_warning = core::no_container_warning();
        m.run_form = ui::RunForm{};
        m.run_form.uncontained = true;  // the containment section opens with its warning
        m.rescan_consent = false;
        m.go_to(ui::ModelScreen::plan);
    };
    return {
        {"home", "drop",
         [](ImGuiHost& h) {
             ui::Model& m = h.model();
             m.recent = {{"R3", "QuarnelGain", "Quarnel", "1.0.0", "deep", "2025-02-01T09:00:00", 2, 1, 1},
                         {"R4", "ProcessThrows", "Quarnel Tests", "1.0.0", "quick", "2026-12-17T09:30:00", 0, 1, 0}};
             m.go_to(ui::ModelScreen::home);
         }},
        // Four runs of one plug-in on one day, told apart by their times
        // and their marks alone: a stopped one with a crash and a hang
        // beside a failure, a warned one, a clean one.
        {"home-runs-of-one-day", "drop",
         [](ImGuiHost& h) {
             ui::Model& m = h.model();
             auto run = [](const char* id, const char* at, std::int64_t fail, std::int64_t crashed, std::int64_t warn) {
                 return ui::RecentRun{id, "QuarnelGain", "Quarnel", "1.0.0", "quick", at, fail, crashed, warn};
             };
             m.recent = {run("D4", "2025-12-18T05:42:10", 1, 1, 0), run("D3", "2025-12-18T05:31:02", 0, 0, 3),
                         run("D2", "2025-12-18T05:20:45", 2, 0, 0), run("D1", "2025-12-18T05:02:09", 0, 0, 0)};
             m.recent[0].cancelled = true;
             m.recent[0].exit_code = 2;
             m.recent[0].hung = 1;
             m.recent[0].crashes = 2;
             m.recent[2].exit_code = 1;
             m.go_to(ui::ModelScreen::home);
         }},
        {"plan-classes", "estimate-ready", [plan](ImGuiHost& h) { plan(h, true); }},
        {"plan-rescan", "閉じ込めの外でスキャンし直す", [plan](ImGuiHost& h) { plan(h, false); }},
        {"result", "result-ready",
         [](ImGuiHost& h) {
             h.deliver(R"({"type":"run_view","payload":{"run_id":"R3","work_folder":true,"evidence_folder":false,"document":{
  "format":"quarnel.run/1","exit_code":1,"input":{"name":"QuarnelGain.vst3","shape":"bundle"},"plan":{"preset":"deep"},
  "environment":{"isolation":{"level":"uncontained","consent":"interactive"}},
  "scan":{"classes":[{"name":"QuarnelGain","version":"1.0.0","category":"Audio Module Class"}]},
  "run":{"started_at":"2025-02-01T09:00:00"},"sessions":[{},{}],
  "tests":[{"test":"corr.stereo-balance","title":"左右の出力の大きさ","group":"G03","verdict":"fail","sheet_ids":["CORR-08"],
            "message":"左右で処理が違っている（その回のプロファイルで stereo_asymmetry_allowed を 1 にするか、--plugin-kind で Fx|Spatial などを指定すると、入れ替わりだけを見る）"},
           {"test":"compat.new-state-in-old","title":"新しい版が保存した状態を、古い版（--older）に読ませても、落ちないか","group":"G10",
            "verdict":"not_run","sheet_ids":["STATE-07"],"message":"古い版のファイルを指定していない（run の --older）"}],
  "results":[{"sheet_id":"CORR-08","verdict":"fail","message":"左右で処理が違っている","from":[{"source":"corr.stereo-balance"}]}]}}})");
             // The tests' long reasons are the tight part: the view by test.
             if (h.model().document) h.model().document->sheet_mode = "test";
         }},
        // A run id as long as the store's beside the header's buttons, and the
        // sheet ids' view with the widest badge next to its id.
        {"result-sheets", "result-ready",
         [](ImGuiHost& h) {
             h.deliver(R"({"type":"run_view","payload":{"run_id":"20261217-124439-000001","work_folder":true,"evidence_folder":false,"document":{
  "format":"quarnel.run/1","exit_code":2,"input":{"name":"AudioPluginDemo.vst3","shape":"bundle"},"plan":{"preset":"quick"},
  "scan":{"classes":[{"name":"AudioPluginDemo","version":"1.0.0","category":"Audio Module Class"}]},
  "run":{"id":"20261217-124439-000001","started_at":"2026-12-17T12:44:39"},"sessions":[{}],
  "tests":[{"test":"safe.nan-inf.signals","title":"NaN・無限大を出さない","group":"G02","verdict":"crashed","sheet_ids":["SAFE-01"],
            "message":"落ちた"}],
  "results":[{"sheet_id":"SAFE-01","verdict":"crashed","message":"落ちた","from":[{"source":"safe.nan-inf.signals"},{"source":"safe.nan-inf.signals"}]},
             {"sheet_id":"SAFE-02","verdict":"reference","message":"参考","from":[{"source":"safe.nan-inf.signals"}]}]}}})");
             if (h.model().document) h.model().document->sheet_mode = "sheet";
         }},
        {"history", "h2:runs",
         [](ImGuiHost& h) {
             h.model().go_to(ui::ModelScreen::history);
             h.deliver(R"({"type":"history","payload":{"runs":[
  {"id":"20250201-090000-000003","plugin":"QuarnelGain","vendor":"Quarnel","started_at":"2025-02-01T09:00:00","version":"1.0.0","preset":"deep","isolation":"uncontained","cancelled":true,"counts":{"crashed":1,"hung":1,"crashes":1,"fail":2,"warn":1}},
  {"id":"20250131-123456-000002","plugin":"QuarnelGain","vendor":"Quarnel","started_at":"2025-01-31T12:34:56","version":"0.9.0","preset":"standard","isolation":"contained","counts":{"fail":12,"warn":31}},
  {"id":"20250130-101010-000001","plugin":"QuarnelGain","vendor":"Quarnel","started_at":"2025-01-30T10:10:10","version":"0.8.0","preset":"quick","isolation":"contained"}]}})");
         }},
        {"history-compare", "comparison-ready",
         [](ImGuiHost& h) {
             h.model().history->comparison = json::Json::parse(R"({"baseline":"20250131-123456-000002","current":"20250201-090000-000003","error":"",
  "result":{"baseline":{"run_id":"20250131-123456-000002","version":"0.9.0"},"current":{"run_id":"20250201-090000-000003","version":"1.0.0"},
  "comparison":{"status":"compared","baseline":{"version":"0.9.0","run_id":"20250131-123456-000002","started_at":"2025-01-31T12:34:56"},
  "changes":[{"kind":"regressed","id":"vst3.parameter-flags","class_name":"QuarnelGain Controller","before":{"verdict":"pass"},"after":{"verdict":"fail"},"message":"読むだけのパラメーターに、自動化の印が付いている"},
             {"kind":"improved","id":"corr.latency-change-notified","class_name":"QuarnelGain","before":{"verdict":"warn"},"after":{"verdict":"pass"},"message":"遅れの変化を知らせるようになった"}],
  "measurements":[{"name":"perf.block-timing.p99_us","class_name":"QuarnelGain","before":812.25,"after":1534}],
  "notes":[{"message":"段階が違う（前は standard、いまは deep）"}]}}})");
         }},
        {"settings-profile", "invalid:job_memory_max_bytes",
         [](ImGuiHost& h) {
             ui::Model& m = h.model();
             m.settings.loaded = true;
             m.settings.limits = json::Json::parse(
                 R"({"job_memory_max_bytes":8589934592,"max_processes":32,"run_limit_ms":7200000,"test_limit_ms":60000})");
             m.settings.fixed = json::Json::parse(R"({"system_free_min_bytes":2576980377,"heartbeat_timeout_ms":5000})");
             m.settings.data_directory = "C:\\Users\\Tester\\AppData\\Local\\PluginQuarnel";
             m.settings.work_root_default = "C:\\Users\\Tester\\AppData\\Local\\PluginQuarnel\\w";
             m.settings.profiles = {"C:\\Users\\Tester\\Documents\\quarnel-profiles\\strict-release-check.json"};
             ui::ProfileEdit edit;
             edit.path = m.settings.profiles[0];
             edit.edited = json::Json::parse(
                 R"({"schema":"quarnel.profile/1","name":"strict-release-check","preset":"deep","strictness":"strict","seed":1,"dumps":true,"limits":{"job_memory_max_bytes":9663676416}})");
             edit.saved = edit.edited;
             const core::RunnerLimits guards = core::guard_limits(17179869184ull);
             core::LimitRequest request;
             request.job_memory_max_bytes = 9663676416ull;
             core::RunnerLimits out;
             core::check_limits_against_guards(guards, request, out, edit.errors);
             m.profile_edit = edit;
             m.usage = json::Json::parse(R"({"runs":3,"bytes":73400320})");
             m.go_to(ui::ModelScreen::settings);
             // After go_to, which asks App (absent here) for a fresh state.
             m.setup = ui::SetupView{};
             m.setup->install_dir = "C:\\Users\\Tester\\AppData\\Local\\Programs\\PluginQuarnel";
             m.setup->installed = true;
             m.setup->installed_version = "1.0.0";
             m.setup->path_readable = m.setup->path_has_entry = m.setup->shortcut = m.setup->registered = true;
         }},
        {"help-licenses", "閉じる",
         [](ImGuiHost& h) {
             const auto lookup = [](std::string_view file) -> std::optional<std::string> {
                 if (auto text = embedded_license_text(file)) return std::string(*text);
                 return std::nullopt;
             };
             h.deliver(R"({"type":"licenses","payload":)" +
                       core::gui_messages::licenses_json(embedded_inventory_text(), core::product_version(), build_date(),
                                                         core::vst3_sdk_version(), lookup) +
                       "}");
             ui::Model& m = h.model();
             m.help_tab = "licenses";
             m.open_licenses = {0};
             m.go_to(ui::ModelScreen::help);
         }},
        {"help-terms", "tab:terms", [](ImGuiHost& h) { h.model().help_tab = "terms"; }},
        // The guide where this PC has no AppContainer: its run step's words
        // in brackets.
        {"help-guide-no-container", "tab:licenses",
         [](ImGuiHost& h) {
             ui::Model& m = h.model();
             m.features.known = true;
             m.features.app_container = false;
             m.help_tab = "usage";
             m.go_to(ui::ModelScreen::help);
         }},
        // The running page with reasons that hold words joined by ・ and a
        // figure's term in brackets.
        {"running-terms", "■ 止める",
         [](ImGuiHost& h) {
             ui::Model& m = h.model();
             m.intake.reset();
             m.run = running_run_with_terms();
             m.screen = ui::ModelScreen::running;
         }},
        // A scan that started no runner: the free memory was below the guard
        // and its start margin.
        {"plan-no-runner", "テストを始める",
         [plan](ImGuiHost& h) {
             h.model().run.reset();  // the running page's run before
             plan(h, false);
             ui::Model& m = h.model();
             m.features.app_container = true;
             m.run_form.uncontained = false;
             m.scan->status = "failed";
             m.scan->load = "none";
             m.scan->loaded = false;
             m.scan->message = kNoRunnerReason;
             m.scan->code = "system_memory_low";
         }},
        // A run narrowed to two tests that the memory guard stopped, its
        // result and its history row.
        {"result-stopped", "result-ready", [](ImGuiHost& h) { h.deliver(kStoppedRunMessage); }},
        {"history-stopped", "h2:runs",
         [](ImGuiHost& h) {
             h.model().go_to(ui::ModelScreen::history);
             h.deliver(kStoppedHistoryMessage);
         }},
        {"install-dialog", "dialog-title",
         [](ImGuiHost& h) {
             ui::Model& m = h.model();
             m.setup = ui::SetupView{};
             m.setup->install_dir = "C:\\Users\\Tester\\AppData\\Local\\Programs\\PluginQuarnel";
             ui::Dialog offer;
             offer.kind = ui::dialog_setup_offer;
             offer.title = "Plugin Quarnel をインストールしますか？";
             m.dialogs.push_back(offer);
         }},
    };
}

// What one screen at one scale showed.
struct Capture {
    bool ready = false;
    std::uint32_t width = 0, height = 0;
    std::vector<ui::ItemRect> rects;
    ui::ItemRect title;
    std::vector<std::uint8_t> title_pixels;
    long ink = 0;  // dark pixels under the title
    std::set<char32_t> missing;  // characters drawn without a glyph of the test fonts
};

long dark_pixels(const std::vector<std::uint8_t>& rgba) {
    long n = 0;
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4)
        if (rgba[i] < 110 && rgba[i + 1] < 110 && rgba[i + 2] < 110) ++n;
    return n;
}

// The scrolling work area below the top bar, or null.
ImGuiWindow* work_area() {
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
        if (std::string_view(w->Name).find("##work") != std::string_view::npos) return w;
    return nullptr;
}

// Draws every screen at every scale in one window and keeps what it saw;
// the shots go to the test folder under `prefix`, with `parts` more of each
// screen scrolled further down, for a person to look at all of it.
std::map<std::pair<std::string, float>, Capture> capture(const std::wstring& fonts, const std::vector<float>& scales,
                                                         const std::string& prefix, const std::vector<Screen>& screens,
                                                         int width = 1440, int height = 900, int parts = 0) {
    start_message_loop();
    std::vector<ui::ItemRect> rects;
    std::map<std::pair<std::string, float>, Capture> out;
    std::vector<std::function<bool()>> steps;
    std::size_t step = 0;
    ImGuiHost::Options o;
    o.item_rects = &rects;
    o.fonts_folder = fonts;
    o.after_frame = [&] {
        if (step < steps.size() && steps[step]()) ++step;
        return step < steps.size();
    };
    ImGuiHost host(std::move(o));
    auto then = [&](std::function<void()> f) {
        steps.push_back([f = std::move(f)] {
            f();
            return true;
        });
    };
    for (float scale : scales) {
        then([&host, scale, width, height] {
            const UINT dpi = static_cast<UINT>(96 * scale);
            RECT r{0, 0, static_cast<LONG>(width * scale), static_cast<LONG>(height * scale)};
            AdjustWindowRectExForDpi(&r, WS_OVERLAPPEDWINDOW, FALSE, 0, dpi);
            RECT suggested{0, 0, r.right - r.left, r.bottom - r.top};
            SendMessageW(host.native_window(), WM_DPICHANGED, MAKEWPARAM(dpi, dpi),
                         reinterpret_cast<LPARAM>(&suggested));
        });
        for (const Screen& screen : screens) {
            then([&host, &screen] {
                host.model().dialogs.clear();  // a dialog of the screen before would lie over this one
                missing_glyphs();              // what the screen before drew is its own
                screen.show(host);
            });
            // The screen's ready rectangle, then frames enough for cards
            // fitted to their content (nested ones too) to settle.
            auto tries = std::make_shared<int>(0);
            steps.push_back([&rects, &screen, tries] {
                return rect_of(rects, screen.ready) != nullptr || ++*tries > 300;
            });
            for (int i = 0; i < 8; ++i) then([] {});
            then([&, scale, name = screen.name, ready = screen.ready] {
                Capture& c = out[{name, scale}];
                const Shot shot = take_shot(host);
                char file[96];
                std::snprintf(file, sizeof file, "%s%s-%g.png", prefix.c_str(), name.c_str(), scale);
                shot.save(test_tmp(file));
                c.ready = rect_of(rects, ready) != nullptr;
                c.missing = missing_glyphs();
                c.width = shot.width;
                c.height = shot.height;
                c.rects = rects;
                if (const ui::ItemRect* t = rect_of(rects, "page-title")) {
                    c.title = *t;
                    c.title_pixels = shot.crop(static_cast<int>(t->x), static_cast<int>(t->y),
                                               static_cast<int>(t->w), static_cast<int>(t->h));
                    c.ink = dark_pixels(c.title_pixels);
                }
            });
            for (int part = 1; part <= parts; ++part) {
                then([part, parts] {
                    if (ImGuiWindow* w = work_area()) ImGui::SetScrollY(w, w->ScrollMax.y * part / parts);
                });
                for (int i = 0; i < 4; ++i) then([] {});
                then([&, scale, part, name = screen.name] {
                    char file[112];
                    std::snprintf(file, sizeof file, "%s%s-%g-part%d.png", prefix.c_str(), name.c_str(), scale, part);
                    take_shot(host).save(test_tmp(file));
                });
            }
            if (parts > 0)
                then([] {
                    if (ImGuiWindow* w = work_area()) ImGui::SetScrollY(w, 0);
                });
        }
    }
    UiCallbacks callbacks;
    callbacks.request = [](const std::string&, std::string&) { return true; };
    callbacks.drop = [](const std::string&) {};
    callbacks.close = [] {};
    std::string error;
    if (!host.start(callbacks, error)) {
        ADD_FAILURE() << error;
        return out;
    }
    host.run();
    EXPECT_EQ(host.first_error(), "");
    return out;
}

// Rectangles that leave the window sideways (the page scrolls only down),
// pairs that overlap without one holding the other, and rectangles recorded
// inside a box (card, notice, table cell, pipeline step, field) that leave
// it; 1 px of rounding allowed. With a dialog open only the dialog counts:
// it lies over the screen by design. What a box wholly out of sight drew
// was not laid out (its places are stale): it counts once in view.
std::vector<std::string> layout_faults(const Capture& c) {
    std::vector<std::string> faults;
    std::vector<ui::ItemRect> rects;
    for (const ui::ItemRect& r : c.rects)
        if (!r.skipped) rects.push_back(r);
    for (std::size_t i = 0; i < rects.size(); ++i)
        if (rects[i].id == "dialog") {
            rects.erase(rects.begin(), rects.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    const float right = static_cast<float>(c.width) + 1;
    for (const ui::ItemRect& r : rects)
        if (r.x < -1 || r.x + r.w > right) faults.push_back("cut: " + r.id);
    auto inside = [](const ui::ItemRect& a, const ui::ItemRect& b) {
        return a.x >= b.x - 1 && a.y >= b.y - 1 && a.x + a.w <= b.x + b.w + 1 && a.y + a.h <= b.y + b.h + 1;
    };
    auto marker = [](const ui::ItemRect& r) { return r.id.rfind("box-open:", 0) == 0; };
    for (std::size_t i = 0; i < rects.size(); ++i)
        for (std::size_t j = i + 1; j < rects.size(); ++j) {
            const ui::ItemRect& a = rects[i];
            const ui::ItemRect& b = rects[j];
            if (marker(a) || marker(b)) continue;
            const float w = std::min(a.x + a.w, b.x + b.w) - std::max(a.x, b.x);
            const float h = std::min(a.y + a.h, b.y + b.h) - std::max(a.y, b.y);
            if (w > 1 && h > 1 && !inside(a, b) && !inside(b, a))
                faults.push_back("overlap: " + a.id + " / " + b.id);
        }
    std::vector<std::size_t> open;
    for (std::size_t i = 0; i < rects.size(); ++i) {
        const std::string& id = rects[i].id;
        if (marker(rects[i])) {
            open.push_back(i);
            continue;
        }
        if (id.rfind("box:", 0) != 0 || open.empty()) continue;
        const std::size_t from = open.back();
        open.pop_back();
        for (std::size_t k = from + 1; k < i; ++k)
            if (!marker(rects[k]) && rects[k].w > 0 && rects[k].h > 0 && !inside(rects[k], rects[i]))
                faults.push_back("leaves " + id + ": " + rects[k].id);
    }
    return faults;
}

// Four runs of one plug-in on one day, on Home and in the side bar, each
// told apart by what it holds: no cell of Home's table is drawn cut with
// "…" (a name, a version, a level, a date or a time), every badge is drawn
// whole, and each of the side bar's rows keeps its time and its marks whole
// (only the name's line may be cut, at the row's end).
std::string recent_runs_faults(const Capture& c) {
    std::string faults;
    for (const ui::ItemRect& r : c.rects)
        if (r.id.starts_with("clip:")) faults += "cut: " + r.id.substr(5) + "\n";
    for (const char* mark : {"mark:D4:途中で止めた", "mark:D4:落ちた・固まった 1", "mark:D4:不合格 1", "mark:D3:不合格なし",
                             "mark:D2:不合格 2", "mark:D1:不合格なし"})
        if (!rect_of(c.rects, mark)) faults += std::string("no badge ") + mark + "\n";
    // The side bar's lines (left of the work area) under the first three
    // names: each run's time with its date, and each of its marks whole on
    // a line that is not cut.
    const float bar = 232.0f * static_cast<float>(c.width) / 1280.0f;
    auto in_bar = [&](const std::string& part) {
        return std::any_of(c.rects.begin(), c.rects.end(), [&](const ui::ItemRect& r) {
            return r.x < bar && r.id.starts_with("text:") && !r.id.ends_with("…") && r.id.find(part) != std::string::npos;
        });
    };
    const std::vector<std::vector<const char*>> rows = {{"12-18 05:42、", "途中で止めた", "落ちた・固まった 1", "不合格 1"},
                                                        {"12-18 05:31、", "不合格なし", "警告 3"},
                                                        {"12-18 05:20、", "不合格 2"}};
    for (const auto& row : rows)
        for (const char* part : row)
            if (!in_bar(part)) faults += std::string("the side bar does not show whole: ") + row[0] + " " + part + "\n";
    return faults;
}

// What the screens of a scan without a runner and of a narrowed, stopped
// run must say, in the real window's words: nothing loaded, and why the
// start waits; the level narrowed; the stop and its reason at the result's
// head and in the history's row. The texts joined from the records, their
// line breaks left out.
std::string said_faults(const std::string& screen, const Capture& c) {
    std::string drawn;
    for (const ui::ItemRect& r : c.rects) {
        if (!r.id.starts_with("text:") && !r.id.starts_with("badge:") && !r.id.starts_with("wrap:")) continue;
        for (char ch : r.id.substr(r.id.find(':') + 1))
            if (ch != 1 && ch != 2 && ch != '\n' && ch != ' ') drawn += ch;
        drawn += '|';
    }
    auto bare = [](std::string t) {
        std::erase(t, ' ');
        return t;
    };
    std::string faults;
    // A line the widgets record is cut to its first 24 characters: a text
    // on one line is found by them.
    auto want = [&](const std::string& text) {
        const std::string head = bare(ui::widgets::shorten_text(text, 24));
        const std::string start = head.ends_with("…") ? head.substr(0, head.size() - std::string("…").size()) : head;
        if (drawn.find(bare(text)) == std::string::npos && drawn.find(start) == std::string::npos)
            faults += "not said: " + text + "\n";
    };
    auto never = [&](const std::string& text) {
        if (drawn.find(bare(text)) != std::string::npos) faults += "said: " + text + "\n";
    };
    if (screen == "plan-no-runner") {
        want("スキャン（実行役を起動していないので、プラグインは読み込んでいない）");
        want("実行役を起動しなかったので、スキャンで読み込めず、テストを始められません。");
        never("取り出したもの");
        never("閉じ込めの外のファイルが要るプラグインかもしれません。");
    } else if (screen == "result-stopped") {
        want("PC の空きメモリが歯止めを切ったので、途中で止まった実行です。");
        want(kNoRunnerReason);
        want("メモリ不足で止まった");
        want("標準（絞り込みあり）、4 件");
    } else if (screen == "history-stopped") {
        want("標準（絞り込みあり）");
        want("メモリ不足で止まった");
    }
    return faults;
}

std::string faults_text(const Capture& c) {
    std::string all;
    for (const std::string& f : layout_faults(c)) all += f + "\n";
    for (const std::string& f : wrap_faults(c.rects)) all += f + "\n";
    if (!c.missing.empty()) all += "no glyph: " + code_points_text(c.missing) + "\n";
    return all;
}

}  // namespace

TEST(ScaledScreens, EveryMainScreenHoldsItsLayoutAndJapaneseAtEachScale) {
    const std::vector<float> scales = {1.0f, 1.5f, 2.0f};
    const auto full = capture(platform::to_wide(QUARNEL_TEST_FONTS_DIR), scales, "scaled-", main_screens());
    // The same titles without the Japanese faces: what a missing face draws.
    const std::string latin_only = test_tmp("fonts-latin-only-scaled");
    std::string error;
    platform::create_directories(latin_only, error);
    for (const char* face : {"segoeui.ttf", "segoeuib.ttf"})
        platform::copy_file(std::string(QUARNEL_TEST_FONTS_DIR) + "\\" + face, latin_only + "\\" + face, error);
    const auto latin = capture(platform::to_wide(latin_only), {2.0f}, "scaled-latin-", main_screens());

    for (const Screen& screen : main_screens()) {
        const Capture& base = full.at({screen.name, 1.0f});
        for (float scale : scales) {
            const Capture& c = full.at({screen.name, scale});
            SCOPED_TRACE(screen.name + " at " + std::to_string(scale));
            ASSERT_TRUE(c.ready) << "no " << screen.ready;
            EXPECT_GE(c.width, static_cast<std::uint32_t>(1280 * scale));
            EXPECT_EQ(faults_text(c), "");
            ASSERT_GT(base.ink, 0) << "no ink under the title";
            // The title's glyphs grow with the scale: its width by the
            // scale, its ink by the scale squared.
            EXPECT_NEAR(c.title.w / base.title.w, scale, 0.15 * scale);
            const double ink = static_cast<double>(c.ink) / static_cast<double>(base.ink);
            EXPECT_GT(ink, 0.5 * scale * scale);
            EXPECT_LT(ink, 1.6 * scale * scale);
        }
        const Capture& without = latin.at({screen.name, 2.0f});
        EXPECT_NE(full.at({screen.name, 2.0f}).title_pixels, without.title_pixels)
            << screen.name << ": the title looks the same without the Japanese faces";
    }
}

// The smallest window (1280 x 720 inside its frame, scaled by the UI scale)
// at scales 1 and 2: the screens and states where the layout is tightest
// keep every rectangle apart and inside what holds it, and draw every
// character with a glyph of the test fonts.
TEST(ScaledScreens, TheSmallestWindowHoldsTheTightestScreens) {
    const std::vector<float> scales = {1.0f, 2.0f};
    const std::vector<Screen> screens = tight_screens();
    const auto shots = capture(platform::to_wide(QUARNEL_TEST_FONTS_DIR), scales, "smallest-", screens, 1280, 720, 3);
    for (const Screen& screen : screens)
        for (float scale : scales) {
            const Capture& c = shots.at({screen.name, scale});
            SCOPED_TRACE(screen.name + " at " + std::to_string(scale));
            ASSERT_TRUE(c.ready) << "no " << screen.ready;
            EXPECT_NEAR(static_cast<double>(c.width), 1280.0 * scale, 4.0);
            EXPECT_EQ(faults_text(c), "");
            if (screen.name == "home-runs-of-one-day") EXPECT_EQ(recent_runs_faults(c), "");
            EXPECT_EQ(said_faults(screen.name, c), "");
        }
}
