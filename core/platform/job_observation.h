#pragma once
// Snapshots of what lives inside a runner's Job: processes with their
// counters, where the runner's threads started, and the runner's windows.
// Every handle is opened for query only and closed again.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quarnel::platform {

struct ThreadOrigin {
    std::string module;  // file name of the module holding the start address
    std::string path;    // full path of that module
    bool windows = false;  // the module lies in the Windows folder
    bool main = false;     // the process's executable
    std::uint32_t threads = 0;
};

struct JobProcess {
    std::uint32_t process_id = 0;
    bool runner = false;
    std::string image;
    std::optional<std::uint32_t> gdi_objects;
    std::optional<std::uint32_t> user_objects;
    std::optional<std::uint32_t> threads;
    std::optional<std::uint32_t> handles;
    std::optional<std::uint64_t> private_bytes;
    std::optional<std::uint64_t> cpu_time_us;
    std::optional<std::vector<ThreadOrigin>> thread_origins;
    bool thread_origins_truncated = false;
};

struct WindowInfo {
    std::string class_name;
    std::string title;
    bool message_only = false;
    bool visible = false;
};

struct JobSnapshot {
    bool ok = false;
    std::string error;
    std::uint32_t job_processes = 0;
    std::optional<std::uint64_t> job_cpu_time_us;
    std::vector<JobProcess> processes;  // at most 64, the runner first
    std::optional<std::uint32_t> top_level_windows;
    std::optional<std::uint32_t> message_windows;
    std::vector<WindowInfo> windows;  // at most 64, top-level ones first
    bool windows_truncated = false;
};

// `job` is the Job's HANDLE.
JobSnapshot snapshot_job_processes(void* job, std::uint32_t runner_process_id);
// Fills the entry's thread origins from an open process handle; true when at
// least one thread's start address was read.
bool snapshot_thread_origins(void* process, std::uint32_t process_id, JobProcess& entry);
std::string utf16_to_utf8_or_empty(const wchar_t* text, std::size_t length);

}  // namespace quarnel::platform
