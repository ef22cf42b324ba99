// How much the contained tool run adds to an outside tool: the project's
// pluginval stand-in printing a line every 100 ms for 5 s, run through
// `run_contained_tool` (Job, output file, the watch of 250 ms passes), beside
// the same program started with its output in a file and waited for directly,
// in the same run. Also how late the watch sees the tool's exit: from the exit
// time the system gives the process to the moment the exited event comes out.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/platform/files.h"
#include "core/platform/text.h"
#include "core/session/sandbox.h"
#include "core/suite_driver/contained_tool.h"

namespace core = quarnel::core;
namespace platform = quarnel::platform;

namespace {

using clock_type = std::chrono::steady_clock;

double ms_since(clock_type::time_point a) {
    return std::chrono::duration<double, std::milli>(clock_type::now() - a).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::uint64_t now_filetime() {
    FILETIME f;
    GetSystemTimePreciseAsFileTime(&f);
    return (std::uint64_t(f.dwHighDateTime) << 32) | f.dwLowDateTime;
}

// The real process with a note of when its exit came out of the watch, and
// of the exit time the system keeps for it.
class Timed final : public platform::RunnerProcess {
public:
    Timed(std::unique_ptr<platform::RunnerProcess> inner, double* late_ms)
        : inner_(std::move(inner)), late_ms_(late_ms) {
        handle_ = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, inner_->process_id());
    }
    ~Timed() override {
        if (handle_) CloseHandle(handle_);
    }
    std::uint32_t process_id() const override { return inner_->process_id(); }
    std::uint64_t creation_time() const override { return inner_->creation_time(); }
    platform::RunnerEvent wait_event(std::uint32_t t) override {
        platform::RunnerEvent e = inner_->wait_event(t);
        if (e.kind == platform::RunnerEventKind::exited && handle_) {
            const std::uint64_t seen = now_filetime();
            FILETIME c, x, k, u;
            if (GetProcessTimes(handle_, &c, &x, &k, &u)) {
                const std::uint64_t exit = (std::uint64_t(x.dwHighDateTime) << 32) | x.dwLowDateTime;
                *late_ms_ = seen > exit ? double(seen - exit) / 10000.0 : 0.0;
            }
        }
        return e;
    }
    bool send(std::string_view b, std::string& e) override { return inner_->send(b, e); }
    std::vector<std::uint8_t> crash_record() const override { return inner_->crash_record(); }
    bool write_dump(std::string_view p, std::uint32_t t, std::uint64_t x, std::string& e) override {
        return inner_->write_dump(p, t, x, e);
    }
    void acknowledge_crash() override { inner_->acknowledge_crash(); }
    void terminate(std::uint32_t c) override { inner_->terminate(c); }
    bool wait_until_empty(std::uint32_t t) override { return inner_->wait_until_empty(t); }
    platform::JobCounters job_counters() const override { return inner_->job_counters(); }
    platform::JobSnapshot job_snapshot() const override { return inner_->job_snapshot(); }
    std::vector<std::uint32_t> job_process_ids() const override { return inner_->job_process_ids(); }
    platform::RunnerIsolation isolation() const override { return inner_->isolation(); }

private:
    std::unique_ptr<platform::RunnerProcess> inner_;
    double* late_ms_;
    HANDLE handle_ = nullptr;
};

double run_direct(const std::wstring& program, const std::wstring& output) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE out = CreateFileW(output.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, &inherit,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = out;
    startup.hStdError = out;
    PROCESS_INFORMATION info{};
    std::wstring command = L"\"" + program + L"\" --validate x";
    const auto t0 = clock_type::now();
    if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                        &startup, &info)) {
        CloseHandle(out);
        return -1;
    }
    WaitForSingleObject(info.hProcess, INFINITE);
    const double ms = ms_since(t0);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    CloseHandle(out);
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring folder(self);
    folder.resize(folder.find_last_of(L'\\'));
    const std::string program = platform::to_utf8(folder) + "\\pluginval-standin.exe";
    SetEnvironmentVariableW(L"QUARNEL_STANDIN_MODE", L"ticks");
    SetEnvironmentVariableW(L"QUARNEL_STANDIN_TICKS", L"50");
    SetEnvironmentVariableW(L"QUARNEL_STANDIN_INTERVAL_MS", L"100");

    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    core::Sandbox sandbox;
    sandbox.path = platform::to_utf8(temp) + "quarnel-bench-contained-tool";
    std::string error;
    platform::create_directories(sandbox.path, error);
    core::ExternalToolOptions options;
    options.sandbox = &sandbox;
    const std::string output = sandbox.path + "\\out.txt";

    std::vector<double> direct, contained, late;
    for (int i = 0; i < rounds; ++i) {
        const double d = run_direct(platform::to_wide(program), platform::to_wide(output));
        if (d < 0) {
            std::printf("error: cannot start %s\n", program.c_str());
            return 1;
        }
        direct.push_back(d);
        double late_ms = -1;
        const auto t0 = clock_type::now();
        const core::ContainedToolRun run = core::run_contained_tool(
            program, {"--validate", "x"}, output, 600000, 600000, options,
            [&](const platform::RunnerLaunchOptions& launch, std::string& e) -> std::unique_ptr<platform::RunnerProcess> {
                auto inner = platform::start_runner_process(launch, e);
                if (!inner) return nullptr;
                return std::make_unique<Timed>(std::move(inner), &late_ms);
            });
        contained.push_back(ms_since(t0));
        if (!run.exited || run.exit_code != 0) {
            std::printf("error: the contained run did not end by itself: %s\n", run.launch_error.c_str());
            return 1;
        }
        late.push_back(late_ms);
    }
    const double ref = median(direct), got = median(contained);
    std::printf("contained tool run, stand-in printing every 100 ms for 5 s (%d rounds, medians)\n", rounds);
    std::printf("  reference, started and waited for directly: %.1f ms\n", ref);
    std::printf("  contained run:                              %.1f ms  (%.3fx the reference; target at most 1.05x)\n",
                got, got / ref);
    std::printf("  exit seen after the process ended:          %.1f ms  (target at most 50 ms; worst %.1f ms)\n",
                median(late), *std::max_element(late.begin(), late.end()));
    return 0;
}
