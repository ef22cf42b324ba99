#pragma once
// What the widgets' "wrap:" records (a wrapped text's lines, joined by
// U+0001 where a line ends inside a run of characters, by U+0002 where it
// ends at spaces and by a line feed where the text had one; a line cut for
// want of room ends with "…") say about how a text was broken, for the
// tests that draw screens in the real window.
#include <string>
#include <string_view>
#include <vector>

#include "ui/shell/view_context.h"
#include "ui/widgets/text_fit.h"

namespace quarnel::app::test {

namespace wrap_detail {

inline bool word_char(char32_t ch) { return ch > U' ' && ch < 0x2E80; }
inline bool digit(char32_t ch) { return ch >= U'0' && ch <= U'9'; }
inline bool katakana(char32_t ch) { return (ch >= 0x30A1 && ch <= 0x30FA) || (ch >= 0x30FC && ch <= 0x30FF); }
inline bool hiragana(char32_t ch) { return ch >= 0x3041 && ch <= 0x309F; }
inline bool kanji(char32_t ch) { return (ch >= 0x4E00 && ch <= 0x9FFF) || ch == 0x3005; }
inline bool letter(char32_t ch) { return hiragana(ch) || kanji(ch) || katakana(ch); }
inline bool wide(char32_t ch) { return ch >= 0x2E80; }
inline bool particle(char32_t ch) { return std::u32string_view(U"のはがをにでともへや").find(ch) != std::u32string_view::npos; }
inline bool closing(char32_t ch) { return std::u32string_view(U"）」』】〕〉》］｝").find(ch) != std::u32string_view::npos; }

// Whether the line break at `mark` lies at the end of a phrase: after a
// particle or after hiragana that follow a word, before a kanji or katakana
// word; after a particle that follows a closing bracket (「…」に | なる);
// or after the Japanese unit of a figure (1 マイクロ秒 | 刻み).
inline bool phrase_end(const std::u32string& text, std::size_t mark) {
    const char32_t l = text[mark - 1], f = text[mark + 1];
    if (particle(l) && mark >= 2 && closing(text[mark - 2])) return true;
    std::size_t k = mark - 1;
    if (l == U'秒' || katakana(l) || kanji(l)) {
        if (l == U'秒' && k > 0 && katakana(text[k - 1])) --k;
        if (katakana(text[k]))
            while (k > 0 && katakana(text[k - 1])) --k;
        while (k > 0 && text[k - 1] == U' ') --k;
        if (k > 0 && digit(text[k - 1]) && (kanji(f) || katakana(f))) return true;
    }
    if (!hiragana(l) || !(kanji(f) || katakana(f))) return false;
    if (particle(l)) return true;
    return mark >= 2 && hiragana(text[mark - 2]);
}

}  // namespace wrap_detail

// The faults of the wrapped texts in the records: a line that ends inside a
// number, a date, an identifier (a hyphen's too) or a word rather than at a
// space, between Japanese characters, after punctuation or a path's
// separator; inside a Japanese word (不合/格, かんた/ん, 平/均); a figure
// parted from its unit (3 件, 3件; a word from the figure after it, 平均 /
// 1, is a bound run's seam, taken where the run is wider than its line:
// the text fitting's own tests hold where that is); a paragraph whose
// last line is one character alone; a line cut with "…" where more of the
// text follows; and a line that starts with を, with a particle that ends
// its phrase (で、, の 27), with the particle after a Latin word (process /
// は) or with what follows a closing bracket (（…）/ を), but where a quoted
// label has the line before to itself; and a name shown as one thing
// (落ちた・固まった, かんたん確認) parted.
inline std::vector<std::string> wrap_faults(const std::vector<ui::ItemRect>& rects) {
    using namespace wrap_detail;
    std::vector<std::string> faults;
    for (const ui::ItemRect& r : rects) {
        if (!r.id.starts_with("wrap:")) continue;
        std::u32string text;
        const std::string_view bytes = std::string_view(r.id).substr(5);
        for (std::size_t at = 0; at < bytes.size();) text.push_back(ui::widgets::next_code_point(bytes, at));
        std::string shown = r.id.substr(5, 90);
        for (char& ch : shown)
            if (ch == 1 || ch == 2) ch = '/';
        std::size_t line_start = 0;
        bool after_wrap = false;
        for (std::size_t i = 0; i <= text.size(); ++i) {
            const bool end = i == text.size();
            const char32_t mark = end ? U'\n' : text[i];
            if (mark != 1 && mark != 2 && mark != U'\n') continue;
            // The line [line_start, i) ends here.
            if ((mark == U'\n') && after_wrap && i - line_start == 1) faults.push_back("alone: " + shown);
            if (!end && i > line_start && text[i - 1] == U'…') faults.push_back("cut inside: " + shown);
            if ((mark == 1 || mark == 2) && i > line_start && i + 1 < text.size()) {
                const char32_t l = text[i - 1], f = text[i + 1];
                const char32_t after = i + 2 < text.size() ? text[i + 2] : U'\n';
                const bool label_line = text[line_start] == U'「' && l == U'」';
                if (f == U'を' || (particle(f) && !letter(after)) ||
                    (hiragana(f) && !label_line && (closing(l) || !wide(l))))
                    faults.push_back("particle first: " + shown);
            }
            if (mark == 1 && i > line_start && i + 1 < text.size()) {
                const char32_t l = text[i - 1], f = text[i + 1];
                const char32_t b = i >= 2 ? text[i - 2] : U' ';
                const bool path = (l == U'\\' || l == U'/') && !(digit(b) && digit(f));
                // A run of more than 40 such characters (a SHA-256, a name of
                // 300 letters) is no number, date or id any cell could hold:
                // it is parted where its room ends.
                std::size_t run = 0;
                for (std::size_t k = i; k > 0 && (word_char(text[k - 1]) || text[k - 1] == 1); --k) run += text[k - 1] != 1;
                for (std::size_t k = i + 1; k < text.size() && (word_char(text[k]) || text[k] == 1); ++k) run += text[k] != 1;
                if (((word_char(l) && word_char(f) && !path) || (katakana(l) && katakana(f)) ||
                     (digit(l) && wide(f))) &&
                    run <= 40)
                    faults.push_back("broken: " + shown);
                if (letter(l) && letter(f) && !phrase_end(text, i)) faults.push_back("broken word: " + shown);
            }
            if (mark == 2 && i > line_start && i + 1 < text.size() && digit(text[i - 1]) && wide(text[i + 1]))
                faults.push_back("parted: " + shown);
            after_wrap = mark == 1 || mark == 2;
            line_start = i + 1;
        }
        // A name the window shows as one thing (a verdict's category, a run
        // level) parted across lines; the rooms of the window all hold one.
        std::u32string joined;
        std::vector<std::size_t> breaks;
        for (char32_t ch : text) {
            if (ch == 1 || ch == 2) breaks.push_back(joined.size());
            if (ch == 2) joined += U' ';
            else if (ch != 1) joined += ch;
        }
        // And the terms a line holds whole that the window shows: words
        // joined by ・, a figure's term and a phrase in brackets.
        for (std::u32string_view name : {std::u32string_view(U"落ちた・固まった"), std::u32string_view(U"かんたん確認"),
                                         std::u32string_view(U"途中で止めた"), std::u32string_view(U"NaN・inf"),
                                         std::u32string_view(U"（48 kHz・512 サンプル）"),
                                         std::u32string_view(U"AppContainer の外で）")})
            for (std::size_t at = joined.find(name); at != std::u32string::npos; at = joined.find(name, at + 1))
                for (std::size_t b : breaks)
                    if (b > at && b < at + name.size()) faults.push_back("name parted: " + shown);
    }
    return faults;
}

}  // namespace quarnel::app::test
