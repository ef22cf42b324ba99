#include "ui/view/window_words.h"

#include <utility>
#include <vector>

namespace quarnel::ui {
namespace {

// Phrases of the core's messages that name a command-line option, and what
// the window says instead: the screen and the control that do the same.
// Whole phrases, so that the window's own texts about the command line
// ("コマンドライン版は --pluginval で指定します") stay as they are.
constexpr std::pair<std::string_view, std::string_view> kOptionPhrases[] = {
    {"（--no-container）", ""},
    {"run の --pluginval・環境変数 QUARNEL_PLUGINVAL・画面の設定", "設定の「外部ツール」"},
    {"（pluginval。--pluginval）", "（pluginval。設定の「外部ツール」）"},
    {"（run の --no-editor）", "（確認と計画の「エディターのテスト」）"},
    {"（run の --older）", "（確認と計画の「古い版（STATE-07）」）"},
    {"先に、古い版を run する（状態の記録だけなら、--only state.snapshot）",
     "先に、古い版をテストする（状態の記録だけなら、「テストを絞る」に state.snapshot）"},
    {"古い版（--older）", "古い版"},
    {"--plugin-kind で", "確認と計画の「種類」で"},
    {"--work-dir で短い場所にしてください", "設定の「作業の場所（砂場）」で短い場所にしてください"},
    {"--only で絞ったとき", "確認と計画の「テストを絞る」で絞ったとき"},
    {"（--only で名指ししたときだけ）", "（確認と計画の「テストを絞る」で名指ししたときだけ）"},
    // The window lists a run's tests with their sheet ids on the result's
    // data sheet; the command line's listing is no place it can open.
    {"（一覧は quarnel-cli tests）", "（テストの ID とシートの ID は、結果の「データシート」に並んでいます）"},
};

bool ascii_word(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool ends_with(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// A console text's lines as prose: an indented line goes on the line before
// it unless that one ended a sentence or is a list item ("・"), and a list
// item keeps its own line. Lines that are not indented keep their breaks.
std::string join_console_lines(std::string_view text) {
    std::vector<std::string> lines;
    bool previous_item = false;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        std::size_t indent = 0;
        while (indent < line.size() && line[indent] == ' ') ++indent;
        std::string_view body = line.substr(indent);
        const bool item = body.starts_with("・");
        const bool joins = !lines.empty() && indent > 0 && !item && !previous_item &&
                           !ends_with(lines.back(), "。") && !lines.back().empty();
        if (joins) {
            if (ascii_word(lines.back().back()) && !body.empty() && ascii_word(body.front())) lines.back() += ' ';
            lines.back() += body;
        } else {
            lines.emplace_back(body);
        }
        previous_item = item;
        if (end == text.size()) break;
        start = end + 1;
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) out += '\n';
        out += lines[i];
    }
    return out;
}

}  // namespace

std::string window_text(std::string_view core_text) {
    if (core_text.find("--") == std::string_view::npos && core_text.find("quarnel-cli") == std::string_view::npos &&
        core_text.find('\n') == std::string_view::npos)
        return std::string(core_text);
    std::string text = core_text.find('\n') == std::string_view::npos ? std::string(core_text)
                                                                       : join_console_lines(core_text);
    for (const auto& [phrase, words] : kOptionPhrases)
        for (std::size_t at = text.find(phrase); at != std::string::npos; at = text.find(phrase, at + words.size()))
            text.replace(at, phrase.size(), words);
    return text;
}

std::string consent_word(std::string_view consent) {
    if (consent.empty()) return "—";
    if (consent == "interactive") return "人が「はい」と打った";
    if (consent == "window") return "人がウィンドウで承諾の欄に印を付けた";
    if (consent == "flag") return "--yes";
    return std::string(consent);
}

std::string class_category_word(std::string_view category) {
    if (category == "Audio Module Class") return "オーディオのクラス";
    if (category == "Component Controller Class") return "コントローラーのクラス";
    return std::string(category);
}

std::string criteria_code_word(std::string_view code) {
    static constexpr std::pair<std::string_view, std::string_view> kWords[] = {
        {"not_planned", "この回の計画になかった"},
        {"cancelled", "使う人が止めた"},
        {"human_check", "人の確認待ち"},
        {"crashed", "落ちた"},
        {"hung", "固まった"},
        {"guard", "歯止めが働いた"},
        {"runner_error", "実行役とのやりとりがおかしくなった"},
        {"not_observed", "監視役が測れなかった"},
        {"non_finite", "NaN・inf が出た"},
        {"value_out_of_range", "値が 0〜1 に収まらなかった"},
        {"no_parameters", "動かせるパラメーターがない"},
    };
    for (const auto& [c, word] : kWords)
        if (c == code) return std::string(word);
    return {};
}

}  // namespace quarnel::ui
