#include "ui/widgets/text_fit.h"

#include <algorithm>

#include <imgui.h>

#include "core/platform/text.h"

namespace quarnel::ui::widgets {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool is_control(char32_t c) {
    return c <= 0x08 || c == 0x0B || c == 0x0C || (c >= 0x0E && c <= 0x1F) || (c >= 0x7F && c <= 0x9F);
}

// Characters that turn the writing direction: drawn as visible tags so that
// a name cannot hide or reorder what follows it.
bool changes_direction(char32_t c) {
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

bool is_wide(char32_t c) {
    return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x3FFFF);
}

bool may_not_start_line(char32_t c) {
    switch (c) {
    case U'!': case U'%': case U')': case U',': case U'.': case U':': case U';': case U'?': case U']': case U'}':
    case 0x2025: case 0x2026:
    case 0x3001: case 0x3002: case 0x3005: case 0x3009: case 0x300B: case 0x300D: case 0x300F: case 0x3011:
    case 0x3015: case 0x301C:
    case 0x3041: case 0x3043: case 0x3045: case 0x3047: case 0x3049: case 0x3063: case 0x3083: case 0x3085:
    case 0x3087: case 0x308E: case 0x309D: case 0x309E:
    case 0x30A1: case 0x30A3: case 0x30A5: case 0x30A7: case 0x30A9: case 0x30C3: case 0x30E3: case 0x30E5:
    case 0x30E7: case 0x30EE: case 0x30F5: case 0x30F6:
    case 0x30FB: case 0x30FC: case 0x30FD: case 0x30FE:
    case 0xFF01: case 0xFF09: case 0xFF0C: case 0xFF0E: case 0xFF1A: case 0xFF1B: case 0xFF1F: case 0xFF3D:
    case 0xFF5D:
        return true;
    default:
        return false;
    }
}

// Katakana, the long-vowel mark and the iteration marks included (the middle
// dot that separates katakana words is not): a katakana word stays whole as
// a Latin word does, so "パラメーター" never comes out as "パラ" and "メーター".
bool is_katakana(char32_t c) {
    return (c >= 0x30A1 && c <= 0x30FA) || (c >= 0x30FC && c <= 0x30FF) || (c >= 0x31F0 && c <= 0x31FF) ||
           (c >= 0xFF66 && c <= 0xFF9F);
}

bool may_not_end_line(char32_t c) {
    switch (c) {
    case U'(': case U'[': case U'{':
    case 0x3008: case 0x300A: case 0x300C: case 0x300E: case 0x3010: case 0x3014:
    case 0xFF08: case 0xFF3B: case 0xFF5B:
        return true;
    default:
        return false;
    }
}

bool is_ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }
bool is_ascii_letter(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }

bool is_hiragana(char32_t c) { return c >= 0x3041 && c <= 0x309F; }

bool is_kanji(char32_t c) {
    return (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0x20000 && c <= 0x3FFFF) || c == 0x3005 || c == 0x3006;
}

// The one-character particles that end a Japanese phrase: a line may break
// after them before the next word (画面の|写し, 状態を|確かめる).
bool is_particle(char32_t c) {
    switch (c) {
    case U'の': case U'は': case U'が': case U'を': case U'に': case U'で': case U'と': case U'も': case U'へ': case U'や':
        return true;
    default:
        return false;
    }
}

// Set phrases with a particle inside them (間に合う, 気に入る, 役に立つ): the
// particle there ends no phrase, so "間に" never ends a line before "合わ".
bool inside_set_phrase(char32_t b, char32_t p, char32_t c) {
    static constexpr char32_t phrases[][3] = {{U'間', U'に', U'合'}, {U'気', U'に', U'入'}, {U'役', U'に', U'立'}};
    for (const auto& phrase : phrases)
        if (b == phrase[0] && p == phrase[1] && c == phrase[2]) return true;
    return false;
}

// A wide character that is no letter of a Japanese word: punctuation,
// brackets, the middle dot, symbols and full-width forms.
bool is_wide_mark(char32_t c) { return is_wide(c) && !is_hiragana(c) && !is_kanji(c) && !is_katakana(c); }

