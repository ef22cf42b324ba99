// The shipped quarnel.exe seen from the X server: started with a fresh data
// folder, its home screen is taken with ImageMagick's `import` from the root
// window and compared with the same screen drawn by a test host of the same
// size, whose item rectangles say where to look.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>

#include "app/tests/gui_test_support.h"
#include "core/platform/files.h"
#include "core/platform/gui_services.h"
#include "core/platform/text.h"
#include "ui/model.h"

using namespace quarnel;
using namespace quarnel::app;
using namespace quarnel::app::test;

namespace {

constexpr const wchar_t* kImport = L"Z:\\usr\\bin\\import";

// The Unix path of a path on Wine's Z: drive (the whole Unix file system),
// or empty for any other path.
std::string unix_path(const std::string& path) {
    if (path.size() < 3 || (path[0] != 'Z' && path[0] != 'z') || path[1] != ':' || path[2] != '\\') return {};
    std::string out = path.substr(2);
    for (char& c : out)
        if (c == '\\') c = '/';
    return out;
}

std::optional<Shot> decode_shot(const std::string& path, std::string& error) {
    auto file = platform::open_read_only_file(path, error);
    if (!file) return std::nullopt;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(file->size()));
    if (!file->read_at(0, bytes)) {
        error = "the picture could not be read";
        return std::nullopt;
    }
    auto image = platform::decode_image_rgba(bytes, error, 16384);
    if (!image) {
        error = "the picture could not be decoded: " + error;
        return std::nullopt;
    }
    Shot s;
    s.width = image->width;
    s.height = image->height;
    s.rgba = std::move(image->pixels);
    return s;
}

// What import wrote to its error output when it gave no picture.
std::string import_error(const std::string& path) {
    std::string error;
    auto file = platform::open_read_only_file(path, error);
    std::string text;
    if (file) {
        text.resize(static_cast<std::size_t>(file->size()));
        if (!file->read_at(0, std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(text.data()), text.size())))
            text.clear();
    }
    return text.empty() ? std::string("(nothing on its error output)") : text;
}

// The X server's root window through `import`. Wine starts a Unix program
// without a process handle to wait on, so the shell renames the picture
// into place once it is whole, or keeps import's error output when it
// failed. The picture is asked for as 8-bit RGB: left to itself, ImageMagick
// picks the PNG colour type from the content (a palette for few colours).
std::optional<Shot> x_screenshot(const std::string& path, std::string& failure) {
    const std::string part = path + ".part", failed = path + ".failed", err = path + ".err";
    std::string error;
    for (const std::string* p : {&path, &part, &failed, &err}) platform::delete_file(*p, error);
    const std::string script = "/usr/bin/import -window root 'png24:" + unix_path(part) + "' 2> '" + unix_path(err) +
                               "' && /bin/mv '" + unix_path(part) + "' '" + unix_path(path) + "' || /bin/mv '" +
                               unix_path(err) + "' '" + unix_path(failed) + "'";
    std::wstring command = L"Z:\\bin\\sh -c \"" + platform::to_wide(script) + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        failure = "/bin/sh could not be started";
        return std::nullopt;
    }
    if (pi.hProcess) CloseHandle(pi.hProcess);
    if (pi.hThread) CloseHandle(pi.hThread);
    for (int i = 0; i < 1200; ++i) {  // 2 minutes for what takes a second
        if (platform::path_kind(path) == platform::PathKind::file) return decode_shot(path, failure);
        if (platform::path_kind(failed) == platform::PathKind::file) {
            failure = import_error(failed);
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    failure = "import did not finish within 2 minutes";
    return std::nullopt;
}

// The share of the rectangle's pixels (in `a` at the rectangle, in `b`
// moved by dx, dy) whose channels all lie within 16 of each other.
double alike(const Shot& a, const Shot& b, const ui::ItemRect& r, int dx, int dy) {
    const int x = static_cast<int>(r.x), y = static_cast<int>(r.y);
    const int w = static_cast<int>(r.w), h = static_cast<int>(r.h);
    const auto ca = a.crop(x, y, w, h), cb = b.crop(x + dx, y + dy, w, h);
    if (ca.empty()) return 0;
    std::size_t same = 0;
    for (std::size_t i = 0; i + 3 < ca.size(); i += 4)
        if (std::abs(ca[i] - cb[i]) <= 16 && std::abs(ca[i + 1] - cb[i + 1]) <= 16 &&
            std::abs(ca[i + 2] - cb[i + 2]) <= 16)
            ++same;
    return static_cast<double>(same) / static_cast<double>(ca.size() / 4);
}

bool near_colour(const std::uint8_t* p, int r, int g, int b) {
    return std::abs(p[0] - r) <= 6 && std::abs(p[1] - g) <= 6 && std::abs(p[2] - b) <= 6;
}

// The home screen drawn by a test host in a window of the program's size.
struct Reference {
    Shot shot;
    std::vector<ui::ItemRect> rects;
};

Reference draw_reference() {
    start_message_loop();
    std::vector<ui::ItemRect> rects;
    Reference out;
    int frame = 0;
    ImGuiHost::Options o;
    o.item_rects = &rects;
    std::unique_ptr<ImGuiHost> host;
    o.after_frame = [&] {
        // Cards fitted to their content settle within three frames.
        if (++frame < 6) return true;
        out.shot = take_shot(*host);
        out.rects = rects;
        return false;
    };
    host = std::make_unique<ImGuiHost>(std::move(o));
    UiCallbacks callbacks;
    callbacks.request = [](const std::string&, std::string&) { return true; };
    callbacks.drop = [](const std::string&) {};
    callbacks.close = [] {};
    std::string error;
    if (!host->start(callbacks, error)) return out;
    host->run();
    return out;
}

}  // namespace

