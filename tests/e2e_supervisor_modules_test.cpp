// End to end: what the supervisor process itself loads. The real
// quarnel-cli.exe runs under this test as its debugger, which is told of
// every library the process loads, from its first instruction to its end; a
// run without editors and a scan make no picture, so the graphics stack (under
// Wine DXGI starts GL, and opengl32 with the host's GL libraries stay loaded
// once they came) must never enter that process. The machine's adapters are
// still recorded, as the program that lists them elsewhere finds them.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "core/json/json.h"
#include "core/platform/system_info.h"
#include "core/platform/text.h"
#include "core/protocol/identifiers.h"
#include "core/scan/scan_report.h"
#include "tests/run_e2e.h"

namespace quarnel {
namespace {

using namespace e2e;

const std::string kCli = std::string(QUARNEL_TEST_BIN_DIR) + "\\quarnel-cli.exe";
const std::string kRunner = std::string(QUARNEL_TEST_BIN_DIR) + "\\quarnel-runner-x64.exe";
const std::string kGain = std::string(QUARNEL_TEST_PLUGIN_DIR) + "\\QuarnelGain.vst3";
const char* const kGraphics[] = {"d3d11.dll", "dxgi.dll", "wined3d.dll", "opengl32.dll"};

struct WatchedRun {
    bool ended = false;
    DWORD code = 0;
    std::set<std::string> modules;  // lower-case file names
    std::size_t unnamed = 0;        // loads whose name could not be read
    std::string output;             // standard output and error
};

std::string file_name_of(std::wstring path) {
    const std::size_t slash = path.find_last_of(L"\\/");
    if (slash != std::wstring::npos) path = path.substr(slash + 1);
    for (wchar_t& c : path) c = static_cast<wchar_t>(towlower(c));
    try {
        return platform::to_utf8(path);
    } catch (...) {
        return {};
    }
}

// The name of a library the debuggee loaded: from the file handle the event
// carries, else from the name the loader points at inside the process.
std::string loaded_name(HANDLE process, const LOAD_DLL_DEBUG_INFO& load) {
    if (load.hFile != nullptr) {
        wchar_t path[MAX_PATH * 2] = {};
        const DWORD n = GetFinalPathNameByHandleW(load.hFile, path, MAX_PATH * 2 - 1, 0);
        if (n > 0 && n < MAX_PATH * 2 - 1) return file_name_of(path);
    }
    void* text = nullptr;
    SIZE_T read = 0;
    if (load.lpImageName == nullptr ||
        !ReadProcessMemory(process, load.lpImageName, &text, sizeof text, &read) || text == nullptr)
        return {};
    if (load.fUnicode) {
        wchar_t path[MAX_PATH * 2] = {};
        if (!ReadProcessMemory(process, text, path, sizeof path - sizeof(wchar_t), &read) && read == 0) return {};
        return file_name_of(path);
    }
    char path[MAX_PATH * 2] = {};
    if (!ReadProcessMemory(process, text, path, sizeof path - 1, &read) && read == 0) return {};
    return file_name_of(platform::to_wide(path));
}

// Runs quarnel-cli.exe ARGS as this process's debuggee until it ends (at
// most 10 minutes; then it is ended and `ended` stays false).
WatchedRun run_watched(const std::vector<std::string>& args, const std::string& output_file) {
    WatchedRun r;
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE out = CreateFileW(platform::to_wide(output_file).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) return r;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = out;
    si.hStdError = out;
    std::wstring line = platform::to_wide(core::protocol::join_command_line(kCli, args));
    PROCESS_INFORMATION pi{};
    const BOOL started = CreateProcessW(platform::to_wide(kCli).c_str(), line.data(), nullptr, nullptr, TRUE,
                                        DEBUG_ONLY_THIS_PROCESS, nullptr, nullptr, &si, &pi);
    CloseHandle(out);
    if (!started) return r;
    const ULONGLONG deadline = GetTickCount64() + 600000;
    bool first_break = false;
    for (;;) {
        if (GetTickCount64() >= deadline) {
            TerminateProcess(pi.hProcess, 1);
            DebugActiveProcessStop(pi.dwProcessId);
            break;
        }
        DEBUG_EVENT e{};
        if (!WaitForDebugEvent(&e, 1000)) continue;
        DWORD status = DBG_CONTINUE;
        bool done = false;
        switch (e.dwDebugEventCode) {
            case CREATE_PROCESS_DEBUG_EVENT:
                if (e.u.CreateProcessInfo.hFile) CloseHandle(e.u.CreateProcessInfo.hFile);
                break;
            case LOAD_DLL_DEBUG_EVENT: {
                const std::string name = loaded_name(pi.hProcess, e.u.LoadDll);
                if (name.empty()) ++r.unnamed;
                else r.modules.insert(name);
                if (e.u.LoadDll.hFile) CloseHandle(e.u.LoadDll.hFile);
                break;
            }
            case EXCEPTION_DEBUG_EVENT:
                // The system's breakpoint at the start is the debugger's;
                // every other exception goes back to the program's own
                // handlers, as without a debugger.
                if (!first_break && e.u.Exception.ExceptionRecord.ExceptionCode == EXCEPTION_BREAKPOINT)
                    first_break = true;
                else
                    status = DBG_EXCEPTION_NOT_HANDLED;
                break;
            case EXIT_PROCESS_DEBUG_EVENT:
                r.ended = true;
                r.code = e.u.ExitProcess.dwExitCode;
                done = true;
                break;
            default: break;
        }
        ContinueDebugEvent(e.dwProcessId, e.dwThreadId, status);
        if (done) break;
    }
    WaitForSingleObject(pi.hProcess, 30000);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    r.output = read_file(output_file);
    return r;
}

void expect_no_graphics(const WatchedRun& r) {
    ASSERT_TRUE(r.ended) << r.output;
    // The names were read: the program's own imports are among them.
    EXPECT_TRUE(r.modules.count("kernel32.dll")) << r.modules.size() << " named, " << r.unnamed << " unnamed";
    EXPECT_EQ(r.unnamed, 0u);
    for (const char* dll : kGraphics) EXPECT_FALSE(r.modules.count(dll)) << dll << " was loaded";
}

// The document's "gpus" as the lister's own listing gives them.
json::Json listed_gpus() {
    platform::GpuListing listing(kRunner, core::protocol::join_command_line(kRunner, {platform::kListGpusArgument}));
    core::PluginScanReport report;
    report.system.gpus = listing.finish(120000);
    return core::environment_json(report)["gpus"];
}

TEST(SupervisorModulesE2E, ARunWithoutEditorsLoadsNoGraphicsAndStillRecordsTheAdapters) {
    const std::string data = fresh_folder("modules-run");
    const WatchedRun r = run_watched({"run", kGain, "--only", "load.bus-arrangements", "--no-editor", "--no-container",
                                      "--yes", "--no-compare", "--data-dir", data},
                                     data + "\\output.txt");
    expect_no_graphics(r);
    EXPECT_EQ(r.code, 0u) << r.output;
    const std::vector<std::string> runs = run_folder_names(data);
    ASSERT_EQ(runs.size(), 1u) << r.output;
    const auto doc = json::parse(read_file(data + "\\runs\\" + runs[0] + "\\run.json"));
    ASSERT_TRUE(doc.has_value());
    EXPECT_EQ((*doc)["environment"]["gpus"], listed_gpus());
}

TEST(SupervisorModulesE2E, AScanLoadsNoGraphicsAndStillRecordsTheAdapters) {
    const std::string data = fresh_folder("modules-scan");
    const WatchedRun r = run_watched({"scan", kGain, "--json", "--no-container", "--yes", "--data-dir", data,
                                      "--out", data + "\\scan-out.json"},
                                     data + "\\output.txt");
    expect_no_graphics(r);
    EXPECT_EQ(r.code, 0u) << r.output;
    const auto doc = json::parse(read_file(data + "\\scan-out.json"));
    ASSERT_TRUE(doc.has_value()) << r.output;
    EXPECT_EQ((*doc)["environment"]["gpus"], listed_gpus());
}

}  // namespace
}  // namespace quarnel
