#include "core/scan/tests/pe_image.h"

namespace quarnel::core::testing {

void put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
    if (b.size() < at + 2) b.resize(at + 2);
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    if (b.size() < at + 4) b.resize(at + 4);
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

namespace {

constexpr std::uint32_t kSectionRva = 0x1000;
constexpr std::uint32_t kDataOffset = 0x400;

std::uint32_t add_string(std::vector<std::uint8_t>& data, const std::string& s) {
    const auto at = static_cast<std::uint32_t>(data.size());
    data.insert(data.end(), s.begin(), s.end());
    data.push_back(0);
    return kSectionRva + at;
}

void align(std::vector<std::uint8_t>& data, std::size_t n) {
    while (data.size() % n) data.push_back(0);
}

}  // namespace

PeImage build_pe(const PeImageLayout& layout) {
    PeImage image;
    std::vector<std::uint8_t> data;
    std::uint32_t dirs[16][2] = {};

    if (!layout.exports.empty()) {
        const std::uint32_t dir = static_cast<std::uint32_t>(data.size());
        data.resize(data.size() + 40);
        const std::uint32_t names = static_cast<std::uint32_t>(data.size());
        data.resize(data.size() + 4 * layout.exports.size());
        for (std::size_t i = 0; i < layout.exports.size(); ++i)
            put32(data, names + 4 * i, add_string(data, layout.exports[i]));
        put32(data, dir + 0x18, static_cast<std::uint32_t>(layout.exports.size()));
        put32(data, dir + 0x20, kSectionRva + names);
        dirs[0][0] = kSectionRva + dir;
        dirs[0][1] = 40;
        image.export_directory = kDataOffset + dir;
        align(data, 8);
    }
    if (!layout.imports.empty()) {
        const std::uint32_t table = static_cast<std::uint32_t>(data.size());
        data.resize(data.size() + 20 * (layout.imports.size() + 1));
        for (std::size_t i = 0; i < layout.imports.size(); ++i) {
            const std::uint32_t name = add_string(data, layout.imports[i]);
            put32(data, table + 20 * i + 0, 0x2000);  // any non-zero lookup table
            put32(data, table + 20 * i + 12, name);
        }
        dirs[1][0] = kSectionRva + table;
        dirs[1][1] = static_cast<std::uint32_t>(20 * (layout.imports.size() + 1));
        image.import_descriptors = kDataOffset + table;
        align(data, 8);
    }
    if (!layout.delay_imports.empty()) {
        const std::uint32_t table = static_cast<std::uint32_t>(data.size());
        data.resize(data.size() + 32 * (layout.delay_imports.size() + 1));
        for (std::size_t i = 0; i < layout.delay_imports.size(); ++i) {
            const std::uint32_t name = add_string(data, layout.delay_imports[i]);
            put32(data, table + 32 * i, layout.delay_attributes);
            put32(data, table + 32 * i + 4, name);
        }
        dirs[13][0] = kSectionRva + table;
        dirs[13][1] = static_cast<std::uint32_t>(32 * (layout.delay_imports.size() + 1));
        align(data, 8);
    }
    if (layout.load_config_size) {
        align(data, 8);
        const std::uint32_t at = static_cast<std::uint32_t>(data.size());
        data.resize(data.size() + std::max<std::uint32_t>(*layout.load_config_size, 208));
        put32(data, at, *layout.load_config_size);
        put32(data, at + 200, static_cast<std::uint32_t>(layout.hybrid_metadata));
        put32(data, at + 204, static_cast<std::uint32_t>(layout.hybrid_metadata >> 32));
        dirs[10][0] = kSectionRva + at;
        dirs[10][1] = *layout.load_config_size;
    }
    data.insert(data.end(), layout.extra_data.begin(), layout.extra_data.end());
    if (data.empty()) data.resize(16);

    std::vector<std::uint8_t>& b = image.bytes;
    b.assign(kDataOffset, 0);
    b[0] = 'M';
    b[1] = 'Z';
    put32(b, 0x3C, 0x40);
    put32(b, 0x40, 0x00004550);
    const std::uint16_t optional_size = layout.pe32_plus ? 0xF0 : 0xE0;
    put16(b, 0x44, layout.machine);
    put16(b, 0x46, layout.section_count.value_or(1));
    put16(b, 0x54, optional_size);
    put16(b, 0x56, static_cast<std::uint16_t>(0x0022 | (layout.dll ? 0x2000 : 0)));
    image.optional_header = 0x58;
    const std::uint32_t o = 0x58;
    put16(b, o, layout.pe32_plus ? 0x20B : 0x10B);
    put16(b, o + 0x28, 6);
    put16(b, o + 0x2A, 0);
    put16(b, o + 0x30, 6);
    put16(b, o + 0x32, 1);
    put32(b, o + 0x3C, kDataOffset);
    const std::uint32_t count_at = layout.pe32_plus ? 0x6C : 0x5C;
    const std::uint32_t first = layout.pe32_plus ? 0x70 : 0x60;
    put32(b, o + count_at, layout.rva_count);
    for (int i = 0; i < 16; ++i) {
        put32(b, o + first + 8 * i, dirs[i][0]);
        put32(b, o + first + 8 * i + 4, dirs[i][1]);
    }
    image.section_table = o + optional_size;
    const std::uint32_t s = image.section_table;
    const char name[8] = {'.', 'd', 'a', 't', 'a', 0, 0, 0};
    for (int i = 0; i < 8; ++i) b[s + i] = static_cast<std::uint8_t>(name[i]);
    put32(b, s + 8, static_cast<std::uint32_t>(data.size()));
    put32(b, s + 12, kSectionRva);
    put32(b, s + 16, static_cast<std::uint32_t>(data.size()));
    put32(b, s + 20, kDataOffset);
    image.data_offset = kDataOffset;
    b.resize(kDataOffset);
    b.insert(b.end(), data.begin(), data.end());
    return image;
}

}  // namespace quarnel::core::testing
