#pragma once
// Checkpoint snapshots of one test as a stored JSON text, and the per-
// checkpoint summary the judges read (object counts, the plug-in's threads,
// memory, processor time, windows).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/protocol/framing.h"
#include "core/session/session_types.h"

namespace quarnel::core {

struct CheckpointSummary {
    std::string name;
    bool ok = false;
    std::optional<std::uint32_t> gdi_objects;
    std::optional<std::uint32_t> user_objects;
    std::optional<std::uint32_t> threads;
    std::optional<std::uint32_t> plugin_threads;
    std::vector<platform::ThreadOrigin> plugin_origins;
    std::optional<std::uint32_t> handles;
    std::optional<std::uint64_t> private_bytes;
    std::optional<std::uint64_t> cpu_time_us;
    std::uint64_t at_ms = 0;
    std::uint32_t job_processes = 0;
    std::optional<std::uint32_t> top_level_windows;
    std::optional<std::uint32_t> message_windows;
    std::vector<platform::WindowInfo> windows;
};

std::string job_snapshot_json(const std::vector<const CheckpointSnapshot*>& snapshots, std::string_view plugin_folder);
std::vector<CheckpointSummary> thread_origin_summary(const std::vector<const CheckpointSnapshot*>& snapshots,
                                                     std::string_view plugin_folder);
bool is_plugin_module(const platform::ThreadOrigin& origin, std::string_view plugin_folder);
std::string comparable_path(std::string_view text);
protocol::Json optional_count_json(const std::optional<std::uint32_t>& value);
// Cut to 128 bytes on a character boundary, control bytes written as "?".
std::string cut_and_clean(std::string_view text);

}  // namespace quarnel::core
