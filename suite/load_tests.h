#pragma once
// Pieces of the load tests that other code and the tests of this folder use.
#include <cstdint>
#include <vector>

#include "adapters/vst3/instance.h"
#include "core/json/json.h"
#include "suite/runner_test_context.h"
#include "suite/runner_test_helpers.h"

namespace quarnel::suite {

// ScanClass indexes of the module's audio classes, in list order, narrowed
// to only_class when the conditions name one.
std::vector<std::int32_t> audio_class_indexes(const TestContext& context);

// The isolation record of load.instances.many for instances the caller owns.
json::Json check_many_instances(TestContext& context, std::int32_t class_index, const std::string& class_name,
                                std::vector<adapters::vst3::PluginInstance>& instances);

void record_mixed(std::uint64_t& mixed_total, json::Json& mixed, std::size_t instance_index, std::string_view where,
                  const ParameterComparison& comparison);

}  // namespace quarnel::suite
