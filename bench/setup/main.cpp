// bench_setup DIST ROOT [repetitions]: times the real quarnel-cli of an
// unpacked distribution in test locations under ROOT (never the real Path):
// setup --yes into fresh locations and a reinstall over them beside xcopy of
// the same folder, and a hand-off uninstall (from the install folder, until
// the folder is gone) beside a direct uninstall (from the distribution).
// Each figure is the median of the repetitions; the kinds alternate so that
// the machine's load falls on all alike.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/platform/environment.h"
#include "core/platform/files.h"
#include "core/platform/text.h"

namespace platform = quarnel::platform;
using clock_type = std::chrono::steady_clock;

namespace {

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Runs a command line to its end with standard output discarded; the time
// in milliseconds, negative on failure or a non-zero exit code.
double timed(const std::wstring& application, std::wstring line, DWORD expected_code = 0) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE nul = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                             OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = si.hStdOutput = si.hStdError = nul;
    PROCESS_INFORMATION pi{};
    const auto t0 = clock_type::now();
    const BOOL ok = CreateProcessW(application.empty() ? nullptr : application.c_str(), line.data(), nullptr, nullptr,
                                   TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi);
    CloseHandle(nul);
    if (!ok) return -1;
    WaitForSingleObject(pi.hProcess, 600000);
    const auto t1 = clock_type::now();
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    if (code != expected_code) {
        std::printf("error: exit code %lu of %ls\n", code, line.c_str());
        return -1;
    }
    return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

void remove_tree(const std::string& path) {
    platform::RemovalCounts counts;
    std::string error;
    platform::remove_directory_tree(path, counts, error);
}

void delete_key(const std::string& key) {
    const std::wstring k = platform::to_wide(key);
    RegDeleteTreeW(HKEY_CURRENT_USER, k.c_str());
    RegDeleteKeyW(HKEY_CURRENT_USER, k.c_str());
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) {
        std::printf("usage: bench_setup DIST ROOT [repetitions]\n");
        return 2;
    }
    const std::string dist = platform::to_utf8(argv[1]);
    const std::string root = platform::to_utf8(argv[2]);
    const int repetitions = argc > 3 ? _wtoi(argv[3]) : 5;
    const std::string key = "Software\\PluginQuarnelTest\\bench";
    SetEnvironmentVariableW(L"QUARNEL_SETUP_TEST_ROOT", platform::to_wide(root + "\\loc").c_str());
    SetEnvironmentVariableW(L"QUARNEL_SETUP_TEST_KEY", platform::to_wide(key).c_str());
    SetEnvironmentVariableW(L"QUARNEL_DATA_DIR", platform::to_wide(root + "\\data").c_str());
    const std::string install = root + "\\loc\\Programs\\PluginQuarnel";
    const std::string cli = dist + "\\quarnel-cli.exe";
    const std::string empty = platform::executable_folder() + "\\bench_empty_program.exe";
    const std::wstring xcopy = L"C:\\windows\\system32\\xcopy.exe";
    auto line = [](const std::string& program, const std::vector<std::string>& args) {
        return platform::build_command_line(program, args);
    };

    std::vector<double> empties, copies, installs, reinstalls, directs, handoffs;
    for (int i = 0; i <= repetitions; ++i) {
        remove_tree(root);
        delete_key(key);
        const double e = timed(platform::to_wide(empty), line(empty, {}));
        const double x = timed(xcopy, L"xcopy /e /i /q " + line(dist, {root + "\\xcopy"}));
        const double in = timed(platform::to_wide(cli), line(cli, {"setup", "--yes"}));
        const double re = timed(platform::to_wide(cli), line(cli, {"setup", "--yes"}));
        const double direct = timed(platform::to_wide(cli), line(cli, {"setup", "--remove", "--yes"}));
        const double again = timed(platform::to_wide(cli), line(cli, {"setup", "--yes"}));
        // The hand-off: the installed program returns at once; the work ends
        // when the copy has removed the install folder.
        const std::string installed = install + "\\quarnel-cli.exe";
        const auto t0 = clock_type::now();
        const double started = timed(platform::to_wide(installed), line(installed, {"setup", "--remove", "--yes"}));
        while (platform::path_kind(install) != platform::PathKind::missing &&
               clock_type::now() - t0 < std::chrono::seconds(300))
            Sleep(2);
        const double handoff = std::chrono::duration<double, std::milli>(clock_type::now() - t0).count();
        if (e < 0 || x < 0 || in < 0 || re < 0 || direct < 0 || again < 0 || started < 0 ||
            platform::path_kind(install) != platform::PathKind::missing) {
            std::printf("error: round %d failed\n", i);
            return 1;
        }
        if (i == 0) continue;  // the first round warms the file cache
        empties.push_back(e);
        copies.push_back(x);
        installs.push_back(in);
        reinstalls.push_back(re);
        directs.push_back(direct);
        handoffs.push_back(handoff);
    }
    remove_tree(root);
    delete_key(key);
    const double e = median(empties), x = median(copies), in = median(installs), re = median(reinstalls),
                 d = median(directs), h = median(handoffs);
    std::printf("setup: empty program %.0f ms, xcopy /e /i %.0f ms (medians of %d)\n", e, x, repetitions);
    std::printf("setup: install %.0f ms, less the empty start %.0f ms: %.2f x xcopy (target <= 2.0)\n", in, in - e,
                (in - e) / x);
    std::printf("setup: reinstall %.0f ms, less the empty start %.0f ms: %.2f x xcopy (target <= 2.5)\n", re, re - e,
                (re - e) / x);
    std::printf("setup: hand-off uninstall %.0f ms, direct uninstall %.0f ms: %.2f x (target <= 3.0)\n", h, d, h / d);
    return 0;
}
