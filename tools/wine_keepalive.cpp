// Keeps one idle Wine process alive for the whole test run, so that the
// wineserver stays up and every test program starts in a fraction of a second.
//
// It also starts the prefix's desktop process (explorer.exe /desktop) and
// stays attached to it. Wine starts that process for the first program that
// touches a window, and the desktop inherits that program's standard output:
// were a test program the first, its pipe to CTest would stay open after it
// ended and CTest would wait for it until the test's time-out. Started here,
// the desktop holds only this program's /dev/null.
//
// With a file name as argument it writes that file once the desktop is up, so
// the session script can wait for it before any test starts.
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
    HWND desktop = GetDesktopWindow();
    HWND probe = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1,
                                 nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (probe) DestroyWindow(probe);
    if (argc > 1 && desktop) {
        HANDLE f = CreateFileW(argv[1], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (f != INVALID_HANDLE_VALUE) CloseHandle(f);
    }
    // Ends by itself after three hours in case nobody stops it.
    Sleep(3u * 60u * 60u * 1000u);
    return 0;
}
