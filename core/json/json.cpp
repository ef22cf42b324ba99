#include "core/json/json.h"
#include "core/json/kept_members.h"
#include "core/json/stream_writer.h"
#include "core/json/compact_check.h"
#include "core/json/utf8.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <type_traits>
#include <vector>

namespace quarnel::json {
namespace {

constexpr const char* kNotUtf8 = "JSON の文字列が UTF-8 として正しくない";
constexpr const char* kNotJson = "JSON の形が正しくない";
constexpr const char* kBadShapeAt = " バイト目で、JSON の形が正しくない";
constexpr const char* kNumberTooLarge = " バイト目の数が大きすぎて、扱えない";
constexpr const char* kTooDeep = "JSON の入れ子が深すぎる";

// Builds the document like the library's own reader, but keeps where a
// refusal happened: the library's DOM reader throws a number overflow without
// its position, so every refusal would otherwise read alike. With a choice of
// members, the values outside it are read and checked like the rest, but
// never built.
struct PositionedDomReader {
    PositionedDomReader(Json& result, bool strict, const KeptMembers* kept, bool texts)
        : dom(result, false), strict_names(strict), texts_allowed(texts) {
        if (kept != nullptr) next = Choice{kept->data(), kept->size(), false};
    }

    // What is kept of one value: the whole of it, or (for an object, and for
    // each element of an array) the members named.
    struct Choice {
        const KeptMember* members = nullptr;
        std::size_t count = 0;
        bool whole = true;
    };

    // A scalar is built unless it is the value of a member left out.
    bool scalar() {
        if (skipping > 0) return false;
        text_next = false;  // only arrays and objects become text
        if (drop_next) {
            drop_next = false;
            return false;
        }
        return true;
    }
    bool opens() {
        if (skipping > 0 || drop_next) {
            drop_next = false;
            ++skipping;
            return false;
        }
        if (text_next) {
            text_next = false;
            text.clear();
            text_first = true;
            capturing = true;
            return false;
        }
        // Inside an array every element takes the array's choice.
        if (!open_choices.empty() && !open_is_object.back()) next = open_choices.back();
        open_choices.push_back(next);
        return true;
    }
    bool closes() {
        if (skipping > 0) {
            --skipping;
            return false;
        }
        open_choices.pop_back();
        open_is_object.pop_back();
        return true;
    }

    bool null() { return in_text() ? text_word("null") : !scalar() || dom.null(); }
    bool boolean(bool v) { return in_text() ? text_word(v ? "true" : "false") : !scalar() || dom.boolean(v); }
    bool number_integer(Json::number_integer_t v) {
        return in_text() ? text_word(std::to_string(v)) : !scalar() || dom.number_integer(v);
    }
    bool number_unsigned(Json::number_unsigned_t v) {
        return in_text() ? text_word(std::to_string(v)) : !scalar() || dom.number_unsigned(v);
    }
    bool number_float(Json::number_float_t v, const Json::string_t& s) {
        return in_text() ? text_word(format_double(v)) : !scalar() || dom.number_float(v, s);
    }
    bool string(Json::string_t& v) {
        if (!in_text()) return !scalar() || dom.string(v);
        text_separator();
        append_string_literal(text, v);
        return true;
    }
    bool binary(Json::binary_t& v) { return !scalar() || dom.binary(v); }
    bool start_object(std::size_t n) {
        if (strict_names) open.emplace_back();
        if (in_text()) return text_opens('{');
        if (!opens()) return in_text() ? text_opens('{') : true;
        open_is_object.push_back(true);
        return dom.start_object(n);
    }
    bool key(Json::string_t& v) {
        if (strict_names && !name_is_new(v)) {
            refused = true;
            return false;
        }
        if (in_text()) {
            // A repeated name would keep only its last value in a tree: the
            // text would differ, so the reader reads the whole again as a tree.
            for (const std::string& seen : text_names.back())
                if (seen == v) text_broken = true;
            text_names.back().push_back(v);
            text_separator();
            append_string_literal(text, v);
            text.push_back(':');
            text_first = true;
            return true;
        }
        if (skipping > 0) return true;
        const Choice& here = open_choices.back();
        if (here.whole) {
            next = Choice{};
            return dom.key(v);
        }
        for (std::size_t i = 0; i < here.count; ++i) {
            const KeptMember& m = here.members[i];
            if (m.name != v) continue;
            next = Choice{m.members.data(), m.members.size(), m.members.empty()};
            text_next = m.as_text && texts_allowed;
            return dom.key(v);
        }
        drop_next = true;
        return true;
    }
    bool end_object() {
        if (strict_names && !open.empty()) open.pop_back();
        if (in_text()) return text_closes('}');
        return !closes() || dom.end_object();
    }
    // One list of names per open object; objects are small, so a linear
    // search is cheaper than a set.
    bool name_is_new(const std::string& name) {
        if (name.empty() || name.find('\0') != std::string::npos || open.empty()) return false;
        for (const auto& seen : open.back())
            if (seen == name) return false;
        open.back().push_back(name);
        return true;
    }
    bool start_array(std::size_t n) {
        if (in_text()) return text_opens('[');
        if (!opens()) return in_text() ? text_opens('[') : true;
        open_is_object.push_back(false);
        return dom.start_array(n);
    }
    bool end_array() {
        if (in_text()) return text_closes(']');
        return !closes() || dom.end_array();
    }

