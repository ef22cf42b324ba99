#include "core/session/sandbox.h"

#include <windows.h>
// <excpt.h> (through windows.h) turns every later `exception_code` into
// `_exception_code`; the session's and the run's records have a member of that
// name, which the files compiled after this one in a unit must still see.
#undef exception_code

#include "core/platform/environment.h"
#include "core/platform/files.h"
#include "core/platform/text.h"
#include "core/words/owner_record.h"
#include "core/words/run_folder.h"

namespace quarnel::core {
namespace {

constexpr const char* kNoWorkRoot = "作業の根（砂場を作る場所）が決まらない";
constexpr const char* kWorkRootFailed = "作業の根を作れない: ";
constexpr const char* kNoName = "砂場の名前を決められない";
constexpr const char* kSubfolderFailed = "砂場を作れない: ";
constexpr const char* kGrantFailed = "砂場に、AppContainer の許可を足せない: ";
constexpr const char* kCopyFailed = "実行役を砂場に写せない: ";
constexpr const char* kSandboxGoneOpen = "。砂場（";
constexpr const char* kSandboxGoneClose =
    "）が、実行の途中で消された。同じデータのフォルダー（作業の根）を別の Windows（Wine なら別のプレフィックス）からも"
    "使うと、そちらの Quarnel には、こちらの生きている砂場が残り物に見えて、消される。Windows ごとに --data-dir か "
    "--work-dir を分けてください";
constexpr const char* kWorkRootGoneOpen = "。砂場を作った作業の根（";
constexpr const char* kWorkRootGoneClose = "）ごと、実行の途中でなくなった（移されたか消されたか、ドライブが外された）";

bool is_sandbox_name(std::string_view name) {
    if (name.size() != 8) return false;
    for (char c : name)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

bool remove_tree(const std::string& path) {
    platform::RemovalCounts counts;
    std::string error;
    return platform::remove_directory_tree(path, counts, error);
}

}  // namespace

std::size_t utf16_units(std::string_view text) {
    std::size_t units = 0;
    for (unsigned char c : text) {
        if ((c & 0xC0) == 0x80) continue;
        units += c >= 0xF0 ? 2 : 1;
    }
    return units;
}

std::string Sandbox::subfolder_path(std::string_view folder) const { return join_path(path, folder); }

bool Sandbox::allow_folder(std::string_view folder, std::string& error) const {
    if (sid.empty()) return true;
    return platform::grant_folder_access(folder, sid, true, error);
}

Sandbox::~Sandbox() { release_sandbox(*this); }

void release_sandbox(Sandbox& s) {
    bool profile_gone = true;
    if (!s.profile_name.empty()) profile_gone = delete_sandbox_profile(s.profile_name);
    s.profile_name.clear();
    // A folder that would not go (a process of the sandbox still holds a
    // file in it) keeps its lock file, so a later cleanup removes it.
    bool folder_gone = true;
    if (!s.path.empty() && !s.keep) folder_gone = remove_tree(s.path);
    // A lock left for a later cleanup names nobody: this process may live on
    // (the GUI) and must not keep its leftover for a live one.
    if (s.lock) s.lock->write_content(std::string_view());
    s.lock.reset();
    // A kept folder must never be taken for a stale sandbox by another
    // process, so its lock file goes even when the profile stays behind.
    if (!s.lock_path.empty() && ((profile_gone && folder_gone) || s.keep)) {
        std::string error;
        platform::delete_file(s.lock_path, error);
    }
    s.lock_path.clear();
    s.path.clear();
}

std::string sandbox_gone_text(const Sandbox& s) {
    if (platform::path_kind(s.path) == platform::PathKind::directory &&
        platform::path_kind(s.runner_path) == platform::PathKind::file)
        return {};
    if (platform::path_kind(s.root) != platform::PathKind::directory) return kWorkRootGoneOpen + s.root + kWorkRootGoneClose;
    return kSandboxGoneOpen + s.path + kSandboxGoneClose;
}

bool delete_sandbox_profile(std::string_view profile_name) {
    for (int attempt = 0; attempt < 10; ++attempt) {
        std::string error;
        if (platform::delete_app_container_profile(profile_name, error)) return true;
        Sleep(100);
    }
    return false;
}

std::string sandbox_profile_name(std::string_view sandbox_name) {
    if (!is_sandbox_name(sandbox_name)) return {};
    return "PluginQuarnel.R." + std::string(sandbox_name);
}

std::string resolve_work_root(std::string_view work_dir, std::string_view data_dir) {
    auto env = platform::get_environment_variable("QUARNEL_WORK_DIR");
    std::string data = data_dir.empty() ? resolve_data_dir() : std::string(data_dir);
    if (!work_dir.empty()) return std::string(work_dir);
    if (env && !env->empty()) return *env;
    if (!data.empty()) return join_path(data, "w");
    return {};
}

std::uint32_t remove_stale_sandboxes(std::string_view work_root) {
    auto entries = platform::list_directory(work_root);
    if (!entries) return 0;
    std::uint32_t removed = 0;
    for (const auto& e : *entries) {
        if (e.kind != platform::PathKind::file || e.is_link) continue;
        if (e.name.size() != 13 || !e.name.ends_with(".lock")) continue;
        std::string stem = e.name.substr(0, 8);
        if (!is_sandbox_name(stem)) continue;
        std::string lock = join_path(work_root, e.name);
        std::string error;
        // A live owner is known by the record in its lock, also where its
        // share modes are not seen (another Wine prefix on the same folder).
        if (lock_owner_alive(lock)) continue;
        // A live owner holds its lock without delete sharing: this fails.
        if (!platform::delete_file(lock, error)) continue;
        if (platform::path_kind(lock) != platform::PathKind::missing) continue;
        if (!delete_sandbox_profile(sandbox_profile_name(stem))) {
            platform::write_file(lock, std::string_view(), error);
            continue;
        }
        // A folder that is still in use (a runner left alive by a supervisor
        // that died) gets its lock file back: the next cleanup tries again,
        // instead of leaving a folder that no cleanup looks at.
        const std::string folder = join_path(work_root, stem);
        if (!remove_tree(folder) && platform::path_kind(folder) != platform::PathKind::missing) {
            platform::write_file(lock, std::string_view(), error);
            continue;
        }
        ++removed;
    }
    return removed;
}

std::string sandbox_failure_prefix(bool uncontained) {
    return uncontained ? "実行役の作業フォルダー（砂場）を用意できない: "
                       : "実行役を閉じ込める場所（AppContainer）を用意できない: ";
}

std::unique_ptr<Sandbox> create_sandbox(const SandboxOptions& options, std::string& error) {
    if (options.work_root.empty()) {
        error = kNoWorkRoot;
        return nullptr;
    }
    auto s = std::make_unique<Sandbox>();
    s->root = platform::absolute_path(options.work_root);
    if (s->root.empty()) s->root = options.work_root;
    std::string e;
    if (!platform::create_directories(s->root, e)) {
        error = kWorkRootFailed + e;
        return nullptr;
    }
    remove_stale_sandboxes(s->root);
    for (int attempt = 0; attempt < 8 && s->name.empty(); ++attempt) {
        std::string name = platform::random_hex(4);
        if (!is_sandbox_name(name)) continue;
        std::string folder = join_path(s->root, name);
        std::string lock = folder + ".lock";
        if (platform::path_kind(folder) != platform::PathKind::missing ||
            platform::path_kind(lock) != platform::PathKind::missing)
            continue;
        s->lock = hold_owned_lock(lock, e);
        if (!s->lock) {
            error = e;
            return nullptr;
        }
        s->name = name;
        s->path = folder;
        s->lock_path = lock;
    }
    if (s->name.empty()) {
        error = kNoName;
        return nullptr;
    }
    s->path_long = utf16_units(s->path) > 80;
    for (const char* sub : {"runner", "vm", "evidence", "snapshot", "inputs"}) {
        if (!platform::create_directories(join_path(s->path, sub), e)) {
            error = kSubfolderFailed + e;
            return nullptr;  // the destructor releases what was made
        }
    }
    if (options.uncontained) {
        s->consent = options.consent;
    } else {
        s->profile_name = sandbox_profile_name(s->name);
        std::string sid;
        // No fallback: where AppContainer is missing, the sandbox is refused.
        if (!platform::create_app_container_profile(s->profile_name, sid, e)) {
            s->profile_name.clear();
            error = e;
            return nullptr;
        }
        s->sid = sid;
        if (!platform::grant_folder_access(s->path, s->sid, false, e)) {
            error = kGrantFailed + e;
            return nullptr;
        }
    }
    s->runner_path = join_path(join_path(s->path, "runner"), "quarnel-runner-x64.exe");
    if (!platform::copy_file(options.runner_source, s->runner_path, e)) {
        error = kCopyFailed + e;
        return nullptr;
    }
    return s;
}

std::string trim_spaces(std::string_view t) {
    const char* blanks = " \t\n\r";
    std::size_t a = t.find_first_not_of(blanks);
    if (a == std::string_view::npos) return {};
    std::size_t b = t.find_last_not_of(blanks);
    t = t.substr(a, b - a + 1);
    constexpr std::string_view ideo = "\xE3\x80\x80";
    while (t.starts_with(ideo)) t.remove_prefix(3);
    if (!t.empty())
        while (t.ends_with(ideo)) t.remove_suffix(3);
    return std::string(t);
}

ConsentAnswer check_consent_answer(bool console_input, bool yes_flag, const std::string* answer) {
    if (!console_input) return yes_flag ? ConsentAnswer::flag : ConsentAnswer::needs_yes;
    if (yes_flag) return ConsentAnswer::flag;
    if (!answer) return ConsentAnswer::declined;
    std::string a = trim_spaces(*answer);
    if (a == "はい") return ConsentAnswer::interactive;
    if (to_lower_ascii(a) == "yes") return ConsentAnswer::interactive;
    return ConsentAnswer::declined;
}

std::string consent_kind_name(ConsentAnswer a) {
    if (a == ConsentAnswer::interactive) return "interactive";
    if (a == ConsentAnswer::flag) return "flag";
    return {};
}

std::string no_container_warning(const platform::JobLimitsSeen& seen) {
    const std::string unheld = platform::unheld_job_limit_words(seen);
    const std::string held = "  これまでどおり効くもの: " + std::string(unheld.empty() ? "Job の歯止め" : "歯止め") + "（" +
                             platform::held_guard_words(seen) + "）。\n" +
                             (unheld.empty() ? std::string()
                                             : "  Job の" + unheld + "の上限は、この PC の OS が守らせません（上限はかけてあります）。\n");
    return "警告: AppContainer の外で、プラグインを動かします（--no-container）。\n"
           "  この回は、次のことを OS が止めません。プラグインは、あなたのユーザーの権限で、できることを全部できます。\n"
           "  ・あなたのファイル（ドキュメント・デスクトップ・ほかのドライブなど）を読む・書き換える・消す\n"
           "  ・あなたのレジストリ（HKCU）を書き換える（自動起動の登録など）\n"
           "  ・外と通信する（ファイルを送る・取ってくる）\n"
           "  ・ほかのプロセスのメモリを開く（Quarnel の監視役を含む）\n"
           "  ・クリップボード・ほかのアプリのウィンドウに触れる\n"
           "  仮のユーザー（疑似 VM）も使いません。プラグインは本物の AppData・ProgramData・ドキュメントを読み書きします\n"
           "  （ライセンスや共通の本体を使うプラグインが、DAW の中と同じように動くため）。日本語のユーザーフォルダーのテスト（LOAD-15）と、\n"
           "  書き込む場所のテスト（SYS-04）は、未実施になります。\n"
           + held +
           "  信頼できるプラグイン（自分で作ったものなど）だけに使ってください。結果には、閉じ込めなしで動かしたことが残ります。\n";
}

}  // namespace quarnel::core
