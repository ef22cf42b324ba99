// The contained tool run and pluginval's whole pass against the project's
// stand-in tool (tests/tools), with small limits: every stop kind, the log
// with its cut, staging and the quoting of the arguments. The job-memory stop,
// which Wine does not enforce, comes through a scripted process.
#include <windows.h>

#include <gtest/gtest.h>

#include <deque>

#include "core/platform/files.h"
#include "core/platform/sha256.h"
#include "core/platform/text.h"
#include "core/protocol/framing.h"
#include "core/session/sandbox.h"
#include "core/suite_driver/external_tool.h"

namespace quarnel::core {
namespace {

const std::string kContainedTmp = std::string(QUARNEL_TEST_TMP_DIR) + "\\contained-tool";
const std::string kContainedStandIn = std::string(QUARNEL_TEST_BIN_DIR) + "\\pluginval-standin.exe";

struct Mode {
    std::vector<std::wstring> names;
    explicit Mode(const char* mode, std::vector<std::pair<const wchar_t*, const wchar_t*>> more = {}) {
        set(L"QUARNEL_STANDIN_MODE", platform::to_wide(mode).c_str());
        for (auto& [n, v] : more) set(n, v);
    }
    void set(const wchar_t* n, const wchar_t* v) {
        SetEnvironmentVariableW(n, v);
        names.emplace_back(n);
    }
    ~Mode() {
        for (const std::wstring& n : names) SetEnvironmentVariableW(n.c_str(), nullptr);
    }
};

// A sandbox folder and a run folder of their own, removed afterwards.
struct Place {
    Sandbox sandbox;
    std::string run_folder;
    ExternalToolOptions options;
    explicit Place(const std::string& name) {
        std::string error;
        platform::RemovalCounts counts;
        platform::remove_directory_tree(kContainedTmp + "\\" + name, counts, error);
        sandbox.path = kContainedTmp + "\\" + name + "\\sandbox";
        run_folder = kContainedTmp + "\\" + name + "\\run";
        platform::create_directories(sandbox.path, error);
        platform::create_directories(run_folder + "\\plugin", error);
        options.tool_path = kContainedStandIn;
        options.sandbox = &sandbox;
        options.run_folder = run_folder;
        options.plugin_path = run_folder + "\\plugin\\Gain.vst3";
    }
    std::string out() const { return sandbox.path + "\\out.txt"; }
};

std::string read_all(const std::string& path) { return read_file_range(path, 0, 1ull << 32); }

ContainedToolRun run_standin(const Place& p, std::uint64_t limit_ms, std::uint64_t silence_ms,
                             const std::vector<std::string>& arguments = {"--validate", "x"}) {
    return run_contained_tool(kContainedStandIn, arguments, p.out(), limit_ms, silence_ms, p.options);
}

TEST(ContainedTool, ExitsByItselfWithItsArgumentsIntact) {
    Mode mode("pass");
    Place p("exit");
    const std::vector<std::string> arguments = {"plain", "with blank", "quote\"inside", "trailing\\", "日本語 パス", ""};
    const ContainedToolRun r = run_standin(p, 600000, 600000, arguments);
    ASSERT_TRUE(r.launched) << r.launch_error;
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exit_code, 0u);
    EXPECT_EQ(r.stop, ToolStop::none);
    EXPECT_EQ(r.limit_ms, 600000u);
    EXPECT_FALSE(r.app_container);
    const std::string log = read_all(p.out());
    std::string expected = "pluginval stand-in, mode pass\r\n";
    for (const std::string& a : arguments) expected += "argument: " + a + "\r\n";
    EXPECT_EQ(log, expected + "ALL TESTS PASSED\r\n");
}

TEST(ContainedTool, EachStopKind) {
    struct Case {
        const char* mode;
        std::uint64_t limit_ms, silence_ms, free_floor;
        std::uint32_t max_processes;
        ToolStop stop;
    } cases[] = {
        // Silence is counted from the launch, even with a far time limit.
        {"silent", 600000, 1500, 0, 32, ToolStop::silent},
        {"ticks", 2000, 600000, 0, 32, ToolStop::time_limit},
        // The size is looked at before the time limits.
        {"flood", 600000, 600000, 0, 32, ToolStop::output_limit},
        {"silent", 600000, 600000, ~0ull, 32, ToolStop::system_memory},
    };
    for (const Case& c : cases) {
        Mode mode(c.mode, {{L"QUARNEL_STANDIN_TICKS", L"100000"}, {L"QUARNEL_STANDIN_INTERVAL_MS", L"100"}});
        Place p(std::string("stop-") + c.mode);
        p.options.limits.system_free_min_bytes = c.free_floor;
        p.options.limits.max_processes = c.max_processes;
        const ContainedToolRun r = run_standin(p, c.limit_ms, c.silence_ms);
        ASSERT_TRUE(r.launched) << r.launch_error;
        EXPECT_EQ(tool_stop_name(r.stop), tool_stop_name(c.stop)) << c.mode;
        EXPECT_FALSE(r.exited) << c.mode;
        if (c.stop == ToolStop::output_limit) {
            EXPECT_GT(file_size_of(p.out()), kToolOutputMaxBytes);
        }
    }
}

TEST(ContainedTool, ChildrenPastTheProcessLimit) {
    Mode mode("spawn");
    Place p("spawn");
    p.options.limits.max_processes = 4;
    const ContainedToolRun r = run_standin(p, 600000, 15000);
    ASSERT_TRUE(r.launched) << r.launch_error;
    // The stand-in notes the start its Job refused: with the limit enforced,
    // the copy after the parent and three children. Without that note the
    // limit was accepted but not enforced, and the run ended in silence.
    const std::string log = read_all(p.out());
    if (log.find("could not start copy 3,") == std::string::npos)
        GTEST_SKIP() << "the Job's active-process limit is not enforced here (Wine); stop " << tool_stop_name(r.stop)
                     << "; " << log.substr(log.find("could not start") == std::string::npos ? log.size() : log.find("could not start"));
    EXPECT_EQ(r.stop, ToolStop::processes) << read_all(p.out());
}

TEST(ContainedTool, CancelWinsAndSteadyOutputIsNotSilence) {
    {
        Mode mode("flood");
        Place p("cancel");
        std::atomic<bool> cancel{true};
        p.options.cancel = &cancel;
        EXPECT_EQ(run_standin(p, 1, 1).stop, ToolStop::cancelled);
    }
    // 14 lines half a second apart: 7 s in all, beyond the 5 s silence limit,
    // read through the shared open while the tool still writes.
    Mode mode("ticks", {{L"QUARNEL_STANDIN_TICKS", L"14"}, {L"QUARNEL_STANDIN_INTERVAL_MS", L"500"}});
    Place p("ticks");
    const ContainedToolRun r = run_standin(p, 600000, 5000);
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.stop, ToolStop::none);
    EXPECT_NE(read_all(p.out()).find("tick 14\r\n"), std::string::npos);
}

