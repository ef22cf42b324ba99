#include "core/protocol/identifiers.h"

namespace quarnel::core::protocol {
namespace {

bool lower_or_digit(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

bool dotted_name(std::string_view text, std::size_t max) {
    if (text.empty() || text.size() > max) return false;
    if (!lower_or_digit(text.front()) || !lower_or_digit(text.back())) return false;
    for (char c : text)
        if (!lower_or_digit(c) && c != '-' && c != '.') return false;
    return true;
}

}  // namespace

bool is_test_id(std::string_view text) { return dotted_name(text, 64); }
bool is_checkpoint_name(std::string_view text) { return dotted_name(text, 32); }

bool is_class_id(std::string_view text) {
    if (text.size() != 32) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    return true;
}

bool is_capture_file_name(std::string_view text) {
    if (text.size() < 5 || text.size() > 200) return false;
    if (!text.ends_with(".png")) return false;
    if (text.find("..") != std::string_view::npos) return false;
    if (text.front() == '.') return false;
    for (char c : text) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '-' || c == '.' || c == '_';
        if (!ok) return false;
    }
    return true;
}

bool is_valid_evidence_name(std::string_view name, std::string_view prefix) {
    if (prefix.empty() || name.size() > 200 || name.size() < prefix.size() + 6) return false;
    if (!name.starts_with(prefix) || name[prefix.size()] != '.') return false;
    if (!(name.ends_with(".wav") || name.ends_with(".bin") || name.ends_with(".png") ||
          name.ends_with(".vstpreset")))
        return false;
    if (name.find("..") != std::string_view::npos) return false;
    for (char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '-' || c == '.' || c == '_';
        if (!ok) return false;
    }
    return true;
}

bool is_session_id(std::string_view text) {
    if (text.size() != 32) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

ChannelNames runner_channel_names(std::string_view session_id) {
    ChannelNames names;
    if (!is_session_id(session_id)) return names;
    std::string base = "quarnel-" + std::string(session_id);
    names.pipe = "\\\\.\\pipe\\" + base;
    names.crash_mapping = "Local\\" + base + "-crash";
    names.crash_event = "Local\\" + base + "-crash-event";
    names.crash_ack = "Local\\" + base + "-crash-ack";
    return names;
}

std::string quote_argument(std::string_view text) {
    if (!text.empty() && text.find_first_of(" \t\n\v\"") == std::string_view::npos)
        return std::string(text);
    std::string out = "\"";
    std::size_t backslashes = 0;
    for (char c : text) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') out.append(backslashes * 2 + 1, '\\');
        else out.append(backslashes, '\\');
        backslashes = 0;
        out.push_back(c);
    }
    out.append(backslashes * 2, '\\');
    out.push_back('"');
    return out;
}

std::string join_command_line(std::string_view program, const std::vector<std::string>& arguments) {
    std::string line = quote_argument(program);
    for (const auto& a : arguments) {
        line.push_back(' ');
        line += quote_argument(a);
    }
    return line;
}

}  // namespace quarnel::core::protocol