    // A value kept as its compact text: written as write_compact writes the
    // value the tree would hold, and put in the tree as json_text.
    bool in_text() const { return capturing; }
    void text_separator() {
        if (!text_first) text.push_back(',');
        text_first = false;
    }
    bool text_word(const std::string& word) {
        text_separator();
        text += word;
        return true;
    }
    bool text_opens(char c) {
        text_separator();
        text.push_back(c);
        text_open.push_back(c);
        text_names.emplace_back();
        text_first = true;
        return true;
    }
    bool text_closes(char c) {
        text.push_back(c);
        text_open.pop_back();
        text_names.pop_back();
        text_first = false;
        if (!text_open.empty()) return true;
        capturing = false;
        Json::binary_t bytes(Json::binary_t::container_type(text.begin(), text.end()));
        return dom.binary(bytes);
    }
    template <class Exception>
    bool parse_error(std::size_t at, const std::string& token, const Exception&) {
        refused = true;
        // A number overflow is reported after its last byte; the person
        // looks for where the number begins.
        out_of_range = std::is_same_v<Exception, nlohmann::json::out_of_range>;
        position = out_of_range && at >= token.size() ? at - token.size() + 1 : at;
        return false;
    }

    nlohmann::detail::json_sax_dom_parser<Json> dom;
    // Refuses repeated, empty and NUL-holding member names (the library
    // would keep the last of two equal names silently).
    bool strict_names = false;
    std::vector<std::vector<std::string>> open;
    // The choice for the next value opened, one per open value built, and
    // how deep the reader is inside a value that is left out.
    Choice next;
    // Values kept as text: the one being written, its open brackets and the
    // names met in each open object.
    bool texts_allowed = false;
    bool text_next = false;
    bool capturing = false;
    bool text_first = true;
    bool text_broken = false;
    std::string text;
    std::vector<char> text_open;
    std::vector<std::vector<std::string>> text_names;
    std::vector<Choice> open_choices;
    std::vector<bool> open_is_object;
    bool drop_next = false;
    std::size_t skipping = 0;
    bool refused = false;
    bool out_of_range = false;
    std::uint64_t position = 0;
};

// Removes comments and/or trailing commas outside strings, keeping offsets
// roughly (comments become blanks).
std::string relax(std::string_view in, bool comments, bool commas) {
    std::string out;
    out.reserve(in.size());
    size_t i = 0, n = in.size();
    while (i < n) {
        char c = in[i];
        if (c == '"') {
            size_t j = i + 1;
            while (j < n && in[j] != '"') j += (in[j] == '\\') ? 2 : 1;
            j = std::min(n, j + 1);
            out.append(in.substr(i, j - i));
            i = j;
            continue;
        }
        if (comments && c == '/' && i + 1 < n && in[i + 1] == '/') {
            while (i < n && in[i] != '\n') { out.push_back(' '); ++i; }
            continue;
        }
        if (comments && c == '/' && i + 1 < n && in[i + 1] == '*') {
            size_t j = in.find("*/", i + 2);
            size_t end = (j == std::string_view::npos) ? n : j + 2;
            for (; i < end; ++i) out.push_back(in[i] == '\n' ? '\n' : ' ');
            continue;
        }
        if (commas && c == ',') {
            // Look past blanks (and, when allowed, comments) for a closing bracket.
            size_t j = i + 1;
            while (j < n) {
                if (in[j] == ' ' || in[j] == '\t' || in[j] == '\r' || in[j] == '\n') { ++j; continue; }
                if (comments && in[j] == '/' && j + 1 < n && in[j + 1] == '/') {
                    while (j < n && in[j] != '\n') ++j;
                    continue;
                }
                if (comments && in[j] == '/' && j + 1 < n && in[j + 1] == '*') {
                    size_t k = in.find("*/", j + 2);
                    j = (k == std::string_view::npos) ? n : k + 2;
                    continue;
                }
                break;
            }
            if (j < n && (in[j] == ']' || in[j] == '}')) { out.push_back(' '); ++i; continue; }
        }
        out.push_back(c);
        ++i;
    }
    return out;
}

void write_value(std::string& out, const Json& v, int indent, int level);

void newline(std::string& out, int indent, int level) {
    out.push_back('\n');
    out.append(static_cast<size_t>(indent * level), ' ');
}

// A string literal as append_string_literal writes it, copied from t[i] on.
bool copy_compact_string(std::string& out, std::string_view t, size_t& i) {
    const size_t start = i;
    size_t j = i + 1;
    const size_t n = t.size();
    while (j < n && t[j] != '"') {
        const unsigned char c = static_cast<unsigned char>(t[j]);
        if (c < 0x20) return false;
        if (c != '\\') {
            ++j;
            continue;
        }
        if (j + 1 >= n) return false;
        const char e = t[j + 1];
        if (e == '"' || e == '\\' || e == 'b' || e == 'f' || e == 'n' || e == 'r' || e == 't') {
            j += 2;
            continue;
        }
        // Only the other control characters, as backslash-u00 and two lowercase digits.
        if (e != 'u' || j + 5 >= n || t[j + 2] != '0' || t[j + 3] != '0' || (t[j + 4] != '0' && t[j + 4] != '1'))
            return false;
        const char d = t[j + 5];
        const int low = d >= '0' && d <= '9' ? d - '0' : d >= 'a' && d <= 'f' ? d - 'a' + 10 : -1;
        if (low < 0) return false;
        const int unit = (t[j + 4] - '0') * 16 + low;
        if (unit == '\b' || unit == '\f' || unit == '\n' || unit == '\r' || unit == '\t') return false;
        j += 6;
    }
    if (j >= n) return false;
    i = j + 1;
    out.append(t.substr(start, i - start));
    return true;
}

// A number as write_value writes it: an integer that fits 64 bits, or a
// double in format_double's shortest form.
bool copy_compact_number(std::string& out, std::string_view t, size_t& i) {
    const size_t start = i, n = t.size();
    size_t j = i;
    auto digits = [&] {
        const size_t from = j;
        while (j < n && t[j] >= '0' && t[j] <= '9') ++j;
        return j - from;
    };
    if (j < n && t[j] == '-') ++j;
    if (j < n && t[j] == '0') ++j;
    else if (digits() == 0) return false;
    bool whole = true;
    if (j < n && t[j] == '.') {
        ++j;
        if (digits() == 0) return false;
        whole = false;
    }
    if (j < n && (t[j] == 'e' || t[j] == 'E')) {
        ++j;
        if (j < n && (t[j] == '+' || t[j] == '-')) ++j;
        if (digits() == 0) return false;
        whole = false;
    }
    const std::string_view number = t.substr(start, j - start);
    const char* first = number.data();
    const char* last = first + number.size();
    if (whole) {
        if (number == "-0") return false;
        bool fits = false;
        if (number[0] == '-') {
            std::int64_t v = 0;
            auto r = std::from_chars(first, last, v);
            fits = r.ec == std::errc() && r.ptr == last;
        } else {
            std::uint64_t v = 0;
            auto r = std::from_chars(first, last, v);
            fits = r.ec == std::errc() && r.ptr == last;
        }
        if (!fits) return false;
    } else {
        double v = 0;
        auto r = std::from_chars(first, last, v);
        if (r.ec != std::errc() || r.ptr != last || format_double(v) != number) return false;
    }
    out.append(number);
    i = j;
    return true;
}

// Writes text in write_compact's form as write_value writes its parsed value;
// false, with `out` as it was, when the text is in any other form.
bool append_compact_text(std::string& out, std::string_view t, int indent, int level) {
    const size_t mark = out.size();
    auto fail = [&] {
        out.resize(mark);
        return false;
    };
    if (!core::is_valid_utf8(t)) return fail();
    std::vector<char> open;
    enum class Want { value, key, after } want = Want::value;
    auto depth = [&] { return level + static_cast<int>(open.size()); };
    size_t i = 0;
    const size_t n = t.size();
    while (i < n) {
        const char c = t[i];
        if (want == Want::key) {
            if (c != '"' || !copy_compact_string(out, t, i) || i >= n || t[i] != ':') return fail();
            ++i;
            out.push_back(':');
            if (indent > 0) out.push_back(' ');
            want = Want::value;
        } else if (want == Want::value) {
            if (c == '{' || c == '[') {
                const char close = c == '{' ? '}' : ']';
                out.push_back(c);
                ++i;
                if (i < n && t[i] == close) {
                    out.push_back(close);
                    ++i;
                    want = Want::after;
                    continue;
                }
                open.push_back(c);
                if (indent > 0) newline(out, indent, depth());
                want = c == '{' ? Want::key : Want::value;
            } else if (c == '"') {
                if (!copy_compact_string(out, t, i)) return fail();
                want = Want::after;
            } else if (c == '-' || (c >= '0' && c <= '9')) {
                if (!copy_compact_number(out, t, i)) return fail();
                want = Want::after;
            } else {
                bool literal = false;
                for (std::string_view word : {std::string_view("true"), std::string_view("false"), std::string_view("null")})
                    if (t.substr(i, word.size()) == word) {
                        out.append(word);
                        i += word.size();
                        literal = true;
                        break;
                    }
                if (!literal) return fail();
                want = Want::after;
            }
        } else {
            if (open.empty()) return fail();
            const char close = open.back() == '{' ? '}' : ']';
            if (c == ',') {
                out.push_back(',');
                ++i;
                if (indent > 0) newline(out, indent, depth());
                want = open.back() == '{' ? Want::key : Want::value;
            } else if (c == close) {
                open.pop_back();
                if (indent > 0) newline(out, indent, depth());
                out.push_back(close);
                ++i;
            } else {
                return fail();
            }
        }
    }
    if (want != Want::after || !open.empty()) return fail();
    return true;
}

void write_value(std::string& out, const Json& v, int indent, int level) {
    switch (v.type()) {
    case Json::value_t::null: out += "null"; break;
    case Json::value_t::boolean: out += v.get<bool>() ? "true" : "false"; break;
    case Json::value_t::number_integer: out += std::to_string(v.get<std::int64_t>()); break;
    case Json::value_t::number_unsigned: out += std::to_string(v.get<std::uint64_t>()); break;
    case Json::value_t::number_float: out += format_double(v.get<double>()); break;
    case Json::value_t::string: append_string_literal(out, v.get_ref<const std::string&>()); break;
    case Json::value_t::array: {
        out.push_back('[');
        if (v.empty()) { out.push_back(']'); break; }
        bool first = true;
        for (const auto& e : v) {
            if (!first) out.push_back(',');
            first = false;
            if (indent > 0) newline(out, indent, level + 1);
            write_value(out, e, indent, level + 1);
        }
        if (indent > 0) newline(out, indent, level);
        out.push_back(']');
        break;
    }
    case Json::value_t::object: {
        out.push_back('{');
        if (v.empty()) { out.push_back('}'); break; }
        bool first = true;
        for (auto it = v.begin(); it != v.end(); ++it) {
            if (!first) out.push_back(',');
            first = false;
            if (indent > 0) newline(out, indent, level + 1);
            append_string_literal(out, it.key());
            out.push_back(':');
            if (indent > 0) out.push_back(' ');
            write_value(out, it.value(), indent, level + 1);
        }
        if (indent > 0) newline(out, indent, level);
        out.push_back('}');
        break;
    }
    case Json::value_t::binary: {
        // JSON text standing for its value (json_text).
        const auto& bytes = v.get_binary();
        const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        if (append_compact_text(out, text, indent, level)) break;
        auto parsed = parse(text);
        if (parsed) write_value(out, *parsed, indent, level);
        else out += "null";
        break;
    }
    case Json::value_t::discarded: out += "null"; break;
    }
}

}  // namespace

bool is_well_formed(std::string_view text) {
    try {
        return Json::accept(text);
    } catch (const std::exception&) {
        return false;
    }
}

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Four hexadecimal digits at text[i..i+4), or -1.
long hex4(std::string_view text, std::size_t i) {
    if (i + 4 > text.size()) return -1;
    long v = 0;
    for (std::size_t k = 0; k < 4; ++k) {
        const int d = hex_digit(text[i + k]);
        if (d < 0) return -1;
        v = v * 16 + d;
    }
    return v;
}

// One string starting at the quote text[i]; i ends after its closing quote.
bool compact_string(std::string_view text, std::size_t& i) {
    const std::size_t n = text.size();
    ++i;
    while (i < n) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '"') {
            ++i;
            return true;
        }
        if (c < 0x20) return false;
        if (c == '\\') {
            if (i + 1 >= n) return false;
            const char e = text[i + 1];
            if (e == 'u') {
                const long unit = hex4(text, i + 2);
                if (unit < 0 || (unit >= 0xDC00 && unit <= 0xDFFF)) return false;
                i += 6;
                if (unit >= 0xD800 && unit <= 0xDBFF) {
                    if (i + 1 >= n || text[i] != '\\' || text[i + 1] != 'u') return false;
                    const long low = hex4(text, i + 2);
                    if (low < 0xDC00 || low > 0xDFFF) return false;
                    i += 6;
                }
            } else if (e == '"' || e == '\\' || e == '/' || e == 'b' || e == 'f' || e == 'n' || e == 'r' || e == 't') {
                i += 2;
            } else {
                return false;
            }
            continue;
        }
        if (c < 0x80) {
            ++i;
            continue;
        }
        const std::size_t length = core::utf8_sequence_length(text, i);
        if (length == 0) return false;
        i += length;
    }
    return false;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A number without an exponent and with few enough digits that every reader