// The closing brackets and quotes of Japanese text: what follows one in
// hiragana is the particle or ending of the bracketed phrase（…）を, 「…」です.
bool closes_bracket(char32_t c) {
    switch (c) {
    case 0x3009: case 0x300B: case 0x300D: case 0x300F: case 0x3011: case 0x3015:
    case 0xFF09: case 0xFF3D: case 0xFF5D:
        return true;
    default:
        return false;
    }
}

// Whether a line may break between p and c, neither being a space; b is the
// character before p (0 at the start of the text, or a space). A path breaks
// after its separators, as a sentence does after its words; an identifier
// (ui.open-once, quarnel-cli), a number, a date or a run id (1.0.0,
// 2026-12-17, 20250201-090000-000003) never breaks, nor a number from the
// Japanese unit written straight after it (3件).
bool may_break_between(char32_t b, char32_t p, char32_t c) {
    if ((p == U'\\' || p == U'/') && c != U'\\' && c != U'/' && c != U'-' && !may_not_start_line(c))
        return !(is_ascii_digit(b) && is_ascii_digit(c));
    if (is_ascii_digit(p) || is_ascii_digit(c)) return false;
    return (is_wide(c) || is_wide(p)) && !may_not_start_line(c) && !may_not_end_line(p) &&
           !(is_katakana(c) && is_katakana(p));
}

// The Latin units a figure is written with: a figure and its unit are read
// as one ("3.5 GB", "48 kHz", "+20.0 dBFS", "12 %").
bool is_latin_unit(std::string_view word) {
    static constexpr std::string_view units[] = {"B",  "KB", "MB", "GB", "TB",  "KiB", "MiB", "GiB", "Hz",
                                                 "kHz", "dB", "dBFS", "ms", "us", "µs", "ns", "%",  "px", "bit"};
    for (std::string_view u : units)
        if (word == u) return true;
    return false;
}

// The word that starts at `at` after a run of spaces, up to the next space,
// line feed or wide character.
std::string_view latin_word_after_spaces(std::string_view text, std::size_t at) {
    while (at < text.size() && text[at] == ' ') ++at;
    std::size_t end = at;
    while (end < text.size()) {
        std::size_t i = end;
        const char32_t c = next_code_point(text, i);
        if (c == U' ' || c == U'\n' || is_wide(c)) break;
        end = i;
    }
    // Punctuation that closes the figure's phrase is not part of the unit.
    while (end > at && (text[end - 1] == ',' || text[end - 1] == '.' || text[end - 1] == ')' || text[end - 1] == ';'))
        --end;
    return text.substr(at, end - at);
}

// What follows a run of spaces: its first character, and whether it starts
// a plain figure (digits, with thousands separators and one decimal point,
// that end the text or meet a space or a Japanese character, as "1" in
// "不合格 1", "入 1・出 1" and "3.5" in "空き 3.5 GB"; a date, a version or
// a run id is none).
struct AfterSpaces {
    char32_t first = 0;
    bool count = false;
};

AfterSpaces after_spaces(std::string_view text, std::size_t at) {
    while (at < text.size() && text[at] == ' ') ++at;
    AfterSpaces a;
    if (at >= text.size()) return a;
    std::size_t i = at;
    a.first = next_code_point(text, i);
    if (!is_ascii_digit(a.first)) return a;
    const auto digit_at = [&](std::size_t k) { return k < text.size() && is_ascii_digit(static_cast<unsigned char>(text[k])); };
    bool point = false;
    for (;;) {
        while (digit_at(i)) ++i;
        if (i < text.size() && (text[i] == ',' || (text[i] == '.' && !point)) && digit_at(i + 1)) {
            point = point || text[i] == '.';
            ++i;
            continue;
        }
        break;
    }
    if (i >= text.size() || text[i] == ' ') {
        a.count = true;
    } else {
        const char32_t next = next_code_point(text, i);
        a.count = is_wide(next);
    }
    return a;
}

