// The editor tests as a user runs them: the real quarnel-cli run starts the
// real runner, which opens the editors of the reference plug-in and of the
// editor fault classes in its own windows under the desktop; the run
// document carries each test's verdict, code, checkpoints and screenshots.
#include <gtest/gtest.h>

#include <windows.h>

#include <set>
#include <string>
#include <vector>

#include "cli/tests/cli_test_support.h"
#include "core/json/json.h"
#include "suite/tests/fault_plugins.h"
#include "core/platform/gui_services.h"

namespace quarnel::suite {
namespace {

struct CliRun {
    cli::Outcome outcome;
    json::Json doc;
};

CliRun run_editor(const std::string& bundle, const std::vector<std::string>& extra, const std::string& tag) {
    const std::string data = std::string(QUARNEL_TEST_TMP_DIR) + "\\editor-cli-" + tag;
    std::vector<std::string> args = {"run", std::string(QUARNEL_TEST_PLUGIN_DIR) + "\\" + bundle};
    args.insert(args.end(), extra.begin(), extra.end());
    args.insert(args.end(), {"--no-container", "--yes", "--json", "--no-compare", "--data-dir", data});
    CliRun r;
    r.outcome = cli::run_cli(args, "editor-" + tag);
    if (auto d = json::parse(r.outcome.out)) r.doc = *d;
    return r;
}

const json::Json* test_entry(const json::Json& doc, std::string_view id) {
    if (!doc.is_object() || !doc.contains("tests")) return nullptr;
    for (const json::Json& t : doc["tests"])
        if (t["test"] == id) return &t;
    return nullptr;
}

std::string text_of(const json::Json& t, const char* key) {
    return t.contains(key) && t[key].is_string() ? t[key].get<std::string>() : std::string();
}

// The PNG of an evidence entry, decoded, with the number of distinct colours.
struct Picture {
    std::uint32_t width = 0, height = 0;
    std::size_t colours = 0;
};

Picture decode_evidence(const json::Json& doc, const json::Json& entry) {
    std::string name = entry["file"];
    for (char& c : name)
        if (c == '/') c = '\\';
    const std::string bytes = cli::read_all(doc["work_folder"]["path"].get<std::string>() + "\\" + name);
    EXPECT_EQ(bytes.size(), entry["bytes"].get<std::size_t>()) << name;
    EXPECT_EQ(text_of(entry, "sha256").size(), 64u) << name;
    std::string error;
    const auto image = platform::decode_image_rgba(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), error, 8192);
    Picture p;
    if (!image) {
        ADD_FAILURE() << name << ": " << error;
        return p;
    }
    p.width = image->width;
    p.height = image->height;
    std::set<std::uint32_t> seen;
    for (std::size_t i = 0; i + 3 < image->pixels.size() && seen.size() < 16; i += 4)
        seen.insert(image->pixels[i] | image->pixels[i + 1] << 8 | image->pixels[i + 2] << 16);
    p.colours = seen.size();
    return p;
}

// Standard Base64, written here apart from the report's own encoder.
std::string base64_decode(std::string_view text) {
    std::string out;
    std::uint32_t bits = 0;
    int count = 0;
    for (const char c : text) {
        int v;
        if (c >= 'A' && c <= 'Z') v = c - 'A';
        else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
        else if (c >= '0' && c <= '9') v = c - '0' + 52;
        else if (c == '+') v = 62;
        else if (c == '/') v = 63;
        else break;  // padding ends the data
        bits = bits << 6 | static_cast<std::uint32_t>(v);
        if ((count += 6) >= 8) {
            count -= 8;
            out.push_back(static_cast<char>(bits >> count & 0xFF));
        }
    }
    return out;
}

const char* const kEditorTests[] = {"ui.open-once",     "ui.open-close.repeat",     "ui.close.leftovers",
                                    "ui.resize",        "ui.content-scale",         "ui.many-editors",
                                    "ui.open-while-processing", "ui.render-load", "vst3.editor.contract",
                                    "ref.editor-automation"};

TEST(EditorCli, ReferencePlugInOpensDrawsAndPasses) {
    std::vector<std::string> extra = {"--preset", "deep"};
    for (const char* test : kEditorTests) extra.insert(extra.end(), {"--only", test});
    const CliRun r = run_editor("QuarnelGain.vst3", extra, "gain");
    ASSERT_TRUE(r.doc.is_object()) << r.outcome.err;
    for (const char* id : kEditorTests) {
        SCOPED_TRACE(id);
        const json::Json* t = test_entry(r.doc, id);
        ASSERT_TRUE(t);
        const std::string verdict = text_of(*t, "verdict"), code = text_of(*t, "code");
        const std::string message = text_of(*t, "message");
        EXPECT_NE(code, "runner_error") << message;
        EXPECT_NE(code, "unknown_test") << message;
        const std::string test = id;
        if (test == "ui.content-scale") {
            EXPECT_EQ(verdict, "not_run") << message;
            EXPECT_EQ(code, "human_check") << message;
            // One picture per scale and one of the live change, each sized by
            // its scale and showing the plug-in's drawing.
            ASSERT_EQ((*t)["evidence"].size(), 6u);
            const unsigned scales[] = {100, 125, 150, 175, 200, 200};
            for (std::size_t i = 0; i < 6; ++i) {
                const Picture p = decode_evidence(r.doc, (*t)["evidence"][i]);
                EXPECT_EQ(p.width, 400 * scales[i] / 100) << i;
                EXPECT_EQ(p.height, 300 * scales[i] / 100) << i;
                EXPECT_GE(p.colours, 3u) << i;
            }
        } else if (test == "ref.editor-automation") {
            EXPECT_EQ(verdict, "reference") << message;
            EXPECT_EQ(code, "ok") << message;
        } else if (test == "ui.open-close.repeat") {
            // Wine counts no GDI, USER or handles: never a pass on what was
            // not measured.
            EXPECT_TRUE(verdict == "pass" || (verdict == "not_run" && code == "not_observed")) << message;
        } else if (test == "ui.render-load") {
            // Judged on a CPU figure that read the runner's known load back:
            // the supervisor's, or where it cannot read it (Wine) the
            // runner's own figure of its process.
            EXPECT_EQ(verdict + " " + code, "pass ok") << message;
            EXPECT_NE(message.find("CPU の読み取りは確かめた"), std::string::npos) << message;
        } else if (test == "ui.open-while-processing" || test == "ui.many-editors") {
            // Judged on measured times: a loaded machine may slow them down,
            // but nothing may fail.
            EXPECT_TRUE(verdict == "pass" || verdict == "warn") << code << " " << message;
        } else {
            EXPECT_EQ(verdict, "pass") << code << " " << message;
        }
        if (test == "ui.open-once") {
            ASSERT_EQ((*t)["evidence"].size(), 1u);
            const Picture p = decode_evidence(r.doc, (*t)["evidence"][0]);
            EXPECT_EQ(p.width, 400u);
            EXPECT_EQ(p.height, 300u);
            EXPECT_GE(p.colours, 3u) << "the frame's empty background instead of the editor";
            // The evidence names the side that took the picture: the
            // supervisor through Windows.Graphics.Capture, or the runner's own
            // PrintWindow with the reason the supervisor's was not used.
            const json::Json& image = (*t)["measurements"]["image"];
            const std::string method = text_of(image, "method");
            const bool wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
            if (wine) {
                EXPECT_EQ(method, "print_window");
                EXPECT_EQ(text_of(image, "fallback_reason"), "この Windows では、Windows.Graphics.Capture を使えない");
            } else if (method == "graphics_capture_supervisor") {
                EXPECT_TRUE(image["fallback_reason"].is_null()) << image.dump();
            } else {
                EXPECT_EQ(method, "print_window");
                EXPECT_FALSE(text_of(image, "fallback_reason").empty()) << image.dump();
            }
        }
    }
    // The supervisor's checkpoint records of each test, in the run's timings.
    const json::Json* once = test_entry(r.doc["run"], "ui.open-once");
    ASSERT_TRUE(once);
    ASSERT_TRUE((*once).contains("checkpoints")) << once->dump();
    std::vector<std::string> names;
    for (const json::Json& c : (*once)["checkpoints"]) names.push_back(text_of(c, "name"));
    EXPECT_EQ(names, (std::vector<std::string>{"before-open", "opened", "closed"}));

    // The stored run's HTML report carries the real editor screenshot: the
    // page's data URI decodes to the very file the run recorded.
    const std::string data = std::string(QUARNEL_TEST_TMP_DIR) + "\\editor-cli-gain";
    const std::string page = data + "\\report.html";
    const cli::Outcome exported = cli::run_cli(
        {"export", r.doc["run"]["id"].get<std::string>(), "--format", "html", "--out", page, "--data-dir", data},
        "editor-gain-html");
    ASSERT_EQ(exported.code, 0u) << exported.err;
    const std::string html = cli::read_all(page);
    const std::string marker = "data:image/png;base64,";
    const std::size_t at = html.find(marker);
    ASSERT_NE(at, std::string::npos) << "no embedded screenshot";
    const std::size_t end = html.find('"', at);
    ASSERT_NE(end, std::string::npos);
    std::string name = text_of((*test_entry(r.doc, "ui.open-once"))["evidence"][0], "file");
    for (char& c : name)
        if (c == '/') c = '\\';
    EXPECT_EQ(base64_decode(std::string_view(html).substr(at + marker.size(), end - at - marker.size())),
              cli::read_all(r.doc["work_folder"]["path"].get<std::string>() + "\\" + name));
}

struct FaultCase {
    unsigned fault;
    const char* test;
    const char* verdict;
    const char* code;
    const char* message_part;
    // A code a busy machine may earn first: slow openings are named before a
    // slow main thread, and both are timed. The message must still show the
    // fault itself.
    const char* busy_code = nullptr;
    // The verdict that goes with the busy code, where it is another: a slow
    // opening on a PC whose own bare window was as slow is named, not warned.
    const char* busy_verdict = nullptr;
};

void run_fault_cases(const std::vector<FaultCase>& cases, const std::string& tag) {
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.fault) + " " + c.test);
        std::vector<std::string> extra = {"--class", fault_class(c.fault), "--only", c.test};
        if (std::string(c.test) == "vst3.editor.contract") extra.insert(extra.end(), {"--preset", "deep"});
        const CliRun r = run_editor("EditorFaults.vst3", extra, tag + std::to_string(c.fault));
        ASSERT_TRUE(r.doc.is_object()) << r.outcome.err;
        const json::Json* t = test_entry(r.doc, c.test);
        ASSERT_TRUE(t);
        const bool busy = c.busy_code != nullptr && text_of(*t, "code") == c.busy_code;
        EXPECT_EQ(text_of(*t, "verdict"), busy && c.busy_verdict ? c.busy_verdict : c.verdict) << text_of(*t, "message");
        if (!busy) EXPECT_EQ(text_of(*t, "code"), c.code) << text_of(*t, "message");
        EXPECT_NE(text_of(*t, "message").find(c.message_part), std::string::npos) << text_of(*t, "message");
    }
}

