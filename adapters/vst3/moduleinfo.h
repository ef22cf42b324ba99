#pragma once
// The bundle's Contents/Resources/moduleinfo.json as read.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "adapters/vst3/observed_call.h"
#include "core/protocol/scan_records.h"

namespace quarnel::adapters::vst3 {

using core::protocol::CompatibilityEntry;
using core::protocol::ModuleInfoClass;
using core::protocol::ModuleInfoData;

inline constexpr std::uint64_t kModuleInfoMaxBytes = 4194304;
inline constexpr std::size_t kModuleInfoMaxClasses = 1024;
inline constexpr std::size_t kModuleInfoMaxCompatibility = 64;
inline constexpr std::size_t kModuleInfoMaxOldIds = 32;

ModuleInfoData read_moduleinfo(std::string_view bundle, CallObserver& observer);
// Parses the text of a moduleinfo.json into `info` (steps after reading);
// false with `info.error` set when the document is refused.
bool parse_moduleinfo_text(std::string_view text, ModuleInfoData& info, CallObserver& observer);

}  // namespace quarnel::adapters::vst3
