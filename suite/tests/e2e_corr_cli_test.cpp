// The correctness tests as a user runs them: the real quarnel-cli run starts
// the real runner on the reference plug-in and on correctness fault classes,
// and the run document carries each test's verdict, code and evidence.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/tests/cli_test_support.h"
#include "core/json/json.h"
#include "suite/tests/fault_plugins.h"

namespace quarnel::suite {
namespace {

const char* const kCorrectnessTests[] = {
    "corr.bypass-null",    "corr.latency-reported",       "corr.latency-change-notified",
    "corr.sample-rates",   "corr.block-size-independent", "corr.deterministic",
    "corr.left-right",     "corr.tail-reported",          "corr.double-precision"};

struct CliRun {
    cli::Outcome outcome;
    json::Json doc;
};

// quarnel-cli run outside the container (Wine has no AppContainer), the
// document on standard output. Skips while this build has no run command.
CliRun run_correctness(const std::string& bundle, const std::vector<std::string>& extra, const std::string& tag) {
    const std::string data = std::string(QUARNEL_TEST_TMP_DIR) + "\\corr-cli-" + tag;
    std::vector<std::string> args = {"run", std::string(QUARNEL_TEST_PLUGIN_DIR) + "\\" + bundle};
    args.insert(args.end(), extra.begin(), extra.end());
    args.insert(args.end(), {"--no-container", "--yes", "--json", "--no-compare", "--data-dir", data});
    CliRun r;
    r.outcome = cli::run_cli(args, "corr-" + tag);
    if (auto d = json::parse(r.outcome.out)) r.doc = *d;
    return r;
}

const json::Json* test_entry(const json::Json& doc, std::string_view id) {
    if (!doc.is_object() || !doc.contains("tests")) return nullptr;
    for (const json::Json& t : doc["tests"])
        if (t["test"] == id) return &t;
    return nullptr;
}

TEST(CorrectnessCli, ReferencePlugInPassesAllNine) {
    std::vector<std::string> extra = {"--seed", "7"};
    for (const char* test : kCorrectnessTests) extra.insert(extra.end(), {"--only", test});
    const CliRun r = run_correctness("QuarnelGain.vst3", extra, "gain");
    EXPECT_EQ(r.outcome.code, 0u) << r.outcome.err;
    ASSERT_TRUE(r.doc.is_object()) << r.outcome.out.substr(0, 400) << r.outcome.err;
    EXPECT_EQ(r.doc["exit_code"], 0);
    EXPECT_EQ(r.doc["plan"]["seed"], 7);
    ASSERT_EQ(r.doc["tests"].size(), std::size(kCorrectnessTests));
    for (const char* test : kCorrectnessTests) {
        const json::Json* t = test_entry(r.doc, test);
        ASSERT_TRUE(t) << test;
        EXPECT_EQ((*t)["verdict"], "pass") << test << " " << (*t)["message"];
        EXPECT_EQ((*t)["code"], "ok") << test;
    }
    // Every correctness sheet row the nine feed passes too.
    int rows = 0;
    for (const json::Json& row : r.doc["results"]) {
        if (!row["sheet_id"].get<std::string>().starts_with("CORR-")) continue;
        ++rows;
        EXPECT_EQ(row["verdict"], "pass") << row["sheet_id"] << " " << row["message"];
    }
    EXPECT_GT(rows, 0);
}

TEST(CorrectnessCli, FaultClassesGetTheirVerdictsInTheRunDocument) {
    struct Expected {
        unsigned fault;  // class number in CorrectnessFaults
        const char* test;
        const char* verdict;
        const char* code;
        const char* message_part;
    };
    // One run per class; each row is a test of that class's run.
    const std::vector<Expected> expected{
        {300, "corr.block-size-independent", "fail", "block_dependent", "ブロック長 32"},
        {304, "corr.bypass-null", "warn", "latency_mismatch", "インパルスで測って 64 サンプル"},
        {304, "corr.latency-reported", "fail", "latency_wrong", "（差 64 サンプル）"},
        // Notices from a main-thread timer reach the runner's pumped wait.
        {309, "corr.latency-change-notified", "pass", "ok", "遅れが 2 回変わり"},
        {322, "corr.left-right", "not_run", "not_stereo", ""},
    };
    std::vector<unsigned> classes;
    for (const Expected& e : expected)
        if (classes.empty() || classes.back() != e.fault) classes.push_back(e.fault);
    for (unsigned fault : classes) {
        std::vector<std::string> extra = {"--class", fault_class(fault)};
        for (const Expected& e : expected)
            if (e.fault == fault) extra.insert(extra.end(), {"--only", e.test});
        const CliRun r = run_correctness("CorrectnessFaults.vst3", extra, "fault" + std::to_string(fault));
            ASSERT_TRUE(r.doc.is_object()) << fault << " " << r.outcome.err;
        EXPECT_EQ(r.doc["exit_code"], static_cast<int>(r.outcome.code)) << fault;
        for (const Expected& e : expected) {
            if (e.fault != fault) continue;
            SCOPED_TRACE(std::to_string(fault) + " " + e.test);
            const json::Json* t = test_entry(r.doc, e.test);
            ASSERT_TRUE(t);
            EXPECT_EQ((*t)["verdict"], e.verdict) << (*t)["message"];
            EXPECT_EQ((*t)["code"], e.code) << (*t)["message"];
            EXPECT_NE((*t)["message"].get<std::string>().find(e.message_part), std::string::npos) << (*t)["message"];
        }
        if (fault == 300) {
            // A failed comparison keeps its input, output and reference renders
            // in the run folder, as the document lists them.
            const json::Json& evidence = (*test_entry(r.doc, "corr.block-size-independent"))["evidence"];
            ASSERT_EQ(evidence.size(), 3u);
            const std::string folder = r.doc["work_folder"]["path"];
            std::vector<std::string> kinds;
            for (const json::Json& file : evidence) {
                std::string name = file["file"];
                kinds.push_back(name.substr(name.size() - 7));
                for (char& c : name)
                    if (c == '/') c = '\\';
                EXPECT_EQ(cli::read_all(folder + "\\" + name).size(), file["bytes"].get<std::size_t>()) << name;
            }
            EXPECT_EQ(kinds, (std::vector<std::string>{".in.wav", "out.wav", "ref.wav"}));
        }
    }
}

}  // namespace
}  // namespace quarnel::suite