// A process that reports the events given, then nothing, and never exits.
class ScriptedProcess final : public platform::RunnerProcess {
public:
    explicit ScriptedProcess(std::deque<platform::RunnerEventKind> events, int* terminated)
        : events_(std::move(events)), terminated_(terminated) {}
    std::uint32_t process_id() const override { return 1; }
    std::uint64_t creation_time() const override { return 0; }
    platform::RunnerEvent wait_event(std::uint32_t timeout_ms) override {
        platform::RunnerEvent e;
        if (!events_.empty()) {
            e.kind = events_.front();
            events_.pop_front();
        } else {
            Sleep(timeout_ms);
        }
        return e;
    }
    bool send(std::string_view, std::string&) override { return false; }
    std::vector<std::uint8_t> crash_record() const override { return {}; }
    bool write_dump(std::string_view, std::uint32_t, std::uint64_t, std::string&) override { return false; }
    void acknowledge_crash() override {}
    void terminate(std::uint32_t) override { ++*terminated_; }
    bool wait_until_empty(std::uint32_t) override { return true; }
    platform::JobCounters job_counters() const override { return {}; }
    platform::JobSnapshot job_snapshot() const override { return {}; }
    std::vector<std::uint32_t> job_process_ids() const override { return {}; }
    platform::RunnerIsolation isolation() const override { return {}; }

private:
    std::deque<platform::RunnerEventKind> events_;
    int* terminated_;
};

