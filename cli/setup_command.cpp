#include "cli/setup_command.h"

#include <optional>

#include "cli/dispatch.h"
#include "cli/exit_codes.h"
#include "core/platform/environment.h"
#include "core/platform/files.h"
#include "core/platform/text.h"
#include "core/setup/install.h"
#include "core/setup/product.h"
#include "core/setup/setup_paths.h"
#include "core/setup/setup_state.h"
#include "core/setup/uninstall.h"
#include "core/words/run_folder.h"

namespace quarnel::cli {
namespace {

namespace setup = core::setup;

constexpr std::string_view kErrorPrefix = "quarnel-cli setup: ";
constexpr std::string_view kSetupUnknownArgument = "知らない引数です: ";
constexpr std::string_view kNeedsProcessId = " のあとに、プロセスの番号が要ります。";
constexpr std::string_view kBadCombination =
    "setup の引数の組み合わせが正しくない（--status は 1 つで、--remove-data は --remove と使う）。";
constexpr std::string_view kBadEventName = "--handed-off の名前が正しくない。";
constexpr std::string_view kNoConsole =
    "人に聞けない（標準入力が画面ではない）ので、聞かずに進めるときは --yes を付けてください。";
constexpr std::string_view kNoAnswer = "答えを読めなかったので、何もしていません。";
constexpr std::string_view kWaitingForGui = "画面（quarnel.exe）が閉じるのを待っています…\n";
constexpr std::string_view kNoTempOrSelf = "一時フォルダー・自分の場所が分からないので、アンインストールできません。";
constexpr std::string_view kCannotCopySelf = "一時フォルダーに写せないので、アンインストールできません: ";
constexpr std::string_view kEventPrefix = "Local\\PluginQuarnel-setup-";
constexpr std::string_view kHandoffFolderPrefix = "PluginQuarnel-setup-";
constexpr std::uint32_t kWaitForGuiMs = 60000;
constexpr std::uint32_t kWaitForCopyMs = 600000;
constexpr std::uint32_t kWaitForParentMs = 60000;

std::optional<std::uint32_t> process_id(const std::string& text) {
    if (text.empty() || text.size() > 15) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (v > 4294967295ull) return std::nullopt;
    return static_cast<std::uint32_t>(v);
}

}  // namespace

int print_setup_error(Console& console, std::string_view message) {
    std::string t(kErrorPrefix);
    t += message;
    t += '\n';
    console.write_stderr(t);
    return kExitInputOrToolError;
}

int install_interactively(Console& console, const platform::SetupLocations& l, std::string_view program_dir,
                          bool ask) {
    const bool from_install = setup::same_path(program_dir, l.install_dir);
    setup::InstallChoices choices;
    if (ask) {
        console.write_stdout("Plugin Quarnel をインストールします（管理者権限は使いません）。\n");
        auto question = [&](bool& choice, const std::string& text) {
            const auto answer = ask_yes_no(console, text, true);
            if (!answer) return false;
            choice = *answer;
            return true;
        };
        if ((!from_install && !question(choices.copy, "1. " + l.install_dir + " に写しますか？（あれば上書きします）")) ||
            !question(choices.path, "2. ユーザーの PATH に、インストール先を足しますか？") ||
            !question(choices.shortcut, "3. スタートメニューに「Plugin Quarnel」を置きますか？") ||
            !question(choices.register_entry,
                      "4. 「設定 → アプリ」に登録しますか？（そこからアンインストールできるようになります）"))
            return print_setup_error(console, kNoAnswer);
    }
    const setup::SetupResult r = setup::install(l, program_dir, choices, core::product_version());
    std::string t = setup::print_setup_result(r, true);
    const setup::SetupStep* path = r.step("path");
    if (r.succeeded() && path &&
        (path->status == setup::SetupStatus::done || path->status == setup::SetupStatus::nothing_to_do))
        t += "\n" + setup::after_install_hint(l.install_dir);
    console.write_stdout(t);
    return r.succeeded() ? kExitOk : kExitFailed;
}

void remove_handoff_folder(std::string_view temp) {
    const auto entries = platform::list_directory(temp);
    if (!entries) return;
    for (const auto& e : *entries) {
        if (e.kind != platform::PathKind::directory || e.is_link || e.name.rfind(kHandoffFolderPrefix, 0) != 0)
            continue;
        platform::RemovalCounts counts;
        std::string error;
        (void)platform::remove_directory_tree(core::join_path(temp, e.name), counts, error);
    }
}

int uninstall_with_handoff(Console& console, const platform::SetupLocations& l, std::string_view program_dir,
                           bool ask, bool remove_data) {
    const std::string data_dir = core::resolve_data_dir();
    if (ask) {
        const auto go = ask_yes_no(console,
                                   "Plugin Quarnel をアンインストールしますか？（" + l.install_dir +
                                       "。PATH・スタートメニュー・「設定 → アプリ」からも）",
                                   true);
        if (!go) return print_setup_error(console, kNoAnswer);
        if (!*go) {
            console.write_stdout("アンインストールしていません。\n");
            return kExitOk;
        }
        if (!remove_data) {
            const auto data = ask_yes_no(console, "履歴（" + data_dir + "）も消しますか？", false);
            if (!data) return print_setup_error(console, kNoAnswer);
            remove_data = *data;
        }
    }
    if (!setup::same_path(program_dir, l.install_dir)) {
        const setup::SetupResult r = setup::uninstall(l, {remove_data, data_dir, "", {}});
        console.write_stdout(setup::print_setup_result(r, false));
        return r.succeeded() ? kExitOk : kExitFailed;
    }

    // A running program cannot delete its own file: a copy outside the
    // install folder does the work while this one waits.
    const std::string temp = platform::temp_folder();
    const std::string self = platform::executable_path();
    if (temp.empty() || self.empty()) return print_setup_error(console, kNoTempOrSelf);
    remove_handoff_folder(temp);
    const std::string random = platform::random_hex(4);
    const std::string event = platform::new_setup_event_name();
    const std::string folder = core::join_path(temp, std::string(kHandoffFolderPrefix) + random);
    const std::string copy = core::join_path(folder, "quarnel-cli.exe");
    std::string error;
    if (random.empty() || event.empty() || !platform::create_directories(folder, error) ||
        !platform::copy_file(self, copy, error))
        return print_setup_error(console, std::string(kCannotCopySelf) + error);
    std::vector<std::string> arguments = {"setup",    "--remove", "--yes", "--handed-off", event,
                                          "--parent", std::to_string(platform::current_process_id())};
    if (remove_data) arguments.push_back("--remove-data");
    platform::ChildExit child;
    if (!platform::start_and_wait_for_signal(copy, arguments, event, kWaitForCopyMs, child, error))
        return print_setup_error(console, error);
    if (child.exited) return static_cast<int>(child.exit_code);
    // Signalled: end at once, so the copy can delete this program's file.
    return kExitOk;
}

int setup_handed_off(Console& console, const platform::SetupLocations& l, std::string_view event_name,
                     std::uint32_t parent, bool remove_data) {
    const setup::UninstallOptions options{remove_data, core::resolve_data_dir(),
                                          core::join_path(l.install_dir, "quarnel-cli.exe"), {parent}};
    const setup::SetupResult r = setup::uninstall(l, options);
    const setup::SetupStep* files = r.step("files");
    const bool files_done = files && files->status == setup::SetupStatus::done;
    console.write_stdout(setup::print_setup_result(r, false));
    platform::signal_named_event(event_name);

    bool left_behind = false;
    const bool parent_ended = platform::wait_for_process_exit(parent, kWaitForParentMs);
    if (files_done) {
        const std::string& program = options.program_to_keep;
        if (parent_ended) {
            std::vector<std::string> notes;
            setup::delete_file_with_retries(l.install_dir, program, notes);
            if (notes.empty()) {
                std::string t = "  ✓ " + program + " も消した";
                if (platform::path_kind(l.install_dir) == platform::PathKind::missing)
                    t += "（インストール先のフォルダーも消した）";
                console.write_stdout(t + "\n");
            }
            for (const auto& note : notes) {
                console.write_stderr(std::string(kErrorPrefix) + note + "\n");
                left_behind = true;
            }
        } else {
            console.write_stderr(std::string(kErrorPrefix) + program +
                                 " を消せなかった（インストールした quarnel-cli が 60 秒のうちに終わらなかった）。"
                                 "手で消してください\n");
            left_behind = true;
        }
    }
    // Started from Settings the console is this copy's alone by now: keep
    // the window until the person has read it.
    if (console.owned_alone()) wait_for_enter(console);
    return r.succeeded() && !left_behind ? kExitOk : kExitFailed;
}

int run_setup(const std::vector<std::string>& args, Console& console) {
    bool yes = false, status = false, remove = false, remove_data = false, json = false;
    std::string event;
    std::optional<std::uint32_t> wait_pid, parent;
    for (std::size_t i = 2; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool has_next = i + 1 < args.size();
        if (a == "--yes") {
            yes = true;
        } else if (a == "--status") {
            status = true;
        } else if (a == "--remove") {
            remove = true;
        } else if (a == "--remove-data") {
            remove_data = true;
        } else if (a == "--json") {
            json = true;
        } else if (a == "--handed-off" && has_next) {
            event = args[++i];
        } else if ((a == "--parent" || a == "--wait-pid") && has_next) {
            const auto id = process_id(args[++i]);
            if (!id) return usage_error(console, a + std::string(kNeedsProcessId));
            (a == "--parent" ? parent : wait_pid) = id;
        } else {
            return usage_error(console, std::string(kSetupUnknownArgument) + a);
        }
    }
    if ((status && (remove || remove_data || yes)) || (!status && remove_data && !remove) || (json && !status) ||
        (!event.empty() && !(remove && parent)))
        return usage_error(console, kBadCombination);

    std::string error;
    const auto locations = platform::setup_locations(error);
    if (!locations) return print_setup_error(console, error);

    if (!event.empty()) {
        if (event.size() < kEventPrefix.size() || event.rfind(kEventPrefix, 0) != 0)
            return usage_error(console, kBadEventName);
        return setup_handed_off(console, *locations, event, *parent, remove_data);
    }
    const std::string program_dir = platform::executable_folder();
    if (status) {
        const setup::SetupState state = setup::read_setup_state(*locations, program_dir);
        console.write_stdout(json ? setup::setup_status_json(state) + "\n" : setup::setup_status_text(state));
        return kExitOk;
    }
    if (wait_pid) {
        console.write_stdout(kWaitingForGui);
        (void)platform::wait_for_process_exit(*wait_pid, kWaitForGuiMs);
    }
    const bool alone = console.owned_alone();
    if (!yes && !console.stdin_is_console()) return usage_error(console, kNoConsole);
    if (remove) return uninstall_with_handoff(console, *locations, program_dir, !yes, remove_data);
    const int code = install_interactively(console, *locations, program_dir, !yes);
    if (alone && !yes) wait_for_enter(console);
    return code;
}

}  // namespace quarnel::cli
