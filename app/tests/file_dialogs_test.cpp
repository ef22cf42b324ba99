// The system's own open and save dialogs, shown for real and cancelled from
// another thread as a user closing them would: each shows its title (and the
// save dialog its proposed name), and a cancel gives no path and no notice.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <functional>
#include <optional>
#include <thread>

#include "app/app.h"
#include "core/platform/text.h"

using namespace quarnel;

namespace {

struct Seen {
    std::string title;
    std::vector<std::string> edits;  // the texts of the dialog's edit boxes
};

HWND find_dialog() {
    HWND found = nullptr;
    EnumWindows(
        [](HWND w, LPARAM p) -> BOOL {
            DWORD owner = 0;
            GetWindowThreadProcessId(w, &owner);
            wchar_t name[16] = {};
            GetClassNameW(w, name, 16);
            if (owner != GetCurrentProcessId() || !IsWindowVisible(w) || std::wstring(name) != L"#32770") return TRUE;
            *reinterpret_cast<HWND*>(p) = w;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

std::string text_of(HWND w) {
    wchar_t text[512] = {};
    GetWindowTextW(w, text, 512);
    return platform::to_utf8(text);
}

// Shows a dialog on this thread while another waits for it, reads it and
// presses Cancel.
std::optional<std::string> show_and_cancel(const std::function<std::optional<std::string>()>& show, Seen& seen) {
    std::atomic<bool> shown_done{false};
    std::thread closer([&] {
        // Far longer than a dialog takes to come up on a loaded machine.
        for (int i = 0; i < 12000 && !shown_done.load(); ++i) {
            if (HWND dialog = find_dialog()) {
                // Its controls are filled in right after the window appears.
                Sleep(500);
                seen.title = text_of(dialog);
                EnumChildWindows(
                    dialog,
                    [](HWND child, LPARAM p) -> BOOL {
                        wchar_t name[16] = {};
                        GetClassNameW(child, name, 16);
                        if (std::wstring(name) == L"Edit") reinterpret_cast<Seen*>(p)->edits.push_back(text_of(child));
                        return TRUE;
                    },
                    reinterpret_cast<LPARAM>(&seen));
                PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
                return;
            }
            Sleep(10);
        }
    });
    std::optional<std::string> chosen = show();
    shown_done.store(true);
    closer.join();
    return chosen;
}

}  // namespace

TEST(SystemFileDialogs, ShowTheirTitlesAndCancelWithoutAPathOrANotice) {
    const std::unique_ptr<app::FileDialogs> dialogs = app::system_file_dialogs();
    struct Case {
        const char* what;
        std::function<std::optional<std::string>(std::string&)> show;
        std::string title;     // empty: not checked
        std::string proposed;  // the save dialog's file name; empty for open dialogs
    };
    const std::vector<Case> cases = {
        {"plug-in file", [&](std::string& e) { return dialogs->open(app::PickKind::plugin_file, nullptr, e); },
         "プラグインを選ぶ", ""},
        // Wine's folder picker keeps its own title ("Select Folder").
        {"work folder", [&](std::string& e) { return dialogs->open(app::PickKind::work_root, nullptr, e); }, "", ""},
        {"export",
         [&](std::string& e) {
             return dialogs->save("書き出す", "CSV", "*.csv", "csv", "quarnel-20261215-0001.csv", nullptr, e);
         },
         "書き出す", "quarnel-20261215-0001.csv"},
    };
    for (const Case& c : cases) {
        std::string error;
        Seen seen;
        const auto chosen = show_and_cancel([&] { return c.show(error); }, seen);
        EXPECT_FALSE(chosen.has_value()) << c.what << ": " << chosen.value_or("");
        EXPECT_EQ(error, "") << c.what;
        if (!c.title.empty()) EXPECT_EQ(seen.title, c.title) << c.what;
        EXPECT_FALSE(seen.title.empty()) << c.what << ": no dialog came up";
        if (!c.proposed.empty())
            EXPECT_NE(std::find(seen.edits.begin(), seen.edits.end(), c.proposed), seen.edits.end()) << c.what;
    }
}