// How good a place to break a line is, best last; a line that overflows ends
// at the latest place of the best level it holds. Japanese is written
// without spaces, so its words are told apart by what they are made of: a
// phrase ends after a particle or after hiragana that follow a word (送り
// がな and particles), before a kanji or katakana word, and at punctuation.
// The levels below a break between words are taken only where nothing
// better lies on the line: a bound run (平均 1 マイクロ秒・99 パーセンタイル)
// wider than its room parts at its own seams before any word is parted, a
// quoted label that a line can hold is parted last, and a word wider than a
// whole line is parted between its characters rather than hidden: a
// wrapped text always shows all of itself.
enum BreakLevel : int {
    no_break = 0,
    // For want of room only: inside a Latin word, a number, an identifier
    // or a katakana word, where a particle would start the line, and inside
    // a word of a quoted label that a line can hold.
    inside_piece = 1,
    // Between two words of a quoted label that a line can hold, and before
    // the particle or ending after a closing bracket or quote.
    inside_quote = 2,
    inside_word = 3,   // between two characters of a Japanese word (不合/格, かん/たん)
    bound = 4,         // a figure from its unit (1 | マイクロ秒, 3 | 件, 3.5 | GB)
    // A bound run's own seams: a word from the count or figure that
    // follows it (平均 | 1 マイクロ秒, 不合格 | 1, 合計 | 12件), and the end
    // of a figure's unit before the next word (1 マイクロ秒 | 刻み).
    seam = 5,
    between_words = 6,
};
constexpr int kLevels = between_words + 1;

// How a run of spaces that follows p parts what is beside it: a figure from
// the Japanese word it counts or measures ("不合格 1", "入 1", "平均 1
// マイクロ秒") at a seam, from a particle ("残りの 27 件", "では 3.5 GB") as
// words part; a number from its unit ("60000 ミリ秒", "27 件", "3.5 GB")
// only where the figure with its unit is wider than the line; a Latin word
// from the particle or ending after it ("この PC の", "process は", "Gain
// です") never but for want of room, so that no line starts with a particle.
BreakLevel spaces_level(std::string_view text, std::size_t at, char32_t p) {
    const AfterSpaces a = after_spaces(text, at);
    if (is_wide(p) && a.count) return is_particle(p) ? between_words : seam;
    if (is_ascii_digit(p) && (is_wide(a.first) || is_latin_unit(latin_word_after_spaces(text, at)))) return bound;
    if (!is_wide(p) && is_hiragana(a.first)) return inside_piece;
    return between_words;
}

// Quoted labels of at most this many columns, quotes included (a Japanese
// character takes two, a Latin one), count as one piece for the room a text
// asks for (「かんたん確認」, 「Plugin Quarnel」).
constexpr int kShortQuote = 24;

// The names the window shows as one thing though they are written in
// several words: the categories of verdicts and of tests, and the run
// levels. Such a name moves to the next line whole where a line holds it,
// as a short quoted label does ("5 / 37 件、" | "落ちた・固まった 3", never
// "落ちた・" | "固まった 3"); only a line too narrow for it parts it.
constexpr std::string_view kSetNames[] = {
    "落ちた・固まった", "途中で止めた", "メモリ不足で止まった", "時間切れで止まった", "写しが変わり止めた",
    "かんたん確認", "音の安全", "音の正しさ", "前の版との比較", "pluginval 基準（参考）",
};

// The length in bytes of the set name that starts at `at`, or 0.
std::size_t set_name_at(std::string_view text, std::size_t at) {
    for (std::string_view name : kSetNames)
        if (text.compare(at, name.size(), name) == 0) return name.size();
    return 0;
}

bool opens_quote(char32_t c) { return c == 0x300C || c == 0x300E; }
bool closes_quote(char32_t c) { return c == 0x300D || c == 0x300F; }
// The round and lenticular brackets of a Japanese phrase: （…）, 〔…〕, 【…】.
bool opens_round(char32_t c) { return c == 0xFF08 || c == 0x3014 || c == 0x3010; }
bool closes_round(char32_t c) { return c == 0xFF09 || c == 0x3015 || c == 0x3011; }

constexpr char32_t kJoiningDot = 0x30FB;  // ・

