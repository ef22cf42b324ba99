#pragma once
// The findings the supervisor judges alone, from what it saw the runner's
// Job do: here, the processes the plug-in started.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/protocol/framing.h"
#include "core/session/observation.h"
#include "core/words/sheet_result.h"

namespace quarnel::core {

struct ObservationJudgement {
    Verdict verdict = Verdict::not_run;
    std::string code;
    std::string message;
    std::vector<SheetResult> sheet_verdicts;  // always empty for these judges
    std::string detail = "{}";
};

using AllowTest = std::function<bool(const std::string& path)>;

ObservationJudgement no_tests_ran_result();
bool is_conhost(std::string_view name);
bool is_conhost_child(const ObservedProcess& process, const std::vector<ObservedProcess>& processes);
bool only_allowed_children(const Observation& observation, const AllowTest& allow);
ObservationJudgement judge_child_processes(const Observation& observation, bool tests_ran,
                                           const AllowTest& allow);

}  // namespace quarnel::core

namespace quarnel::core {

std::string endpoint_text(std::string_view address, std::uint16_t port);
std::string connection_text(const ObservedConnection& connection);
bool connection_less(const ObservedConnection& a, const ObservedConnection& b);
protocol::Json connections_json(const std::vector<ObservedConnection>& connections);
bool all_webview2_listeners(const std::vector<ObservedConnection>& connections);
ObservationJudgement judge_network(const Observation& observation, bool tests_ran, bool children_allowed);

}  // namespace quarnel::core