// takes it exactly as written; anything else is left to the reader.
bool plain_number(std::string_view text, std::size_t& i) {
    const std::size_t n = text.size();
    if (i < n && text[i] == '-') ++i;
    const std::size_t first = i;
    if (i < n && text[i] == '0') ++i;
    else
        while (i < n && is_digit(text[i])) ++i;
    if (i == first || i - first > 18) return false;
    if (i < n && text[i] == '.') {
        const std::size_t fraction = ++i;
        while (i < n && is_digit(text[i])) ++i;
        if (i == fraction || i - fraction > 20) return false;
    }
    return !(i < n && (text[i] == 'e' || text[i] == 'E' || is_digit(text[i])));
}

bool literal(std::string_view text, std::size_t& i, std::string_view word) {
    if (text.substr(i, word.size()) != word) return false;
    i += word.size();
    return true;
}

}  // namespace

bool is_surely_compact(std::string_view text) {
    constexpr std::size_t kDeepest = 256;
    if (text.empty() || (text[0] != '{' && text[0] != '[')) return false;
    enum class Next { value, value_or_end, key, key_or_end, after };
    std::string open;  // '{' or '[' per open container
    Next next = Next::value;
    std::size_t i = 0;
    const std::size_t n = text.size();
    for (;;) {
        switch (next) {
        case Next::key_or_end:
            if (i < n && text[i] == '}') {
                ++i;
                open.pop_back();
                next = Next::after;
                break;
            }
            [[fallthrough]];
        case Next::key:
            if (i >= n || text[i] != '"' || !compact_string(text, i)) return false;
            if (i >= n || text[i] != ':') return false;
            ++i;
            next = Next::value;
            break;
        case Next::value_or_end:
            if (i < n && text[i] == ']') {
                ++i;
                open.pop_back();
                next = Next::after;
                break;
            }
            [[fallthrough]];
        case Next::value: {
            if (i >= n) return false;
            const char c = text[i];
            if (c == '{' || c == '[') {
                if (open.size() >= kDeepest) return false;
                open.push_back(c);
                ++i;
                next = c == '{' ? Next::key_or_end : Next::value_or_end;
                break;
            }
            bool ok;
            if (c == '"') ok = compact_string(text, i);
            else if (c == 't') ok = literal(text, i, "true");
            else if (c == 'f') ok = literal(text, i, "false");
            else if (c == 'n') ok = literal(text, i, "null");
            else ok = plain_number(text, i);
            if (!ok) return false;
            next = Next::after;
            break;
        }
        case Next::after:
            if (open.empty()) return i == n;
            if (i >= n) return false;
            if (text[i] == ',') {
                ++i;
                next = open.back() == '{' ? Next::key : Next::value;
            } else if (text[i] == (open.back() == '{' ? '}' : ']')) {
                ++i;
                open.pop_back();
            } else {
                return false;
            }
            break;
        }
    }
}

