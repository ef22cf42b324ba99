#pragma once
// Measurement documents for the judge tables: a JSON text, then changes by
// JSON pointer ("<delete>" removes the member).
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/json/json.h"
#include "core/words/verdict.h"

namespace quarnel::core::testing {

using json::Json;

inline Json doc(const std::string& text) {
    auto parsed = json::parse(text);
    EXPECT_TRUE(parsed) << text;
    return parsed ? *parsed : Json::object();
}

using Changes = std::vector<std::pair<std::string, std::string>>;

inline Json with(Json d, const Changes& changes) {
    for (const auto& [pointer, value] : changes) {
        const Json::json_pointer p(pointer);
        if (value == "<delete>") {
            d[p.parent_pointer()].erase(p.back());
        } else {
            d[p] = doc(value);
        }
    }
    return d;
}

// The members every audio test's report carries, prepared and clean.
inline std::string audio_run_members() {
    return R"("sample_rate":48000,"block":512,"seed":1,"prepared":true,"failure":null,"blocks":10,"samples":5120,)"
           R"("process_failures":0,"first_failure":null,"unwritten_samples":0,"input_modified_samples":0,)"
           R"("non_finite_samples":0,"thread_violations":0,"evidence_case":null)";
}

inline std::string verdict_code(const TestJudgement& j) {
    return std::string(verdict_name(j.verdict)) + " " + j.code;
}

}  // namespace quarnel::core::testing
