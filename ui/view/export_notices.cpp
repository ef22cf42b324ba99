#include "ui/view/export_notices.h"

namespace quarnel::ui {
namespace {

std::string grouped_digits(std::int64_t n) {
    std::string digits = std::to_string(n);
    const bool negative = !digits.empty() && digits[0] == '-';
    std::string body = negative ? digits.substr(1) : digits;
    std::string out;
    for (std::size_t i = 0; i < body.size(); ++i) {
        if (i > 0 && (body.size() - i) % 3 == 0) out.push_back(',');
        out.push_back(body[i]);
    }
    return negative ? "-" + out : out;
}

std::string format_label(const std::string& format) {
    if (format == "json") return "JSON";
    if (format == "junit") return "JUnit XML";
    if (format == "csv") return "CSV";
    if (format == "sheet-csv") return "シート用の CSV";
    return format;
}

int base64_value(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

Notice copied_notice(const Value& payload) {
    const std::string label = format_label(member_string(payload, "format"));
    if (member_bool(payload, "ok"))
        return {0, "クリップボードにコピーしました（" + label + "・" + grouped_digits(member_number(payload, "characters")) +
                       " 文字）"};
    return {2, "クリップボードにコピーできませんでした: " + member_string(payload, "message")};
}

Notice exported_notice(const Value& payload) {
    const bool ok = member_bool(payload, "ok");
    const std::int32_t level = ok ? 0 : 2;
    if (member_string(payload, "format") == "xlsx")
        return {level, ok ? member_string(payload, "message")
                          : "テストシートに書けませんでした: " + member_string(payload, "message")};
    return {level, ok ? "書き出しました: " + member_string(payload, "path")
                      : "書き出せませんでした: " + member_string(payload, "message")};
}

std::optional<std::string> decode_base64(std::string_view text) {
    std::string out;
    out.reserve(text.size() / 4 * 3 + 3);
    std::uint32_t bits = 0;
    int pending = 0;
    int padding = 0;
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '=') {
            ++padding;
            continue;
        }
        const int v = base64_value(c);
        if (v < 0 || padding > 0) return std::nullopt;
        bits = (bits << 6) | static_cast<std::uint32_t>(v);
        pending += 6;
        if (pending >= 8) {
            pending -= 8;
            out.push_back(static_cast<char>((bits >> pending) & 0xFF));
        }
    }
    if (padding > 2) return std::nullopt;
    return out;
}

}  // namespace quarnel::ui