TEST(ContainedTool, ScriptedEventsAndOwnReadFailure) {
    Place p("scripted");
    int terminated = 0;
    std::string output_seen;
    // The job's limit events, which Wine never sends: the tool is ended.
    for (auto [event, stop] : {std::pair{platform::RunnerEventKind::memory_limit, ToolStop::job_memory},
                               std::pair{platform::RunnerEventKind::process_limit, ToolStop::processes}}) {
        terminated = 0;
        const ContainedToolRun r = run_contained_tool(
            kContainedStandIn, {}, p.out(), 600000, 600000, p.options,
            [&](const platform::RunnerLaunchOptions& launch, std::string&) -> std::unique_ptr<platform::RunnerProcess> {
                output_seen = launch.output_file;
                return std::make_unique<ScriptedProcess>(
                    std::deque<platform::RunnerEventKind>{platform::RunnerEventKind::process_started, event},
                    &terminated);
            });
        EXPECT_EQ(r.stop, stop);
        EXPECT_FALSE(r.exited);
        EXPECT_EQ(terminated, 1);
        EXPECT_EQ(output_seen, p.out());
    }

    // The output file never appears: our own failure to read it, not silence.
    terminated = 0;
    const ContainedToolRun unread = run_contained_tool(
        kContainedStandIn, {}, p.sandbox.path + "\\never\\out.txt", 600000, 300, p.options,
        [&](const platform::RunnerLaunchOptions&, std::string&) -> std::unique_ptr<platform::RunnerProcess> {
            return std::make_unique<ScriptedProcess>(std::deque<platform::RunnerEventKind>{}, &terminated);
        });
    EXPECT_EQ(unread.stop, ToolStop::none);
    EXPECT_FALSE(unread.exited);
    EXPECT_FALSE(unread.output_error.empty());
    EXPECT_EQ(terminated, 1);
    EXPECT_EQ(judge_external_pluginval(unread, "", "").code, "tool_output_unreadable");

    const ContainedToolRun refused = run_contained_tool(
        kContainedStandIn, {}, p.out(), 1000, 1000, p.options,
        [&](const platform::RunnerLaunchOptions&, std::string& error) -> std::unique_ptr<platform::RunnerProcess> {
            error = "起動を断られた";
            return nullptr;
        });
    EXPECT_FALSE(refused.launched);
    EXPECT_EQ(refused.launch_error, "起動を断られた");
}

std::string sha_of(const std::string& path) {
    std::string error;
    return platform::sha256_file(path, error).value_or("");
}

TEST(Pluginval, PassingRunKeepsItsLogAndRecord) {
    Mode mode("pass");
    Place p("pv-pass");
    p.options.plugin_path = p.run_folder + "\\plugin\\My \"Gain\" 日本.vst3";
    p.options.seed = 42;
    p.options.environment = {{"QUARNEL_STANDIN_MODE", "pass"}};
    const ExternalToolOutcome o = run_pluginval(p.options);
    ASSERT_TRUE(o.check.ok) << o.check.message;
    EXPECT_EQ(o.verdict, Verdict::pass) << o.message;
    EXPECT_EQ(o.code, "ok");
    const ExternalToolRun& e = o.evidence;
    EXPECT_EQ(e.version, "pluginval - 1.0.4 (Quarnel stand-in)");
    EXPECT_EQ(e.exit_code, 0u);
    EXPECT_EQ(e.stop, "none");
    EXPECT_EQ(e.limit_ms, 1800000u);
    EXPECT_EQ(e.silence_ms, 120000u);
    EXPECT_TRUE(e.pseudo_vm);
    EXPECT_EQ(e.signature, "not_signed");
    EXPECT_EQ(e.arguments, (std::vector<std::string>{"--strictness-level", "10", "--random-seed", "42", "--timeout-ms",
                                                     "60000", "--validate", "plugin/My \"Gain\" 日本.vst3"}));
    // The version file is gone; the staged copy is the checked bytes.
    EXPECT_EQ(platform::path_kind(p.sandbox.path + "\\tools\\version.txt"), platform::PathKind::missing);
    EXPECT_EQ(sha_of(p.sandbox.path + "\\tools\\pluginval.exe"), o.check.sha256);
    const std::string log = p.run_folder + "\\evidence\\external.pluginval.log";
    ASSERT_TRUE(o.log_kept);
    EXPECT_EQ(e.log_file, "evidence/external.pluginval.log");
    EXPECT_EQ(e.log_sha256, sha_of(log));
    EXPECT_EQ(e.log_bytes, file_size_of(log));
    EXPECT_FALSE(e.truncated);
    // The tool got the plug-in's full path as one argument.
    EXPECT_NE(read_all(log).find("argument: " + p.options.plugin_path + "\r\n"), std::string::npos);
}

// Valid UTF-8 without control characters: what a message may hold.
bool clean(const std::string& text) {
    if (!core::is_valid_utf8(text)) return false;
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F) return false;
    return true;
}

