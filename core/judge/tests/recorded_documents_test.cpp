// Documents recorded from real runner sessions of the contract, performance
// and reference tests (QuarnelGain and the fault classes), judged as they
// came and then mutated a few hundred times: every judgement has a known
// verdict and code, an ASCII code and a valid UTF-8 message, and no judge
// throws, whatever the runner sends.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>

#include "core/judge/tests/judge_fixture.h"
#include "core/judge/tests/judge_documents.h"

namespace quarnel::core {
namespace {

using json::Json;

struct Recorded {
    std::string name;
    std::string test;
    Json measurements;
    Json timings;
    std::vector<TestCheckpoint> checkpoints;
};

std::vector<TestCheckpoint> checkpoints_of(const Json& list) {
    std::vector<TestCheckpoint> out;
    for (const Json& c : list) {
        TestCheckpoint cp;
        cp.name = c["name"].get<std::string>();
        cp.ok = c["ok"].get<bool>();
        cp.at_ms = c["at_ms"].get<std::uint64_t>();
        if (!c["private_bytes"].is_null()) cp.private_bytes = c["private_bytes"].get<std::uint64_t>();
        if (!c["plugin_threads"].is_null()) cp.plugin_threads = c["plugin_threads"].get<std::uint32_t>();
        if (!c["handles"].is_null()) cp.handles = c["handles"].get<std::uint32_t>();
        if (!c["cpu_time_us"].is_null()) cp.cpu_time_us = c["cpu_time_us"].get<std::uint64_t>();
        out.push_back(std::move(cp));
    }
    return out;
}

std::vector<Recorded> recorded_documents() {
    std::vector<Recorded> out;
    const std::filesystem::path folder =
        std::filesystem::path(QUARNEL_TEST_SOURCE_DIR) / "core" / "judge" / "tests" / "documents";
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        const auto d = json::parse(text.str());
        EXPECT_TRUE(d) << entry.path().string();
        if (!d) continue;
        out.push_back({entry.path().filename().string(), (*d)["test"].get<std::string>(), (*d)["measurements"],
                       (*d)["timings"], checkpoints_of((*d)["checkpoints"])});
    }
    return out;
}

const std::set<std::string> kKnownCodes = {
    "ok", "runner_error", "prepare_failed", "process_failed", "output_not_written", "non_finite", "create_failed",
    "no_aux_bus", "bus_activation_failed", "no_output_bus", "arrangement_mismatch", "no_parameter",
    "no_audible_parameter", "flush_value_ignored", "silence_flag_with_sound", "stuck_silent",
    "silence_flag_changes_output", "output_parameter_invalid", "output_writable_parameter", "meters_not_sent",
    "no_output_parameters", "parameter_flags_mismatch", "parameter_flags_note", "program_list_mismatch", "parameter_id_shared",
    "context_unusable", "context_non_finite", "context_overload", "context_process_failed", "human_check",
    "too_slow", "near_too_slow", "spikes", "deadline_missed", "denormal_slowdown", "measured", "not_observed",
    "memory_growing", "threads_growing", "handles_growing", "threads_per_instance", "no_watch", "blocking_call",
    "blocking_wait", "blocking_lock", "allocation", "lock", "debug_output", "locale_changed", "no_parameters",
    "value_out_of_range",
};

bool valid_utf8(const std::string& s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

TestJudgement judge_recorded(const Recorded& r, const Json& m, const Json& t, const std::vector<TestCheckpoint>& cps) {
    TestJudgement out;
    const Thresholds& th = default_thresholds();
    const bool taken = testing::judge_registered(r.test, m, t, th, cps, out);
    EXPECT_TRUE(taken) << r.test;
    return out;
}

void expect_known(const TestJudgement& j, const std::string& what) {
    EXPECT_GE(static_cast<int>(j.verdict), 0) << what;
    EXPECT_LE(static_cast<int>(j.verdict), 5) << what;
    EXPECT_TRUE(kKnownCodes.count(j.code)) << what << ": " << j.code;
    for (char c : j.code) EXPECT_TRUE((c >= 'a' && c <= 'z') || c == '_' || (c >= '0' && c <= '9')) << j.code;
    EXPECT_TRUE(valid_utf8(j.message)) << what;
    EXPECT_FALSE(j.message.empty()) << what;
    for (const SheetVerdict& s : j.sheet_verdicts) {
        EXPECT_TRUE(kKnownCodes.count(s.code)) << what << ": " << s.code;
        EXPECT_TRUE(valid_utf8(s.message)) << what;
    }
}

// Every member and element of a document, by JSON pointer.
void pointers(const Json& v, const std::string& at, std::vector<std::string>& out) {
    if (v.is_object()) {
        for (auto it = v.begin(); it != v.end(); ++it) {
            out.push_back(at + "/" + it.key());
            pointers(it.value(), at + "/" + it.key(), out);
        }
    } else if (v.is_array()) {
        for (std::size_t i = 0; i < v.size(); ++i) {
            out.push_back(at + "/" + std::to_string(i));
            pointers(v[i], at + "/" + std::to_string(i), out);
        }
    }
}

Json mutated(const Json& doc, std::mt19937_64& random) {
    std::vector<std::string> all;
    pointers(doc, "", all);
    if (all.empty()) return doc;
    Json d = doc;
    const Json::json_pointer p(all[random() % all.size()]);
    const Json replacements[] = {nullptr, Json("x"), Json(-1), Json(1152921504606846976ull), Json(1.5),
                                 Json::array(), Json::object(), Json(true), Json(0), Json("\xE3\x81\x82\x01\x7F")};
    switch (random() % 4) {
        case 0: {
            Json& parent = d[p.parent_pointer()];
            if (parent.is_object()) parent.erase(p.back());
            else if (parent.is_array() && !parent.empty()) parent.erase(parent.size() - 1);
            break;
        }
        case 1:
            if (d[p].is_array() && !d[p].empty()) {
                const Json first = d[p][0];
                for (int i = 0; i < 70; ++i) d[p].push_back(first);  // past every array bound
                break;
            }
            [[fallthrough]];
        default: d[p] = replacements[random() % std::size(replacements)]; break;
    }
    return d;
}

TEST(RecordedDocuments, JudgedAsRecordedAndUnderMutation) {
    const std::vector<Recorded> docs = recorded_documents();
    ASSERT_FALSE(docs.empty());
    std::mt19937_64 random(20);
    std::size_t mutations = 0, runner_errors = 0;  // eight per document
    for (const Recorded& r : docs) {
        const TestJudgement as_recorded = judge_recorded(r, r.measurements, r.timings, r.checkpoints);
        expect_known(as_recorded, r.name);
        EXPECT_NE(as_recorded.code, "runner_error") << r.name << ": " << as_recorded.message;
        for (int k = 0; k < 8; ++k) {
            const bool timings = k % 4 == 3 && !r.timings.empty();
            const Json m = timings ? r.measurements : mutated(r.measurements, random);
            const Json t = timings ? mutated(r.timings, random) : r.timings;
            std::vector<TestCheckpoint> cps = r.checkpoints;
            if (k == 5 && !cps.empty()) {
                cps[random() % cps.size()].private_bytes.reset();
                cps.erase(cps.begin() + static_cast<std::ptrdiff_t>(random() % cps.size()));
            }
            try {
                const TestJudgement j = judge_recorded(r, m, t, cps);
                expect_known(j, r.name + " mutated");
                if (j.code == "runner_error") {
                    ++runner_errors;
                    EXPECT_EQ(j.verdict, Verdict::not_run);
                    EXPECT_TRUE(j.sheet_verdicts.empty());
                }
            } catch (const std::exception& e) {
                ADD_FAILURE() << r.name << " threw: " << e.what() << " on " << json::write_compact(m);
            }
            ++mutations;
        }
    }
    EXPECT_GT(runner_errors, mutations / 4);  // most mutations break the document
}

}  // namespace
}  // namespace quarnel::core
