#pragma once
// The GUI's controller between the window host and the supervisor core. Its
// work runs on three threads: the UI thread (requests, dialogs), one worker
// thread (short jobs in arrival order) and one long-job thread behind a busy
// gate (runs, intake and scans, deletions). Every answer to the screens
// leaves as a message through `emit`, which the UI thread applies.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/ui_host.h"
#include "core/catalogue/run_settings.h"
#include "core/scan/scan_data.h"
#include "core/gui_messages/request.h"
#include "core/gui_messages/ui_settings.h"

namespace quarnel::core {
struct PluginRunOptions;
}

namespace quarnel::app {

struct AppPaths {
    std::string data_folder;   // absolute
    std::string startup_path;  // absolute or empty
};

enum class PickKind : std::int32_t {
    plugin_file = 0,
    plugin_folder = 1,
    profile = 2,
    older = 3,
    work_root = 4,
    test_sheet = 5,
    pluginval = 6,
};

// The system file dialogs, behind an interface so that tests can answer them.
class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    // The chosen path; none when cancelled or when no dialog could be shown
    // (then `error` holds the notice to show).
    virtual std::optional<std::string> open(PickKind kind, HWND__* owner, std::string& error) = 0;
    virtual std::optional<std::string> save(std::string_view title, std::string_view type_label,
                                            std::string_view pattern, std::string_view extension,
                                            std::string_view proposed_name, HWND__* owner, std::string& error) = 0;
};
std::unique_ptr<FileDialogs> system_file_dialogs();

// How App opens addresses, folders and files with the shell (ShellExecuteW);
// a seam so that tests see what would be opened. Returns ShellExecuteW's value.
using ShellOpen = std::function<std::intptr_t(std::string_view verb, std::string_view target)>;
ShellOpen system_shell_open();

std::string message_payload(std::string_view text);

class App {
public:
    // The plug-in whose scan finished, kept for the estimate and the run.
    struct ScannedInput {
        std::string path;
        core::ScanData scan;
        bool loaded = false;
        bool desktop_ok = false;
        std::string desktop_reason;
    };

    App(AppPaths paths, std::unique_ptr<UiHost> host);
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    bool start(std::string& error);
    void handle(const core::gui_messages::Request& request);
    void emit(std::string_view type, std::string_view payload);
    void post_job(std::function<void()> job);
    // Claims the long-job gate and starts the job on the long-job thread;
    // false when another long job holds the gate. `on_claimed` runs on the
    // caller's thread once the gate is claimed, before the job starts.
    bool run_long_job(std::function<void()> job, const std::function<void()>& on_claimed = {});
    core::UiSettings settings_snapshot();
    void close();

    // Seams for tests; the program keeps the system's own.
    void set_file_dialogs(std::unique_ptr<FileDialogs> dialogs) { dialogs_ = std::move(dialogs); }
    void set_shell_open(ShellOpen open) { shell_open_ = std::move(open); }
    bool busy() const { return busy_.load(); }
    bool running() const { return running_.load(); }

    // Jobs (public so that the source file of each job can reach the others).
    // `consented_sha256`: the build a repeated run's consent to go outside
    // the AppContainer was given for; when the input is that build, its scan
    // goes outside at once instead of failing inside first.
    void open_input(const std::string& path, const std::string& consented_sha256 = {});
    void run_intake(const std::string& path, const std::string& data_folder,
                    const std::string& consented_sha256 = {});
    void run_scan(const std::string& path, const std::string& data_folder, bool uncontained, bool busy_told = false);
    void rescan_uncontained();
    void start_run(const core::gui_messages::RunRequest& run);
    void run_job(const std::string& path, const core::PluginRunOptions& options, const std::string& data_folder);
    void estimate(const core::gui_messages::RunRequest& run);
    void cancel_run(bool close);
    void rerun(const std::string& run_id);
    void emit_state(const std::string& data_folder);
    // Whether this PC offers AppContainers: the last answer, found out now
    // when nothing has asked yet.
    bool app_container_offered();
    void load_settings();
    void save_settings(const core::UiSettings& settings);
    void send_settings();
    void save_profile(const std::string& profile_text, const std::string& path);
    std::optional<std::string> pick_path(PickKind kind);
    std::optional<std::string> pick_profile_save_path(const core::Profile& profile);
    std::optional<std::string> pick_export_path(const std::string& run_id, const std::string& format);
    void picked(PickKind kind, const std::string& path);
    void open_run(const std::string& run_id);
    void export_run(const std::string& run_id, const std::string& format);
    void copy_export(const std::string& run_id, const std::string& format);
    void delete_runs(const std::vector<std::string>& run_ids);
    void send_sheet_plan(const std::string& run_id, const std::string& sheet_path, bool overwrite);
    void write_sheet(const std::string& run_id, bool overwrite);
    void send_setup_status();
    void setup_install(bool copy, bool path, bool shortcut, bool register_entry);
    void remove_setup();
    void open_installed();
    void notice(std::string_view text) { emit("notice", message_payload(text)); }
    // A step on the UI thread that does nothing once App is going away.
    void post_alive(std::function<void()> step);

private:
    void worker_loop();
    void post_outbox();
    void long_job_main(std::function<void()> job);
    void handle_profile_save(const core::gui_messages::Request& request);
    void open_with_shell(std::string_view verb, const std::string& target);

    const std::string data_folder_;
    std::string startup_path_;
    std::unique_ptr<UiHost> host_;
    std::thread long_job_thread_;
    std::atomic<bool> busy_{false};
    std::atomic<bool> running_{false};
    std::atomic<bool> cancel_requested_{false};
    bool close_after_run_ = false;
    std::thread worker_thread_;
    std::mutex queue_mutex_;
    std::condition_variable queue_cv_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    std::mutex settings_mutex_;
    core::UiSettings settings_;
    std::mutex scan_mutex_;
    std::optional<ScannedInput> scanned_;
    std::shared_ptr<std::atomic<bool>> alive_;
    // Messages emitted and not yet delivered on the UI thread, oldest first.
    std::mutex outbox_mutex_;
    std::vector<std::string> outbox_;
    bool outbox_posted_ = false;  // a delivering step is on its way
    std::string sheet_path_;
    std::unique_ptr<FileDialogs> dialogs_;
    ShellOpen shell_open_;
    // The scan of an intake or rescan in progress, so that closing the
    // window can stop it instead of waiting for it.
    std::atomic<bool> scan_cancel_{false};
    // Whether this PC offers AppContainers (-1 until asked): the busy line of
    // a scan says what it will do.
    std::atomic<int> app_container_known_{-1};

    friend struct AppTestAccess;
};

}  // namespace quarnel::app
