#pragma once
// Every payload of the runner's "data" lines: the load and scan findings,
// notes, and the lines of a running test. An encoder that refuses its input
// returns the empty text.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "adapters/vst3/instance.h"
#include "adapters/vst3/module.h"
#include "adapters/vst3/moduleinfo.h"
#include "core/protocol/requests.h"
#include "core/protocol/test_result.h"

namespace quarnel::runner {

std::string factory_payload(const adapters::vst3::FactoryInfo& info);
std::string class_payload(const adapters::vst3::ScanClass& info);
std::string moduleinfo_payload(const adapters::vst3::ModuleInfoData& info);
std::string class_detail_payload(const adapters::vst3::ClassScan& scan);
std::string buses_payload(std::uint32_t class_index, std::span<const adapters::vst3::ScanBus> buses);
std::string parameters_payload(std::uint32_t class_index, std::span<const adapters::vst3::ParameterInfo> parameters);
std::string note_payload(std::string_view text);
// The number of notes kept back since the last such entry (at least 1).
std::string notes_dropped_payload(std::uint64_t count);
// {"system_time_ms": ...}: the moment the load of the plug-in's module began.
std::string load_began_payload(std::uint64_t system_time_ms);
std::string checkpoint_payload(std::string_view test, std::string_view class_id, std::string_view name);
std::string capture_request_payload(const core::protocol::CaptureRequest& request);
using core::protocol::RunnerTestProgress;
std::string test_step_payload(const RunnerTestProgress& step);

using core::protocol::RunnerTestResult;
std::string test_result_payload(const RunnerTestResult& result);

}  // namespace quarnel::runner
