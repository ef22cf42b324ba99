#include "core/protocol/line_reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/json/json.h"
#include "core/platform/text.h"
#include "core/protocol/crash_record.h"
#include "core/protocol/framing.h"

namespace quarnel::core::protocol::detail {
namespace {

enum class Kind : std::uint8_t { object, array, string, number, boolean_true, boolean_false, null };

struct Member {
    std::string_view key;    // as written; names with escapes are left to the full reader
    Kind kind = Kind::null;
    std::string_view raw;    // the value's bytes, a string with its quotes
    bool escaped = false;    // a string holding escapes
    std::size_t out_begin = 0;
    std::size_t out_end = 0;  // the value in the line form, in the scanner's output
};

constexpr std::size_t kMaxTopMembers = 16;

constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHighs = 0x8080808080808080ull;

// Nonzero when one of the eight bytes may end a plain run inside a string
// (a quote, a backslash or a control character). A hit in a byte can also
// mark the bytes above it, so the caller looks at the bytes one by one.
inline std::uint64_t string_stop_in(std::uint64_t w) {
    std::uint64_t quote = w ^ (kOnes * '"');
    std::uint64_t slash = w ^ (kOnes * '\\');
    std::uint64_t zero_quote = (quote - kOnes) & ~quote;
    std::uint64_t zero_slash = (slash - kOnes) & ~slash;
    std::uint64_t control = (w - kOnes * 0x20) & ~w;
    return (zero_quote | zero_slash | control) & kHighs;
}

inline int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Four hexadecimal digits at s, or -1.
inline int hex4(const char* s) {
    int v = 0;
    for (int i = 0; i < 4; ++i) {
        int d = hex_value(s[i]);
        if (d < 0) return -1;
        v = v * 16 + d;
    }
    return v;
}

// The characters of a string whose escapes the scanner has already checked.
void decode_string(std::string_view inner, std::string& out) {
    out.clear();
    out.reserve(inner.size());
    const char* s = inner.data();
    const char* end = s + inner.size();
    while (s < end) {
        const char* bs = static_cast<const char*>(std::memchr(s, '\\', static_cast<std::size_t>(end - s)));
        if (!bs) {
            out.append(s, static_cast<std::size_t>(end - s));
            break;
        }
        out.append(s, static_cast<std::size_t>(bs - s));
        char c = bs[1];
        s = bs + 2;
        switch (c) {
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
            std::uint32_t cp = static_cast<std::uint32_t>(hex4(s));
            s += 4;
            if (cp >= 0xD800 && cp <= 0xDBFF) {
                std::uint32_t low = static_cast<std::uint32_t>(hex4(s + 2));
                s += 6;
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            }
            append_utf8(out, cp);
            break;
        }
        default: out.push_back(c); break;  // " \ /
        }
    }
}

// One strict pass over a line that is already known to be valid UTF-8 and
// within the length limit. Writes each value in the line form to `out`.
class Scanner {
public:
    Scanner(std::string_view text, std::string& out) : p_(text.data()), end_(text.data() + text.size()), out_(out) {}

    // The whole line: one object and nothing after it but blanks. Its
    // members are recorded for the reader of the message.
    bool top(Member* members, std::size_t& count) {
        count = 0;
        skip_blanks();
        if (p_ >= end_ || *p_ != '{') return false;
        if (!container(true, members, &count)) return false;
        skip_blanks();
        return p_ == end_;
    }

private:
    const char* p_;
    const char* end_;
    std::string& out_;
    int depth_ = 0;
    std::vector<std::string_view> names_;  // names of the objects being read, innermost last
    std::vector<std::string_view> sorted_;
    std::string decoded_;

    void skip_blanks() {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\r' || *p_ == '\n')) ++p_;
    }

    // A member name and its colon; p_ is left at the value.
    bool member_name(std::string_view& name) {
        skip_blanks();
        if (p_ >= end_ || *p_ != '"') return false;
        bool escaped = false;
        if (!string_token(&escaped, &name) || escaped) return false;
        skip_blanks();
        if (p_ >= end_ || *p_ != ':') return false;
        ++p_;
        skip_blanks();
        return true;
    }

