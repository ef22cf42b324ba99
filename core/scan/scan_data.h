#pragma once
// What the runner reported in a scan session, taken only after every rule of
// size, encoding, shape, range, order and repeats held for the whole entry.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/catalogue/run_plan.h"
#include "core/protocol/scan_records.h"

namespace quarnel::core {

using protocol::CompatibilityEntry;
using protocol::FactoryInfo;
using protocol::ModuleInfoClass;
using protocol::ModuleInfoData;
using protocol::ScanBus;
using protocol::ScanClass;

struct ParameterInfo {
    std::uint32_t id = 0;
    std::string title;
    std::string short_title;
    std::string units;
    std::int32_t step_count = 0;
    std::optional<double> default_normalized;
    std::int32_t unit_id = 0;
    std::uint32_t flags = 0;
};

struct ClassDetail {
    std::uint32_t class_index = 0;
    bool ok = false;
    std::string failed_step;
    std::int32_t failed_result = 0;
    bool single_component = false;
    bool has_controller = false;
    std::string controller_cid;
    bool has_audio_processor = false;
    std::optional<std::uint32_t> latency_samples;
    std::optional<std::uint32_t> tail_samples;
    bool has_editor = false;
    std::uint32_t parameter_count = 0;
    bool parameters_truncated = false;
    std::vector<ScanBus> buses;
    std::vector<ParameterInfo> parameters;
};

struct ScanData {
    std::optional<FactoryInfo> factory;
    std::vector<ScanClass> classes;
    std::vector<ClassDetail> details;
    std::optional<ModuleInfoData> moduleinfo;
    std::vector<std::string> notes;
    std::uint64_t dropped_notes = 0;
};

// Adds one held data entry; false with one sentence in `error` and the data
// unchanged when the entry breaks a rule.
bool read_scan_data(std::string_view kind, std::string_view payload, ScanData& scan, std::string& error);

bool is_class_id_text(std::string_view text);

// What the test selection reads of a scan: classes, buses and parameter flags.
PlanScanFacts plan_scan_facts(const ScanData& scan);

}  // namespace quarnel::core
