#pragma once
// Small result documents for the export tests: the store's fixture run with
// the members the export reader requires, and a way to vary it.
#include <string>

#include "core/json/json.h"
#include "core/store/tests/store_fixture.h"

namespace quarnel::core::testing {

// Two tests of group G01 (pass, fail), each with title and sources, and their
// sheet verdicts; `titles` adds "title" so the strict reader accepts them.
inline json::Json export_document(FixtureRun f = {}) {
    json::Json doc = fixture_document(f);
    for (json::Json& t : doc["tests"]) {
        t["title"] = "題 " + t["test"].get<std::string>();
        t["sources"] = json::Json::array();
    }
    return doc;
}

inline json::Json test_entry(const std::string& id, const std::string& group, const std::string& verdict) {
    return json::Json{{"test", id},       {"title", "題"},           {"group", group},
                      {"class", ""},      {"class_name", ""},        {"verdict", verdict},
                      {"code", "c"},      {"message", "m"},          {"reference", false},
                      {"sheet_ids", json::Json::array()},            {"evidence", json::Json::array()},
                      {"sources", json::Json::array()}};
}

}  // namespace quarnel::core::testing
