// A small program the setup tests start in other processes:
//   sleep MS            stays alive (stands for a running installed program)
//   exit N              ends at once with code N
//   signal NAME         sets the named event, then ends with 0
//   listen FILE MS      waits with a top-level window for WM_SETTINGCHANGE;
//                       writes FILE.ready once the window exists, then the
//                       message's text into FILE; ends 0, or 2 on time-out
//   running FOLDER      prints the ids of the running programs of FOLDER
//                       (as setup sees them), one a line
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <cstdlib>
#include <string>

#include "core/platform/setup_windows.h"
#include "core/platform/text.h"

namespace {

std::wstring g_file;
bool g_heard = false;

void write_text(const std::wstring& path, const std::wstring& text) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), bytes.data(), n, nullptr, nullptr);
    DWORD written = 0;
    WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(h);
}

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_SETTINGCHANGE && l != 0) {
        write_text(g_file, reinterpret_cast<const wchar_t*>(l));
        g_heard = true;
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, w, l);
}

int listen(const std::wstring& file, DWORD timeout_ms) {
    g_file = file;
    WNDCLASSW wc{};
    wc.lpfnWndProc = window_procedure;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"QuarnelSetupListener";
    RegisterClassW(&wc);
    HWND window = CreateWindowExW(0, wc.lpszClassName, L"listener", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                                  wc.hInstance, nullptr);
    if (window == nullptr) return 3;
    write_text(file + L".ready", L"ready");
    SetTimer(window, 1, timeout_ms, nullptr);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (msg.message == WM_TIMER) break;
        DispatchMessageW(&msg);
    }
    return g_heard ? 0 : 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) return 64;
    const std::wstring mode = argv[1];
    if (mode == L"sleep") {
        Sleep(static_cast<DWORD>(_wtoi(argv[2])));
        return 0;
    }
    if (mode == L"exit") return _wtoi(argv[2]);
    if (mode == L"signal") {
        HANDLE e = OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[2]);
        if (e == nullptr) return 4;
        SetEvent(e);
        CloseHandle(e);
        return 0;
    }
    if (mode == L"running") {
        for (const auto& p : quarnel::platform::find_processes_by_image(quarnel::platform::to_utf8(argv[2]), {}))
            std::printf("%u\n", static_cast<unsigned>(p.process_id));
        return 0;
    }
    if (mode == L"listen" && argc >= 4) return listen(argv[2], static_cast<DWORD>(_wtoi(argv[3])));
    return 64;
}
