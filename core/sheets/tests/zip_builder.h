#pragma once
// Hand-made ZIP archives for the reader's tests: each entry's local header,
// data and optional descriptor, then the central records and the end record,
// with every field open to change.
#include <cstdint>
#include <string>
#include <vector>

#include "core/sheets/zip.h"

namespace quarnel::core::testing {

struct RawEntry {
    std::string name;
    std::string data;           // as stored (deflated for method 8)
    std::uint32_t crc = 0;
    std::uint32_t size = 0;     // uncompressed
    std::uint16_t method = 0;
    std::uint16_t flags = 0;    // both headers unless local_flags is set
    int local_flags = -1;
    bool descriptor = false;
    bool descriptor_signature = true;
    std::string central_extra;
    std::string local_name;     // empty: the same name
    std::uint32_t local_crc_override = 0;
    bool zero_local_fields = false;
    // ZIP64 written in the local part only, as some writers do: an extra
    // field in the local header, its 32-bit sizes set to 0xFFFFFFFF, a data
    // descriptor with 64-bit sizes.
    std::string local_extra;
    bool local_sizes_max = false;
    bool wide_descriptor = false;
};

inline RawEntry stored(std::string name, std::string content) {
    RawEntry e;
    e.name = std::move(name);
    e.crc = zip_crc32(content);
    e.size = static_cast<std::uint32_t>(content.size());
    e.data = std::move(content);
    return e;
}

inline RawEntry deflated(std::string name, const std::string& content) {
    RawEntry e;
    e.name = std::move(name);
    e.crc = zip_crc32(content);
    e.size = static_cast<std::uint32_t>(content.size());
    e.method = 8;
    std::string error;
    deflate_raw(content, e.data, error);
    return e;
}

struct RawArchive {
    std::vector<RawEntry> entries;
    std::string comment;
    std::uint16_t disk = 0;
    int total_override = -1;
    std::string between;  // bytes after the local parts, before the central directory
};

inline std::string build(const RawArchive& a) {
    std::string out;
    std::string central;
    for (const RawEntry& e : a.entries) {
        const auto offset = static_cast<std::uint32_t>(out.size());
        const std::string& lname = e.local_name.empty() ? e.name : e.local_name;
        const std::uint16_t lflags =
            static_cast<std::uint16_t>(e.local_flags >= 0 ? e.local_flags : e.flags | (e.descriptor ? 8 : 0));
        const bool zero = e.descriptor || e.zero_local_fields;
        append_u32_le(out, 0x04034B50);
        append_u16_le(out, 20);
        append_u16_le(out, lflags);
        append_u16_le(out, e.method);
        append_u16_le(out, 0);
        append_u16_le(out, 0x21);
        append_u32_le(out, zero ? 0 : (e.local_crc_override ? e.local_crc_override : e.crc));
        append_u32_le(out, e.local_sizes_max ? 0xFFFFFFFFu : zero ? 0 : static_cast<std::uint32_t>(e.data.size()));
        append_u32_le(out, e.local_sizes_max ? 0xFFFFFFFFu : zero ? 0 : e.size);
        append_u16_le(out, static_cast<std::uint16_t>(lname.size()));
        append_u16_le(out, static_cast<std::uint16_t>(e.local_extra.size()));
        out += lname;
        out += e.local_extra;
        out += e.data;
        if (e.descriptor) {
            if (e.descriptor_signature) append_u32_le(out, 0x08074B50);
            append_u32_le(out, e.crc);
            append_u32_le(out, static_cast<std::uint32_t>(e.data.size()));
            if (e.wide_descriptor) append_u32_le(out, 0);
            append_u32_le(out, e.size);
            if (e.wide_descriptor) append_u32_le(out, 0);
        }
        append_u32_le(central, 0x02014B50);
        append_u16_le(central, 20);
        append_u16_le(central, 20);
        append_u16_le(central, static_cast<std::uint16_t>(e.flags | (e.descriptor ? 8 : 0)));
        append_u16_le(central, e.method);
        append_u16_le(central, 0);
        append_u16_le(central, 0x21);
        append_u32_le(central, e.crc);
        append_u32_le(central, static_cast<std::uint32_t>(e.data.size()));
        append_u32_le(central, e.size);
        append_u16_le(central, static_cast<std::uint16_t>(e.name.size()));
        append_u16_le(central, static_cast<std::uint16_t>(e.central_extra.size()));
        append_u16_le(central, 0);
        append_u16_le(central, a.disk);
        append_u16_le(central, 0);
        append_u32_le(central, 0);
        append_u32_le(central, offset);
        central += e.name;
        central += e.central_extra;
    }
    out += a.between;
    const auto central_offset = static_cast<std::uint32_t>(out.size());
    out += central;
    const auto count = static_cast<std::uint16_t>(a.total_override >= 0 ? a.total_override : a.entries.size());
    append_u32_le(out, 0x06054B50);
    append_u16_le(out, 0);
    append_u16_le(out, 0);
    append_u16_le(out, count);
    append_u16_le(out, count);
    append_u32_le(out, static_cast<std::uint32_t>(central.size()));
    append_u32_le(out, central_offset);
    append_u16_le(out, static_cast<std::uint16_t>(a.comment.size()));
    out += a.comment;
    return out;
}

}  // namespace quarnel::core::testing