    // A string token from its opening quote; `inner` is what lies between
    // the quotes. Escapes are checked as the full reader checks them: the
    // known letters, four hexadecimal digits, surrogates only in pairs.
    bool string_token(bool* escaped, std::string_view* inner) {
        const char* start = ++p_;
        for (;;) {
            while (end_ - p_ >= 8) {
                std::uint64_t w;
                std::memcpy(&w, p_, 8);
                if (string_stop_in(w)) break;
                p_ += 8;
            }
            if (p_ >= end_) return false;
            unsigned char c = static_cast<unsigned char>(*p_);
            if (c == '"') break;
            if (c < 0x20) return false;
            if (c != '\\') { ++p_; continue; }
            *escaped = true;
            if (end_ - p_ < 2) return false;
            char e = p_[1];
            if (e == '"' || e == '\\' || e == '/' || e == 'b' || e == 'f' || e == 'n' || e == 'r' || e == 't') {
                p_ += 2;
                continue;
            }
            if (e != 'u' || end_ - p_ < 6) return false;
            int cp = hex4(p_ + 2);
            if (cp < 0 || (cp >= 0xDC00 && cp <= 0xDFFF)) return false;
            p_ += 6;
            if (cp >= 0xD800 && cp <= 0xDBFF) {
                if (end_ - p_ < 6 || p_[0] != '\\' || p_[1] != 'u') return false;
                int low = hex4(p_ + 2);
                if (low < 0xDC00 || low > 0xDFFF) return false;
                p_ += 6;
            }
        }
        *inner = std::string_view(start, static_cast<std::size_t>(p_ - start));
        ++p_;
        return true;
    }

    bool string_value(bool* escaped) {
        const char* start = p_;
        std::string_view inner;
        if (!string_token(escaped, &inner)) return false;
        if (!*escaped) {
            // Without escapes the text is already in the line form.
            out_.append(start, static_cast<std::size_t>(p_ - start));
        } else {
            decode_string(inner, decoded_);
            quarnel::json::append_string_literal(out_, decoded_);
        }
        return true;
    }

    bool digits() {
        const char* s = p_;
        while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
        return p_ != s;
    }

    // Numbers come out as the document tree would write them: a whole number
    // as its 64-bit value, anything with a fraction or an exponent as the
    // shortest text of its double.
    bool number() {
        const char* start = p_;
        bool negative = *p_ == '-';
        if (negative) ++p_;
        if (p_ >= end_) return false;
        if (*p_ == '0') ++p_;
        else if (*p_ >= '1' && *p_ <= '9') digits();
        else return false;
        bool fraction = false;
        if (p_ < end_ && *p_ == '.') {
            ++p_;
            fraction = true;
            if (!digits()) return false;
        }
        if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
            ++p_;
            fraction = true;
            if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
            if (!digits()) return false;
        }
        const char* stop = p_;
        if (!fraction) {
            if (negative) {
                std::int64_t v = 0;
                auto r = std::from_chars(start, stop, v);
                if (r.ec != std::errc() || r.ptr != stop) return false;
                out_ += std::to_string(v);
            } else {
                std::uint64_t v = 0;
                auto r = std::from_chars(start, stop, v);
                if (r.ec != std::errc() || r.ptr != stop) return false;
                out_.append(start, static_cast<std::size_t>(stop - start));
            }
            return true;
        }
        char buffer[64];
        std::size_t n = static_cast<std::size_t>(stop - start);
        if (n >= sizeof buffer) return false;
        std::memcpy(buffer, start, n);
        buffer[n] = '\0';
        // The same conversion the document tree uses, so both give one double.
        double d = std::strtod(buffer, nullptr);
        if (!std::isfinite(d)) return false;
        out_ += quarnel::json::format_double(d);
        return true;
    }

    bool word(const char* text, std::size_t n) {
        if (static_cast<std::size_t>(end_ - p_) < n || std::memcmp(p_, text, n) != 0) return false;
        p_ += n;
        out_.append(text, n);
        return true;
    }

