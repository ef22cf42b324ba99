// The state, compatibility, automation and deep judges on mutated documents:
// every member removed or given another type or an extreme value, one level
// into nested objects and arrays. No judge may throw, and every mutated
// document still gets a code and a message.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/judge/tests/judge_fixture.h"

namespace quarnel::core::state_group_mutation_test {
namespace {

using namespace quarnel::core::testing;

const std::vector<std::string> kReplacements = {"null", "\"x\"", "-1", "1e300", "9223372036854775807", "[]", "{}",
                                                "true"};

std::vector<Json> mutations(const Json& doc) {
    std::vector<Json> out;
    for (auto it = doc.begin(); it != doc.end(); ++it) {
        Json removed = doc;
        removed.erase(it.key());
        out.push_back(removed);
        for (const std::string& r : kReplacements) {
            Json changed = doc;
            changed[it.key()] = parse_json(r);
            out.push_back(changed);
        }
        const Json& v = it.value();
        if (v.is_object() || (v.is_array() && !v.empty() && v[0].is_object())) {
            const Json& inner = v.is_object() ? v : v[0];
            for (Json m : mutations(inner)) {
                Json changed = doc;
                if (v.is_object())
                    changed[it.key()] = m;
                else
                    changed[it.key()][0] = m;
                out.push_back(changed);
            }
        }
    }
    return out;
}

TEST(StateGroupMutations, NoJudgeThrowsAndEachAnswers) {
    const std::string save = R"({"component_result": 0, "component_bytes": 24, "component_truncated": false,
        "controller_asked": true, "controller_result": 0, "controller_bytes": 4, "controller_truncated": false})";
    const std::string load = R"({"component_result": 0, "synced": true, "sync_result": 0, "controller_loaded": true,
        "controller_result": 0})";
    const std::string comparison = R"("compared": 2, "different_total": 0, "max_difference_n9": 0,
        "reset_to_default_total": 0, "mismatches": [{"id": 1, "title": "G", "before_n9": 1, "after_n9": 1, "default_n9": 0}])";
    struct Doc {
        std::string id;
        std::string members;
    };
    const std::vector<Doc> docs{
        {"state.roundtrip-params", R"("parameters_total": 2, "parameters_set": 2, "save": )" + save + R"(, "load": )" + load +
                                       ", " + comparison},
        {"state.roundtrip-sound", R"("save": )" + save + R"(, "load": )" + load +
                                      R"(, "cases": [{"signal": "pink", "compared": 10, "difference_cdb": -20000, "repeat_difference_cdb": -20000}])"},
        {"state.size", R"("save": )" + save},
        {"state.programs-presets", R"("programs": {"title": "P", "count": 2, "switched": 2, "non_finite": 0, "first_bad": -1},
            "preset": {"save": )" + save + R"(, "written": true, "bytes": 9, "read": true, "class_matches": true, "load": )" +
                                       load + ", " + comparison + "}"},
        {"state.during-processing", R"("iterations": 4, "completed": 4, "save_failures": 0, "load_failures": 0,
            "concurrent_non_finite": 0, "after_non_finite": 0)"},
        {"state.snapshot", R"("default": )" + save + R"(, "values": )" + save +
                               R"(, "parameters_total": 2, "parameters_recorded": 2, "truncated": false, "written": true)"},
        {"compat.old-state", R"("inputs_ok": true, "steps": [{"kind": "default", "component_result": 0, "synced": true,
            "sync_result": 0, "controller_loaded": false, "controller_result": 0, "activated": true, "non_finite": 0},
            {"kind": "values", "component_result": 0, "synced": true, "sync_result": 0, "controller_loaded": false,
            "controller_result": 0, "activated": true, "non_finite": 0}], "compared_total": 1, "steps_changed": 0,
            "compared": [{"id": 1, "title": "G", "saved_n9": 1, "after_n9": 1, "default_n9": 0, "saved_text": "a", "after_text": "a"}])"},
        {"auto.fast-sweep", R"("parameters_total": 1, "parameters_swept": 1, "group_size": 16,
            "groups": [{"first": 0, "count": 1, "non_finite": 0, "first_non_finite": -1, "peak_cdb": -600}])"},
        {"auto.short-names", R"("parameters_named": 2, "with_short_title": 2, "name_length": 8, "clash_total": 1,
            "clashing_parameters": 2, "clashes": [{"short": "L", "count": 2, "titles": ["a", "b"]}])"},
        {"auto.string-roundtrip", R"("parameters_total": 1, "parameters_tested": 1, "values_per_parameter": 9,
            "string_mismatch_total": 0, "string_mismatches": [], "plain_different_total": 0, "plain_max_difference_n9": 0,
            "plain_mismatches": [], "no_string": 0, "unsupported_typed": 0, "unsupported_other": 0, "partly_unparsed": 0)"},
        {"deep.lifecycle.reconfigure", R"("cycles": 2, "completed": 2, "double_supported": false, "unusable_after_refusal": false,
            "actions": {"reconfigure": 1, "reactivate": 0, "restart": 1}, "refused": [], "non_finite_cycles": [])"},
    };
    const Thresholds th;
    for (const Doc& d : docs) {
        const Json base = parse_json("{" + audio_keys() + ", " + d.members + "}");
        TestJudgement clean;
        ASSERT_TRUE(judge_registered(d.id, base, th, clean)) << d.id;
        EXPECT_NE(clean.code, "runner_error") << d.id << ": " << clean.message;
        for (const Json& m : mutations(base)) {
            TestJudgement j;
            try {
                (void)judge_registered(d.id, m, th, j);
            } catch (...) {
                ADD_FAILURE() << d.id << " threw on " << m.dump();
            }
            EXPECT_FALSE(j.code.empty()) << d.id << " " << m.dump();
            EXPECT_FALSE(j.message.empty()) << d.id << " " << m.dump();
        }
    }
}

}  // namespace
}  // namespace quarnel::core::state_group_mutation_test
