#pragma once
// Builds small PE images for the intake tests: one data section that holds
// the export, import, delay-import and load-configuration tables asked for.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quarnel::core::testing {

struct PeImageLayout {
    std::uint16_t machine = 0x8664;
    bool pe32_plus = true;
    bool dll = true;
    std::vector<std::string> exports = {"GetPluginFactory"};
    std::vector<std::string> imports = {"KERNEL32.dll"};
    std::vector<std::string> delay_imports;
    std::uint32_t delay_attributes = 1;
    std::optional<std::uint32_t> load_config_size;
    std::uint64_t hybrid_metadata = 0;
    std::uint32_t rva_count = 16;
    std::optional<std::uint16_t> section_count;  // as stored; the table holds one
    std::vector<std::uint8_t> extra_data;        // appended to the data section
};

struct PeImage {
    std::vector<std::uint8_t> bytes;
    // File offsets of the pieces, for tests that corrupt them.
    std::uint32_t optional_header = 0;
    std::uint32_t section_table = 0;
    std::uint32_t data_offset = 0;
    std::uint32_t export_directory = 0;
    std::uint32_t import_descriptors = 0;
};

PeImage build_pe(const PeImageLayout& layout);

void put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v);
void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v);

}  // namespace quarnel::core::testing
