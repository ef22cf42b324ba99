#pragma once
// The system tests the supervisor judges alone at the end of a run, from what
// it saw the runner's Job do (processes, connections) and what the plug-in
// left in the pseudo user.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform/signature.h"
#include "core/protocol/vm_profile.h"
#include "core/run/run_records.h"
#include "core/run/supervisor_judges.h"
#include "core/session/findings.h"

namespace quarnel::core {

inline constexpr std::uint64_t kVmHashFileLimit = 16777216;
inline constexpr std::uint64_t kVmHashTotalLimit = 268435456;
inline constexpr std::uint32_t kVmListDepth = 32;

using SignatureChecker = std::function<platform::SignatureCheck(std::string_view path)>;

// What a judge of this step reads.
struct ObservationInput {
    const PluginRunReport& report;
    // At least one runner test ran in a session.
    bool tests_ran;
    const std::function<bool(const std::string&)>& allow;
    // Every child process seen is one the allow rule accepts.
    bool children_allowed;
};
using ObservationJudgeFunction = ObservationJudgement (*)(const ObservationInput& in);

struct ObservationJudgeEntry {
    static constexpr SupervisorStage stage = SupervisorStage::observation;
    std::string_view id;
    ObservationJudgeFunction judge = nullptr;
};

bool list_vm_files(const std::string& folder, const std::string& prefix, std::uint32_t depth,
                   const protocol::VmRoot& root, PluginRunReport& report, std::uint64_t& hashed_bytes);
// The allow rule for child processes: only the WebView2 browser process,
// signed by Microsoft. The cache lives as long as the returned predicate.
std::function<bool(const std::string&)> is_allowed_child_process(SignatureChecker check);
void judge_observation_tests(PluginRunReport& report, const std::vector<std::uint64_t>& supervisor_tests,
                             bool scan_complete, const SignatureChecker& check = {});

}  // namespace quarnel::core
