// End to end: the real runner program, started by the test supervisor,
// hosting real test plug-in bundles.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/platform/text.h"
#include "core/protocol/crash_record.h"
#include "core/protocol/vm_profile.h"
#include "runner/tests/test_supervisor.h"

using quarnel::json::Json;
using namespace quarnel::runner::testing;
namespace proto = quarnel::core::protocol;

namespace {

// Every wait for something that will come is far longer than the work it
// waits for (CI has two shared cores); the waits end as soon as it is there.
constexpr std::uint32_t kLongWaitMs = 120000;

DWORD run_plain(const std::string& arguments, std::string* output = nullptr) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE read = nullptr, write = nullptr;
    CreatePipe(&read, &write, &sa, 0);
    SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = write;
    si.hStdError = write;
    PROCESS_INFORMATION pi{};
    std::wstring command = quarnel::platform::to_wide("\"" + runner_exe() + "\" " + arguments);
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) return 999;
    CloseHandle(write);
    std::string out;
    char buffer[512];
    DWORD n = 0;
    while (ReadFile(read, buffer, sizeof buffer, &n, nullptr) && n > 0) out.append(buffer, n);
    CloseHandle(read);
    WaitForSingleObject(pi.hProcess, kLongWaitMs);
    DWORD code = 999;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    if (output) *output = out;
    return code;
}

std::string load_line(const std::string& name) {
    return "{\"type\": \"load\", \"path\": " + json_quote(plugin_path(name)) + ", \"bundle\": " +
           json_quote(plugin_bundle(name)) + "}";
}

void expect_hello(TestSupervisor& s) {
    auto first = s.next_line(kLongWaitMs);
    ASSERT_TRUE(first);
    auto hello = quarnel::json::parse(*first);
    ASSERT_TRUE(hello);
    EXPECT_EQ((*hello)["type"], "hello");
    EXPECT_EQ((*hello)["protocol"], 5);
    EXPECT_EQ((*hello)["arch"], "x64");
    auto second = s.next_line(kLongWaitMs);
    ASSERT_TRUE(second);
    auto beat = quarnel::json::parse(*second);
    ASSERT_TRUE(beat);
    EXPECT_EQ((*beat)["type"], "heartbeat");
    EXPECT_EQ((*beat)["seq"], 1);
}

struct EnvGuard {
    explicit EnvGuard(const char* value) { SetEnvironmentVariableA("QUARNEL_MISBEHAVE", value); }
    ~EnvGuard() { SetEnvironmentVariableA("QUARNEL_MISBEHAVE", nullptr); }
};

}  // namespace

TEST(RunnerOptions, ExitCodesWithoutSupervisor) {
    std::string out;
    EXPECT_EQ(run_plain("--version --session=0123456789abcdef0123456789abcdef", &out), 0u);
    EXPECT_EQ(out, "quarnel-runner-x64 1.0.0 (VST 3.8.1)\n");
    EXPECT_EQ(run_plain(""), 0u);
    EXPECT_EQ(run_plain("--selftest="), 0u);
    EXPECT_EQ(run_plain("--selftest=x"), 3u);
    EXPECT_EQ(run_plain("--selftest-child"), 3u);
    EXPECT_EQ(run_plain("--session="), 0u);
    EXPECT_EQ(run_plain("--session=0123456789abcdef0123456789abcde"), 3u);
    EXPECT_EQ(run_plain("--session=0123456789abcdef0123456789abcdeF"), 3u);
    // A valid id without a supervisor's crash mapping: set-up fails.
    EXPECT_EQ(run_plain("--session=0123456789abcdef0123456789abcdef"), 3u);
}

