#include <gtest/gtest.h>

#include "ui/widgets/text_fit.h"

using namespace quarnel::ui::widgets;

namespace {

// Every code point one unit wide, wide (CJK) ones two.
float fake_width(char32_t c) {
    return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xFF00 && c <= 0xFFEF) ? 2.0f : 1.0f;
}

std::vector<std::string> wrapped(const std::string& text, float width, float first_width = -1) {
    std::vector<std::string> out;
    for (const LineSpan& l : wrap_lines(text, width, fake_width, first_width))
        out.push_back(text.substr(l.begin, l.end - l.begin) + (l.clipped ? "…" : ""));
    return out;
}

}  // namespace

TEST(TextFit, PrintableReplacesWhatMustNotReachTheRenderer) {
    struct Case {
        std::string input;
        std::string expected;
    };
    const Case cases[] = {
        {"plain", "plain"},
        {"\xC3\x28", "\xEF\xBF\xBD("},
        {"a\xE3\x81", "a\xEF\xBF\xBD\xEF\xBF\xBD"},              // cut at the end: one per byte
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                // overlong
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // above U+10FFFF
        {"a\tb", "a    b"},
        {"a\r\nb", "a\nb"},
        {"x\xE2\x80\x8Fy", "x<U+200F>y"},
        {"\xE2\x80\xAE" "evil", "<U+202E>evil"},
        {"\x07", "\xEF\xBF\xBD"},
        {"\xC2\x85", "\xEF\xBF\xBD"},  // C1 control
        {"日本語 ✓", "日本語 ✓"},
        {"\xF0\x9F\x8E\xB5", "\xF0\x9F\x8E\xB5"},  // four bytes, kept
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(printable_text(c.input), c.expected) << c.input;
}

TEST(TextFit, DecodingMovesOneByteOnInvalidInput) {
    const std::string text = "\xE3\x81" "a";
    std::size_t at = 0;
    EXPECT_EQ(next_code_point(text, at), 0xFFFDu);
    EXPECT_EQ(at, 1u);
    EXPECT_EQ(next_code_point(text, at), 0xFFFDu);
    EXPECT_EQ(next_code_point(text, at), U'a');
    EXPECT_EQ(at, 3u);
    std::string tag;
    append_code_point_tag(tag, 0x1202E);
    EXPECT_EQ(tag, "<U+202E>");
}

TEST(TextFit, ShortenCountsCodePoints) {
    struct Case {
        std::string input;
        std::size_t limit;
        std::string expected;
    };
    const Case cases[] = {
        {"abcdef", 3, "abc…"},  {"abcdef", 6, "abcdef"}, {"abcdef", 0, "…"}, {"", 0, ""},
        {"a\nb", 5, "a b"},     {"日本語です", 2, "日本…"}, {"a\x01", 5, "a\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) EXPECT_EQ(shorten_text(c.input, c.limit), c.expected) << c.input << " " << c.limit;
    // A 10,000-character name keeps exactly the limit.
    EXPECT_EQ(shorten_text(std::string(10000, 'x'), 60), std::string(60, 'x') + "…");
}

TEST(TextFit, WrapBreaksLatinAtSpacesAndJapaneseBetweenWords) {
    using Lines = std::vector<std::string>;
    struct Case {
        std::string text;
        float width;
        float first_width;
        Lines expected;
    };
    const Case cases[] = {
        {"", 10, -1, {""}},
        {"abc\n", 10, -1, {"abc", ""}},
        {"one two three", 7, -1, {"one two", "three"}},
        {"one   two", 4, -1, {"one", "two"}},             // spaces after a wrap do not start the line
        {"a\n  b", 10, -1, {"a", "  b"}},                 // spaces after a line feed do
        // A word wider than the room is parted where the room ends: nothing
        // of it is hidden.
        {"abcdefghij", 4, -1, {"abcd", "efgh", "ij"}},
        {"abcdefghij\nxy", 4, -1, {"abcd", "efgh", "ij", "xy"}},
        {"see AudioPluginDemo now", 8, -1, {"see", "AudioPlu", "ginDemo", "now"}},
        {"日本語の文", 4, -1, {"日本", "語の", "文"}},
        {"です。ます", 4, -1, {"で", "す。", "ます"}},      // never before 。
        {"ああ、", 4, -1, {"あ", "あ、"}},                  // never before 、
        {"あかっ", 4, -1, {"あ", "かっ"}},                  // never before っ
        {"あデー", 4, -1, {"あ", "デー"}},                  // never before ー
        {"あ「い", 4, -1, {"あ", "「い"}},                  // never after 「
        {"あ（い", 4, -1, {"あ", "（い"}},                  // never after （
        {"日本abc", 5, -1, {"日本", "abc"}},               // Japanese then Latin may break
        // A Japanese word stays whole: a phrase ends after a particle or
        // after hiragana that follow a word, before a kanji or katakana
        // word, and at punctuation; inside a phrase the line breaks only
        // where the phrase is wider than the line.
        {"判定は不合格です", 8, -1, {"判定は", "不合格", "です"}},
        {"かんたん確認を選ぶ", 10, -1, {"かんたん", "確認を選ぶ"}},
        {"画面の写しを証拠に残した", 12, -1, {"画面の写しを", "証拠に残した"}},
        {"閉じ込めの外でスキャンし直す", 16, -1, {"閉じ込めの外で", "スキャンし直す"}},
        {"使う人が止めた", 10, -1, {"使う人が", "止めた"}},
        {"状態を確かめる", 8, -1, {"状態を", "確かめる"}},
        {"落ちた・固まった", 10, -1, {"落ちた・", "固まった"}},
        // A short name in quotes stays on one line where the line holds it,
        // and breaks between its words where it does not.
        {"ふだんは「かんたん確認」です", 20, -1, {"ふだんは", "「かんたん確認」です"}},
        {"ふだんは「かんたん確認」です", 14, -1, {"ふだんは", "「かんたん", "確認」です"}},
        // A katakana word stays whole, as a Latin word does, and is parted
        // only where it is wider than the room.
        {"見つかったパラメーター", 14, -1, {"見つかった", "パラメーター"}},
        {"テストのエディター", 10, -1, {"テストの", "エディター"}},
        {"パラメーター", 6, -1, {"パラ", "メー", "ター"}},
        {"のｴﾃﾞｨﾀｰ", 12, -1, {"の", "ｴﾃﾞｨﾀｰ"}},
        // A path breaks after its separators; an identifier, a number, a
        // date, a run id and an option never break where the room holds
        // them, and part after a joining hyphen or dot where it does not.
        {"C:\\Plugins\\Gain.vst3", 12, -1, {"C:\\Plugins\\", "Gain.vst3"}},
        {"vst3.parameter-flags", 16, -1, {"vst3.parameter-", "flags"}},
        {"ui.open-once の結果", 10, -1, {"ui.open-", "once の", "結果"}},
        // A number stays with the Japanese word it counts or measures, with
        // or without a space between.
        {"音声 入 1・出 1", 8, -1, {"音声", "入 1・", "出 1"}},
        {"不合格 1、参考 3", 10, -1, {"不合格 1、", "参考 3"}},
        {"残りの 27 件", 8, -1, {"残りの", "27 件"}},
        {"全部で12件です", 8, -1, {"全部で", "12件です"}},
        {"実行 20250201-090000-000003", 24, -1, {"実行", "20250201-090000-000003"}},
        {"日時 2026-12-17", 12, -1, {"日時", "2026-12-17"}},
        {"quarnel-cli --licenses", 16, -1, {"quarnel-cli", "--licenses"}},
        {"ab/2026/12/17", 10, -1, {"ab/", "2026/12/17"}},
        {"20250201-090000-000003", 17, -1, {"20250201-090000-", "000003"}},  // parted for want of room
        {"--licenses -12345678", 8, -1, {"--licens", "es", "-123456", "78"}},  // an option's or a sign's hyphen joins nothing
        // A figure stays with its Latin unit; a Latin word with the particle
        // after it, so no line starts with a particle; a katakana prefix with
        // its kanji unit; a short Latin name in brackets stays whole.
        {"空き 3.5 GB）", 8, -1, {"空き", "3.5 GB）"}},
        {"rate 48 kHz", 8, -1, {"rate", "48 kHz"}},
        {"最大 +20.0 dBFS", 12, -1, {"最大", "+20.0 dBFS"}},
        {"使える 12,051.0 MB", 14, -1, {"使える", "12,051.0 MB"}},
        {"同じ process は止めた", 14, -1, {"同じ", "process は", "止めた"}},
        {"この PC の OS です", 8, -1, {"この", "PC の", "OS です"}},
        {"上限のマイクロ秒", 12, -1, {"上限の", "マイクロ秒"}},
        {"締め切りに間に合わなかった", 16, -1, {"締め切りに", "間に合わなかった"}},
        {"決まりに合わない", 10, -1, {"決まりに", "合わない"}},
        {"名前は「Plugin Quarnel」です", 22, -1, {"名前は", "「Plugin Quarnel」です"}},
        // A single character is not left alone on a paragraph's last line:
        // the line before gives it company where it keeps two characters.
        {"判断しました", 10, -1, {"判断しま", "した"}},
        {"判断しました\n次の段落です", 10, -1, {"判断しま", "した", "次の", "段落です"}},
        {"one two a", 7, -1, {"one", "two a"}},
        {"longword rest", 10, 3, {"", "longword", "rest"}},  // first line shorter than the first word
        {"ab cd", 10, 3, {"ab", "cd"}},
    };
    for (const Case& c : cases) EXPECT_EQ(wrapped(c.text, c.width, c.first_width), c.expected) << c.text;
}

TEST(TextFit, WrapAlwaysEndsOnTinyRooms) {
    // A room narrower than one character still shows every character.
    EXPECT_EQ(wrapped("abc de", 0.5f), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
    EXPECT_EQ(wrapped("日本", 0.5f), (std::vector<std::string>{"日", "本"}));
    const std::string mixed = printable_text(std::string("\xFF\xFE 日本 ab\tc\x1B") + std::string(3000, 'w'));
    const auto lines = wrap_lines(mixed, 0, fake_width);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().end, mixed.size());
    for (std::size_t i = 1; i < lines.size(); ++i) EXPECT_GE(lines[i].begin, lines[i - 1].end);
}

// The running page's reason of the block timing, the idle load's note and
// the stop dialog's words, each where its room ends inside a bound run, a
// phrase or a quoted label.
TEST(TextFit, BoundRunsPartAtTheirSeamsAndParticlesAndLabelsStayWhole) {
    using Lines = std::vector<std::string>;
    const std::string timing =
        "オフラインで 468 ブロック、process は平均 1 マイクロ秒・99 パーセンタイル 3 マイクロ秒・最悪 22 マイクロ秒。";
    const std::string idle = "（時間は 1 マイクロ秒刻みなので、10 マイクロ秒に届かないと割合では比べられない）";
    const std::string floor = "15% か 1.5 GB の大きいほう（この PC では 3.5 GB）を切ったら止める（変えられません）";
    const std::string stop =
        "止めています。動いている実行役を Job ごと止めて、それまでの結果を判定・保存します。残りのテストは"
        "「未実施（使う人が止めた）」になります。";
    struct Case {
        std::string text;
        float width;
        Lines expected;
    };
    const Case cases[] = {
        // Where the run of figures and units is wider than the line, it parts
        // between a word and its figure or after punctuation, never inside
        // 平均 or a figure's unit, and nothing is cut with "…".
        {timing, 24, {"オフラインで", "468 ブロック、process は", "平均 1 マイクロ秒・", "99 パーセンタイル", "3 マイクロ秒・",
                      "最悪 22 マイクロ秒。"}},
        {timing, 34, {"オフラインで 468 ブロック、", "process は平均 1 マイクロ秒・", "99 パーセンタイル 3 マイクロ秒・",
                      "最悪 22 マイクロ秒。"}},
        {"テストの合計12件", 8, {"テストの", "合計12件"}},
        {"1 マイクロ秒", 8, {"1", "マイク", "ロ秒"}},  // a figure's unit wider than the line: last of all
        // After a figure's unit the next word may start a line.
        {idle, 16, {"（時間は", "1 マイクロ秒", "刻みなので、", "10 マイクロ秒に", "届かないと", "割合では", "比べられない）"}},
        {idle, 30, {"（時間は", "1 マイクロ秒刻みなので、", "10 マイクロ秒に届かないと", "割合では比べられない）"}},
        // を and で stay with what precedes them, after a bracket too; a
        // bracketed phrase a line holds moves to the next line whole.
        {floor, 28, {"15% か 1.5 GB の大きいほう", "（この PC では 3.5 GB）を", "切ったら止める", "（変えられません）"}},
        {floor, 40, {"15% か 1.5 GB の大きいほう", "（この PC では 3.5 GB）を切ったら止める", "（変えられません）"}},
        {"ブロックをオフラインで 468 回", 12, {"ブロックを", "オフラインで", "468 回"}},
        // A quoted label a line can hold stays whole, longer ones too, and
        // parts between its words only where no line holds it; words joined
        // by ・ (判定・保存) move together.
        {stop, 40, {"止めています。動いている実行役を", "Job ごと止めて、それまでの結果を", "判定・保存します。残りのテストは",
                    "「未実施（使う人が止めた）」になります。"}},
        {stop, 34, {"止めています。動いている実行役を", "Job ごと止めて、それまでの結果を", "判定・保存します。残りのテストは",
                    "「未実施（使う人が止めた）」に", "なります。"}},
        {"テストは「未実施（使う人が止めた）」です", 30, {"テストは", "「未実施（使う人が止めた）」", "です"}},
        {"テストは「未実施（使う人が止めた）」です", 20, {"テストは「未実施", "（使う人が", "止めた）」です"}},
    };
    for (const Case& c : cases) EXPECT_EQ(wrapped(c.text, c.width), c.expected) << c.text << " at " << c.width;
}

// At every width, a wrapped text shows all of itself, each line within its
// room (one character may overrun a room narrower than itself); and at
// every width that holds its widest piece no word is parted and no line
// starts with a particle.
TEST(TextFit, AWrappedTextShowsAllOfItselfAtEveryWidth) {
    const std::string texts[] = {
        "オフラインで 468 ブロック、process は平均 1 マイクロ秒・99 パーセンタイル 3 マイクロ秒・最悪 22 マイクロ秒。"
        "実時間ペースで 940 ブロック、使った割合は平均 1.8%・99 パーセンタイル 1.9%（ブロックの長さ 10.7 ミリ秒）",
        "process の平均は、ふつうの処理で 9 マイクロ秒（時間は 1 マイクロ秒刻みなので、10 マイクロ秒に届かないと割合では"
        "比べられない）: 無音中は 100%",
        "15% か 1.5 GB の大きいほう（この PC では 3.5 GB）を切ったら止める（変えられません）",
        "止めています。動いている実行役を Job ごと止めて、それまでの結果を判定・保存します。残りのテストは"
        "「未実施（使う人が止めた）」になります。",
        "C:\\Plugins\\Very Long Folder\\QuarnelGain.vst3 を読めなかった（vst3.parameter-flags、20250201-090000-000003）",
        "かんたん確認",
        "段階は「かんたん確認」、厳しさは「ふつう」",
        "出力に NaN・inf が出た（最初は 3 個め）。問題あり（NaN・inf が出た）",
        "1 インスタンスあたり（48 kHz・512 サンプル）: 音声処理の使った割合は平均 18.7%・99 パーセンタイル 18.8%",
        "テストのまとまりごとにプラグインを動かします（この PC では、承諾した回だけ、AppContainer の外で）",
    };
    const std::u32string whole_words[] = {U"平均",  U"マイクロ秒", U"ミリ秒", U"パーセンタイル", U"ブロック",
                                          U"実行役", U"かんたん",   U"確認"};
    for (const std::string& text : texts) {
        const float widest = widest_word(text, fake_width);
        std::string unspaced;
        for (char ch : text)
            if (ch != ' ') unspaced += ch;
        for (float width = 1; width <= 90; width += 1) {
            SCOPED_TRACE(text.substr(0, 30) + " at " + std::to_string(width));
            std::string shown;    // the lines, spaces left out
            std::u32string flat;  // the lines' characters one after the other
            std::vector<std::size_t> breaks;  // where in `flat` a line starts, but the first
            const auto lines = wrap_lines(text, width, fake_width);
            for (std::size_t k = 0; k < lines.size(); ++k) {
                const LineSpan& l = lines[k];
                EXPECT_FALSE(l.clipped);
                if (k) {
                    const std::string gap = text.substr(lines[k - 1].end, l.begin - lines[k - 1].end);
                    EXPECT_EQ(gap.find_first_not_of(' '), std::string::npos) << "lost: " << gap;
                    breaks.push_back(flat.size());
                }
                float w = 0;
                std::size_t n = 0;
                for (std::size_t i = l.begin; i < l.end; ++n) {
                    const char32_t c = next_code_point(text, i);
                    w += fake_width(c);
                    flat += c;
                }
                EXPECT_TRUE(w <= width || n == 1) << text.substr(l.begin, l.end - l.begin);
                for (char ch : text.substr(l.begin, l.end - l.begin))
                    if (ch != ' ') shown += ch;
            }
            EXPECT_EQ(shown, unspaced);
            if (width < widest) continue;
            for (const std::u32string& word : whole_words)
                for (std::size_t at = flat.find(word); at != std::u32string::npos; at = flat.find(word, at + 1))
                    for (std::size_t b : breaks) EXPECT_FALSE(b > at && b < at + word.size()) << "a word parted";
            const std::u32string_view particles = U"をでにはがのともへや";
            for (std::size_t k = 0; k < breaks.size(); ++k) {
                const std::size_t b = breaks[k];
                // A quoted label that a line holds but not with its particle
                // keeps its line to itself.
                if (flat[b - 1] == U'」' && flat[k ? breaks[k - 1] : 0] == U'「') continue;
                const char32_t before = flat[b - 1], first = flat[b];
                const char32_t second = b + 1 < flat.size() ? flat[b + 1] : U'。';
                const bool hiragana = first >= 0x3041 && first <= 0x309F;
                const bool phrase_end = second == U'、' || second == U'。' || second == U'」' || second < 0x80;
                EXPECT_FALSE(first == U'を' || (hiragana && particles.find(first) != std::u32string_view::npos && phrase_end) ||
                             (hiragana && (before == U'）' || before == U'」' || before < 0x80)))
                    << "a line starts with a particle";
            }
        }
    }
}

// The name of a verdict's category or a run level moves to the next line
// whole where a line holds it, and parts only where none does; a one-kanji
// word that ends its phrase stays with it, and a lone Latin letter with the
// word it names.
TEST(TextFit, SetNamesAndOneWordPhrasesMoveToTheNextLineWhole) {
    using Lines = std::vector<std::string>;
    struct Case {
        std::string text;
        float width;
        Lines expected;
    };
    const Case cases[] = {
        // The pipeline's run and result steps.
        {"5 / 37 件、落ちた・固まった 3", 20, {"5 / 37 件、", "落ちた・固まった 3"}},
        {"落ちた・固まった 1、不合格 1", 20, {"落ちた・固まった 1、", "不合格 1"}},
        {"3 件、途中で止めた", 12, {"3 件、", "途中で止めた"}},
        {"段階はかんたん確認です", 16, {"段階は", "かんたん確認です"}},
        {"落ちた・固まった 3", 12, {"落ちた・", "固まった 3"}},  // no line holds it
        // The drop zone's note, a timing's note and the locale's reason in
        // narrow rooms.
        {"承諾したあとに AppContainer の外（Job の中）で行います", 26,
         {"承諾したあとに", "AppContainer の外", "（Job の中）で行います"}},
        {"実時間ペースで 6000 ミリ秒処理した間。Quarnel が", 20, {"実時間ペースで", "6000 ミリ秒", "処理した間。", "Quarnel が"}},
        {"前後で、ロケール（C ランタイム・OS のスレッド）は変わらなかった", 20,
         {"前後で、ロケール", "（C ランタイム・", "OS のスレッド）は", "変わらなかった"}},
    };
    for (const Case& c : cases) EXPECT_EQ(wrapped(c.text, c.width), c.expected) << c.text << " at " << c.width;
    // The room a cell asks for holds the name whole, with its count.
    EXPECT_EQ(widest_word("かんたん確認", fake_width), 12);
    EXPECT_EQ(widest_word("落ちた・固まった 1", fake_width), 18);
}

// A term joined by ・ or wrapped in brackets moves to the next line whole
// where a line holds it, as a set name does: the running page's "NaN・inf",
// a timing's "（48 kHz・512 サンプル）" and Help's "（…AppContainer の外で）"
// never part at the dot or leave the bracket's last words alone; a term no
// line holds, or a run of figures joined by ・ longer than a term, parts at
// its seams as before.
TEST(TextFit, TermsJoinedByADotOrInBracketsMoveWhole) {
    using Lines = std::vector<std::string>;
    const std::string nan = "出力に NaN・inf が出た（最初は 3 個め）";
    const std::string rate = "1 インスタンスあたり（48 kHz・512 サンプル）: 平均 18.7%";
    const std::string help = "テストのまとまりごとにプラグインを動かします（この PC では、承諾した回だけ、AppContainer の外で）";
    struct Case {
        std::string text;
        float width;
        Lines expected;
    };
    const Case cases[] = {
        {nan, 12, {"出力に", "NaN・inf が", "出た（最初は", "3 個め）"}},
        {nan, 18, {"出力に NaN・inf が", "出た", "（最初は 3 個め）"}},
        {"問題あり（NaN・inf が出た）", 14, {"問題あり", "（NaN・inf が", "出た）"}},
        {rate, 30, {"1 インスタンスあたり", "（48 kHz・512 サンプル）: 平均", "18.7%"}},
        {rate, 36, {"1 インスタンスあたり", "（48 kHz・512 サンプル）: 平均 18.7%"}},
        {rate, 20, {"1 インスタンスあたり", "（48 kHz・", "512 サンプル）: 平均", "18.7%"}},  // no line holds the bracket
        {help, 60, {"テストのまとまりごとにプラグインを動かします", "（この PC では、承諾した回だけ、AppContainer の外で）"}},
        {help, 100, {"テストのまとまりごとにプラグインを動かします（この PC では、承諾した回だけ、AppContainer の外で）"}},
        {"前後で、ロケール（C ランタイム・OS のスレッド）は変わらなかった", 20,
         {"前後で、ロケール", "（C ランタイム・", "OS のスレッド）は", "変わらなかった"}},  // no line holds the term with its particle
    };
    for (const Case& c : cases) {
        std::string got;
        for (const std::string& line : wrapped(c.text, c.width)) got += line + " | ";
        EXPECT_EQ(wrapped(c.text, c.width), c.expected) << c.text << " at " << c.width << ": " << got;
    }
    // The room a cell asks for holds a short phrase in brackets whole, as it
    // holds a set name; words joined by ・ ask for their widest word only,
    // so that a column of ids joined so parts between them.
    EXPECT_EQ(widest_word("（48 kHz・512 サンプル）: 平均", fake_width), 25);
    EXPECT_EQ(widest_word("PERF-02・SYS-03・SYS-12", fake_width), 9);
    // Words joined by several dots are one term: whole where a line holds
    // it, else parted at its dots.
    EXPECT_EQ(wrapped("PERF-02・SYS-03・SYS-12", 23), (Lines{"PERF-02・SYS-03・SYS-12"}));
    EXPECT_EQ(wrapped("PERF-02・SYS-03・SYS-12", 16), (Lines{"PERF-02・", "SYS-03・SYS-12"}));
    EXPECT_EQ(wrapped("PERF-02・SYS-03・SYS-12", 10), (Lines{"PERF-02・", "SYS-03・", "SYS-12"}));
}
