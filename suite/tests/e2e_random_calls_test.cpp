// deep.random-calls as a user runs it: the real quarnel-cli run starts the
// real runner on the reference plug-in and on one fault class at a time; the
// verdict, the sequence files and the printed repro command are checked, and
// the repro command run again gives the same files and verdict.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include <windows.h>

#include "core/json/json.h"
#include "core/platform/files.h"
#include "core/platform/text.h"
#include "core/suite_driver/random_calls.h"
#include "suite/tests/fault_plugins.h"
#include "tests/run_e2e.h"

namespace quarnel::suite {
namespace {

using e2e::cli_run;
using e2e::fresh_folder;
using e2e::RunResult;
using json::Json;

struct Outcome {
    std::string verdict, code, message;
    std::vector<std::string> evidence;
    std::string folder;
};

Outcome outcome_of(const RunResult& r) {
    Outcome o{"missing", "missing", r.err, {}, {}};
    const Json* t = e2e::test_entry(r.doc, "deep.random-calls");
    if (!t) return o;
    o.verdict = (*t)["verdict"].get<std::string>();
    o.code = (*t)["code"].get<std::string>();
    o.message = (*t)["message"].get<std::string>();
    if (t->contains("evidence"))
        for (const Json& e : (*t)["evidence"])
            if (const std::string file = e.value("file", std::string()); file.starts_with("evidence/"))
                o.evidence.push_back(file.substr(9));
    if (r.doc.contains("work_folder")) o.folder = r.doc["work_folder"]["path"].get<std::string>();
    return o;
}

Outcome run_class(const std::string& name, unsigned number, std::vector<std::string> extra = {}) {
    const std::string data = fresh_folder("random-calls-" + name);
    std::vector<std::string> args = {bundle("RandomCallFaults"), "--preset", "deep", "--only", "deep.random-calls",
                                     "--class", fault_class(number), "--seed", "42", "--no-compare"};
    args.insert(args.end(), extra.begin(), extra.end());
    return outcome_of(cli_run(data, args));
}

// The sequence files of the test, by name, read from the run folder.
std::map<std::string, std::string> sequence_files(const Outcome& o) {
    std::map<std::string, std::string> files;
    for (const std::string& name : o.evidence)
        if (name.ends_with(".txt")) files[name] = e2e::read_file(o.folder + "\\evidence\\" + name);
    return files;
}

std::string repro_of(const std::string& message) {
    const std::string head = "再現のしかた: ";
    const std::size_t at = message.find(head);
    if (at == std::string::npos) return {};
    const std::size_t from = at + head.size();
    return message.substr(from, message.find("（回数", from) - from);
}

void expect_sequence_file(const std::string& name, const std::string& text) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(text.starts_with("Plugin Quarnel でたらめな順番の呼び出し（deep.random-calls）の並び\r\n"));
    EXPECT_FALSE(text.starts_with("\xEF\xBB\xBF"));
    for (std::size_t i = text.find('\n'); i != std::string::npos; i = text.find('\n', i + 1))
        ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << "bare line feed at " << i;
    EXPECT_NE(text.find("\r\n>> "), std::string::npos);
    EXPECT_NE(text.find("  ← ここ\r\n"), std::string::npos);
}

bool editor_cap(const std::string& message) { return message.find("エディター: 開け閉めする") != std::string::npos; }

TEST(RandomCallsCli, ReferencePlugInPasses) {
    const std::string data = fresh_folder("random-calls-gain");
    const RunResult r = cli_run(data, {bundle("QuarnelGain"), "--preset", "deep", "--only", "deep.random-calls", "--seed",
                                       "42", "--no-compare"});
    const Outcome o = outcome_of(r);
    EXPECT_EQ(o.verdict, "pass") << o.code << " " << o.message;
    EXPECT_EQ(o.code, "ok");
    EXPECT_NE(o.message.find("4 本 × 500 回。乱数の種 42"), std::string::npos) << o.message;
    EXPECT_EQ(r.code, 0) << r.err;
    if (!editor_cap(o.message)) GTEST_SKIP() << "no display or editor here: the editor steps did not run";
}

TEST(RandomCallsCli, NanEveryProcessFailsWithFilesAndARepeatableCommand) {
    const Outcome o = run_class("nan", 900);
    EXPECT_EQ(o.verdict, "fail") << o.message;
    EXPECT_EQ(o.code, "random_calls_non_finite");
    // The first NaN comes at call 11 of sequence 1: the ten calls before it are listed.
    EXPECT_NE(o.message.find("。問題: 4 本の並びの 1 本めの 11 番め（処理（process: "), std::string::npos) << o.message;
    EXPECT_NE(o.message.find("。その前の 10 個（古い順）: 1 "), std::string::npos) << o.message;
    const std::string command = repro_of(o.message);
    EXPECT_TRUE(command.starts_with("quarnel-cli run <プラグイン> --preset deep --only deep.random-calls --seed 42 --class " +
                                    fault_class(900)))
        << command;
    const auto files = sequence_files(o);
    ASSERT_EQ(files.size(), 4u) << "one file per sequence, each with NaN";
    for (const auto& [name, text] : files) expect_sequence_file(name, text);
    EXPECT_TRUE(files.count("deep.random-calls." + fault_class(900) + ".sequence-1.txt"));

    // The printed command, with the plug-in filled in, repeats the sequences.
    std::vector<std::string> args;
    for (std::size_t from = std::string("quarnel-cli run ").size(); from < command.size();) {
        const std::size_t space = command.find(' ', from);
        args.push_back(command.substr(from, space == std::string::npos ? std::string::npos : space - from));
        from = space == std::string::npos ? command.size() : space + 1;
    }
    ASSERT_FALSE(args.empty());
    ASSERT_EQ(args[0], "<プラグイン>");
    args[0] = bundle("RandomCallFaults");
    args.push_back("--no-compare");
    const Outcome again = outcome_of(cli_run(fresh_folder("random-calls-nan-again"), args));
    EXPECT_EQ(again.verdict, o.verdict);
    EXPECT_EQ(again.code, o.code);
    EXPECT_EQ(sequence_files(again), files);
}

TEST(RandomCallsCli, StopsAreJudgedPerSequence) {
    const Outcome crash = run_class("crash-set-state", 901);
    EXPECT_EQ(crash.verdict, "crashed") << crash.message;
    EXPECT_NE(crash.message.find("でたらめな順番の呼び出し（乱数の種 42）の、4 本の並びの 1 本めの "), std::string::npos)
        << crash.message;
    EXPECT_NE(crash.message.find("（状態の読み込み（setState。最後に保存した状態））で、"), std::string::npos) << crash.message;
    EXPECT_NE(crash.message.find("。落ちる並びが多い（続けて 3 本、または合わせて 8 本）ので、4 本めから先は試していない"),
              std::string::npos)
        << crash.message;
    const auto files = sequence_files(crash);
    EXPECT_EQ(files.size(), 3u);
    for (const auto& [name, text] : files) expect_sequence_file(name, text);

    const Outcome hang = run_class("hang-flush", 902, {"--test-limit-s", "20"});
    EXPECT_EQ(hang.verdict, "crashed") << hang.message;
    EXPECT_EQ(hang.code, "hung") << hang.message;
    EXPECT_NE(hang.message.find("（パラメーターの変化だけの処理（process: サンプル数 0"), std::string::npos) << hang.message;
}

TEST(RandomCallsCli, FaultsInsideSequencesFailWithTheirCodes) {
    struct Case {
        std::string name;
        unsigned number;
        std::string code;
        std::string part;
    };
    const Case cases[] = {
        {"overload", 903, "random_calls_overload", "過大な音を出した（+30"},
        {"fails-192k", 904, "random_calls_process_failed", "process が失敗を返した"},
        {"unusable", 905, "random_calls_unusable", "準備を断られ、前の設定に戻しても準備できなくなった"},
    };
    for (const Case& c : cases) {
        const Outcome o = run_class(c.name, c.number);
        EXPECT_EQ(o.verdict, "fail") << c.name << ": " << o.message;
        EXPECT_EQ(o.code, c.code) << c.name << ": " << o.message;
        EXPECT_NE(o.message.find(c.part), std::string::npos) << c.name << ": " << o.message;
        EXPECT_FALSE(sequence_files(o).empty()) << c.name;
    }
}

TEST(RandomCallsCli, CrashWhenTheEditorClosesNamesTheEditor) {
    const Outcome o = run_class("editor-close", 906);
    // Without the editor cap no editor step is made, so the class passes.
    if (o.verdict == "pass" && !editor_cap(o.message)) GTEST_SKIP() << "no display or editor here: the editor steps did not run";
    EXPECT_EQ(o.verdict, "crashed") << o.message;
    EXPECT_NE(o.message.find("。エディターの開け閉めの途中で止まった（並びの中の 1 つなので、エディターだけの問題とは限らない）"),
              std::string::npos)
        << o.message;
}

// The host calls a sequence must make on a plug-in of three automatable
// parameters (ids 0, 1, 2) that is its own controller, as LogsHostCalls
// writes them down: the first state saved, the steps, the cleanup.
std::vector<std::string> expected_calls(std::uint64_t sequence) {
    using core::RandomCallStepKind;
    const core::RandomCallCaps caps{false, false, 0, 3};
    std::vector<std::string> out = {"instance", "getState"};
    bool active = false, processing = false;
    const auto param = [&](std::uint32_t index, std::uint32_t value) {
        out.push_back("param " + std::to_string(index) + " " + std::to_string(value));
    };
    for (const core::RandomCallStep& s : core::generate_random_call_sequence(42, sequence, 500, caps)) {
        switch (s.kind) {
            case RandomCallStepKind::setup:
                out.push_back("setup " + std::to_string(s.sample_rate) + " " + std::to_string(s.max_block) +
                              (s.double_precision ? " 64" : " 32"));
                break;
            case RandomCallStepKind::activate: out.push_back("active 1"); active = true; break;
            case RandomCallStepKind::deactivate: out.push_back("active 0"); active = false; break;
            case RandomCallStepKind::start_processing: out.push_back("processing 1"); processing = true; break;
            case RandomCallStepKind::stop_processing: out.push_back("processing 0"); processing = false; break;
            case RandomCallStepKind::process:
                for (const auto& c : s.changes) param(c.parameter, c.value);
                for (std::uint32_t b = 0; b < s.blocks; ++b) out.push_back("process " + std::to_string(s.block_samples));
                break;
            case RandomCallStepKind::flush:
                for (const auto& c : s.changes) param(c.parameter, c.value);
                out.push_back("process 0");
                break;
            case RandomCallStepKind::set_parameter: param(s.parameter, s.value); break;
            case RandomCallStepKind::save_state: out.push_back("getState"); break;
            case RandomCallStepKind::load_state: out.push_back("setState"); break;
            default: out.push_back("unexpected step"); break;
        }
    }
    if (processing) out.push_back("processing 0");
    if (active) out.push_back("active 0");
    return out;
}

TEST(RandomCallsCli, ThePlugInGetsExactlyTheCallsTheSupervisorDescribes) {
    const std::string data = fresh_folder("random-calls-logged");
    const std::string log = data + "\\calls.log";
    const std::wstring name = L"QUARNEL_RANDOM_CALL_LOG";
    SetEnvironmentVariableW(name.c_str(), platform::to_wide(log).c_str());
    const Outcome o = outcome_of(cli_run(data, {bundle("RandomCallFaults"), "--preset", "deep", "--only", "deep.random-calls",
                                                "--class", fault_class(907), "--seed", "42", "--no-compare"}));
    SetEnvironmentVariableW(name.c_str(), nullptr);
    EXPECT_EQ(o.verdict, "pass") << o.message;
    EXPECT_NE(o.message.find("動かせるパラメーター: 3 個）を、4 本・合わせて 2000 回呼んだ"), std::string::npos) << o.message;
    // One block of lines per instance; the test's four are the last ones.
    std::vector<std::vector<std::string>> instances;
    const std::string text = e2e::read_file(log);
    for (std::size_t from = 0; from < text.size();) {
        const std::size_t end = text.find('\n', from);
        const std::string line = text.substr(from, end - from);
        if (line == "instance") instances.emplace_back();
        if (!instances.empty()) instances.back().push_back(line);
        from = end == std::string::npos ? text.size() : end + 1;
    }
    ASSERT_GE(instances.size(), 4u) << text.substr(0, 400);
    for (std::uint64_t k = 1; k <= 4; ++k) {
        const auto& got = instances[instances.size() - 4 + (k - 1)];
        const auto want = expected_calls(k);
        std::size_t same = 0;
        while (same < got.size() && same < want.size() && got[same] == want[same]) ++same;
        EXPECT_EQ(got.size(), want.size()) << "sequence " << k;
        EXPECT_EQ(same, want.size()) << "sequence " << k << " differs at line " << same << ": "
                                     << (same < got.size() ? got[same] : "(end)") << " instead of "
                                     << (same < want.size() ? want[same] : "(end)");
    }
}

}  // namespace
}  // namespace quarnel::suite