TEST(RunnerSession, LoadScanRunUnloadShutdownOfGain) {
    TestSupervisor s;
    ASSERT_TRUE(s.start());
    expect_hello(s);

    s.send(R"({"type": "cancel"})");
    s.send(R"({"type": "Load"})");
    auto bad = s.next_message(kLongWaitMs);
    ASSERT_TRUE(bad);
    EXPECT_EQ((*bad)["type"], "error");
    EXPECT_EQ((*bad)["code"], "bad_command");
    EXPECT_EQ((*bad)["message"], "読めない指示が届いた: 知らない種類のメッセージ");

    s.send(R"({"type": "unload"})");
    auto r = s.until_result(kLongWaitMs);
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)["command"], "unload");
    EXPECT_EQ((*r)["ok"], true);
    EXPECT_EQ((*r)["message"], "読み込んでいない");
    s.send(R"({"type": "scan"})");
    r = s.until_result(kLongWaitMs);
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)["ok"], false);
    std::vector<Json> seen;
    s.send(R"({"type": "run", "test": "load.speed", "limit_ms": 1000})");
    r = s.until_result(kLongWaitMs, &seen);
    ASSERT_TRUE(r);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0]["kind"], "test_result");
    EXPECT_EQ(seen[0]["payload"]["status"], "error");
    EXPECT_EQ(seen[0]["payload"]["message"], "読み込んでいない");

    seen.clear();
    s.send(load_line("QuarnelGain"));
    r = s.until_result(kLongWaitMs, &seen);
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)["command"], "load");
    EXPECT_EQ((*r)["ok"], true) << r->dump();
    EXPECT_EQ((*r)["message"], "読み込んだ");
    ASSERT_GE(seen.size(), 4u);
    // Before the load, the moment it began (system time in milliseconds).
    EXPECT_EQ(seen.front()["kind"], "load_began");
    EXPECT_GT(seen.front()["payload"]["system_time_ms"].get<std::uint64_t>(), 13000000000000u) << seen.front().dump();
    EXPECT_EQ(seen[1]["kind"], "factory");
    EXPECT_EQ(seen[1]["payload"]["interface_level"], "IPluginFactory3");
    EXPECT_EQ(seen[2]["kind"], "class");
    EXPECT_EQ(seen.back()["kind"], "moduleinfo");
    EXPECT_EQ(seen.back()["payload"]["present"], true);

    s.send(load_line("QuarnelGain"));
    r = s.until_result(kLongWaitMs);
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)["message"], "すでに読み込んである");

    seen.clear();
    s.send(R"({"type": "scan"})");
    r = s.until_result(kLongWaitMs, &seen);
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)["ok"], true) << r->dump();
    EXPECT_EQ((*r)["message"], "オーディオのクラス 1 個を調べた（うまくいかなかったもの 0 個）");
    ASSERT_GE(seen.size(), 4u);
    EXPECT_EQ(seen.front()["type"], "progress");
    EXPECT_EQ(seen[1]["kind"], "class_detail");
    EXPECT_EQ(seen[1]["payload"]["ok"], true);
    bool buses = false;
    for (const Json& m : seen)
        if (m.contains("kind") && m["kind"] == "buses") buses = true;
    EXPECT_TRUE(buses);
    EXPECT_EQ(seen.back()["type"], "progress");
    EXPECT_EQ(seen.back()["message"], "");

    seen.clear();
    s.send(R"({"type": "run", "test": "zz.not-a-test", "limit_ms": 1000})");
    r = s.until_result(kLongWaitMs, &seen);
    ASSERT_TRUE(r);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0]["payload"]["message"], "この実行役は、このテストを知らない");

    seen.clear();
    s.send(R"({"type": "run", "test": "load.speed", "limit_ms": 60000, "conditions": {"counts": {"no_such_count": 1}}})");
    r = s.until_result(kLongWaitMs, &seen);
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)["ok"], false);
    EXPECT_EQ((*r)["message"].get<std::string>().rfind("条件の counts が決まりに合わない: ", 0), 0u) << r->dump();

    s.send(R"({"type": "unload"})");
    r = s.until_result(kLongWaitMs);
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)["ok"], true);
    EXPECT_EQ((*r)["message"], "片づけた");

    // Idle for a while: heartbeats keep coming, numbered 2, 3, ...
    while (s.next_message(700)) {
    }
    s.send(R"({"type": "shutdown"})");
    auto code = s.wait_exit(kLongWaitMs);
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0u);
    while (auto m = s.next_message(100)) EXPECT_NE((*m)["type"], "result") << m->dump();
    const auto beats = s.heartbeats();
    ASSERT_GE(beats.size(), 1u);
    for (std::size_t i = 1; i < beats.size(); ++i) EXPECT_EQ(beats[i]["seq"], beats[i - 1]["seq"].get<int>() + 1);
}

// A supervisor slow to read (a busy PC) while the runner sends the scan
// record of a class of 10,000 long-titled parameters, some ten megabytes: the
// runner's heartbeats go out between the record's lines all the while, not
// only once the last of them is written.
TEST(RunnerSession, HeartbeatsGoOutBetweenTheLinesOfALongRecord) {
    TestSupervisor s;
    ASSERT_TRUE(s.start());
    expect_hello(s);
    s.send(load_line("QuarnelHugeScanRecord"));
    auto r = s.until_result(kLongWaitMs);
    ASSERT_TRUE(r);
    ASSERT_EQ((*r)["ok"], true) << *r;
    s.read_pause_ms = 5;
    s.send(R"({"type": "scan"})");
    std::vector<std::string> kinds;  // "heartbeat" or "parameters", in the order they came
    for (;;) {
        auto line = s.next_line(kLongWaitMs);
        ASSERT_TRUE(line);
        auto m = quarnel::json::parse(*line);
        ASSERT_TRUE(m);
        if ((*m)["type"] == "result") break;
        if ((*m)["type"] == "heartbeat") kinds.push_back("heartbeat");
        else if ((*m)["type"] == "data" && (*m)["kind"] == "parameters") kinds.push_back("parameters");
    }
    s.read_pause_ms = 0;
    const auto first = std::find(kinds.begin(), kinds.end(), "parameters");
    const auto last = std::find(kinds.rbegin(), kinds.rend(), "parameters").base();
    ASSERT_NE(first, kinds.end());
    EXPECT_EQ(std::count(first, last, "parameters"), 157);  // 64 parameters a line
    EXPECT_GE(std::count(first, last, "heartbeat"), 4);
    s.send(R"({"type": "shutdown"})");
    EXPECT_EQ(s.wait_exit(kLongWaitMs), 0u);
}

