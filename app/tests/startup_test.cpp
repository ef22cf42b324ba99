// quarnel.exe from the outside: every start-up failure in its box (read with
// WM_GETTEXT and closed with OK), exit codes, and a normal start and close.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <thread>

#include "app/tests/gui_test_support.h"
#include "core/platform/environment.h"
#include "core/platform/files.h"
#include "core/platform/text.h"

using namespace quarnel;

namespace {

using app::test::find_window;
using Child = app::test::ProgramChild;

std::string window_text(HWND w) {
    const LRESULT n = SendMessageW(w, WM_GETTEXTLENGTH, 0, 0);
    std::wstring text(static_cast<std::size_t>(n) + 1, L'\0');
    SendMessageW(w, WM_GETTEXT, static_cast<WPARAM>(text.size()), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<std::size_t>(n));
    std::string out = platform::to_utf8(text);
    std::string clean;
    for (char c : out)
        if (c != '\r') clean.push_back(c);
    return clean;
}

// Waits for the child's message box, reads its text and presses OK. The
// box may be found before its text is in place, so it is read until it has one.
std::string close_box(Child& child, int timeout_ms = 120000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < end) {
        HWND box = find_window(child.pi.dwProcessId, L"#32770");
        std::string text;
        if (box)
            EnumChildWindows(
                box,
                [](HWND w, LPARAM p) -> BOOL {
                    wchar_t name[32] = {};
                    GetClassNameW(w, name, 32);
                    if (std::wstring(name) == L"Static") {
                        std::string t = window_text(w);
                        if (!t.empty()) *reinterpret_cast<std::string*>(p) = t;
                    }
                    return TRUE;
                },
                reinterpret_cast<LPARAM>(&text));
        if (!text.empty()) {
            PostMessageW(box, WM_COMMAND, IDOK, 0);
            return text;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return "<no box>";
}

const std::string kUsage = "使い方: quarnel.exe [<プラグイン>] [--data-dir <フォルダー>] [--software-render]";

}  // namespace

TEST(Startup, RefusalsAreShownInTheirBoxAndEndWithThree) {
    const std::string blocker = app::test::test_tmp("startup-blocker");
    std::string error;
    platform::write_file(blocker, std::string_view("x"), error);
    struct Case {
        std::vector<std::string> arguments;
        std::string text;
    };
    const std::vector<Case> cases = {
        {{"--data-dir"}, "知らない指定です: --data-dir\n\n" + kUsage},
        {{"--x"}, "知らない指定です: --x\n\n" + kUsage},
        {{"a.vst3", "b.vst3"}, "知らない指定です: b.vst3\n\n" + kUsage},
        {{"-", "--data-dir", blocker + "\\data", "--bogus"}, "知らない指定です: --bogus\n\n" + kUsage},
        {{"--data-dir", blocker + "\\data"}, "データの場所を作れません: "},
    };
    for (const auto& c : cases) {
        Child child(c.arguments);
        ASSERT_TRUE(child.started);
        const std::string text = close_box(child);
        EXPECT_EQ(text.rfind(c.text, 0), 0u) << c.arguments[0] << ": " << text;
        EXPECT_EQ(child.wait(120000), 3u) << text;
    }
}

TEST(Startup, OpensItsWindowAndEndsWithZeroWhenClosed) {
    const std::string data = app::test::test_tmp("startup-data");
    platform::RemovalCounts counts;
    std::string error;
    platform::remove_directory_tree(data, counts, error);
    wchar_t cwd[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, cwd);
    const std::string cwd_ini = platform::to_utf8(cwd) + "\\imgui.ini";
    platform::delete_file(cwd_ini, error);
    Child child({"--data-dir", data, "--software-render"});
    ASSERT_TRUE(child.started);
    HWND window = nullptr;
    ASSERT_TRUE(app::test::pump_until(
        [&] { return (window = find_window(child.pi.dwProcessId, L"PluginQuarnelImGuiWindow")) != nullptr; }, 120000));
    EXPECT_EQ(window_text(window), "Plugin Quarnel");
    EXPECT_EQ(platform::path_kind(data), platform::PathKind::directory);
    // The first requests were answered before the close: the settings file is
    // not written by merely starting, and no imgui.ini appears anywhere.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(child.wait(120000), 0u);
    EXPECT_EQ(platform::path_kind(std::string(QUARNEL_TEST_BIN_DIR) + "\\imgui.ini"), platform::PathKind::missing);
    EXPECT_EQ(platform::path_kind(data + "\\imgui.ini"), platform::PathKind::missing);
    EXPECT_EQ(platform::path_kind(cwd_ini), platform::PathKind::missing);
}