TEST(EditorCli, OpeningFaults) {
    run_fault_cases({{803, "ui.open-once", "fail", "editor_attach_failed", "IPlugView::attached の戻り値 0x00000001"},
                     {802, "ui.open-once", "fail", "editor_not_created", "kPlatformTypeHWND"},
                     {804, "ui.open-once", "warn", "editor_bad_size", "12000×800"},
                     {805, "ui.open-once", "warn", "editor_slow_open", "ミリ秒かかった", "ok", "pass"},
                     {806, "ui.open-once", "warn", "editor_remove_failed", "0x00000001"},
                     {832, "ui.open-once", "warn", "editor_bad_size", "IPlugView::getSize が失敗した"},
                     {807, "ui.open-close.repeat", "fail", "editor_open_failed", "慣らしを含めて 7 回め"},
                     {808, "ui.open-close.repeat", "fail", "memory_leak", "メモリが"}},
                    "open");
}

// An editor that keeps GDI objects per opening: failed where the system
// counts GDI objects, and never passed where it does not (Wine).
TEST(EditorCli, KeptGdiObjectsAreFailedOrNamedAsUnobserved) {
    SetLastError(0);
    const bool counted = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS) != 0;
    if (counted)
        run_fault_cases({{833, "ui.open-close.repeat", "fail", "gui_objects_leak", "GDI"}}, "gdi");
    else
        run_fault_cases({{833, "ui.open-close.repeat", "not_run", "not_observed", "GDI のオブジェクト"}}, "gdi");
}