// Whether the quoted label [open, close_end) (both quotes included) is to
// be kept on one line.
using QuoteKept = std::function<bool(std::size_t open, std::size_t close_end)>;
// Whether a term [begin, end) (a bracketed phrase, or words joined by ・)
// is to move to the next line whole, together with what closes it straight
// after, up to `reach`.
using TermKept = std::function<bool(std::size_t begin, std::size_t end, std::size_t reach)>;

// Reads a text character by character from a line's start and tells, before
// each character, how good a break before it would be.
class BreakScan {
public:
    BreakScan(std::string_view text, const QuoteKept& quote_kept, const TermKept* term_kept = nullptr)
        : text_(text), quote_kept_(&quote_kept), term_kept_(term_kept) {}

    // The break before `c`, which starts at byte `at`. Inside a quoted label
    // or a term that is kept whole, every break falls to the levels below a
    // Japanese word's.
    BreakLevel before(std::size_t at, char32_t c) {
        const BreakLevel level = plain_before(at, c);
        // Where the word that `c` starts begins: the line's start, or the
        // last break between words.
        if (!holds_ || level == between_words) word_start_ = at;
        if (!in_quote_ || level == no_break) return level;
        return level >= seam ? inside_quote : inside_piece;
    }

    // Takes `c`, which starts at byte `at`, onto the line; the character
    // after it starts at byte `next`.
    void take(std::size_t at, std::size_t next, char32_t c) {
        hiragana_run_ = is_hiragana(c) ? (is_hiragana(previous_) ? hiragana_run_ + 1 : 1) : 0;
        follow_unit(c);
        if (!in_quote_)
            if (const std::size_t name = set_name_at(text_, at)) {
                in_quote_ = (*quote_kept_)(at, at + name);
                quote_end_ = at + name;
            }
        if (in_quote_ && next >= quote_end_) in_quote_ = false;
        if (!in_quote_ && term_kept_ && *term_kept_) {
            if (opens_round(c)) keep_bracketed(at, next);
            else if (c == kJoiningDot) keep_joined(next);
        }
        if (opens_quote(c) && !in_quote_) {
            // The closing quote of a label: no line feed and no other
            // quote on the way, within a length any label keeps to.
            std::size_t k = next;
            for (int n = 0; k < text_.size() && n < kLongestLabel; ++n) {
                const char32_t d = next_code_point(text_, k);
                if (d == U'\n' || opens_quote(d)) break;
                if (closes_quote(d)) {
                    in_quote_ = (*quote_kept_)(at, k);
                    quote_end_ = k;
                    break;
                }
            }
        }
        before_ = previous_;
        previous_ = c;
        holds_ = true;
    }

private:
    static constexpr int kLongestLabel = 200;  // code points

    // A bracketed phrase moves to the next line whole where a line holds it
    // with what closes it straight after (a quote's end, a particle:
    // （…）を, （…）」に), so that no line starts with those.
    void keep_bracketed(std::size_t at, std::size_t next) {
        std::size_t k = next;
        int depth = 1;
        for (int n = 0; k < text_.size() && n < kLongestLabel; ++n) {
            const char32_t d = next_code_point(text_, k);
            if (d == U'\n') return;
            if (opens_round(d)) ++depth;
            if (closes_round(d) && --depth == 0) break;
        }
        if (depth != 0) return;
        const std::size_t close_end = k;
        std::size_t reach = k;
        while (reach < text_.size()) {
            std::size_t i = reach;
            const char32_t d = next_code_point(text_, i);
            if (!closes_bracket(d) && !may_not_start_line(d)) break;
            reach = i;
        }
        if (reach < text_.size()) {
            std::size_t i = reach;
            if (is_particle(next_code_point(text_, i))) reach = i;
        }
        in_quote_ = (*term_kept_)(at, close_end, reach);
        quote_end_ = close_end;
    }

