#pragma once
// Small crafted run documents for the comparison tests: a valid
// "quarnel.run/1" skeleton that each test changes where it matters.
#include <string>
#include <vector>

#include "core/compare/compare_input.h"
#include "core/json/json.h"

namespace quarnel::core::compare_fixtures {

inline json::Json audio_class(const std::string& cid, const std::string& name, json::Json parameters = json::Json::array()) {
    json::Json c = json::Json::object();
    c["cid"] = cid;
    c["name"] = name;
    c["category"] = "Audio Module Class";
    c["vendor"] = "Quarnel Test";
    c["detail"] = json::Json::object({{"ok", true}, {"parameter_count", parameters.size()},
                                      {"buses", json::Json::array()}, {"parameters", std::move(parameters)}});
    return c;
}

inline json::Json parameter(std::uint32_t id, const std::string& title, std::int64_t steps = 0, bool automate = true) {
    return json::Json::object({{"id", id}, {"title", title}, {"short_title", ""}, {"units", ""},
                               {"step_count", steps}, {"default_normalized", 0.5}, {"can_automate", automate},
                               {"read_only", false}, {"is_hidden", false}, {"is_program_change", false},
                               {"is_bypass", false}});
}

inline json::Json test_entry(const std::string& test, const std::string& verdict, const std::string& code = "ok",
                             const std::string& cls = "") {
    json::Json t = json::Json::object({{"test", test}});
    t["class"] = cls.empty() ? json::Json(nullptr) : json::Json(cls);
    t["class_name"] = cls.empty() ? json::Json(nullptr) : json::Json("Gain");
    t["verdict"] = verdict;
    t["code"] = code;
    t["message"] = test + " の結果";
    t["reference"] = false;
    return t;
}

// A run of build `hash` with the given tests (and "run"."tests" beside them).
inline json::Json run_doc(const std::string& run_id, const std::string& hash, json::Json tests = json::Json::array(),
                          json::Json classes = json::Json::array()) {
    json::Json d = json::Json::object();
    d["schema"] = "quarnel.run/1";
    d["quarnel"] = {{"version", "1.0.0"}};
    d["input"] = {{"name", "Gain.vst3"}};
    d["hashes"] = {{"plugin", hash}};
    d["work_folder"] = {{"path", "C:\\data\\runs\\" + run_id}};
    d["plan"] = {{"preset", "standard"}, {"planned", true}, {"only", json::Json::array()}, {"class", nullptr}, {"seed", 1}};
    d["environment"] = {{"os", "Windows"}};
    d["thresholds"] = {{"value_tolerance_n9", 1000}};
    d["scan"] = {{"outcome", {{"kind", "completed"}}}, {"limits", {{"parameters", 100000}}}, {"classes", std::move(classes)}};
    json::Json run_tests = json::Json::array();
    for (std::size_t i = 0; i < tests.size(); ++i) run_tests.push_back({{"duration_ms", 10}});
    d["tests"] = std::move(tests);
    d["results"] = json::Json::array();
    d["run"] = {{"started_at", "2026-12-01T12:00:00"}, {"duration_ms", 1000}, {"tests", std::move(run_tests)}};
    return d;
}

inline CompareInput read(const json::Json& doc) {
    CompareInput r;
    std::string error;
    if (!load_run_for_compare(json::write_compact(doc), r, error)) throw std::runtime_error(error);
    return r;
}

}  // namespace quarnel::core::compare_fixtures