TEST(Pluginval, VerdictsFromTheStandIn) {
    struct Case {
        const char* mode;
        Verdict verdict;
        std::string code;
        std::string in_message;
        std::string version;
    } cases[] = {
        {"fail", Verdict::fail, "pluginval_failed", "「FAIL: state」", "pluginval - 1.0.4 (Quarnel stand-in)"},
        {"crash", Verdict::crashed, "crashed", "0xC0000005", "pluginval - 1.0.4 (Quarnel stand-in)"},
        {"no_version", Verdict::crashed, "crashed", "pluginval（版は不明）", ""},
        {"hostile", Verdict::fail, "pluginval_failed", "「error:    ?? broken ", "pluginval - 1.0.4 (Quarnel stand-in)"},
    };
    for (const Case& c : cases) {
        Mode mode(c.mode);
        Place p(std::string("pv-") + c.mode);
        const ExternalToolOutcome o = run_pluginval(p.options);
        EXPECT_EQ(o.verdict, c.verdict) << c.mode << ": " << o.message;
        EXPECT_EQ(o.code, c.code) << c.mode;
        EXPECT_NE(o.message.find(c.in_message), std::string::npos) << c.mode << ": " << o.message;
        EXPECT_EQ(o.evidence.version, c.version) << c.mode;
        EXPECT_TRUE(clean(o.message)) << c.mode;
    }
}

TEST(Pluginval, BigLogIsCutAndItsTailStillJudged) {
    Mode mode("big");
    Place p("pv-big");
    const ExternalToolOutcome o = run_pluginval(p.options);
    EXPECT_EQ(o.code, "pluginval_failed");
    EXPECT_NE(o.message.find("「FAIL: after-big-output」"), std::string::npos) << o.message;
    ASSERT_TRUE(o.log_kept);
    EXPECT_TRUE(o.evidence.truncated);
    const std::string log = read_all(p.run_folder + "\\evidence\\external.pluginval.log");
    EXPECT_EQ(log.size(), o.evidence.log_bytes);
    EXPECT_EQ(log.substr(0, kToolLogReadBytes), o.output.substr(0, kToolLogReadBytes));
    EXPECT_TRUE(log.ends_with(" バイト]\n")) << log.substr(log.size() - 100);
    EXPECT_EQ(log.find("after-big-output"), std::string::npos);
    EXPECT_EQ(o.evidence.log_sha256, sha_of(p.run_folder + "\\evidence\\external.pluginval.log"));
}

TEST(Pluginval, NothingRunsWithoutItsPlace) {
    Mode mode("pass");
    {
        Place p("pv-nosandbox");
        p.options.sandbox = nullptr;
        const ExternalToolOutcome o = run_pluginval(p.options);
        EXPECT_TRUE(o.check.ok);
        EXPECT_EQ(o.code, "no_containment");
        EXPECT_EQ(o.verdict, Verdict::not_run);
        EXPECT_FALSE(o.evidence.sha256.empty());  // the check's fields are kept
    }
    {
        Place p("pv-norun");
        p.options.run_folder.clear();
        EXPECT_EQ(run_pluginval(p.options).code, "no_containment");
    }
    {
        Place p("pv-tools-file");
        std::string error;
        platform::write_file(p.sandbox.path + "\\tools", std::string_view("x"), error);
        const ExternalToolOutcome o = run_pluginval(p.options);
        EXPECT_EQ(o.code, "tool_copy_failed");
        EXPECT_TRUE(o.message.starts_with("pluginval を砂場に写せない: ")) << o.message;
    }
    {
        // The tool changed after its check: the copy's hash tells.
        Place p("pv-changed");
        ExternalToolCheck check = check_external_tool(kContainedStandIn);
        check.sha256 = std::string(64, '0');
        std::string staged, code, message;
        EXPECT_FALSE(stage_external_tool(check, p.options, staged, code, message));
        EXPECT_EQ(code, "tool_copy_mismatch");
    }
    {
        Place p("pv-evidence-file");
        std::string error;
        platform::write_file(p.run_folder + "\\evidence", std::string_view("x"), error);
        const ExternalToolOutcome o = run_pluginval(p.options);
        EXPECT_EQ(o.code, "log_unwritable");
        EXPECT_FALSE(o.evidence.version.empty());  // the version query ran before
    }
    {
        // A contained sandbox whose AppContainer cannot be had: the tool is
        // not started at all rather than started outside it.
        Place p("pv-contained");
        p.sandbox.sid = "S-1-15-2-1-2-3-4-5-6-7";
        const ExternalToolOutcome o = run_pluginval(p.options);
        if (o.run.launched) GTEST_SKIP() << "this system gives AppContainers; the refusal is not seen here";
        EXPECT_EQ(o.code, "tool_launch_failed");
        EXPECT_EQ(o.verdict, Verdict::not_run);
        EXPECT_FALSE(o.evidence.launched);
        EXPECT_TRUE(o.message.starts_with("pluginval を閉じ込めの中で起動できなかった: ")) << o.message;
    }
}

}  // namespace
}  // namespace quarnel::core
