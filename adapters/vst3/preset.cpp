#include "adapters/vst3/preset.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "adapters/vst3/host_objects.h"
#include "core/vst3/vst3_stream.h"

namespace quarnel::adapters::vst3 {

namespace {

constexpr std::size_t kHeaderSize = 48;
constexpr std::size_t kEntrySize = 20;
constexpr std::uint32_t kMaxEntries = 128;
constexpr std::int32_t kFormatVersion = 1;

std::uint32_t read_u32(std::string_view b, std::size_t at) {
    std::uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}
std::int64_t read_i64(std::string_view b, std::size_t at) {
    std::int64_t v;
    std::memcpy(&v, b.data() + at, 8);
    return v;
}

struct Entry {
    char id[4];
    std::int64_t offset;
    std::int64_t size;
};

// Reads the header and the chunk list through a read-only stream, as a
// reader of the file form does; false when any part is not as it must be.
bool read_chunk_list(MemoryStream& stream, std::string& class_id, std::vector<Entry>& entries) {
    char header[kHeaderSize];
    core::vst3::int32 got = 0;
    if (stream.read(header, kHeaderSize, &got) != core::vst3::kResultOk || got != static_cast<core::vst3::int32>(kHeaderSize))
        return false;
    if (std::memcmp(header, "VST3", 4) != 0) return false;
    std::int32_t version;
    std::memcpy(&version, header + 4, 4);
    if (version < 1) return false;
    char raw_id[16];
    const std::string text(header + 8, 32);
    if (!core::vst3::uid_from_text(text, raw_id)) return false;
    class_id = core::vst3::uid_to_text(raw_id);
    std::int64_t list_offset;
    std::memcpy(&list_offset, header + 40, 8);
    core::vst3::int64 position = 0;
    if (stream.seek(list_offset, core::vst3::IBStream::kIBSeekSet, &position) != core::vst3::kResultOk ||
        position != list_offset)
        return false;
    char list_head[8];
    if (stream.read(list_head, 8, &got) != core::vst3::kResultOk || got != 8) return false;
    if (std::memcmp(list_head, "List", 4) != 0) return false;
    std::uint32_t count;
    std::memcpy(&count, list_head + 4, 4);
    for (std::uint32_t i = 0; i < count; ++i) {
        char raw[kEntrySize];
        if (stream.read(raw, kEntrySize, &got) != core::vst3::kResultOk || got != static_cast<core::vst3::int32>(kEntrySize))
            return false;
        Entry e;
        std::memcpy(e.id, raw, 4);
        std::memcpy(&e.offset, raw + 4, 8);
        std::memcpy(&e.size, raw + 12, 8);
        entries.push_back(e);
    }
    return true;
}

bool take_chunk(std::string_view bytes, const std::vector<Entry>& entries, const char* id,
                bool& present, std::string& out) {
    for (const Entry& e : entries) {
        if (std::memcmp(e.id, id, 4) != 0) continue;
        if (e.offset < 0 || e.size < 0) return false;
        const auto offset = static_cast<std::uint64_t>(e.offset);
        const auto size = static_cast<std::uint64_t>(e.size);
        if (offset > bytes.size() || size > bytes.size() - offset) return false;
        present = true;
        out.assign(bytes.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(size)));
        return true;
    }
    return true;
}

void put_u32(std::string& out, std::uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); }
void put_i64(std::string& out, std::int64_t v) { out.append(reinterpret_cast<const char*>(&v), 8); }

}  // namespace

PresetContents parse_vstpreset(std::string_view bytes) {
    try {
        if (bytes.size() < kHeaderSize) return {};
        const std::int64_t list = read_i64(bytes, 40);
        const auto l = static_cast<std::uint64_t>(list);
        if (l > bytes.size() || bytes.size() - l <= 7) return {};
        const std::uint32_t n = read_u32(bytes, static_cast<std::size_t>(l) + 4);
        if (n > kMaxEntries || (bytes.size() - l - 8) / kEntrySize < n) return {};
        MemoryStream stream(std::string(bytes), bytes.size(), true);
        PresetContents out;
        std::vector<Entry> entries;
        if (!read_chunk_list(stream, out.class_id, entries)) return {};
        if (!take_chunk(bytes, entries, "Comp", out.has_component_state, out.component_state)) return {};
        if (!take_chunk(bytes, entries, "Cont", out.has_controller_state, out.controller_state)) return {};
        out.ok = true;
        return out;
    } catch (...) {
        return {};
    }
}

bool write_vstpreset(std::string_view class_id, std::string_view component_state,
                     const std::optional<std::string>& controller_state, std::string& out) {
    out.clear();
    char raw[16];
    if (class_id.size() != 32 || !core::vst3::uid_from_text(std::string(class_id), raw)) return false;
    try {
        MemoryStream stream({}, kPresetStreamLimit, false);
        std::string header;
        header.append("VST3", 4);
        put_u32(header, static_cast<std::uint32_t>(kFormatVersion));
        header += core::vst3::uid_to_text(raw);
        put_i64(header, 0);  // the list offset, written once known
        std::vector<Entry> entries;
        std::string body = header;
        auto add_chunk = [&](const char* id, std::string_view data) {
            Entry e;
            std::memcpy(e.id, id, 4);
            e.offset = static_cast<std::int64_t>(body.size());
            e.size = static_cast<std::int64_t>(data.size());
            body.append(data);
            entries.push_back(e);
        };
        add_chunk("Comp", component_state);
        if (controller_state) add_chunk("Cont", *controller_state);
        const auto list_offset = static_cast<std::int64_t>(body.size());
        body.append("List", 4);
        put_u32(body, static_cast<std::uint32_t>(entries.size()));
        for (const Entry& e : entries) {
            body.append(e.id, 4);
            put_i64(body, e.offset);
            put_i64(body, e.size);
        }
        std::memcpy(body.data() + 40, &list_offset, 8);
        if (body.size() > 0x7FFFFFFF) return false;
        core::vst3::int32 put = 0;
        if (stream.write(body.data(), static_cast<core::vst3::int32>(body.size()), &put) != core::vst3::kResultOk ||
            stream.overflowed())
            return false;
        out = stream.take_content();
        return true;
    } catch (...) {
        out.clear();
        return false;
    }
}

}  // namespace quarnel::adapters::vst3
