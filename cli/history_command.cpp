#include "cli/history_command.h"

#include "cli/dispatch.h"
#include "core/compare/stored_comparison.h"
#include "core/store/history_commands.h"

namespace quarnel::cli {
namespace {

constexpr const char* kDataDirMissing = "--data-dir のあとに、フォルダーが要ります。";
constexpr const char* kPluginMissing = "--plugin のあとに、名前の一部か、クラス ID が要ります。";
constexpr const char* kLimitWrong = "--limit のあとに、数（1〜100000）が要ります。";
constexpr const char* kLimitOutside = "--limit の値が範囲の外です（1〜100000）: ";
constexpr const char* kHistoryUnknownArgument = "知らない引数です: ";
constexpr const char* kShowOne = "見直す実行を、1 つ指定してください（実行の ID か、latest）。";
constexpr const char* kDeleteSome = "消す実行を、指定してください（実行の ID か、latest）。";
constexpr const char* kCompareTwo =
    "比べる実行を、2 つ指定してください（基準、相手の順。実行の ID か、run の結果の JSON のファイル）。";

constexpr std::uint64_t kDefaultLimit = 20;
constexpr std::uint64_t kMaxLimit = 100000;

// 1 to 15 ASCII digits, value 1..100000; otherwise the refusal: a number
// outside the range is told as one (also past 15 digits), any other text as
// a form that is not read.
bool parse_limit(const std::string& text, std::uint64_t& limit, std::string& refusal) {
    const bool digits = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
    std::uint64_t value = 0;
    for (std::size_t i = 0; digits && i < text.size(); ++i)
        value = value > kMaxLimit ? value : value * 10 + static_cast<std::uint64_t>(text[i] - '0');
    if (digits && text.size() <= 15 && value >= 1 && value <= kMaxLimit) {
        limit = value;
        return true;
    }
    if (digits && (text.size() <= 15 || value > kMaxLimit)) refusal = kLimitOutside + text;
    else refusal = unread_number_message("--limit", text, 15);
    return false;
}

}  // namespace

bool parse_data_dir_option(const std::vector<std::string>& args, bool accept_json, DataDirArguments& parsed,
                           std::string& error) {
    for (std::size_t i = 2; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (accept_json && a == "--json") {
            parsed.json = true;
        } else if (a == "--data-dir") {
            if (i + 1 >= args.size() || args[i + 1].empty()) {
                error = kDataDirMissing;
                return false;
            }
            parsed.data_folder = args[++i];
        } else if (a.size() >= 2 && a.starts_with("--")) {
            error = kHistoryUnknownArgument + a;
            return false;
        } else {
            parsed.references.push_back(a);
        }
    }
    return true;
}

int list_history(const std::vector<std::string>& args, Console& console) {
    std::string data_folder, filter;
    std::uint64_t limit = kDefaultLimit;
    bool json = false;
    for (std::size_t i = 2; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool has_next = i + 1 < args.size();
        if (a == "--json") {
            json = true;
        } else if (a == "--data-dir") {
            if (!has_next || args[i + 1].empty()) return usage_error(console, kDataDirMissing);
            data_folder = args[++i];
        } else if (a == "--plugin") {
            if (!has_next || args[i + 1].empty()) return usage_error(console, kPluginMissing);
            filter = args[++i];
        } else if (a == "--limit") {
            if (!has_next || args[i + 1].empty()) return usage_error(console, kLimitWrong);
            std::string refusal;
            if (!parse_limit(args[i + 1], limit, refusal)) return usage_error(console, refusal);
            ++i;
        } else {
            return usage_error(console, kHistoryUnknownArgument + a);
        }
    }
    return print_command_output(console, core::history_list_command(data_folder, filter, limit, json));
}

int show_run(const std::vector<std::string>& args, Console& console) {
    DataDirArguments parsed;
    std::string error;
    if (!parse_data_dir_option(args, true, parsed, error)) return usage_error(console, error);
    if (parsed.references.size() != 1) return usage_error(console, kShowOne);
    return print_command_output(console, core::show_command(parsed.data_folder, parsed.references.front(), parsed.json));
}

int delete_saved_runs(const std::vector<std::string>& args, Console& console) {
    DataDirArguments parsed;
    std::string error;
    if (!parse_data_dir_option(args, false, parsed, error)) return usage_error(console, error);
    if (parsed.references.empty()) return usage_error(console, kDeleteSome);
    return print_command_output(console, core::delete_command(parsed.data_folder, parsed.references));
}

int compare_two_runs(const std::vector<std::string>& args, Console& console) {
    DataDirArguments parsed;
    std::string error;
    if (!parse_data_dir_option(args, true, parsed, error)) return usage_error(console, error);
    if (parsed.references.size() != 2) return usage_error(console, kCompareTwo);
    return print_command_output(console, core::compare_command(parsed.data_folder, parsed.references[0],
                                                               parsed.references[1], parsed.json));
}

}  // namespace quarnel::cli
