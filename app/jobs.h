#pragma once
// The job bodies that App's dispatch queues, grouped by what they serve
// (settings and profiles, saved runs, setup and licences).
#include <cstdint>
#include <string>
#include <vector>

#include "core/catalogue/run_settings.h"
#include "core/setup/install.h"

namespace quarnel::app {

class App;

// Reads and checks one profile file; on success `sha256` holds the file's hash.
bool load_profile_file(const std::string& path, core::Profile& profile, std::string& sha256,
                       std::vector<std::string>& errors);
// Reading, the limits check and the counts check, each only after the one before.
bool check_profile_text(const std::string& text, core::Profile& profile, std::vector<std::string>& errors);
bool check_profile_file(const std::string& path, core::Profile& profile, std::vector<std::string>& errors);

void profile_load_job(App& app, const std::string& path);
void profile_check_job(App& app, const std::string& profile_text);
void history_job(App& app, const std::string& data_folder, const std::string& filter);
void comparison_job(App& app, const std::string& data_folder, const std::string& baseline, const std::string& current);
void trend_job(App& app, const std::string& data_folder, const std::vector<std::string>& run_ids);
void evidence_image_job(App& app, const std::string& data_folder, const std::string& run_id, const std::string& file);
void usage_job(App& app, const std::string& data_folder);
void folder_usage(const std::string& folder, int depth, std::uint64_t& bytes, std::uint64_t& files);
void licenses_job(App& app);
// The history listing of the ten most recent runs ("quarnel.history/1"),
// empty when there is none.
std::string recent_runs_text(const std::string& data_folder);
void pluginval_check_job(App& app);
void setup_later_job(App& app);
// The installation's outcome as the window shows it: a heading that says
// whether it was installed and which steps failed, then one line per step
// named by what it does, then the notes. `installed`: the installed
// quarnel-cli.exe exists afterwards.
std::string setup_result_text(const core::setup::SetupResult& result, bool installed);

}  // namespace quarnel::app