    // Words joined by ・ (NaN・inf, 判定・保存) are one term: from the word
    // before the dot to the next break between words after it, it moves to
    // the next line whole where a line holds it and it is short enough to be
    // a term (a run of figures joined by ・ parts at its seams).
    void keep_joined(std::size_t next) {
        BreakScan probe = *this;
        probe.term_kept_ = nullptr;
        probe.previous_ = kJoiningDot;
        probe.before_ = previous_;
        probe.holds_ = true;
        std::size_t start = word_start_;
        while (start < next && text_[start] == ' ') ++start;
        std::size_t k = next;
        int columns = 0;
        for (std::size_t i = start; i < next;) columns += is_wide(next_code_point(text_, i)) ? 2 : 1;
        while (k < text_.size() && columns <= kShortQuote) {
            std::size_t i = k;
            const char32_t d = next_code_point(text_, i);
            // The break straight after a dot is one the term keeps: words
            // joined by several dots (PERF-02・SYS-03・SYS-12) are one term.
            if (d == U'\n' || (k > next && probe.previous_ != kJoiningDot && probe.plain_before(k, d) == between_words))
                break;
            probe.take(k, i, d);
            columns += is_wide(d) ? 2 : 1;
            k = i;
        }
        if (columns > kShortQuote || k == next) return;
        in_quote_ = (*term_kept_)(start, k, k);
        quote_end_ = k;
    }

    // Where the Japanese unit written after a figure stands: none, inside a
    // katakana unit (マイクロ…), or just ended (件, マイクロ秒).
    enum class Unit { none, katakana, ended };

    BreakLevel plain_before(std::size_t at, char32_t c) const {
        if (!holds_) return no_break;
        if (previous_ == U' ') return no_break;
        // A lone Latin letter names the word after it (C ランタイム, A 列):
        // the two part only where a figure would part from its unit.
        if (c == U' ' && is_ascii_letter(previous_) && !is_ascii_letter(before_) && !is_ascii_digit(before_) &&
            before_ != U'.' && before_ != U'-' && before_ != U'_') {
            const AfterSpaces a = after_spaces(text_, at);
            if (is_kanji(a.first) || is_katakana(a.first)) return bound;
        }
        if (c == U' ') return spaces_level(text_, at, previous_);
        // A figure after Japanese: after punctuation or a particle it
        // starts a phrase (、10 マイクロ秒, ・99 パーセンタイル, 全部で12件);
        // after a word it is that word's seam (合計12件). A Japanese unit
        // stays with the figure before it (3件).
        if (is_ascii_digit(c) && is_wide(previous_))
            return may_not_end_line(previous_)                              ? no_break
                   : is_wide_mark(previous_) || is_particle(previous_) ? between_words
                                                                       : seam;
        if (is_ascii_digit(previous_) && is_wide(c)) return may_not_start_line(c) ? no_break : bound;
        // The word after a figure's unit (1 マイクロ秒 | 刻み, 468 ブロック | 数).
        if ((is_kanji(c) || is_katakana(c)) &&
            ((unit_ == Unit::ended) || (unit_ == Unit::katakana && is_kanji(c) && c != U'秒')))
            return seam;
        if (!may_break_between(before_, previous_, c)) return inside_latin_word(c);
        // A particle never starts a line: after a Latin word, nor where it
        // ends its phrase before punctuation, a space, a figure or a quote
        // (なの|で、 オフライン|で 468 テスト|は「); を is never anything but a
        // particle.
        if (is_hiragana(c) && (!is_wide(previous_) || c == U'を' || (is_particle(c) && ends_phrase(at))))
            return inside_piece;
        // Nor after a closing bracket or quote, but where a quoted label
        // that a line can hold would part otherwise (「…」 | です).
        if (is_hiragana(c) && closes_bracket(previous_)) return inside_quote;
        // A katakana prefix and the kanji unit it makes (マイクロ秒, ミリ秒)
        // are one word.
        if (is_katakana(previous_) && c == U'秒') return inside_piece;
        if (!is_wide(previous_) || !is_wide(c)) return between_words;  // Latin beside Japanese, a path's separator
        if (is_wide_mark(previous_) || is_wide_mark(c)) return between_words;
        // A particle straight after a closing bracket or quote ends the
        // bracketed phrase（…）を | 切ったら, 「…」に | なります.
        if (is_particle(previous_) && closes_bracket(before_)) return between_words;
        if (inside_set_phrase(before_, previous_, c)) return inside_word;
        // A one-kanji word that ends its phrase stays with the phrase it
        // closes: "処理した間。", "（Job の中）" never leave 間 or 中 alone
        // at a line's start.
        if (is_hiragana(previous_) && (is_kanji(c) || is_katakana(c)) && (hiragana_run_ >= 2 || is_particle(previous_)))
            return is_kanji(c) && ends_phrase(at) ? inside_word : between_words;
        return inside_word;
    }