TEST(RunnerSession, BrokenPipeAndOverlongLineEndWithThree) {
    {
        TestSupervisor s;
        ASSERT_TRUE(s.start());
        expect_hello(s);
        s.close_pipe();
        auto code = s.wait_exit(kLongWaitMs);
        ASSERT_TRUE(code);
        EXPECT_EQ(*code, 3u);
    }
    {
        TestSupervisor s;
        ASSERT_TRUE(s.start());
        expect_hello(s);
        std::string line = "{\"type\": \"load\", \"path\": \"" + std::string(1048576, 'a');
        s.send(line.substr(0, line.size()));  // a line feed follows past the limit
        auto code = s.wait_exit(kLongWaitMs);
        ASSERT_TRUE(code);
        EXPECT_EQ(*code, 3u);
    }
}

TEST(RunnerSession, HangInPluginCallShowsInHeartbeats) {
    EnvGuard env("hang");
    TestSupervisor s;
    ASSERT_TRUE(s.start());
    expect_hello(s);
    s.send(load_line("QuarnelMisbehaves"));
    auto r = s.until_result(kLongWaitMs);
    ASSERT_TRUE(r);
    std::uint64_t last = 0;
    int named = 0;
    for (const Json& b : s.heartbeats()) {
        if (b["call"].is_string() && b["call"] == "GetPluginFactory") {
            ++named;
            EXPECT_GE(b["call_ms"].get<std::uint64_t>(), last);
            last = b["call_ms"].get<std::uint64_t>();
            EXPECT_GE(b["unit"].get<int>(), 1);
        }
    }
    EXPECT_GE(named, 4);
    EXPECT_GE(last, 1500u);
    s.send(R"({"type": "shutdown"})");
    EXPECT_EQ(s.wait_exit(kLongWaitMs).value_or(99), 0u);
}

TEST(RunnerSession, CrashInPluginCodeWritesTheRecord) {
    struct Case {
        const char* behaviour;
        std::uint32_t code;
        bool acknowledge;
    };
    const Case cases[] = {
        {"access_violation", 0xC0000005u, true},
        {"illegal_instruction", 0xC000001Du, true},
        {"access_violation", 0xC0000005u, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.behaviour);
        EnvGuard env(c.behaviour);
        TestSupervisor s;
        ASSERT_TRUE(s.start());
        expect_hello(s);
        // The runner's wait for the acknowledgement starts after this.
        const std::uint64_t sent = GetTickCount64();
        s.send(load_line("QuarnelMisbehaves"));
        ASSERT_TRUE(s.wait_crash(kLongWaitMs));
        const proto::CrashInfo info = proto::read_crash_record({s.crash_view(), proto::kCrashRecordBytes});
        ASSERT_TRUE(info.valid);
        EXPECT_EQ(info.exception_code, c.code);
        EXPECT_EQ(info.call, "GetPluginFactory");
        if (c.code == 0xC0000005u) {
            EXPECT_EQ(info.module_kind, 2u);
            EXPECT_NE(info.module_path.find("QuarnelMisbehaves.vst3"), std::string::npos) << info.module_path;
            EXPECT_EQ(info.access_kind, 2u);
            EXPECT_EQ(info.access_address, 0x10u);
            EXPECT_EQ(info.guard_side, 0u);
        }
        const std::uint64_t start = GetTickCount64();
        if (c.acknowledge) s.acknowledge_crash();
        auto code = s.wait_exit(kLongWaitMs);
        ASSERT_TRUE(code);
        const std::uint64_t now = GetTickCount64();
        // Acknowledged, the runner ends without serving out its 10 s wait;
        // unacknowledged, it ends after them (the clock ticks in ~16 ms steps).
        if (c.acknowledge)
            EXPECT_LT(now - start, 9000u);
        else
            EXPECT_GE(now - sent, 9950u);
    }
}

