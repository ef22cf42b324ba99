#include "core/export/result_readers.h"

#include "core/json/member_reader.h"

namespace quarnel::core {
namespace {

using json::Json;

// A member that exists: the parent is an object holding the key with a value
// other than null.
json::MemberReader result_reader(const Json* parent) {
    static const Json none;
    return json::MemberReader(parent != nullptr ? *parent : none, json::NullMember::missing);
}

std::string member_path(std::string_view path, std::string_view key) {
    std::string p(path);
    if (!p.empty()) p += '.';
    p += key;
    return p;
}

bool fail(std::string& error, std::string message) {
    if (error.empty()) error = std::move(message);
    return false;
}

}  // namespace

bool read_result_string(std::string& error, const Json* parent, std::string_view key, std::string& out,
                        std::string_view path, bool allow_missing) {
    json::MemberReader read = result_reader(parent);
    const std::string* text = nullptr;
    const bool read_ok = allow_missing ? read.read_optional_string(key, kResultStringMaxBytes, text)
                                       : (text = read.read_string(key, 0, kResultStringMaxBytes)) != nullptr;
    if (!read_ok) {
        const bool too_long = read.last_problem().kind == json::MemberProblemKind::too_long;
        return fail(error, member_path(path, key) + (too_long ? " が長すぎる" : " が文字列ではない"));
    }
    if (text == nullptr)
        out.clear();
    else
        out = *text;
    return true;
}

bool read_result_bool(std::string& error, const Json* parent, std::string_view key, bool& out, std::string_view path) {
    json::MemberReader read = result_reader(parent);
    const std::optional<bool> value = read.read_bool(key);
    if (!value) return fail(error, member_path(path, key) + " が真偽ではない");
    out = *value;
    return true;
}

bool read_result_array(std::string& error, const Json* parent, std::string_view key, std::uint32_t max_count,
                       const Json*& out, std::string_view path, bool allow_missing) {
    json::MemberReader read = result_reader(parent);
    out = read.find(key);
    if (out == nullptr && allow_missing) return true;
    if (read.read_array(key, max_count) != nullptr) return true;
    if (read.last_problem().kind == json::MemberProblemKind::too_many)
        return fail(error, member_path(path, key) + " の数が多すぎる（" + std::to_string(out->size()) + "）");
    return fail(error, member_path(path, key) + " が配列ではない");
}

}  // namespace quarnel::core