    // Follows a figure and the Japanese unit after it, with or without a
    // space between: a katakana unit ends with its last katakana or with
    // the 秒 after them, a kanji unit is one character.
    void follow_unit(char32_t c) {
        if (c == U' ') return;  // between a figure and its unit
        const bool after_figure = is_ascii_digit(figure_end_);
        figure_end_ = c;
        if (after_figure && is_katakana(c)) {
            unit_ = Unit::katakana;
        } else if (after_figure && is_kanji(c)) {
            unit_ = Unit::ended;
        } else if (unit_ == Unit::katakana && is_katakana(c)) {
        } else if (unit_ == Unit::katakana && c == U'秒') {
            unit_ = Unit::ended;
        } else {
            unit_ = Unit::none;
        }
    }

    // Whether the one-character phrase `c` at `at` ends there: what follows
    // is no letter of a Japanese word.
    bool ends_phrase(std::size_t at) const {
        std::size_t i = at;
        next_code_point(text_, i);
        if (i >= text_.size()) return true;
        const char32_t d = next_code_point(text_, i);
        return !is_wide(d) || is_wide_mark(d);
    }

    // Inside a Latin word, a number or an identifier, and between two
    // katakana: only for want of room, after the hyphens, underscores and
    // dots that join an identifier's parts first (vst3.parameter- | flags,
    // 20250201-090000- | 000003), never after a minus sign or an option's
    // hyphens (-5, --licenses) nor inside a decimal (1.5).
    BreakLevel inside_latin_word(char32_t c) const {
        if (may_not_start_line(c) || may_not_end_line(previous_)) return no_break;
        const auto letter = [](char32_t x) { return (x >= U'a' && x <= U'z') || (x >= U'A' && x <= U'Z'); };
        const bool joined = letter(before_) || is_ascii_digit(before_);
        if (joined && (previous_ == U'-' || previous_ == U'_') && (letter(c) || is_ascii_digit(c))) return inside_word;
        if (joined && previous_ == U'.' && letter(c)) return inside_word;
        return inside_piece;
    }

    std::string_view text_;
    const QuoteKept* quote_kept_;
    const TermKept* term_kept_ = nullptr;
    std::size_t word_start_ = 0;  // where the word being read began
    char32_t before_ = 0;    // the character before `previous_`
    char32_t previous_ = 0;  // the last character taken
    bool holds_ = false;     // the line holds a character
    int hiragana_run_ = 0;   // hiragana in a row, ending with `previous_`
    char32_t figure_end_ = 0;  // the last character taken that is no space
    Unit unit_ = Unit::none;
    bool in_quote_ = false;
    std::size_t quote_end_ = 0;  // the byte after the kept label's closing quote
};

}  // namespace

char32_t next_code_point(std::string_view text, std::size_t& position) {
    std::uint32_t code = 0;
    const std::size_t length = core::decode_utf8(text, position, code);
    if (length == 0) {
        ++position;
        return kReplacement;
    }
    position += length;
    return code;
}

void append_code_point_tag(std::string& out, char32_t code_point) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    out += "<U+";
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(code_point >> shift) & 0xF];
    out += '>';
}

std::string printable_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const char32_t c = next_code_point(text, i);
        if (c == U'\t') {
            out += "    ";
        } else if (c == U'\n') {
            out += '\n';
        } else if (c == U'\r') {
        } else if (is_control(c)) {
            core::append_utf8(out, kReplacement);
        } else if (changes_direction(c)) {
            append_code_point_tag(out, c);
        } else {
            core::append_utf8(out, c);
        }
    }
    return out;
}

