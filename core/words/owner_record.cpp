#include "core/words/owner_record.h"

#include <charconv>
#include <cstdint>
#include <span>

#include "core/platform/files.h"
#include "core/platform/setup_windows.h"

namespace quarnel::core {
namespace {

constexpr std::string_view kPrefix = "quarnel.owner/1 ";
constexpr std::uint64_t kMaxRecordBytes = 64;

bool read_number(std::string_view& text, std::uint64_t& value) {
    const char* end = text.data() + text.size();
    const auto [next, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || next == text.data()) return false;
    text.remove_prefix(static_cast<std::size_t>(next - text.data()));
    return true;
}

}  // namespace

std::string own_owner_record() {
    const std::uint32_t id = platform::current_process_id();
    return std::string(kPrefix) + std::to_string(id) + " " + std::to_string(platform::process_start_time(id)) + "\n";
}

std::unique_ptr<platform::HeldFile> hold_owned_lock(std::string_view path, std::string& error) {
    auto held = platform::hold_file(path, error);
    // A record that cannot be written leaves the lock as good as before: held
    // open without delete sharing.
    if (held) held->write_content(own_owner_record());
    return held;
}

bool owner_record_alive(std::string_view record) {
    if (!record.starts_with(kPrefix)) return false;
    record.remove_prefix(kPrefix.size());
    std::uint64_t id = 0, started = 0;
    if (!read_number(record, id) || record.empty() || record.front() != ' ') return false;
    record.remove_prefix(1);
    if (!read_number(record, started) || record != "\n") return false;
    if (id == 0 || id > UINT32_MAX || started == 0) return false;
    return platform::process_start_time(static_cast<std::uint32_t>(id)) == started;
}

bool lock_owner_alive(std::string_view lock_path) {
    std::string error;
    auto file = platform::open_read_only_file(lock_path, error);
    if (!file) return false;
    const std::uint64_t size = file->size();
    if (size == 0 || size > kMaxRecordBytes) return false;
    std::string bytes(static_cast<std::size_t>(size), '\0');
    if (!file->read_at(0, std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size())))
        return false;
    return owner_record_alive(bytes);
}

}  // namespace quarnel::core
