#pragma once
// .vstpreset files: a 48-byte header ("VST3", version, class id as 32
// hexadecimal digits, offset of the chunk list), the chunks, and the list
// ("List", entry count, entries of id, offset and size).
#include <optional>
#include <string>
#include <string_view>

namespace quarnel::adapters::vst3 {

struct PresetContents {
    bool ok = false;
    std::string class_id;
    bool has_component_state = false;
    std::string component_state;
    bool has_controller_state = false;
    std::string controller_state;
};

// Never throws; any fault in the bytes gives an empty result.
PresetContents parse_vstpreset(std::string_view bytes);
bool write_vstpreset(std::string_view class_id, std::string_view component_state,
                     const std::optional<std::string>& controller_state, std::string& out);

}  // namespace quarnel::adapters::vst3