TEST(ProgramScreenshot, HomeOfTheShippedProgramSeenByTheXServer) {
    if (GetFileAttributesW(kImport) == INVALID_FILE_ATTRIBUTES)
        GTEST_SKIP() << "no X screenshot: ImageMagick's import is not installed (Debian's imagemagick)";
    const std::string shot_path = test_tmp("program-home-x.png");
    if (unix_path(shot_path).empty()) GTEST_SKIP() << "no X screenshot: the test folder is not on Wine's Z: drive";

    const Reference reference = draw_reference();
    const ui::ItemRect* title = rect_of(reference.rects, "page-title");
    const ui::ItemRect* drop = rect_of(reference.rects, "drop");
    ASSERT_TRUE(title && drop) << "the test host drew no home screen";
    ASSERT_TRUE(reference.shot.varied(static_cast<int>(title->x), static_cast<int>(title->y),
                                      static_cast<int>(title->w), static_cast<int>(title->h)));

    const std::string data = test_tmp("program-home-data");
    platform::RemovalCounts counts;
    std::string error;
    platform::remove_directory_tree(data, counts, error);
    ProgramChild program({"--data-dir", data});
    ASSERT_TRUE(program.started);
    HWND window = nullptr;
    ASSERT_TRUE(pump_until(
        [&] { return (window = find_window(program.pi.dwProcessId, L"PluginQuarnelImGuiWindow")) != nullptr; },
        120000));

    // What the shot shows where the test host drew the home screen: the
    // title, and the drop zone with its pale fill and a dashed border along
    // its top edge (dashes of 8 px, one every 14 px, from 10 px inside each
    // corner).
    struct Seen {
        double title_alike = 0;
        bool fill = false;
        int dashes = 0;
    };
    const int expected_dashes = (static_cast<int>(drop->w) - 20) / 14;
    auto look = [&](const Shot& shot, POINT origin) {
        Seen seen;
        seen.title_alike = alike(reference.shot, shot, *title, origin.x, origin.y);
        const int dx = static_cast<int>(drop->x) + origin.x, dy = static_cast<int>(drop->y) + origin.y;
        if (dx < 0 || dy < 0 || dx + static_cast<int>(drop->w) >= static_cast<int>(shot.width) ||
            dy + 20 >= static_cast<int>(shot.height))
            return seen;
        seen.fill = near_colour(shot.pixel(dx + 30, dy + 20), 245, 247, 251);
        bool in_dash = false;
        for (int x = dx + 10; x < dx + static_cast<int>(drop->w) - 10; ++x) {
            const bool border = near_colour(shot.pixel(x, dy), 197, 207, 220);
            if (border && !in_dash) ++seen.dashes;
            in_dash = border;
        }
        return seen;
    };
    auto whole = [&](const Seen& s) {
        return s.title_alike >= 0.97 && s.fill && std::abs(s.dashes - expected_dashes) <= 1;
    };

    // The first frames come when the program has started (the cards fitted
    // to their content a few frames later), and on a first start the offer
    // to install itself lies over home: a new user presses Escape
    // ("あとで"), again while home does not show, for far longer than the
    // start takes.
    std::optional<Shot> shot;
    POINT origin{};
    RECT client{};
    Seen seen;
    int failed_grabs = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(4);
    for (int i = 0; !whole(seen) && std::chrono::steady_clock::now() < deadline; ++i) {
        if (i) std::this_thread::sleep_for(std::chrono::milliseconds(500));
        if (i % 4 == 1) press_key(window, VK_ESCAPE);
        // Other tests' windows may come and go meanwhile: the program's
        // window is kept above them for the shot.
        SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        origin = {0, 0};
        ClientToScreen(window, &origin);
        GetClientRect(window, &client);
        // Windows of tests running beside this one may go while import
        // walks the screen's windows, which fails that one grab: take it
        // again, a bounded number of times.
        std::string failure;
        std::optional<Shot> taken = x_screenshot(shot_path, failure);
        if (!taken) {
            // import's own failure says nothing of the program: after many
            // tries the check is not made, with import's reason.
            if (++failed_grabs >= 20) {
                PostMessageW(window, WM_CLOSE, 0, 0);
                program.wait(120000);
                GTEST_SKIP() << "no X screenshot: import failed " << failed_grabs << " times: " << failure;
            }
            continue;
        }
        shot = std::move(taken);
        seen = look(*shot, origin);
    }
    ASSERT_TRUE(shot) << "import gave no picture within the time";
    // The shot stays in the test folder for a person to look at.
    reference.shot.save(test_tmp("program-home-reference.png"));
    EXPECT_GE(seen.title_alike, 0.97) << "the title \"ホーム\" is not where the home screen has it";
    EXPECT_TRUE(seen.fill) << "no drop zone";
    EXPECT_NEAR(seen.dashes, expected_dashes, 1) << "no dashed border";
    EXPECT_EQ(static_cast<std::uint32_t>(client.right), reference.shot.width);
    EXPECT_EQ(static_cast<std::uint32_t>(client.bottom), reference.shot.height);
    EXPECT_TRUE(shot->varied(origin.x, origin.y, client.right, client.bottom)) << "blank";

    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(program.wait(120000), 0u);
}
