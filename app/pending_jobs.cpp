// App's operations whose core pieces this build does not carry yet. Each
// tells the user so with a notice (or inside its own answer), never with a
// result.
#include "app/app.h"
#include "app/jobs.h"
#include "app/message_loop.h"
#include "app/pending_core.h"

namespace quarnel::app {

std::string not_in_this_build(std::string_view what) {
    return "「" + std::string(what) + "」は、このビルドにはまだ入っていません";
}

std::string recent_runs_text(const std::string&) { return {}; }

void App::start_run(const core::ui::RunRequest&) { notice(not_in_this_build("テストの実行")); }
void App::cancel_run(bool close) {
    if (!running_.load() && close) stop_message_loop();
}
void App::rerun(const std::string&) { notice(not_in_this_build("もう一度動かす")); }
void App::open_run(const std::string&) { notice(not_in_this_build("保存した実行を開く")); }
void App::export_run(const std::string&, const std::string&) { notice(not_in_this_build("書き出し")); }
void App::copy_export(const std::string&, const std::string&) { notice(not_in_this_build("クリップボードへの書き出し")); }
void App::delete_runs(const std::vector<std::string>&) { notice(not_in_this_build("実行を消す")); }
void App::send_sheet_plan(const std::string&, const std::string&, bool) { notice(not_in_this_build("テストシート")); }
void App::write_sheet(const std::string&, bool) { notice(not_in_this_build("テストシート")); }

void history_job(App& app, const std::string&, const std::string&) { app.notice(not_in_this_build("履歴")); }
void comparison_job(App& app, const std::string&, const std::string&, const std::string&) {
    app.notice(not_in_this_build("比較"));
}
void trend_job(App& app, const std::string&, const std::vector<std::string>&) { app.notice(not_in_this_build("推移")); }
void evidence_image_job(App& app, const std::string&, const std::string&, const std::string&) {
    app.notice(not_in_this_build("証跡の画像"));
}
void usage_job(App& app, const std::string&) { app.notice(not_in_this_build("データの量")); }
void pluginval_check_job(App& app) { app.notice(not_in_this_build("pluginval の確認")); }

}  // namespace quarnel::app