TEST(RunnerSession, AppDataQueryLeadsIntoThePseudoUser) {
    EnvGuard env("appdata");
    TestSupervisor s;
    const std::string root = s.sandbox + "\\vm";
    ASSERT_TRUE(s.start({"--vm-root=" + root}));
    expect_hello(s);
    std::vector<Json> seen;
    s.send(load_line("QuarnelMisbehaves"));
    auto r = s.until_result(kLongWaitMs, &seen);
    ASSERT_TRUE(r);
    ASSERT_GE(seen.size(), 2u);
    ASSERT_EQ(seen[1]["kind"], "factory");
    const auto vm = proto::make_vm_root(root, false);
    EXPECT_EQ(seen[1]["payload"]["url"], proto::vm_folder_path(vm, proto::VmFolder::roaming_app_data));
    s.send(R"({"type": "shutdown"})");
    EXPECT_EQ(s.wait_exit(kLongWaitMs).value_or(99), 0u);
}

TEST(RunnerSession, StackOverflowInPluginCode) {
    EnvGuard env("stack_overflow");
    TestSupervisor s;
    ASSERT_TRUE(s.start());
    expect_hello(s);
    s.send(load_line("QuarnelMisbehaves"));
    ASSERT_TRUE(s.wait_crash(kLongWaitMs));
    const proto::CrashInfo info = proto::read_crash_record({s.crash_view(), proto::kCrashRecordBytes});
    ASSERT_TRUE(info.valid);
    EXPECT_EQ(info.exception_code, 0xC00000FDu);
    EXPECT_EQ(info.call, "GetPluginFactory");
    // The fault lies in the plug-in's recursion, not in the runner.
    EXPECT_EQ(info.module_kind, 2u);
    EXPECT_NE(info.module_path.find("QuarnelMisbehaves.vst3"), std::string::npos) << info.module_path;
    s.acknowledge_crash();
    EXPECT_EQ(s.wait_exit(kLongWaitMs).value_or(0), 0xC00000FDu);
}

TEST(RunnerSession, CrashOnTheAudioThreadNamesTheProcessCall) {
    struct Case {
        const char* behaviour;
        bool guard;
    };
    for (const Case& c : {Case{"process_crash", false}}) {
        SCOPED_TRACE(c.behaviour);
        EnvGuard env(c.behaviour);
        TestSupervisor s;
        ASSERT_TRUE(s.start());
        expect_hello(s);
        s.send(load_line("QuarnelMisbehaves"));
        auto r = s.until_result(kLongWaitMs);
        ASSERT_TRUE(r);
        ASSERT_EQ((*r)["ok"], true) << r->dump();
        s.send(R"({"type": "run", "test": "load.block-sizes", "class": "51A7E0F1000000008000000000000201", "limit_ms": 60000})");
        ASSERT_TRUE(s.wait_crash(kLongWaitMs));
        const proto::CrashInfo info = proto::read_crash_record({s.crash_view(), proto::kCrashRecordBytes});
        ASSERT_TRUE(info.valid);
        EXPECT_EQ(info.exception_code, 0xC0000005u);
        EXPECT_EQ(info.call.rfind("IAudioProcessor::process", 0), 0u) << info.call;
        EXPECT_EQ(info.access_kind, 2u);
        if (c.guard) {
            EXPECT_EQ(info.guard_side, 2u);
            // Output bus 0, channel 0.
            EXPECT_EQ(info.guard_tag, 2u << 24) << info.guard_tag;
        } else {
            EXPECT_EQ(info.access_address, 0x10u);
            EXPECT_EQ(info.guard_side, 0u);
        }
        s.acknowledge_crash();
        EXPECT_TRUE(s.wait_exit(kLongWaitMs));
    }
}

TEST(RunnerSession, HangOnTheAudioThreadShowsInHeartbeats) {
    EnvGuard env("process_hang");
    TestSupervisor s;
    ASSERT_TRUE(s.start());
    expect_hello(s);
    s.send(load_line("QuarnelMisbehaves"));
    ASSERT_TRUE(s.until_result(kLongWaitMs));
    s.send(R"({"type": "run", "test": "load.block-sizes", "class": "51A7E0F1000000008000000000000201", "limit_ms": 60000})");
    auto r = s.until_result(kLongWaitMs);
    ASSERT_TRUE(r);
    std::uint64_t longest = 0;
    for (const Json& b : s.heartbeats())
        if (b["call"].is_string() && b["call"].get<std::string>().rfind("IAudioProcessor::process", 0) == 0)
            longest = std::max<std::uint64_t>(longest, b["call_ms"].get<std::uint64_t>());
    EXPECT_GE(longest, 1500u);
    s.send(R"({"type": "shutdown"})");
    EXPECT_EQ(s.wait_exit(kLongWaitMs).value_or(99), 0u);
}
