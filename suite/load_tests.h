#pragma once
// Pieces of the load tests that other code and the tests of this folder use.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "adapters/vst3/instance.h"
#include "core/json/json.h"
#include "suite/runner_test_context.h"
#include "suite/runner_test_helpers.h"

namespace quarnel::suite {

// ScanClass indexes of the module's audio classes, in list order, narrowed
// to only_class when the conditions name one.
std::vector<std::int32_t> audio_class_indexes(const TestContext& context);

// How far load.instances.many got in one class: each instance's creation,
// its values set and its check, steps 1 to 3 × instances; the label carries
// the class's place ("c2-") when the module has more than one audio class.
struct InstanceSteps {
    const TestContext* context = nullptr;
    std::string prefix;
    std::uint64_t instances = 0;
    enum Phase : std::uint64_t { create = 0, set = 1, check = 2 };
    void report(Phase phase, std::uint64_t instance) const;
};

// The isolation record of load.instances.many for instances the caller owns.
json::Json check_many_instances(TestContext& context, std::int32_t class_index, const std::string& class_name,
                                std::vector<adapters::vst3::PluginInstance>& instances,
                                const InstanceSteps& steps = {});

// The values each instance was given, in the order of `parameters`.
struct InstanceValues {
    std::vector<ParameterInfo> parameters;
    std::vector<std::vector<double>> values;
};

// Values that moved between two readings of one instance: how many, how many
// of them only caught up with what the instance was given (lagging) and how
// many took what another instance was given (shared), and the first 16.
struct MixedRecord {
    std::uint64_t total = 0;
    std::uint64_t lagging = 0;
    std::uint64_t shared = 0;
    json::Json entries = json::Json::array();
};

// "lagging", "shared" or "changed" (see MixedRecord).
const char* mixed_kind(const InstanceValues& given, std::size_t instance, const ParameterChange& change);
void record_mixed(MixedRecord& record, std::size_t instance_index, std::string_view where,
                  const ParameterComparison& comparison, const InstanceValues& given);

}  // namespace quarnel::suite