    bool names_repeat(std::size_t first) {
        std::size_t n = names_.size() - first;
        if (n < 2) return false;
        if (n <= 8) {
            for (std::size_t i = first; i < names_.size(); ++i)
                for (std::size_t j = i + 1; j < names_.size(); ++j)
                    if (names_[i] == names_[j]) return true;
            return false;
        }
        sorted_.assign(names_.begin() + static_cast<std::ptrdiff_t>(first), names_.end());
        std::sort(sorted_.begin(), sorted_.end());
        return std::adjacent_find(sorted_.begin(), sorted_.end()) != sorted_.end();
    }

    // An object or an array from its opening bracket. Members and elements
    // are separated as the line form separates them.
    // With `members`, each member of the object is recorded there (the top
    // level, at most kMaxTopMembers of them).
    bool container(bool is_object, Member* members = nullptr, std::size_t* count = nullptr) {
        if (++depth_ > kMaxLineDepth) return false;
        const char close = is_object ? '}' : ']';
        ++p_;
        out_.push_back(is_object ? '{' : '[');
        const std::size_t first = names_.size();
        skip_blanks();
        if (p_ < end_ && *p_ == close) {
            ++p_;
        } else {
            for (;;) {
                Member scratch;
                Member* m = &scratch;
                if (members) {
                    if (*count == kMaxTopMembers) return false;
                    m = &members[(*count)++];
                }
                if (is_object) {
                    if (!member_name(m->key)) return false;
                    names_.push_back(m->key);
                    // A name without escapes is already in the line form.
                    out_.push_back('"');
                    out_.append(m->key.data(), m->key.size());
                    out_ += "\": ";
                } else {
                    skip_blanks();
                }
                const char* start = p_;
                m->out_begin = out_.size();
                if (!value(&m->kind, &m->escaped)) return false;
                m->raw = std::string_view(start, static_cast<std::size_t>(p_ - start));
                m->out_end = out_.size();
                skip_blanks();
                if (p_ >= end_) return false;
                if (*p_ == ',') {
                    ++p_;
                    out_ += ", ";
                    continue;
                }
                if (*p_ == close) {
                    ++p_;
                    break;
                }
                return false;
            }
        }
        out_.push_back(close);
        // A repeated name means one member replaces another in the tree:
        // the full reader knows which one stays.
        if (names_repeat(first)) return false;
        names_.resize(first);
        --depth_;
        return true;
    }

    bool value(Kind* kind, bool* escaped) {
        if (p_ >= end_) return false;
        switch (*p_) {
        case '{': *kind = Kind::object; return container(true);
        case '[': *kind = Kind::array; return container(false);
        case '"': *kind = Kind::string; return string_value(escaped);
        case 't': *kind = Kind::boolean_true; return word("true", 4);
        case 'f': *kind = Kind::boolean_false; return word("false", 5);
        case 'n': *kind = Kind::null; return word("null", 4);
        default:
            if (*p_ == '-' || (*p_ >= '0' && *p_ <= '9')) {
                *kind = Kind::number;
                return number();
            }
            return false;
        }
    }
};

// Reads members the way the full reader's member functions do, answering
// false wherever that reader would refuse.
class Members {
public:
    Members(const Member* members, std::size_t count, const std::string& out)
        : members_(members), count_(count), out_(out) {}

    const Member* find(std::string_view name) const {
        for (std::size_t i = 0; i < count_; ++i)
            if (members_[i].key == name) return &members_[i];
        return nullptr;
    }

    bool string(std::string_view name, std::size_t min_bytes, std::size_t max_bytes, std::string& out) const {
        return string_of(find(name), min_bytes, max_bytes, out);
    }

    bool optional_string(std::string_view name, std::size_t max_bytes, std::string& out) const {
        out.clear();
        const Member* m = find(name);
        return !m || string_of(m, 0, max_bytes, out);
    }

    bool integer(std::string_view name, std::uint64_t max, std::uint64_t& out) const {
        const Member* m = find(name);
        if (!m || m->kind != Kind::number) return false;
        const std::string_view t = m->raw;
        if (t.find_first_of(".eE") != std::string_view::npos) return false;
        std::uint64_t v = 0;
        if (t.front() == '-') {
            std::int64_t s = 0;
            auto r = std::from_chars(t.data(), t.data() + t.size(), s);
            if (r.ec != std::errc() || s != 0) return false;
        } else {
            auto r = std::from_chars(t.data(), t.data() + t.size(), v);
            if (r.ec != std::errc()) return false;
        }
        if (v > max) return false;
        out = v;
        return true;
    }

