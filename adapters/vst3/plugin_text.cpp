#include "adapters/vst3/plugin_text.h"

#include <exception>

#include "core/platform/text.h"
#include "core/protocol/framing.h"

namespace quarnel::adapters::vst3 {
namespace {

constexpr std::size_t kTextLimit = 1024;

void note_field(CallObserver& observer, std::string_view field, std::string_view text) {
    std::string n(field);
    n += text;
    observer.note(n);
}

void note_missing_terminator(CallObserver& observer, std::string_view field, std::size_t capacity) {
    note_field(observer, field,
               ": 終わりの 0 がない（" + std::to_string(capacity) + " 文字で切った）");
}

// Replaces bytes below 0x20 and 0x7F by '?'; true when one was replaced.
bool replace_unprintable(std::string& text) {
    bool replaced = false;
    for (char& c : text) {
        const unsigned char b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) {
            c = '?';
            replaced = true;
        }
    }
    return replaced;
}

}  // namespace

std::string to_utf8_checked(const char16_t* buffer, std::size_t capacity, std::string_view field,
                            CallObserver& observer) {
    std::size_t n = 0;
    while (n < capacity && buffer[n] != 0) ++n;
    if (n == capacity) note_missing_terminator(observer, field, capacity);
    bool lone = false;
    for (std::size_t i = 0; i < n; ++i) {
        const char16_t u = buffer[i];
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 1 < n && buffer[i + 1] >= 0xDC00 && buffer[i + 1] <= 0xDFFF) {
                ++i;
            } else {
                lone = true;
                break;
            }
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            lone = true;
            break;
        }
    }
    if (lone)
        note_field(observer, field,
                   ": UTF-16 として正しくない文字（対のないサロゲート）を置き換えた");
    std::string text;
    try {
        text = platform::to_utf8(
            std::wstring_view(reinterpret_cast<const wchar_t*>(buffer), n));
    } catch (const std::exception&) {
        text.clear();
    }
    text = core::truncate_utf8(text, kTextLimit);
    if (replace_unprintable(text))
        note_field(observer, field, ": 表示できない文字を ? に置き換えた");
    return text;
}

std::string copy_utf8_checked(const char* buffer, std::size_t capacity, std::string_view field,
                              CallObserver& observer) {
    std::size_t n = 0;
    while (n < capacity && buffer[n] != 0) ++n;
    if (n == capacity) note_missing_terminator(observer, field, capacity);
    const std::string_view raw(buffer, n);
    std::string text = core::truncate_utf8(raw, kTextLimit);
    const bool changed = text != raw;
    if (replace_unprintable(text) || changed)
        note_field(observer, field, ": 表示できない文字を ? に置き換えた");
    return text;
}

}  // namespace quarnel::adapters::vst3