TEST(EditorCli, LeftoverAndSizeFaults) {
    run_fault_cases({{809, "ui.close.leftovers", "fail", "window_left", "（題「QuarnelLeftover」）"},
                     {810, "ui.close.leftovers", "fail", "timer_left", "宛先のない WM_TIMER"},
                     {811, "ui.close.leftovers", "warn", "thread_left", "スレッドが"},
                     {834, "ui.close.leftovers", "warn", "process_left", "子プロセスが 1 個残った"},
                     {812, "ui.resize", "fail", "resize_loop", "IPlugFrame::resizeView"},
                     {813, "ui.resize", "warn", "size_constraint_unstable", "もう一度で"},
                     {814, "ui.resize", "warn", "size_not_applied", "getSize は"},
                     {815, "ui.resize", "warn", "size_out_of_range", "0×0"},
                     {816, "ui.content-scale", "warn", "size_not_scaled", "のはず"},
                     {817, "ui.content-scale", "warn", "no_content_scale", "IPlugViewContentScaleSupport"},
                     {818, "ui.content-scale", "warn", "blank_image", "画像が全部同じ色"}},
                    "size");
}

TEST(EditorCli, LoadAndContractFaults) {
    run_fault_cases({{819, "ui.many-editors", "fail", "step_failed", "2 個目のインスタンスを作れない"},
                     {820, "ui.many-editors", "fail", "editor_open_failed", "1 個までは開けた"},
                     {821, "ui.many-editors", "warn", "unresponsive", "2 個開いたとき、メインスレッドの応答に", "slows_down"},
                     {822, "ui.open-while-processing", "fail", "audio_blocked", "IPlugView::attached"},
                     {823, "ui.open-while-processing", "fail", "non_finite", "NaN"},
                     {835, "vst3.editor.contract", "warn", "constraint_unstable", "checkSizeConstraint を 2 回呼んだら"},
                     {826, "vst3.editor.contract", "fail", "reattach_failed", "別の枠に付けられなかった"},
                     {827, "vst3.editor.contract", "warn", "reattach_blank", "画像が一色だった"},
                     {828, "vst3.editor.contract", "warn", "live_scale_inconsistent", "100% に戻して"},
                     {829, "ref.editor-automation", "reference", "ui_stalled", ""},
                     {830, "ref.editor-automation", "reference", "non_finite", ""}},
                    "load");
}

