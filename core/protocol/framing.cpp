#include "core/protocol/framing.h"

#include "core/json/member_reader.h"

#include <cstring>
#include <exception>

#include "core/platform/text.h"

namespace quarnel::core::protocol {
namespace {

constexpr const char* kLineTooLong = "行が長すぎる";
constexpr const char* kNulByte = "行の中に 0 のバイトがある";
constexpr const char* kBadUtf8 = "UTF-8 として正しくない";
constexpr const char* kTooDeep = "JSON の入れ子が深すぎる";
constexpr const char* kNotJson = "JSON として読めない";
constexpr const char* kNotObject = "いちばん外側がオブジェクトではない";

std::string quoted(std::string_view name) {
    std::string s = "「";
    s.append(name);
    s += "」";
    return s;
}

void render(std::string& out, const Json& v) {
    switch (v.type()) {
    case Json::value_t::null: out += "null"; break;
    case Json::value_t::boolean: out += v.get<bool>() ? "true" : "false"; break;
    case Json::value_t::number_integer: out += std::to_string(v.get<std::int64_t>()); break;
    case Json::value_t::number_unsigned: out += std::to_string(v.get<std::uint64_t>()); break;
    case Json::value_t::number_float: out += quarnel::json::format_double(v.get<double>()); break;
    case Json::value_t::string:
        quarnel::json::append_string_literal(out, v.get_ref<const std::string&>());
        break;
    case Json::value_t::array: {
        out.push_back('[');
        bool first = true;
        for (const auto& e : v) {
            if (!first) out += ", ";
            first = false;
            render(out, e);
        }
        out.push_back(']');
        break;
    }
    case Json::value_t::object: {
        out.push_back('{');
        bool first = true;
        for (auto it = v.begin(); it != v.end(); ++it) {
            if (!first) out += ", ";
            first = false;
            quarnel::json::append_string_literal(out, it.key());
            out += ": ";
            render(out, it.value());
        }
        out.push_back('}');
        break;
    }
    case Json::value_t::binary: {
        // JSON text standing for its value (json::json_text): one line of
        // well-formed JSON is copied as it stands, other text written in this
        // form.
        const auto& bytes = v.get_binary();
        const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        if (text.find_first_of("\r\n") == std::string_view::npos && quarnel::json::is_well_formed(text)) {
            out.append(text);
        } else if (const auto parsed = quarnel::json::parse(text)) {
            render(out, *parsed);
        } else {
            out += "null";
        }
        break;
    }
    default: out += "null"; break;
    }
}

}  // namespace

void set_line_error(ProtocolError& error, std::string_view code, std::string_view message) {
    error.code.assign(code);
    error.message.assign(message);
}

bool LineAssembler::feed(std::string_view bytes, std::vector<std::string>& lines) {
    if (overflowed_) return false;
    while (!bytes.empty()) {
        const void* lf = std::memchr(bytes.data(), '\n', bytes.size());
        std::size_t n = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - bytes.data())
                           : bytes.size();
        if (pending_.size() + n > limit_) {
            overflowed_ = true;
            std::string().swap(pending_);
            return false;
        }
        pending_.append(bytes.data(), n);
        if (!lf) return true;
        if (!pending_.empty() && pending_.back() == '\r') pending_.pop_back();
        lines.push_back(std::move(pending_));
        pending_.clear();
        bytes.remove_prefix(n + 1);
    }
    return true;
}

bool json_depth_within(std::string_view text, int limit) {
    int depth = 0;
    bool in_string = false;
    const char* s = text.data();
    std::size_t n = text.size();
    for (std::size_t i = 0; i < n; ++i) {
        char c = s[i];
        if (in_string) {
            if (c == '\\') ++i;
            else if (c == '"') in_string = false;
            continue;
        }
        switch (c) {
        case '"': in_string = true; break;
        case '[':
        case '{':
            if (++depth > limit) return false;
            break;
        case ']':
        case '}':
            if (depth > 0) --depth;
            break;
        default: break;
        }
    }
    return true;
}