int nesting_depth(std::string_view text) {
    int depth = 0, deepest = 0;
    bool in_string = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (in_string) {
            if (c == '\\') ++i;
            else if (c == '"') in_string = false;
            continue;
        }
        if (c == '"') in_string = true;
        else if (c == '[' || c == '{') deepest = std::max(deepest, ++depth);
        else if (c == ']' || c == '}') --depth;
    }
    return deepest;
}

namespace {

std::optional<Json> parse_choosing(std::string_view text, ParseError* error, const ParseOptions& options,
                                   const KeptMembers* kept) {
    auto fail = [&](const char* code, std::string message, std::uint64_t offset = 0) -> std::optional<Json> {
        if (error) *error = ParseError{code, std::move(message), offset};
        return std::nullopt;
    };
    if (!core::is_valid_utf8(text)) return fail("not_utf8", kNotUtf8);
    // The depth is checked before parsing so that a hostile document cannot
    // drive the recursive parser deep.
    if (options.max_depth > 0 && nesting_depth(text) > options.max_depth) return fail("too_deep", kTooDeep);
    std::string relaxed;
    if (options.allow_comments || options.allow_trailing_commas) {
        relaxed = relax(text, options.allow_comments, options.allow_trailing_commas);
        text = relaxed;
    }
    try {
        Json value;
        PositionedDomReader reader(value, options.strict_member_names, kept, true);
        if (Json::sax_parse(text, &reader) && !reader.refused) {
            if (!reader.text_broken) return value;
            // A value kept as text repeats a name: read it as a tree instead.
            Json tree;
            PositionedDomReader again(tree, options.strict_member_names, kept, false);
            if (Json::sax_parse(text, &again) && !again.refused) return tree;
        }
        if (reader.out_of_range)
            return fail("out_of_range", std::to_string(reader.position) + kNumberTooLarge, reader.position);
        if (reader.position > 0)
            return fail("not_json", std::to_string(reader.position) + kBadShapeAt, reader.position);
        return fail("not_json", kNotJson);
    } catch (const std::exception&) {
        return fail("not_json", kNotJson);
    }
}

}  // namespace

