#include "core/export_writers/export_text.h"

#include <algorithm>
#include <cstdint>

#include "core/catalogue/catalogue.h"
#include "core/platform/text.h"

namespace quarnel::core {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The five markup characters; the two escapes write the apostrophe apart.
std::string_view markup_reference(std::uint32_t c, std::string_view apostrophe) {
    switch (c) {
    case '"': return "&quot;";
    case '&': return "&amp;";
    case '\'': return apostrophe;
    case '<': return "&lt;";
    case '>': return "&gt;";
    default: return {};
    }
}

// Appends the text with what `row` gives for a character in its place (an
// empty answer keeps the character); broken UTF-8 becomes U+FFFD. Printable
// ASCII other than markup is kept by every row, so runs of it (most of any
// text) are copied whole.
template <typename Row>
void walk(std::string& out, std::string_view text, Row row) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b >= 0x20 && b < 0x7F && b != '"' && b != '&' && b != '\'' && b != '<' && b != '>') {
            ++i;
            continue;
        }
        std::uint32_t code = 0;
        const std::size_t length = decode_utf8(text, i, code);
        const std::string_view replacement = length == 0 ? kReplacement : row(code);
        if (replacement.empty()) {
            i += length;
            continue;
        }
        out.append(text, kept, i - kept);
        out += replacement;
        i += length == 0 ? 1 : length;
        kept = i;
    }
    out.append(text, kept, std::string_view::npos);
}

std::string normal_form(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c == '/') c = '\\';
        else if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool is_name_byte(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c >= 0x80;
}

constexpr std::string_view kUsersSegment = ":\\users\\";

}  // namespace

std::string replace_path_mentions(std::string_view text, std::string_view normal_path, std::string_view placeholder) {
    if (normal_path.empty()) return std::string(text);
    const std::string normal = normal_form(text);
    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0;
    std::size_t from = 0;
    while (true) {
        const std::size_t at = normal.find(normal_path, from);
        if (at == std::string::npos) break;
        const std::size_t end = at + normal_path.size();
        if (end < normal.size() && is_name_byte(static_cast<unsigned char>(normal[end]))) {
            from = at + 1;
            continue;
        }
        out.append(text.substr(copied, at - copied));
        out += placeholder;
        copied = from = end;
    }
    out.append(text.substr(copied));
    return out;
}

std::string redact_user_paths(std::string_view text, const std::vector<PathMask>& table) {
    struct Kept {
        std::string path;
        std::string_view placeholder;
    };
    std::vector<Kept> kept;
    std::vector<std::string> user_folders;
    for (const PathMask& entry : table) {
        std::string path = normal_form(entry.path);
        while (path.size() > 3 && path.back() == '\\') path.pop_back();
        if (path.size() < 3) continue;
        if (path.size() >= 8) {
            const std::size_t at = path.find(kUsersSegment);
            if (at != std::string::npos && at != 0) {
                const std::size_t name = at + kUsersSegment.size();
                std::size_t end = path.find('\\', name);
                if (end == std::string::npos) end = path.size();
                if (end > name) user_folders.push_back(path.substr(0, end));
            }
        }
        kept.push_back({std::move(path), entry.placeholder});
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [](const Kept& a, const Kept& b) { return a.path.size() > b.path.size(); });
    std::string out(text);
    for (const Kept& k : kept) out = replace_path_mentions(out, k.path, k.placeholder);
    for (const std::string& folder : user_folders) out = replace_path_mentions(out, folder, "<利用者のフォルダー>");

    const std::string normal = normal_form(out);
    std::string result;
    result.reserve(out.size());
    std::size_t copied = 0;
    std::size_t from = 0;
    while (true) {
        const std::size_t at = normal.find(kUsersSegment, from);
        if (at == std::string::npos) break;
        const std::size_t name = at + kUsersSegment.size();
        if (at == 0) {
            from = name;
            continue;
        }
        const std::size_t end = normal.find_first_of(std::string_view("\\\"' \n\t<)"), name);
        const std::size_t stop = end == std::string::npos ? normal.size() : end;
        if (stop > name) {
            result.append(out, copied, name - copied);
            result += "<利用者>";
            copied = stop;
            from = stop;
        } else {
            from = name;
        }
    }
    result.append(out, copied, std::string::npos);
    return result;
}

std::string_view verdict_text(std::string_view verdict) {
    if (verdict == "crashed") return "落ちた・固まった";
    if (verdict == "fail") return "不合格";
    if (verdict == "warn") return "警告";
    if (verdict == "not_run") return "未実施";
    if (verdict == "pass") return "合格";
    return "参考";
}

std::string escape_xml_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    walk(out, text, [](std::uint32_t c) -> std::string_view {
        if ((c < 0x20 && c != '\t' && c != '\n') || (c >= 0x7F && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) ||
            (c >= 0x2066 && c <= 0x2069) || (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE)
            return kReplacement;
        return markup_reference(c, "&#39;");
    });
    return out;
}

void append_xml_attribute(std::string& out, std::string_view text, bool escape_whitespace) {
    walk(out, text, [escape_whitespace](std::uint32_t c) -> std::string_view {
        if (c == '\t' || c == '\n') return escape_whitespace ? (c == '\t' ? "&#9;" : "&#10;") : std::string_view{};
        if (c == '\r') return "&#13;";
        if (c < 0x20 || c == 0xFFFE || c == 0xFFFF) return kReplacement;
        return markup_reference(c, "&apos;");
    });
}

std::string escape_xml_attribute(std::string_view text, bool escape_whitespace) {
    std::string out;
    out.reserve(text.size());
    append_xml_attribute(out, text, escape_whitespace);
    return out;
}

std::string group_display_name(std::string_view code) {
    for (int g = 0; g <= static_cast<int>(TestGroup::external_tool); ++g) {
        const auto group = static_cast<TestGroup>(g);
        if (group_code(group) == code) return std::string(code) + " " + std::string(group_name(group));
    }
    return std::string(code);
}

}  // namespace quarnel::core
