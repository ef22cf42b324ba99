// The project's own stand-in for the outside validator pluginval, for tests:
// a console program that answers "--version", echoes its arguments and
// behaves as the environment variable QUARNEL_STANDIN_MODE says:
//   (unset), pass   every test passed, exit 0
//   fail            exit 1, last line "  FAIL: state  "
//   crash           exit 0xC0000005, as after an access violation
//   silent          prints nothing and never ends
//   ticks           a line every QUARNEL_STANDIN_INTERVAL_MS (1000) ms,
//                   QUARNEL_STANDIN_TICKS (5) times, then exit 0
//   big             5 MiB of output, then a failure line, exit 1
//   flood           output without end (past any output limit)
//   spawn           starts silent copies of itself until it may not, then waits
//   hostile         invalid UTF-8, NUL, control characters and a huge line
//   no_version      prints nothing for "--version"
//   block_run_json  passes, after making a folder named run.json in the run
//                   folder of the plug-in it was given, where the run's
//                   document would go
#include <windows.h>
#include <shellapi.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

HANDLE out_handle() { return GetStdHandle(STD_OUTPUT_HANDLE); }

void write_bytes(const std::string& bytes) {
    const HANDLE h = out_handle();
    if (h == nullptr || h == INVALID_HANDLE_VALUE) return;
    std::size_t done = 0;
    while (done < bytes.size()) {
        DWORD written = 0;
        const DWORD part = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1 << 20));
        if (!WriteFile(h, bytes.data() + done, part, &written, nullptr) || written == 0) return;
        done += written;
    }
}

void line(const std::string& text) { write_bytes(text + "\r\n"); }

std::string utf8(const wchar_t* text) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return {};
    std::string out(static_cast<std::size_t>(n - 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    return out;
}

std::string environment(const wchar_t* name) {
    wchar_t buffer[256];
    const DWORD n = GetEnvironmentVariableW(name, buffer, 256);
    return n == 0 || n >= 256 ? std::string() : utf8(buffer);
}

unsigned long number(const wchar_t* name, unsigned long fallback) {
    const std::string text = environment(name);
    return text.empty() ? fallback : std::strtoul(text.c_str(), nullptr, 10);
}

[[noreturn]] void wait_forever() {
    for (;;) Sleep(INFINITE);
}

void spawn_copies() {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    SetEnvironmentVariableW(L"QUARNEL_STANDIN_MODE", L"silent");
    for (int i = 0; i < 64; ++i) {
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        std::wstring command = L"\"" + std::wstring(self) + L"\" child";
        if (!CreateProcessW(self, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
            line("could not start copy " + std::to_string(i) + ", error " + std::to_string(GetLastError()));
            return;
        }
        CloseHandle(info.hThread);
        CloseHandle(info.hProcess);
    }
}

}  // namespace

int wmain() {
    int count = 0;
    wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
    const std::string mode = environment(L"QUARNEL_STANDIN_MODE");
    if (count == 2 && std::wstring(args[1]) == L"--version") {
        if (mode != "no_version") line("pluginval - 1.0.4 (Quarnel stand-in)");
        return 0;
    }
    if (mode == "silent") wait_forever();
    line("pluginval stand-in, mode " + (mode.empty() ? std::string("pass") : mode));
    for (int i = 1; i < count; ++i) line("argument: " + utf8(args[i]));

    if (mode.empty() || mode == "pass") {
        line("ALL TESTS PASSED");
        return 0;
    }
    if (mode == "fail") {
        line("Starting test: state");
        line("  FAIL: state  ");
        return 1;
    }
    if (mode == "crash") {
        line("Starting test: processing");
        ExitProcess(0xC0000005u);
    }
    if (mode == "ticks") {
        const unsigned long ticks = number(L"QUARNEL_STANDIN_TICKS", 5);
        const unsigned long interval = number(L"QUARNEL_STANDIN_INTERVAL_MS", 1000);
        for (unsigned long i = 0; i < ticks; ++i) {
            Sleep(interval);
            line("tick " + std::to_string(i + 1));
        }
        return 0;
    }
    if (mode == "big") {
        const std::string row(1023, 'x');
        for (int i = 0; i < 5 * 1024; ++i) write_bytes(row + "\n");
        line("  FAIL: after-big-output  ");
        return 1;
    }
    if (mode == "flood") {
        const std::string chunk(1 << 20, 'y');
        for (;;) write_bytes(chunk);
    }
    if (mode == "spawn") {
        spawn_copies();
        wait_forever();
    }
    if (mode == "block_run_json") {
        // A folder where the run's own document goes: the plug-in it was
        // given lies in the run folder's "plugin" folder.
        for (int i = 1; i + 1 < count; ++i) {
            if (std::wstring(args[i]) != L"--validate") continue;
            std::wstring folder = args[i + 1];
            for (int up = 0; up < 2; ++up) folder = folder.substr(0, folder.find_last_of(L"\\/"));
            CreateDirectoryW((folder + L"\\run.json").c_str(), nullptr);
        }
        line("ALL TESTS PASSED");
        return 0;
    }
    if (mode == "hostile") {
        write_bytes(std::string("bad \xC3\x28 utf8 \xFF\xFE and NUL ") + std::string(1, '\0') + " \x1b[31m escape\n");
        write_bytes(std::string(300000, 'z') + "\n");
        write_bytes(std::string("error: \x01\x02 \xE3\x81 broken") + std::string(1, '\0') + std::string(500, 'e') + "\n");
        return 1;
    }
    line("unknown mode");
    return 2;
}