// Drawing load is warned on a CPU figure that read the runner's known load
// back. Under Wine the supervisor reads little of another process's CPU, so
// there the figure is the runner's own reading of its process. The GDI
// editor draws its frames through the window's DC: that work is the
// process's own and in the figure (it was never judged here).
TEST(EditorCli, RenderLoadFaultsAreWarnedOnACpuFigureThatIsRead) {
    const FaultCase cases[] = {
        {824, "ui.render-load", "warn", "render_while_hidden", "隠れている・最小化のときも描き続けている"},
        {825, "ui.render-load", "warn", "render_heavy", "見えているときの描画が重い"},
        {842, "ui.render-load", "warn", "render_heavy", "見えているときの描画が重い"}};
    const bool wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.fault);
        const CliRun r = run_editor("EditorFaults.vst3", {"--class", fault_class(c.fault), "--only", c.test},
                                    "render" + std::to_string(c.fault));
        ASSERT_TRUE(r.doc.is_object()) << r.outcome.err;
        const json::Json* t = test_entry(r.doc, c.test);
        ASSERT_TRUE(t);
        const std::string message = text_of(*t, "message");
        EXPECT_EQ(text_of(*t, "verdict"), c.verdict) << message;
        EXPECT_EQ(text_of(*t, "code"), c.code) << message;
        EXPECT_NE(message.find(c.message_part), std::string::npos) << message;
        EXPECT_NE(message.find("CPU の読み取りは確かめた"), std::string::npos) << message;
        if (wine) EXPECT_NE(message.find("実行役が自分のプロセスの CPU として読んだ"), std::string::npos) << message;
        // The runner's readings, one per checkpoint, from its own process:
        // seven more where it measured every stretch again (on a busy PC).
        const json::Json& own = (*t)["measurements"]["own_cpu"];
        ASSERT_TRUE(own.is_object()) << (*t)["measurements"].dump();
        EXPECT_EQ(own["points"].size(), (*t)["measurements"]["measured_again"].is_object() ? 18u : 11u) << own.dump();
    }
}

