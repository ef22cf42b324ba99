#pragma once
// The contained half of a scan: one runner session that loads, scans and
// unloads the verified copy, then the verdicts drawn from what it reported.
#include <optional>
#include <string>

#include "core/protocol/vm_profile.h"
#include "core/scan/scan_report.h"
#include "core/session/sandbox.h"
#include "core/session/session_types.h"

namespace quarnel::core {

// The pseudo user made for the scan's runner before the session is made
// ready, so that the runner can start meanwhile: kept for the session,
// removed when it does not come to one.
struct EarlyPseudoUser {
    bool tried = false;
    std::optional<protocol::VmRoot> vm;
    std::string error;
};

// Runs the session on the verified copy and adds LOAD-01, the factory's
// sheet and LOAD-12's comparison to the report's results.
void run_contained_scan(PluginScanReport& report, const PluginScanOptions& options, const EarlyPseudoUser& early);

// The pseudo user: only inside an AppContainer, where the runner cannot
// reach the real profile anyway.
std::optional<protocol::VmRoot> make_pseudo_user(const Sandbox& sandbox, const PluginScanOptions& options,
                                                 std::string& error);

// The scan's session request but for its steps and callbacks.
SessionRequest scan_request(const PluginScanOptions& options, Sandbox* sandbox,
                            const std::optional<protocol::VmRoot>& vm, const std::string& work_folder);

}  // namespace quarnel::core