bool check_line(std::string_view line, Json& value, ProtocolError& error) {
    if (line.size() > kMaxLineBytes) {
        set_line_error(error, "line_too_long", kLineTooLong);
        return false;
    }
    if (std::memchr(line.data(), 0, line.size()) != nullptr) {
        set_line_error(error, "nul_byte", kNulByte);
        return false;
    }
    if (!is_valid_utf8(line)) {
        set_line_error(error, "bad_utf8", kBadUtf8);
        return false;
    }
    if (!json_depth_within(line, kMaxLineDepth)) {
        set_line_error(error, "too_deep", kTooDeep);
        return false;
    }
    std::size_t first = line.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) {
        // Nothing but blanks is no value at all.
        set_line_error(error, "not_object", kNotObject);
        return false;
    }
    if (line[first] != '{' && line[first] != '[') {
        set_line_error(error, "not_json",
                       std::string(kNotJson) + ": 最上位はオブジェクトか配列でなければならない");
        return false;
    }
    try {
        Json parsed = Json::parse(line.data(), line.data() + line.size());
        if (!parsed.is_object()) {
            set_line_error(error, "not_object", kNotObject);
            return false;
        }
        value = std::move(parsed);
        return true;
    } catch (const std::exception& e) {
        const char* what = e.what();
        if (what && *what) set_line_error(error, "not_json", std::string(kNotJson) + ": " + what);
        else set_line_error(error, "not_json", kNotJson);
        return false;
    }
}

Json message_object(std::string_view type) {
    Json object = Json::object();
    object["type"] = std::string(type);
    return object;
}

void add_string_member(Json& object, std::string_view name, std::string_view text,
                       std::size_t max_bytes) {
    object[std::string(name)] = truncate_utf8(text, max_bytes);
}

bool has_member(const Json& object, std::string_view name) {
    return quarnel::json::MemberReader(object).has(name);
}

std::string render_line_value(const Json& value) {
    std::string out;
    render(out, value);
    return out;
}

std::string to_json_line(const Json& value) {
    std::string out;
    render(out, value);
    out.push_back('\n');
    return out;
}

namespace {
// The line's refusal text for a member the reader refused; a missing member
// and one of another type read the same.
void set_member_error(ProtocolError& error, const quarnel::json::MemberProblem& problem,
                      std::string_view not_type) {
    using Kind = quarnel::json::MemberProblemKind;
    std::string text = quoted(std::string_view(problem.name));
    switch (problem.kind) {
    case Kind::missing:
    case Kind::wrong_type: text += not_type; break;
    case Kind::too_short:
    case Kind::too_long: text += "の長さが範囲の外"; break;
    default: text += "が範囲の外"; break;
    }
    set_line_error(error, "bad_field", text);
}

constexpr std::string_view kNotString = "がない、または文字列ではない";
}  // namespace

bool read_bool_member(const Json& object, std::string_view name, bool& out, ProtocolError& error) {
    quarnel::json::MemberReader reader(object);
    const std::optional<bool> v = reader.read_bool(name);
    if (!v) {
        set_member_error(error, reader.last_problem(), "がない、または真偽ではない");
        return false;
    }
    out = *v;
    return true;
}

bool read_integer_member(const Json& object, std::string_view name, std::uint64_t max,
                         std::uint64_t& out, ProtocolError& error) {
    quarnel::json::MemberReader reader(object);
    const std::optional<std::uint64_t> v = reader.read_uint(name, max);
    if (!v) {
        set_member_error(error, reader.last_problem(), "がない、または整数ではない");
        return false;
    }
    out = *v;
    return true;
}

bool read_string_member(const Json& object, std::string_view name, std::size_t min_bytes,
                        std::size_t max_bytes, std::string& out, ProtocolError& error) {
    quarnel::json::MemberReader reader(object);
    const std::string* s = reader.read_string(name, min_bytes, max_bytes);
    if (!s) {
        set_member_error(error, reader.last_problem(), kNotString);
        return false;
    }
    out = truncate_utf8(*s, max_bytes);
    return true;
}

bool read_optional_string_member(const Json& object, std::string_view name, std::size_t max_bytes,
                                 std::string& out, ProtocolError& error) {
    out.clear();
    quarnel::json::MemberReader reader(object);
    const std::string* s = nullptr;
    if (!reader.read_optional_string(name, max_bytes, s)) {
        set_member_error(error, reader.last_problem(), kNotString);
        return false;
    }
    if (s) out = truncate_utf8(*s, max_bytes);
    return true;
}

}  // namespace quarnel::core::protocol