std::optional<Json> parse(std::string_view text, ParseError* error, const ParseOptions& options) {
    return parse_choosing(text, error, options, nullptr);
}

std::optional<Json> parse_kept(std::string_view text, const KeptMembers& kept, ParseError* error,
                               const ParseOptions& options) {
    return parse_choosing(text, error, options, &kept);
}

void append_string_literal(std::string& out, std::string_view text) {
    std::string clean;
    if (!core::is_valid_utf8(text)) {
        core::append_replacing_invalid_utf8(clean, text);
        text = clean;
    }
    out.push_back('"');
    for (char ch : text) {
        unsigned char c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out.push_back(ch);
            }
        }
    }
    out.push_back('"');
}

std::string format_double(double value) {
    if (!std::isfinite(value)) return "null";
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    std::string s(buf, res.ptr);
    if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
    return s;
}

Json json_text(std::string_view text) {
    return Json::binary(Json::binary_t::container_type(text.begin(), text.end()));
}

bool is_compact_text(std::string_view text) {
    std::string copy;
    copy.reserve(text.size());
    return append_compact_text(copy, text, 0, 0);
}

std::string write_compact(const Json& value) {
    std::string out;
    write_value(out, value, 0, 0);
    return out;
}

std::string write_indented(const Json& value, int indent) {
    std::string out;
    write_value(out, value, indent, 0);
    return out;
}

