#include "bench/common/programs.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>

#include "core/json/json.h"
#include "core/platform/environment.h"
#include "core/platform/files.h"
#include "core/platform/text.h"
#include "core/words/run_folder.h"

namespace quarnel::bench {

namespace platform = quarnel::platform;

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double time_program(const std::string& program, const std::vector<std::string>& arguments, const std::string& output,
                    DWORD* code_out) {
    using clock_type = std::chrono::steady_clock;
    const std::wstring name = platform::to_wide(program);
    std::wstring command = platform::build_command_line(program, arguments);
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE out = CreateFileW(platform::to_wide(output).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) return -1;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = out;
    startup.hStdError = out;
    PROCESS_INFORMATION info{};
    const auto t0 = clock_type::now();
    const BOOL started = CreateProcessW(name.c_str(), command.data(), nullptr, nullptr, TRUE,
                                        DETACHED_PROCESS | CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr, &startup,
                                        &info);
    if (!started) {
        CloseHandle(out);
        return -1;
    }
    WaitForSingleObject(info.hProcess, INFINITE);
    const auto t1 = clock_type::now();
    DWORD code = 1;
    GetExitCodeProcess(info.hProcess, &code);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    CloseHandle(out);
    if (code_out) *code_out = code;
    return code == 0 || code_out ? std::chrono::duration<double, std::milli>(t1 - t0).count() : -1;
}

std::string output_start(const std::string& output) {
    std::string ignored;
    auto file = platform::open_read_only_file(output, ignored);
    if (!file) return {};
    std::string text(static_cast<std::size_t>(std::min<std::uint64_t>(file->size(), 4000)), '\0');
    if (!file->read_at(0, {reinterpret_cast<std::uint8_t*>(text.data()), text.size()})) return {};
    return text;
}

std::optional<json::Json> newest_run_document(const std::string& data) {
    auto listing = platform::list_directory(core::join_path(data, "runs"));
    if (!listing) return std::nullopt;
    std::string newest;
    for (const auto& e : *listing)
        if (e.kind == platform::PathKind::directory && e.name > newest) newest = e.name;
    std::string error;
    auto file = platform::open_read_only_file(core::join_path(core::join_path(core::join_path(data, "runs"), newest),
                                                              "run.json"),
                                              error);
    if (!file) return std::nullopt;
    std::string text(static_cast<std::size_t>(file->size()), '\0');
    if (!file->read_at(0, {reinterpret_cast<std::uint8_t*>(text.data()), text.size()})) return std::nullopt;
    auto doc = json::parse(text);
    if (!doc) return std::nullopt;
    return std::move(*doc);
}

double tests_time_of_newest_run(const std::string& data) {
    const std::optional<json::Json> doc = newest_run_document(data);
    if (!doc || !doc->contains("run") || !(*doc)["run"].contains("tests")) return -1;
    double total = 0;
    for (const auto& t : (*doc)["run"]["tests"])
        if (t.contains("duration_ms") && t["duration_ms"].is_number()) total += t["duration_ms"].get<double>();
    return total;
}

QuickRun quick_run(const std::string& cli, const std::string& bundle, const std::string& data, const std::string& output) {
    QuickRun run;
    DWORD code = 0;
    run.wall =
        time_program(cli, {"run", bundle, "--preset", "quick", "--no-container", "--yes", "--data-dir", data}, output, &code);
    if (run.wall >= 0 && code <= 1) run.document = newest_run_document(data);
    if (!run.document || !run.document->contains("run") || !run.document->contains("tests")) {
        run.document.reset();
        std::printf("error: the quick run of %s failed (exit code %lu)\n%s\n", bundle.c_str(), code, output_start(output).c_str());
    }
    return run;
}

}  // namespace quarnel::bench
