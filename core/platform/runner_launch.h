#pragma once
// The start of a runner's process: the command line, the output file, the
// AppContainer and the inherited handle as start attributes, a token with the
// administrators group removed when the supervisor is elevated, and the
// environment block; then what the started process's token shows. Called by
// the runner's process object (runner_process.cpp) only, which has the
// process created inside its Job (or assigns it there) before it lets it
// run. It promises: the process is created suspended, and on a refusal
// nothing of it exists and every object made for the start is given back.
#include <windows.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/platform/runner_session_records.h"

namespace quarnel::platform {

struct SuspendedRunner {
    HANDLE process = nullptr;
    HANDLE thread = nullptr;  // suspended
    std::uint32_t id = 0;
    std::uint64_t creation_time = 0;
    bool restricted_token_given = false;
};

// `contained`: the process starts inside the options' AppContainer. `job`
// (may be null): the Job the process is created in, where the system allows
// it; the caller assigns it when it is not in there.
bool create_suspended_process(const RunnerLaunchOptions& options, bool contained, HANDLE job,
                              SuspendedRunner& started, std::string& error);

// The environment block for the overrides (empty when there are none); throws
// when a text cannot be converted.
std::wstring environment_block(const std::vector<std::pair<std::string, std::string>>& overrides);

// What the process's token shows: AppContainer, integrity, the
// administrators group, capabilities; `admin_groups_read` says whether the
// groups could be read.
void read_token_facts(HANDLE process, RunnerIsolation& isolation, bool& admin_groups_read);

}  // namespace quarnel::platform