std::string shorten_text(std::string_view text, std::size_t max_chars) {
    const std::string p = printable_text(text);
    std::string out;
    out.reserve(p.size());
    std::size_t taken = 0;
    std::size_t i = 0;
    while (i < p.size()) {
        if (taken == max_chars) {
            out += "…";
            break;
        }
        const std::size_t start = i;
        const char32_t c = next_code_point(p, i);
        if (c == U'\n')
            out += ' ';
        else
            out.append(p, start, i - start);
        ++taken;
    }
    return out;
}

namespace {

float span_width(std::string_view text, std::size_t begin, std::size_t end,
                 const std::function<float(char32_t)>& advance) {
    float w = 0;
    for (std::size_t i = begin; i < end;) w += advance(next_code_point(text, i));
    return w;
}

std::size_t code_points(std::string_view text, std::size_t begin, std::size_t end) {
    std::size_t n = 0;
    for (std::size_t i = begin; i < end; ++n) next_code_point(text, i);
    return n;
}

// The latest place of each level to break a line at, since its start.
struct Opportunities {
    std::size_t at[kLevels];
    Opportunities() {
        for (std::size_t& a : at) a = std::string_view::npos;
    }
    void note(BreakLevel level, std::size_t position) {
        if (level != no_break) at[level] = position;
    }
    // The latest place of the best level there is; npos where there is none.
    std::size_t best() const {
        for (int level = between_words; level > no_break; --level)
            if (at[level] != std::string_view::npos) return at[level];
        return std::string_view::npos;
    }
};

// A paragraph whose last line holds a single character (判断しまし / た)
// takes the last words of the line before down with it, where that line
// keeps two characters or more and the new last line fits its room.
void mend_lone_last_character(std::string_view text, std::vector<LineSpan>& lines, const std::vector<bool>& broke,
                              float width, const std::function<float(char32_t)>& advance, const QuoteKept& kept,
                              const TermKept& term) {
    for (std::size_t k = 1; k < lines.size(); ++k) {
        const bool last_of_paragraph = k + 1 == lines.size() || !broke[k];
        if (!broke[k - 1] || !last_of_paragraph) continue;
        LineSpan& prev = lines[k - 1];
        LineSpan& last = lines[k];
        if (code_points(text, last.begin, last.end) != 1) continue;
        // The place inside the line before that the wrapping would take.
        BreakScan scan(text, kept, &term);
        Opportunities found;
        for (std::size_t i = prev.begin; i < prev.end;) {
            const std::size_t at = i;
            const char32_t c = next_code_point(text, i);
            found.note(scan.before(at, c), at);
            scan.take(at, i, c);
        }
        const std::size_t best = found.best();
        if (best == std::string_view::npos) continue;
        std::size_t kept_end = best;
        while (kept_end > prev.begin && text[kept_end - 1] == ' ') --kept_end;
        std::size_t moved = best;
        while (moved < prev.end && text[moved] == ' ') ++moved;
        if (code_points(text, prev.begin, kept_end) < 2) continue;
        if (span_width(text, moved, last.end, advance) > width) continue;
        prev.end = kept_end;
        last.begin = moved;
    }
}

}  // namespace

