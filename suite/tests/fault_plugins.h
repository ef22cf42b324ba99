#pragma once
// The built test plug-ins as the end-to-end tests name them on quarnel-cli's
// command line: a bundle by its name, a fault class by its number.
#include <cstdio>
#include <string>

namespace quarnel::suite {

inline std::string bundle(const std::string& name) {
    return std::string(QUARNEL_TEST_PLUGIN_DIR) + "\\" + name + ".vst3";
}

inline std::string fault_class(unsigned number) {
    char text[33];
    std::snprintf(text, sizeof text, "51A7F0000000000000000000%08X", number);
    return text;
}

}  // namespace quarnel::suite