TEST(EditorCli, CrashInRemovedIsRecordedAndTheNextTestRunsAnew) {
    const CliRun r = run_editor("EditorFaults.vst3",
                                {"--class", fault_class(831), "--only", "ui.open-once", "--only", "ui.resize"}, "crash");
    ASSERT_TRUE(r.doc.is_object()) << r.outcome.err;
    EXPECT_EQ(r.outcome.code, 2);
    const json::Json* once = test_entry(r.doc, "ui.open-once");
    const json::Json* resize = test_entry(r.doc, "ui.resize");
    ASSERT_TRUE(once && resize);
    EXPECT_EQ(text_of(*once, "verdict"), "crashed");
    EXPECT_NE(once->dump().find("IPlugView::removed"), std::string::npos) << once->dump();
    EXPECT_EQ(text_of(*resize, "verdict"), "crashed") << "the second test also closes the view";
}

// A hang in removed comes after the editor opened and painted: the picture
// taken before it is kept with the stop, and the message says what it shows.
TEST(EditorCli, HangInRemovedKeepsTheEditorsPicture) {
    const CliRun r = run_editor("EditorFaults.vst3", {"--class", fault_class(836), "--only", "ui.open-once"}, "hang");
    ASSERT_TRUE(r.doc.is_object()) << r.outcome.err;
    const json::Json* once = test_entry(r.doc, "ui.open-once");
    ASSERT_TRUE(once);
    EXPECT_EQ(text_of(*once, "verdict"), "crashed") << once->dump();
    EXPECT_NE(text_of(*once, "message").find("（止まる前に、エディターは開いて、描かれていた。その画面の写し 1 枚を、証拠に残した）"),
              std::string::npos)
        << text_of(*once, "message");
    ASSERT_TRUE(once->contains("evidence") && (*once)["evidence"].is_array()) << once->dump();
    std::size_t pictures = 0;
    for (const json::Json& e : (*once)["evidence"]) {
        if (!text_of(e, "file").ends_with(".png")) continue;
        ++pictures;
        EXPECT_EQ(text_of(e, "file"), "evidence/ui.open-once." + fault_class(836) + ".png");
        const Picture p = decode_evidence(r.doc, e);
        EXPECT_EQ(p.width, 400u);
        EXPECT_GT(p.colours, 1u) << "the fault view paints several colours";
    }
    EXPECT_EQ(pictures, 1u) << once->dump();
}

TEST(EditorCli, PlugInWithoutEditorIsNeverPassed) {
    const CliRun r = run_editor("EditorFaults.vst3", {"--class", fault_class(801), "--only", "ui.open-once"}, "noview");
    ASSERT_TRUE(r.doc.is_object()) << r.outcome.err;
    const json::Json* t = test_entry(r.doc, "ui.open-once");
    ASSERT_TRUE(t);
    EXPECT_EQ(text_of(*t, "verdict"), "not_run") << t->dump();
    EXPECT_EQ(text_of(*t, "code"), "no_editor") << t->dump();
}

}  // namespace
}  // namespace quarnel::suite
