#pragma once
// Small run documents and data folders for the store's tests.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json/json.h"
#include "core/platform/environment.h"
#include "core/platform/files.h"
#include "core/platform/text.h"

namespace quarnel::core::testing {

struct FixtureClass {
    std::string cid;
    std::string name;
    std::string vendor;
};

struct FixtureRun {
    std::string run_id = "20240102-030405-abcdef";
    std::string data_folder;  // the run folder is data\runs\<id> when set
    std::string work_folder;  // overrides the above
    std::string hash = std::string(64, 'a');
    std::string started_at = "2024-01-02T03:04:05";
    std::string file_name = "Gain.vst3";
    std::string vendor = "Quarnel";
    std::string version = "1.0.0";
    std::vector<FixtureClass> classes = {{"0123456789ABCDEF0123456789ABCDEF", "Gain", ""}};
    std::vector<std::string> verdicts = {"pass", "fail"};
    std::string profile_name;
    bool cancelled = false;
    json::Json extra_tests = json::Json::array();
    json::Json outcome = json::Json{{"kind", "completed"}};  // the scan's session's end
};

inline json::Json fixture_document(const FixtureRun& f) {
    using json::Json;
    Json doc = Json::object();
    doc["schema"] = "quarnel.run/1";
    doc["quarnel"] = Json{{"version", "1.0.0"}};
    doc["input"] = Json{{"path", "C:\\in\\" + f.file_name}, {"shape", "bundle"}, {"name", f.file_name}};
    doc["static"] = Json{{"module", Json{{"pe", Json{{"architecture", "x64"}}}}},
                         {"signature", Json{{"status", "unsigned"}}}};
    Json classes = Json::array();
    for (const FixtureClass& c : f.classes)
        classes.push_back(Json{{"category", "Audio Module Class"}, {"cid", c.cid}, {"name", c.name}, {"vendor", c.vendor},
                               {"version", f.version}});
    doc["scan"] = Json{{"outcome", f.outcome},
                       {"factory", Json{{"vendor", f.vendor}}},
                       {"classes", classes},
                       {"moduleinfo", Json{{"parsed", false}}},
                       {"limits", Json{{"job_memory_mb", 2048}}}};
    doc["hashes"] = Json{{"plugin", f.hash}};
    std::string work = f.work_folder;
    if (work.empty() && !f.data_folder.empty())
        work = join_path(join_path(platform::absolute_path(f.data_folder), "runs"), f.run_id);
    if (work.empty()) work = "C:\\data\\runs\\" + f.run_id;
    doc["work_folder"] = Json{{"path", "\\\\?\\" + work}};
    doc["environment"] = Json{{"os_name", "Windows"}, {"os_version", "10.0"}, {"cpu", "CPU"},
                              {"total_memory_bytes", 1024}, {"is_admin", false},
                              {"isolation", Json{{"level", "uncontained"}}}};
    Json plan = Json{{"planned", true}, {"preset", "standard"}, {"strictness", "normal"}, {"seed", 1}};
    doc["plan"] = plan;
    doc["run"] = Json{{"id", f.run_id}, {"started_at", f.started_at}, {"duration_ms", 1500},
                      {"tests", Json::array({Json{{"timings", Json{{"total_ms", 3}}}}})},
                      {"session_duration_ms", Json::array({700})}};
    doc["thresholds"] = Json{{"load_speed_limit_us", 1000}};
    doc["profile"] = f.profile_name.empty() ? Json::object() : Json{{"name", f.profile_name}};
    doc["exit_code"] = 1;
    Json tests = Json::array();
    Json results = Json::array();
    const std::string cid = f.classes.empty() ? "" : f.classes.front().cid;
    for (std::size_t i = 0; i < f.verdicts.size(); ++i) {
        tests.push_back(Json{{"test", "load.t" + std::to_string(i)}, {"title", "t"}, {"group", "G01"}, {"class", cid},
                             {"class_name", "Gain"}, {"verdict", f.verdicts[i]},
                             {"code", f.cancelled ? "cancelled" : "ok"}, {"message", "m"}, {"reference", false},
                             {"session", static_cast<int>(i)}, {"sheet_ids", Json::array({"LOAD-0" + std::to_string(i)})},
                             {"measurements", Json{{"n", 1}}},
                             {"evidence", Json::array({Json{{"kind", "audio"}, {"file", "evidence/t.wav"},
                                                            {"sha256", std::string(64, 'b')}, {"bytes", 10}}})}});
        results.push_back(Json{{"sheet_id", "LOAD-0" + std::to_string(i)}, {"verdict", f.verdicts[i]}, {"code", "ok"},
                               {"message", "m"}, {"from", Json::array()}});
    }
    for (const Json& t : f.extra_tests) tests.push_back(t);
    doc["tests"] = tests;
    doc["results"] = results;
    doc["sessions"] = Json::array({Json{{"number", 1}, {"tests", Json::array({"load.t0"})}, {"outcome", "completed"},
                                        {"outcome_code", "ok"}, {"processes_created", 1}, {"processes_left", 0},
                                        {"all_exited", true}}});
    return doc;
}

inline std::string fixture_text(const FixtureRun& f) { return json::write_compact(fixture_document(f)); }

// A fresh scratch folder per test, removed first.
inline std::string scratch_folder(const std::string& name) {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string folder = std::string(QUARNEL_TEST_TMP_DIR) + "\\store\\" + info->test_suite_name() + "_" +
                         info->name() + (name.empty() ? "" : "_" + name);
    platform::RemovalCounts counts;
    std::string error;
    platform::remove_directory_tree(folder, counts, error);
    platform::create_directories(folder, error);
    return folder;
}

inline std::string read_all(const std::string& path) {
    std::string error;
    auto file = platform::open_read_only_file(path, error);
    if (!file) return {};
    std::string bytes(static_cast<std::size_t>(file->size()), '\0');
    if (!bytes.empty()) file->read_at(0, {reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()});
    return bytes;
}

// Sets an environment variable for one scope.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : name_(name) {
        if (auto v = platform::get_environment_variable(name)) old_ = *v;
        SetEnvironmentVariableW(platform::to_wide(name).c_str(),
                                value == nullptr ? nullptr : platform::to_wide(value).c_str());
    }
    ~ScopedVariable() {
        SetEnvironmentVariableW(platform::to_wide(name_).c_str(), old_ ? platform::to_wide(*old_).c_str() : nullptr);
    }

private:
    std::string name_;
    std::optional<std::string> old_;
};

}  // namespace quarnel::core::testing
