#include "core/protocol/crash_record.h"

#include <algorithm>

#include "core/platform/text.h"
#include "core/protocol/framing.h"

namespace quarnel::core::protocol {
namespace {

std::uint64_t read_le(std::span<const std::uint8_t> b, std::size_t offset, int width) {
    std::uint64_t v = 0;
    for (int i = width - 1; i >= 0; --i) v = (v << 8) | b[offset + static_cast<std::size_t>(i)];
    return v;
}

// A call's name: up to its first NUL, at most 255 bytes, control bytes and
// broken sequences read "?".
std::string read_name(std::span<const std::uint8_t> b, std::size_t offset) {
    std::string name;
    for (std::size_t i = 0; i < crash_offset::call_bytes - 1; ++i) {
        std::uint8_t c = b[offset + i];
        if (c == 0) break;
        name.push_back(c < 0x20 ? '?' : static_cast<char>(c));
    }
    return truncate_utf8(name, 256);
}

}  // namespace

std::string utf16_to_utf8(std::span<const std::uint8_t> buffer, std::size_t byte_offset,
                          std::size_t max_units) {
    // A crash record's text ends at its first NUL; whatever cannot be shown
    // as it stands (a control character, half of a pair) reads "?".
    std::string out = utf16_bytes_to_utf8(buffer, byte_offset, max_units, ByteOrder::little_endian, "?");
    out.resize(std::min(out.size(), out.find('\0')));
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20) c = '?';
    return out;
}

CrashInfo read_crash_record(std::span<const std::uint8_t> b) {
    CrashInfo info;
    if (b.size() < kCrashRecordBytes) return info;
    if (b[0] != 'Q' || b[1] != 'N' || b[2] != 'C' || b[3] != 'R') return info;
    if (read_le(b, crash_offset::version, 4) != kCrashRecordVersion) return info;
    if (read_le(b, crash_offset::written, 4) != 1) return info;
    info.valid = true;
    info.exception_code = static_cast<std::uint32_t>(read_le(b, crash_offset::exception_code, 4));
    info.exception_address = read_le(b, crash_offset::exception_address, 8);
    info.exception_pointers = read_le(b, crash_offset::exception_pointers, 8);
    info.thread_id = static_cast<std::uint32_t>(read_le(b, crash_offset::thread_id, 4));
    auto kind = static_cast<std::uint32_t>(read_le(b, crash_offset::module_kind, 4));
    info.module_kind = (kind == 1 || kind == 2) ? kind : 0;
    info.module_path = utf16_to_utf8(b, crash_offset::module_path, crash_offset::module_path_units - 1);
    info.call = read_name(b, crash_offset::call);
    auto access = static_cast<std::uint32_t>(read_le(b, crash_offset::access_kind, 4));
    info.access_kind = access <= 3 ? access : 0;
    info.access_address = read_le(b, crash_offset::access_address, 8);
    auto side = static_cast<std::uint32_t>(read_le(b, crash_offset::guard_side, 4));
    if (side == 1 || side == 2) {
        info.guard_side = side;
        info.guard_tag = static_cast<std::uint32_t>(read_le(b, crash_offset::guard_tag, 4));
    }
    const auto thread = read_le(b, crash_offset::thread_kind, 4);
    info.thread = thread <= 3 ? static_cast<CrashThread>(thread) : CrashThread::untold;
    const auto call_kind = read_le(b, crash_offset::call_kind, 4);
    info.call_kind = call_kind <= 3 && !info.call.empty() ? static_cast<CrashCall>(call_kind) : CrashCall::none;
    const auto heap = read_le(b, crash_offset::heap_state, 4);
    info.heap = heap <= 2 ? static_cast<HeapState>(heap) : HeapState::unchecked;
    if (info.heap == HeapState::damaged) info.heap_call = read_name(b, crash_offset::heap_call);
    return info;
}

std::string describe_buffer_location(std::uint32_t guard_side, std::uint32_t guard_tag) {
    const char* side = guard_side == 1 ? "前" : "後ろ";
    std::uint32_t direction = guard_tag >> 24;
    if (direction == 1 || direction == 2) {
        std::string s = direction == 1 ? "入力" : "出力";
        s += "のバス " + std::to_string((guard_tag >> 8) & 0xFFFF);
        s += "・チャンネル " + std::to_string(guard_tag & 0xFF);
        s += " のバッファの";
        s += side;
        return s;
    }
    return std::string("音声のバッファの") + side;
}

}  // namespace quarnel::core::protocol
