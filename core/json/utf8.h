#pragma once
// The strict UTF-8 walk every reader and writer of text shares: no over-long
// form, no surrogate (U+D800..U+DFFF), nothing above U+10FFFF, no sequence cut
// short. It sits in the lowest layer because the JSON reader and writer need
// it as much as everything above them; the other text helpers (encoding a code
// point, cutting to a byte limit) are in core/platform/text.h, which includes
// this header.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace quarnel::core {

// Length of the valid UTF-8 sequence starting at text[pos] (pos < size), or 0
// when none does.
inline std::size_t utf8_sequence_length(std::string_view text, std::size_t pos) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    const unsigned char c = s[pos];
    if (c < 0x80) return 1;
    auto cont = [&](std::size_t i, unsigned char lo, unsigned char hi) { return i < n && s[i] >= lo && s[i] <= hi; };
    if (c >= 0xC2 && c <= 0xDF) return cont(pos + 1, 0x80, 0xBF) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        unsigned char lo = 0x80, hi = 0xBF;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
        return cont(pos + 1, lo, hi) && cont(pos + 2, 0x80, 0xBF) ? 3 : 0;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        unsigned char lo = 0x80, hi = 0xBF;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
        return cont(pos + 1, lo, hi) && cont(pos + 2, 0x80, 0xBF) && cont(pos + 3, 0x80, 0xBF) ? 4 : 0;
    }
    return 0;
}

// The same, with the sequence's code point in `code` (left unspecified when
// the result is 0).
inline std::size_t decode_utf8(std::string_view text, std::size_t pos, std::uint32_t& code) {
    const std::size_t length = utf8_sequence_length(text, pos);
    if (length == 0) return 0;
    static constexpr unsigned char kLeadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    code = static_cast<unsigned char>(text[pos]) & kLeadMask[length];
    for (std::size_t k = 1; k < length; ++k) code = (code << 6) | (static_cast<unsigned char>(text[pos + k]) & 0x3F);
    return length;
}

// NUL is valid UTF-8.
inline bool is_valid_utf8(std::string_view text) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        // Runs of ASCII are the common case of every line.
        while (i + 8 <= n) {
            std::uint64_t w;
            std::memcpy(&w, s + i, 8);
            if (w & 0x8080808080808080ull) break;
            i += 8;
        }
        if (i >= n) break;
        if (s[i] < 0x80) {
            ++i;
            continue;
        }
        const std::size_t length = utf8_sequence_length(text, i);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

// What becomes of a NUL byte where a text is repaired or cut: a JSON string
// or a protocol text keeps it, a CSV field or an echoed name does not.
enum class NulByte { keep, replace };

// `text` with each byte that does not begin a valid sequence (and, with
// NulByte::replace, each NUL) replaced by U+FFFD, appended to `out`.
inline void append_replacing_invalid_utf8(std::string& out, std::string_view text, NulByte nul = NulByte::keep) {
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = utf8_sequence_length(text, i);
        if (length == 0 || (nul == NulByte::replace && text[i] == '\0')) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(text.substr(i, length));
            i += length;
        }
    }
}

inline std::string replace_invalid_utf8(std::string_view text, NulByte nul = NulByte::keep) {
    std::string out;
    out.reserve(text.size());
    append_replacing_invalid_utf8(out, text, nul);
    return out;
}

}  // namespace quarnel::core
