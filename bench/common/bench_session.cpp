#include "bench/common/bench_session.h"

#include <windows.h>

#include <cstdio>

#include "core/platform/files.h"
#include "core/platform/text.h"

namespace quarnel::bench {

bool uncontained_session(const std::string& runner, const std::string& root, const std::string& work,
                         std::uint32_t kind, UncontainedSession& out) {
    std::string error;
    core::SandboxOptions options{root, runner, true, "flag"};
    out.sandbox = core::create_sandbox(options, error);
    if (!out.sandbox) {
        std::printf("error: cannot create the sandbox: %s\n", error.c_str());
        return false;
    }
    out.request = core::SessionRequest{};
    out.request.runner_path = runner;
    out.request.work_folder = work;
    out.request.sandbox = out.sandbox.get();
    out.request.kind = kind;
    return true;
}

std::string temp_folder() {
    wchar_t buffer[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, buffer);
    if (n == 0 || n > MAX_PATH) return {};
    return platform::to_utf8(std::wstring_view(buffer, n));
}

void remove_folder(const std::string& folder) {
    if (platform::path_kind(folder) == platform::PathKind::missing) return;
    platform::RemovalCounts counts;
    std::string error;
    if (!platform::remove_directory_tree(folder, counts, error))
        std::printf("warning: cannot remove %s: %s\n", folder.c_str(), error.c_str());
}

}  // namespace quarnel::bench
