// Reading the "conditions" of a "run" command into a test's context. The
// counts and the skip list are read with the profile's rules, so runner and
// supervisor accept and refuse the same values with the same messages.
#include <string>
#include <vector>

#include "core/platform/text.h"
#include "core/protocol/identifiers.h"
#include "suite/test_context.h"

namespace quarnel::suite {
namespace {

using json::Json;

constexpr std::string_view kNotReadable = "条件（conditions）を読めない";
constexpr std::string_view kBadCounts = "条件の counts が決まりに合わない: ";
constexpr std::string_view kBadSkip = "条件の skip_parameters が決まりに合わない: ";
constexpr std::string_view kBadRandomCalls = "条件の random_calls が決まりに合わない: ";

bool is_input_entry_name(std::string_view name) {
    if (name.empty() || name.size() > 32) return false;
    for (char c : name) {
        if (!((c >= 'a' && c <= 'z') || c == '_')) return false;
    }
    return true;
}

// Valid UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF) and
// no control byte.
bool is_clean_text(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x20 || b == 0x7F) return false;
        if (b < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        std::uint32_t cp = 0;
        if (b >= 0xC2 && b <= 0xDF) {
            length = 2;
            cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            length = 3;
            cp = b & 0x0F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4;
            cp = b & 0x07;
        } else {
            return false;
        }
        if (i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto c = static_cast<unsigned char>(text[i + k]);
            if ((c & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (c & 0x3F);
        }
        if ((length == 3 && cp < 0x800) || (length == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        i += length;
    }
    return true;
}

std::string decimal(std::int64_t v) { return std::to_string(v); }

// A JSON integer within [smallest, largest]; the profile's messages otherwise.
bool read_bounded_integer(const Json& value, const std::string& path, std::int64_t smallest,
                          std::uint64_t largest, std::uint64_t& out, std::vector<std::string>& errors) {
    if (!json::is_integer(value)) {
        errors.push_back(path + ": 整数ではない");
        return false;
    }
    const std::string range = "（" + decimal(smallest) + "〜" + std::to_string(largest) + "。書かれた値は ";
    if (value.is_number_unsigned()) {
        const auto v = value.get<std::uint64_t>();
        if (v > largest || (smallest > 0 && v < static_cast<std::uint64_t>(smallest))) {
            errors.push_back(path + ": 範囲の外" + range + std::to_string(v) + "）");
            return false;
        }
        out = v;
        return true;
    }
    const auto v = value.get<std::int64_t>();
    if (v < smallest || (v >= 0 && static_cast<std::uint64_t>(v) > largest)) {
        errors.push_back(path + ": 範囲の外" + range + decimal(v) + "）");
        return false;
    }
    out = static_cast<std::uint64_t>(v);
    return true;
}

bool read_counts(const Json& value, core::Counts& counts, std::vector<std::string>& errors) {
    const std::size_t before = errors.size();
    if (!value.is_object()) {
        errors.push_back("counts: オブジェクトではない");
        return false;
    }
    for (const auto& [key, member] : value.items()) {
        const std::string path = "counts." + key;
        const core::CountKey* entry = core::find_count_key(key);
        if (entry == nullptr) {
            errors.push_back(path + ": 知らない項目");
            continue;
        }
        std::uint64_t v = 0;
        if (read_bounded_integer(member, path, static_cast<std::int64_t>(entry->smallest), entry->largest, v,
                                 errors)) {
            counts.*(entry->member) = v;
        }
    }
    return errors.size() == before;
}

bool read_skip_parameters(const Json& value, const std::string& path, core::SkipParameters& out,
                          std::vector<std::string>& errors) {
    const std::size_t before = errors.size();
    out.ids.clear();
    out.titles.clear();
    if (!value.is_array()) {
        errors.push_back(path + ": 配列ではない（パラメーターの ID（数）か名前（文字列）を並べる）");
        return false;
    }
    if (value.size() > 256) {
        errors.push_back(path + ": 多すぎる（256 個まで）");
        return false;
    }
    for (std::size_t i = 0; i < value.size(); ++i) {
        const Json& element = value[i];
        const std::string element_path = path + "[" + std::to_string(i) + "]";
        if (json::is_integer(element)) {
            std::uint64_t id = 0;
            if (read_bounded_integer(element, element_path, 0, 4294967295ull, id, errors)) {
                out.ids.push_back(static_cast<std::uint32_t>(id));
            }
        } else if (element.is_string()) {
            const auto& title = element.get_ref<const std::string&>();
            if (!title.empty() && title.size() <= 128 && is_clean_text(title)) {
                out.titles.push_back(title);
            } else {
                errors.push_back(element_path + ": 1〜128 バイトの名前（制御文字なし）にする");
            }
        } else {
            errors.push_back(element_path + ": パラメーターの ID（0 以上の整数）か名前（文字列）にする");
        }
    }
    if (errors.size() != before) {
        out.ids.clear();
        out.titles.clear();
        return false;
    }
    return true;
}

}  // namespace

bool is_valid_input_name(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (char c : name) {
        const auto b = static_cast<unsigned char>(c);
        if (c == '\\' || c == '/' || c == ':' || b < 0x20 || b == 0x7F) return false;
    }
    return true;
}

bool parse_random_calls_condition(std::string_view text, RandomCallsOptions& out, std::string& error) {
    out = RandomCallsOptions{};
    if (text.size() >= 1025) {
        error = "長すぎる";
        return false;
    }
    json::ParseError parse_error;
    const auto value = json::parse(text, &parse_error);
    if (!value) {
        error = parse_error.message.empty() ? std::string("JSON として読めない")
                                            : "JSON として読めない: " + parse_error.message;
        return false;
    }
    if (!value->is_object() || value->size() != 4 || !value->contains("editor") || !value->contains("bypass") ||
        !value->contains("program_steps") || !value->contains("movable")) {
        error = "4 つの項目（editor・bypass・program_steps・movable）のオブジェクトではない";
        return false;
    }
    const auto editor = json::get_bool(*value, "editor");
    if (!editor) {
        error = "「editor」がない、または真偽ではない";
        return false;
    }
    const auto bypass = json::get_bool(*value, "bypass");
    if (!bypass) {
        error = "「bypass」がない、または真偽ではない";
        return false;
    }
    const auto steps = json::get_int64(*value, "program_steps");
    if (!steps || *steps < 0 || *steps > 1024) {
        error = "「program_steps」がない、整数ではない、または範囲の外";
        return false;
    }
    const auto movable = json::get_int64(*value, "movable");
    if (!movable || *movable < 0 || *movable > 4096) {
        error = "「movable」がない、整数ではない、または範囲の外";
        return false;
    }
    out.editor = *editor;
    out.bypass = *bypass;
    out.program_steps = static_cast<std::uint32_t>(*steps);
    out.movable = static_cast<std::uint32_t>(*movable);
    return true;
}

std::optional<std::string> read_conditions(std::string_view conditions, std::string_view inputs_dir,
                                           TestContext& context) {
    if (conditions.empty()) return std::nullopt;
    const auto parsed = json::parse(conditions);
    if (!parsed) return std::string(kNotReadable);
    if (!parsed->is_object()) return std::nullopt;
    const Json& c = *parsed;

    if (const Json* v = json::find(c, "seed"); v != nullptr && json::is_integer(*v)) {
        if (v->is_number_unsigned()) {
            context.seed = v->get<std::uint64_t>();
        } else if (v->get<std::int64_t>() >= 0) {
            context.seed = static_cast<std::uint64_t>(v->get<std::int64_t>());
        }
    }
    if (const auto v = json::get_string(c, "only_class"); v && core::protocol::is_class_id(*v)) {
        context.only_class = *v;
    }
    if (const auto v = json::get_string(c, "preset")) {
        context.quick = *v == "quick";
        context.deep = *v == "deep";
    }
    if (const Json* v = json::find(c, "inputs"); v != nullptr && v->is_object()) {
        std::size_t looked_at = 0;
        for (const auto& [name, value] : v->items()) {
            if (looked_at++ >= 64) break;
            if (!is_input_entry_name(name) || !value.is_string()) continue;
            const auto& file = value.get_ref<const std::string&>();
            // The entry names a file of the inputs folder; anything that could
            // lead out of it is dropped.
            if (!is_valid_input_name(file)) continue;
            context.inputs[name] = core::join_path(inputs_dir, file);
        }
    }
    if (const Json* v = json::find(c, "counts")) {
        std::vector<std::string> errors;
        if (!read_counts(*v, context.counts, errors)) {
            return std::string(kBadCounts) + (errors.empty() ? std::string("読めない") : errors.front());
        }
    }
    if (const Json* v = json::find(c, "tail_wait_factor"); v != nullptr && json::is_integer(*v)) {
        if (!v->is_number_unsigned() || v->get<std::uint64_t>() <= 4) {
            const auto f = v->get<std::int64_t>();
            if (f >= 1 && f <= 4) context.tail_wait_factor = static_cast<std::int32_t>(f);
        }
    }
    if (const Json* v = json::find(c, "skip_parameters")) {
        std::vector<std::string> errors;
        if (!read_skip_parameters(*v, "skip_parameters", context.skip_parameters, errors)) {
            return std::string(kBadSkip) + (errors.empty() ? std::string("読めない") : errors.front());
        }
    }
    if (const Json* v = json::find(c, "random_calls")) {
        RandomCallsOptions options;
        std::string error;
        if (!parse_random_calls_condition(json::write_compact(*v), options, error)) {
            return std::string(kBadRandomCalls) + error;
        }
        context.random_calls = options;
    }
    if (const Json* v = json::find(c, "skip"); v != nullptr && v->is_array() && v->size() <= 1000) {
        for (const Json& element : *v) {
            if (!json::is_integer(element)) continue;
            if (element.is_number_unsigned()) {
                const auto u = element.get<std::uint64_t>();
                if (u > 0 && u <= static_cast<std::uint64_t>(INT64_MAX)) {
                    context.skip_cases.push_back(static_cast<std::int64_t>(u));
                }
            } else if (element.get<std::int64_t>() > 0) {
                context.skip_cases.push_back(element.get<std::int64_t>());
            }
        }
    }
    return std::nullopt;
}

}  // namespace quarnel::suite
