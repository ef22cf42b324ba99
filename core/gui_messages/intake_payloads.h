#pragma once
// Payloads of "intake", "memory", "scan", "state" and "rerun".
#include <cstdint>
#include <string>
#include <string_view>

#include "core/scan/scan_report.h"
#include "core/scan/static_inspection.h"

namespace quarnel::core::gui_messages {

// The facts of the PC that "state" carries in "features".
struct StateFeatures {
    bool desktop = false;
    std::string desktop_reason;
    std::int64_t monitors = 0;
    bool app_container = false;
    // The Job limits this PC was seen to enforce (its memory limit, its
    // active-process limit).
    bool job_memory_enforced = false;
    bool job_processes_enforced = false;
    bool elevated = false;
    std::string os_name;
    std::string uncontained_warning;
    std::uint64_t available_memory_bytes = 0;
    std::uint64_t start_memory_bytes = 0;
};

std::string intake_json(const StaticInspection& inspection);
std::string memory_json(std::uint64_t available_bytes, std::uint64_t start_bytes);
std::string scan_json(const PluginScanReport& report);
std::string state_json(std::string_view version, const StateFeatures& features, std::string_view history_text,
                       std::string_view data_folder);
// Empty when the document names no plug-in path.
std::string rerun_json(std::string_view document_text);
// The scan succeeded: a runner session ran and completed without an error,
// and its load verdict passed.
bool scan_status_ok(const PluginScanReport& report);
// The compact text of the framework guesses.
std::string frameworks_json_text(const FrameworkGuesses& guesses);

}  // namespace quarnel::core::gui_messages
