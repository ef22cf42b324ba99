// App::handle: which thread runs each request and which operation does it,
// with the few refusals that depend on App's state. Jobs own copies of what
// they use; steps posted to the UI thread do nothing once App is going away.
#include <windows.h>
#include <shellapi.h>

#include "app/app.h"
#include "app/jobs.h"
#include "core/platform/environment.h"
#include "core/platform/files.h"
#include "core/platform/text.h"
#include "core/gui_messages/saved_run_lookups.h"

namespace quarnel::app {
namespace {

using core::gui_messages::RequestKind;

constexpr std::string_view kNoEvidenceFolder = "証跡のフォルダーを開けません: ";
constexpr std::string_view kNoDumpFolder = "ダンプのフォルダーを開けません: ";
constexpr std::string_view kNoManual = "マニュアル（MANUAL.pdf）が、Quarnel と同じフォルダーにありません: ";
constexpr std::string_view kManualFailed = "マニュアルを開けません（PDF を開くアプリがないかもしれません）: ";
constexpr std::string_view kNoSheet = "テストシートを、まだ選んでいません";
constexpr std::string_view kNoInstallDuringRun = "テストの途中なので、インストールできません（終わってから、もう一度）";
constexpr std::string_view kNoRemoveDuringRun = "テストの途中なので、アンインストールできません（終わってから、もう一度）";

}  // namespace

ShellOpen system_shell_open() {
    return [](std::string_view verb, std::string_view target) -> std::intptr_t {
        const std::wstring v = platform::to_wide(verb);
        const std::wstring t = platform::to_wide(target);
        return reinterpret_cast<std::intptr_t>(
            ShellExecuteW(nullptr, v.c_str(), t.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    };
}

void App::open_with_shell(std::string_view verb, const std::string& target) {
    if (shell_open_) shell_open_(verb, target);
}

void App::handle(const core::gui_messages::Request& r) {
    const std::string data = data_folder_;
    auto pick_then = [this](PickKind kind) {
        post_alive([this, kind] {
            if (auto path = pick_path(kind)) picked(kind, *path);
        });
    };
    switch (r.kind) {
    case RequestKind::ready: {
        std::string path = std::move(startup_path_);
        startup_path_.clear();
        // "ready" is the host's first request, so the gate is free; should it
        // not be, the state still follows with the next refresh.
        run_long_job([this, data, path] {
            emit_state(data);
            if (!path.empty()) run_intake(path, data);
        });
        break;
    }
    case RequestKind::pick_file: pick_then(PickKind::plugin_file); break;
    case RequestKind::pick_folder: pick_then(PickKind::plugin_folder); break;
    case RequestKind::pick_profile: pick_then(PickKind::profile); break;
    case RequestKind::pick_older: pick_then(PickKind::older); break;
    case RequestKind::pick_work_root: pick_then(PickKind::work_root); break;
    case RequestKind::pick_pluginval: pick_then(PickKind::pluginval); break;
    case RequestKind::open_path: open_input(r.path); break;
    case RequestKind::open_external: open_with_shell("open", r.url); break;
    case RequestKind::open_run: post_job([this, id = r.run_id] { open_run(id); }); break;
    case RequestKind::estimate: estimate(r.run); break;
    case RequestKind::start_run: start_run(r.run); break;
    case RequestKind::cancel_run: cancel_run(r.close); break;
    case RequestKind::history: post_job([this, filter = r.filter] { history_job(*this, data_folder_, filter); }); break;
    case RequestKind::compare_runs:
        post_job([this, b = r.run_id, c = r.current] { comparison_job(*this, data_folder_, b, c); });
        break;
    case RequestKind::trend: post_job([this, ids = r.run_ids] { trend_job(*this, data_folder_, ids); }); break;
    case RequestKind::evidence_image:
        post_job([this, id = r.run_id, file = r.file] { evidence_image_job(*this, data_folder_, id, file); });
        break;
    case RequestKind::open_evidence_folder:
    case RequestKind::open_dump_folder: {
        const bool dumps = r.kind == RequestKind::open_dump_folder;
        std::string error;
        const std::string folder = dumps ? core::dump_folder_of_run(data, r.run_id, error)
                                         : core::evidence_folder_of_run(data, r.run_id, error);
        if (folder.empty()) notice(std::string(dumps ? kNoDumpFolder : kNoEvidenceFolder) + error);
        else open_with_shell("explore", folder);
        break;
    }
    case RequestKind::export_run:
        post_alive([this, id = r.run_id, format = r.format] { export_run(id, format); });
        break;
    case RequestKind::delete_runs: delete_runs(r.run_ids); break;
    case RequestKind::rerun: post_job([this, id = r.run_id] { rerun(id); }); break;
    case RequestKind::settings_get: post_job([this] { send_settings(); }); break;
    case RequestKind::settings_set:
        post_job([this, received = r.settings]() mutable {
            received.setup_asked = settings_snapshot().setup_asked;  // never changed by the screens
            save_settings(received);
        });
        break;
    case RequestKind::profile_load: post_job([this, path = r.path] { profile_load_job(*this, path); }); break;
    case RequestKind::profile_check: post_job([this, text = r.profile] { profile_check_job(*this, text); }); break;
    case RequestKind::profile_save: handle_profile_save(r); break;
    case RequestKind::open_data_folder: open_with_shell("explore", data); break;
    case RequestKind::usage: post_job([this] { usage_job(*this, data_folder_); }); break;
    case RequestKind::licenses: post_job([this] { licenses_job(*this); }); break;
    case RequestKind::sheet_pick:
        post_alive([this, id = r.run_id, overwrite = r.overwrite] {
            if (auto path = pick_path(PickKind::test_sheet)) {
                sheet_path_ = *path;
                send_sheet_plan(id, sheet_path_, overwrite);
            }
        });
        break;
    case RequestKind::sheet_plan:
        if (sheet_path_.empty()) notice(kNoSheet);
        else send_sheet_plan(r.run_id, sheet_path_, r.overwrite);
        break;
    case RequestKind::sheet_write:
        post_alive([this, id = r.run_id, overwrite = r.overwrite] { write_sheet(id, overwrite); });
        break;
    case RequestKind::pluginval_check: post_job([this] { pluginval_check_job(*this); }); break;
    case RequestKind::rescan_uncontained: rescan_uncontained(); break;
    case RequestKind::setup_status: post_job([this] { send_setup_status(); }); break;
    case RequestKind::setup_install:
        if (running_.load()) {
            notice(kNoInstallDuringRun);
            break;
        }
        post_job([this, c = r.install_copy, p = r.install_path, s = r.install_shortcut, g = r.install_register] {
            setup_install(c, p, s, g);
        });
        break;
    case RequestKind::setup_remove:
        if (running_.load()) {
            notice(kNoRemoveDuringRun);
            break;
        }
        post_job([this] { remove_setup(); });
        break;
    case RequestKind::setup_later: post_job([this] { setup_later_job(*this); }); break;
    case RequestKind::setup_open_installed: post_job([this] { open_installed(); }); break;
    case RequestKind::open_manual: {
        const std::string path = core::join_path(platform::executable_folder(), "MANUAL.pdf");
        if (platform::path_kind(path) != platform::PathKind::file) {
            notice(std::string(kNoManual) + path);
        } else if (!shell_open_ || shell_open_("open", path) <= 32) {
            notice(std::string(kManualFailed) + path);
        }
        break;
    }
    case RequestKind::export_copy: post_job([this, id = r.run_id, format = r.format] { copy_export(id, format); }); break;
    default:
        break;  // kinds this program does not know are ignored
    }
}

}  // namespace quarnel::app
