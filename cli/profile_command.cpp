// The profile subcommand: every value a run would use on this PC with a
// given profile (or the built-in defaults), as text or as a profile document.
#include "cli/profile_command.h"

#include <windows.h>

#include "cli/dispatch.h"
#include "cli/exit_codes.h"
#include "core/catalogue/catalogue.h"
#include "core/catalogue/effective_settings.h"
#include "core/catalogue/profile.h"
#include "core/json/json.h"
#include "core/platform/files.h"
#include "core/platform/sha256.h"
#include "core/session/limits.h"

namespace quarnel::cli {
namespace {

constexpr std::string_view kDefaultsLabel = "既定の値";
constexpr std::string_view kNeedsFile = "--profile のあとに、ファイルの名前が要ります。";

// Total physical memory of the PC, 0 when it cannot be read.
std::uint64_t total_physical_memory() {
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status)) return 0;
    return status.ullTotalPhys;
}

}  // namespace

bool load_profile_file(std::string_view path, core::Profile& profile, std::string& sha256,
                       std::vector<std::string>& problems) {
    // A folder or a device named as the profile is said as what it is: the
    // system's refusal to open it (access denied) would send the user looking
    // for permissions.
    const platform::PathKind kind = platform::path_kind(path);
    if (kind == platform::PathKind::directory || kind == platform::PathKind::device) {
        problems.push_back(kind == platform::PathKind::directory
                               ? "フォルダーで、ファイルではない（プロファイルの JSON のファイルを指定する）"
                               : "ファイルではない（デバイスかパイプ）");
        return false;
    }
    std::string error;
    auto file = platform::open_read_only_file(path, error);
    if (!file) {
        problems.push_back("ファイルを読めない: " + error);
        return false;
    }
    const std::uint64_t size = file->size();
    if (size > core::kProfileMaxBytes) {
        problems.push_back("ファイルが大きすぎる（" + std::to_string(size) + " バイト。" +
                           std::to_string(core::kProfileMaxBytes) + " バイトまで）");
        return false;
    }
    std::string bytes(static_cast<std::size_t>(size), '\0');
    if (size > 0 &&
        !file->read_at(0, std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()))) {
        problems.push_back("ファイルを読めない");
        return false;
    }
    if (!core::read_profile(bytes, profile, problems)) return false;
    sha256 = platform::sha256_hex(std::string_view(bytes)).value_or(std::string());
    return true;
}

int print_profile_problems(Console& console, std::string_view label, const std::vector<std::string>& problems) {
    std::string text = "プロファイルを使えません（";
    text += label;
    text += "）:\n";
    for (const auto& p : problems) {
        text += "  - ";
        text += p;
        text += '\n';
    }
    console.write_stderr(text);
    return kExitInputOrToolError;
}

std::string profile_text(const core::Profile& profile, const core::RunnerLimits& limits, std::string_view path,
                         std::string_view sha256) {
    std::string t = "プロファイル「" + profile.name + "」";
    if (!path.empty()) {
        t += "（";
        t += path;
        t += "。SHA-256 ";
        t += sha256;
        t += "）";
    } else {
        t += "（ファイルなし。既定の値）";
    }
    t += '\n';
    t += "  段階 ";
    t += core::preset_name(profile.preset);
    t += "、乱数の種 " + std::to_string(profile.seed);
    t += "、落ちたときのダンプ ";
    t += profile.dumps ? "書く" : "書かない";
    t += "\n目安の値（thresholds）:\n";
    for (const auto& k : core::threshold_key_table()) {
        t += "  ";
        t += k.key;
        t += " = " + std::to_string(core::key_member_value(profile.thresholds, k));
        t += "（" + std::to_string(k.smallest) + "〜" + std::to_string(k.largest) + "）\n";
    }
    t += "くり返しの回数と長さ（counts）:\n";
    for (const auto& k : core::count_key_table()) {
        t += "  ";
        t += k.key;
        t += " = " + std::to_string(profile.counts.*k.member);
        t += "（" + std::to_string(k.smallest) + "〜";
        t += k.budget ? std::string("テスト 1 件の上限の半分") : std::to_string(k.largest);
        t += "。";
        t += core::count_key_test(k.key);
        t += "）\n";
    }
    t += "上限（limits。この PC で使う値）:\n";
    // The values as the compact document writes them, so text and JSON agree.
    const std::string compact = core::write_profile_json(profile, limits, false);
    const auto doc = json::parse(compact);
    for (const auto& k : core::limit_key_table()) {
        t += "  ";
        t += k.key;
        t += " = ";
        const json::Json* v = doc ? json::find((*doc)["limits"], k.key) : nullptr;
        t += v ? json::write_compact(*v) : std::to_string(core::limit_value(limits, k.key));
        t += '\n';
    }
    t += "（--json で、そのままプロファイルに使える JSON を出します）\n";
    return t;
}

int show_profile(const Arguments& args, Console& console) {
    bool json = false;
    std::string path;
    for (std::size_t i = 2; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--json") {
            json = true;
        } else if (a == "--profile") {
            if (i + 1 >= args.size() || args[i + 1].empty()) return usage_error(console, kNeedsFile);
            path = args[++i];
        } else {
            return unknown_argument(console, a);
        }
    }

    core::Profile profile;
    std::string sha256;
    std::vector<std::string> problems;
    if (!path.empty() && !load_profile_file(path, profile, sha256, problems))
        return print_profile_problems(console, path, problems);

    core::RunnerLimits limits;
    const bool limits_ok = core::effective_runner_limits(profile.limits, limits, problems);
    // Budgets are checked by the rules of the preset the profile names; the
    // counts themselves stay as written.
    const bool budgets_ok = core::check_count_budgets(profile.counts, limits.test_limit_ms, problems, profile.preset);
    if (!limits_ok || !budgets_ok)
        return print_profile_problems(console, path.empty() ? kDefaultsLabel : std::string_view(path), problems);

    profile.counts.decide_editors(total_physical_memory());

    if (json) {
        console.write_stdout(core::write_profile_json(profile, limits, true));
        return kExitOk;
    }
    console.write_stdout(profile_text(profile, limits, path, sha256));
    return kExitOk;
}

}  // namespace quarnel::cli