std::string to_ascii_json(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    auto hex4 = [&out](std::uint32_t unit) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(unit));
        out += buf;
    };
    size_t i = 0, n = text.size();
    while (i < n) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            if (c == 0x7F) hex4(c);
            else out.push_back(static_cast<char>(c));
            ++i;
            continue;
        }
        size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        std::uint32_t cp = c & (len == 4 ? 0x07 : len == 3 ? 0x0F : 0x1F);
        for (size_t k = 1; k < len && i + k < n; ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        i += len;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            hex4(0xD800 + (cp >> 10));
            hex4(0xDC00 + (cp & 0x3FF));
        } else {
            hex4(cp);
        }
    }
    return out;
}

bool is_integer(const Json& v) { return v.is_number_integer(); }

const Json* find(const Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::optional<std::int64_t> get_int64(const Json& object, std::string_view key) {
    const Json* v = find(object, key);
    if (!v) return std::nullopt;
    if (v->is_number_unsigned()) {
        auto u = v->get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (v->is_number_integer()) return v->get<std::int64_t>();
    return std::nullopt;
}

std::optional<std::uint64_t> get_uint64(const Json& object, std::string_view key) {
    const Json* v = find(object, key);
    if (!v) return std::nullopt;
    if (v->is_number_unsigned()) return v->get<std::uint64_t>();
    if (v->is_number_integer()) {
        auto i = v->get<std::int64_t>();
        if (i < 0) return std::nullopt;
        return static_cast<std::uint64_t>(i);
    }
    return std::nullopt;
}

std::optional<double> get_number(const Json& object, std::string_view key) {
    const Json* v = find(object, key);
    if (!v || !v->is_number()) return std::nullopt;
    return v->get<double>();
}

std::optional<std::string> get_string(const Json& object, std::string_view key) {
    const Json* v = find(object, key);
    if (!v || !v->is_string()) return std::nullopt;
    return v->get<std::string>();
}

std::optional<bool> get_bool(const Json& object, std::string_view key) {
    const Json* v = find(object, key);
    if (!v || !v->is_boolean()) return std::nullopt;
    return v->get<bool>();
}

}  // namespace quarnel::json

namespace quarnel::json {

void StreamWriter::before_value() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (filled_.empty()) return;
    if (filled_.back()) out_.push_back(',');
    filled_.back() = true;
    if (indent_ > 0) newline(out_, indent_, static_cast<int>(filled_.size()));
}

void StreamWriter::open(char bracket) {
    before_value();
    out_.push_back(bracket);
    filled_.push_back(false);
}

void StreamWriter::close(char bracket) {
    const bool filled = filled_.back();
    filled_.pop_back();
    if (filled && indent_ > 0) newline(out_, indent_, static_cast<int>(filled_.size()));
    out_.push_back(bracket);
}

void StreamWriter::begin_object() { open('{'); }
void StreamWriter::end_object() { close('}'); }
void StreamWriter::begin_array() { open('['); }
void StreamWriter::end_array() { close(']'); }

void StreamWriter::key(std::string_view name) {
    before_value();
    append_string_literal(out_, name);
    out_.push_back(':');
    if (indent_ > 0) out_.push_back(' ');
    after_key_ = true;
}

void StreamWriter::spaced_key(std::string_view name) {
    const bool after_member = !filled_.empty() && filled_.back();
    before_value();
    if (after_member) out_.push_back(' ');
    append_string_literal(out_, name);
    out_ += ": ";
    after_key_ = true;
}

void StreamWriter::string(std::string_view text) {
    before_value();
    append_string_literal(out_, text);
}

void StreamWriter::string_or_null(std::string_view text) {
    if (text.empty()) null();
    else string(text);
}

void StreamWriter::null() {
    before_value();
    out_ += "null";
}

void StreamWriter::boolean(bool value) {
    before_value();
    out_ += value ? "true" : "false";
}

void StreamWriter::number(double value) {
    before_value();
    out_ += format_double(value);
}

void StreamWriter::signed_integer(std::int64_t value) {
    before_value();
    out_ += std::to_string(value);
}

void StreamWriter::unsigned_integer(std::uint64_t value) {
    before_value();
    out_ += std::to_string(value);
}

void StreamWriter::tree(const Json& value) {
    before_value();
    write_value(out_, value, indent_, static_cast<int>(filled_.size()));
}

void StreamWriter::text(std::string_view json_text) {
    before_value();
    const int level = static_cast<int>(filled_.size());
    if (append_compact_text(out_, json_text, indent_, level)) return;
    auto parsed = parse(json_text);
    if (parsed) write_value(out_, *parsed, indent_, level);
    else out_ += "null";
}

void StreamWriter::strings(std::string_view name, const std::vector<std::string>& list) {
    key(name);
    begin_array();
    for (const std::string& s : list) string(s);
    end_array();
}

}  // namespace quarnel::json