std::vector<LineSpan> wrap_lines(std::string_view text, float width, const std::function<float(char32_t)>& advance,
                                 float first_width) {
    // A quoted label is kept whole where a line can hold it.
    const QuoteKept kept = [&](std::size_t open, std::size_t close_end) {
        return span_width(text, open, close_end, advance) <= width;
    };
    // A bracketed phrase, or words joined by ・, likewise.
    const TermKept term = [&](std::size_t begin, std::size_t, std::size_t reach) {
        return span_width(text, begin, reach, advance) <= width;
    };
    std::vector<LineSpan> lines;
    std::vector<bool> broke_after;  // the line ended by breaking, not at a line feed or the end
    const std::size_t n = text.size();
    std::size_t s = 0;
    for (;;) {
        const bool own_room = lines.empty() && first_width >= 0;
        const float room = own_room ? first_width : width;
        float running = 0;
        BreakScan scan(text, kept, &term);
        bool holds = false;
        Opportunities found;
        std::size_t end = n;
        std::size_t next = n + 1;
        bool broke = false;
        if (s < n) {
            std::size_t i = s;
            while (true) {
                const std::size_t at = i;
                const char32_t c = next_code_point(text, i);
                if (c == U'\n') {
                    end = at;
                    next = i;
                    break;
                }
                found.note(scan.before(at, c), at);
                running += advance(c);
                if (running > room && c != U' ' && (holds || own_room)) {
                    broke = true;
                    if (own_room) {
                        // A first line too short for the first word stays
                        // empty rather than parting the word.
                        const std::size_t word = found.at[between_words];
                        end = next = word == std::string_view::npos ? s : word;
                    } else if (const std::size_t best = found.best(); best != std::string_view::npos) {
                        end = next = best;
                    } else {
                        // Not even a character may part here (a run of
                        // 。 or ー): the line ends where the room does.
                        end = next = at;
                    }
                    break;
                }
                scan.take(at, i, c);
                holds = true;
                if (i >= n) {
                    end = n;
                    next = n + 1;
                    break;
                }
            }
        }
        std::size_t e = end;
        while (e > s && text[e - 1] == ' ') --e;
        lines.push_back({s, e});
        broke_after.push_back(broke);
        if (next > n) break;
        if (broke)
            while (next < n && text[next] == ' ') ++next;
        s = next;
    }
    mend_lone_last_character(text, lines, broke_after, width, advance, kept, term);
    return lines;
}

float widest_word(std::string_view text, const std::function<float(char32_t)>& advance) {
    // A short quoted label counts as one piece, and so does a short phrase in
    // brackets: the room asked for keeps it on one line.
    const QuoteKept kept = [text](std::size_t open, std::size_t close_end) {
        int columns = 0;
        for (std::size_t i = open; i < close_end;) columns += is_wide(next_code_point(text, i)) ? 2 : 1;
        return columns <= kShortQuote;
    };
    float widest = 0, running = 0;
    // Words joined by ・ are not asked room for: a list of ids joined so
    // (PERF-02・SYS-03・SYS-12) asks for its widest id and parts at its dots.
    const TermKept term = [&kept, text](std::size_t begin, std::size_t end, std::size_t) {
        std::size_t first = begin;
        return opens_round(next_code_point(text, first)) && kept(begin, end);
    };
    BreakScan scan(text, kept, &term);
    char32_t previous = U'\n';
    bool spaces_break = true;  // the run of spaces being read parts what is beside it
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t at = i;
        const char32_t c = next_code_point(text, i);
        if (c == U'\n') {
            running = 0;
            scan = BreakScan(text, kept, &term);
            previous = c;
            continue;
        }
        const BreakLevel level = scan.before(at, c);
        if (c == U' ') {
            // Spaces that bind a count to its word belong to the piece.
            if (previous != U' ') spaces_break = previous == U'\n' || level == between_words;
            if (spaces_break) running = 0;
            else running += advance(c);
        } else {
            if (level == between_words) running = 0;
            running += advance(c);
            widest = std::max(widest, running);
        }
        scan.take(at, i, c);
        previous = c;
    }
    return widest;
}

float widest_word_current(std::string_view text) {
    ImFont* font = ImGui::GetFont();
    ImFontBaked* baked = font ? font->GetFontBaked(ImGui::GetFontSize()) : nullptr;
    return widest_word(text, [baked](char32_t c) {
        if (!baked) return 0.0f;
        if (c > IM_UNICODE_CODEPOINT_MAX) c = kReplacement;
        return baked->GetCharAdvance(static_cast<ImWchar>(c));
    });
}

std::vector<LineSpan> wrap_current(std::string_view text, float width, float first_width) {
    ImFont* font = ImGui::GetFont();
    const float size = ImGui::GetFontSize();
    ImFontBaked* baked = font ? font->GetFontBaked(size) : nullptr;
    return wrap_lines(
        text, width,
        [baked](char32_t c) {
            if (!baked) return 0.0f;
            if (c > IM_UNICODE_CODEPOINT_MAX) c = kReplacement;
            return baked->GetCharAdvance(static_cast<ImWchar>(c));
        },
        first_width);
}

}  // namespace quarnel::ui::widgets