    bool boolean(std::string_view name, bool& out) const {
        const Member* m = find(name);
        if (!m || (m->kind != Kind::boolean_true && m->kind != Kind::boolean_false)) return false;
        out = m->kind == Kind::boolean_true;
        return true;
    }

    bool object_text(const Member* m, std::string& out) const {
        if (!m || m->kind != Kind::object) return false;
        out.assign(out_, m->out_begin, m->out_end - m->out_begin);
        return true;
    }

private:
    const Member* members_;
    std::size_t count_;
    const std::string& out_;

    static bool string_of(const Member* m, std::size_t min_bytes, std::size_t max_bytes, std::string& out) {
        if (!m || m->kind != Kind::string) return false;
        std::string_view inner = m->raw.substr(1, m->raw.size() - 2);
        if (!m->escaped) {
            // Unescaped text of a valid line is whole UTF-8 already.
            if (inner.size() < min_bytes || inner.size() > max_bytes) return false;
            out.assign(inner);
            return true;
        }
        std::string decoded;
        decode_string(inner, decoded);
        if (decoded.size() < min_bytes || decoded.size() > max_bytes) return false;
        out = truncate_utf8(decoded, max_bytes);
        return true;
    }
};

bool read_members(const Members& o, RunnerMessage& m) {
    using T = RunnerMessage::Type;
    std::string type;
    if (!o.string("type", 1, 32, type)) return false;
    if (type == "heartbeat") {
        m.type = T::heartbeat;
        if (!o.integer("seq", kMaxJsonInteger, m.seq) || !o.integer("unit", kMaxJsonInteger, m.unit)) return false;
        const Member* call = o.find("call");
        if (!call) return false;
        if (call->kind != Kind::null) {
            std::string text;
            if (!o.string("call", 0, 256, text)) return false;
            m.call = std::move(text);
        }
        return o.integer("call_ms", kMaxJsonInteger, m.call_ms);
    }
    if (type == "data") {
        m.type = T::data;
        if (!o.string("kind", 1, 32, m.kind)) return false;
        for (char c : m.kind)
            if (!((c >= 'a' && c <= 'z') || c == '_')) return false;
        return o.object_text(o.find("payload"), m.payload);
    }
    if (type == "progress") {
        m.type = T::progress;
        return o.integer("current", kMaxJsonInteger, m.current) && o.integer("total", kMaxJsonInteger, m.total) &&
               o.optional_string("message", 1024, m.message);
    }
    if (type == "log") {
        m.type = T::log;
        if (!o.string("level", 1, 16, m.level) || !o.string("message", 0, 4096, m.message)) return false;
        return m.level == "info" || m.level == "warn" || m.level == "error";
    }
    if (type == "result") {
        m.type = T::result;
        if (!o.string("command", 1, 32, m.command) || !o.boolean("ok", m.ok) ||
            !o.optional_string("message", 4096, m.message))
            return false;
        const Member* data = o.find("data");
        return !data || o.object_text(data, m.data);
    }
    if (type == "error") {
        m.type = T::error;
        return o.string("code", 1, 64, m.code) && o.string("message", 0, 4096, m.message);
    }
    if (type == "hello") {
        m.type = T::hello;
        std::uint64_t protocol = 0;
        if (!o.integer("protocol", 65535, protocol)) return false;
        m.protocol = static_cast<std::uint32_t>(protocol);
        return o.string("runner_version", 1, 64, m.runner_version) && o.string("arch", 1, 16, m.arch);
    }
    return false;
}

}  // namespace

bool read_runner_message_fast(std::string_view line, RunnerMessage& message) {
    if (line.size() > kMaxLineBytes || !is_valid_utf8(line)) return false;
    std::string out;
    out.reserve(line.size() + line.size() / 2 + 16);
    Member members[kMaxTopMembers];
    std::size_t count = 0;
    Scanner scanner(line, out);
    if (!scanner.top(members, count)) return false;
    message = RunnerMessage{};
    return read_members(Members(members, count, out), message);
}

}  // namespace quarnel::core::protocol::detail
