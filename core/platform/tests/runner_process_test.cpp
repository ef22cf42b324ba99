#include "core/platform/runner_process.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/platform/containment.h"
#include "core/platform/environment.h"
#include "core/platform/files.h"
#include "core/platform/runner_job.h"
#include "core/platform/runner_launch.h"
#include "core/platform/text.h"

namespace qp = quarnel::platform;
using Kind = qp::RunnerEventKind;

namespace {

const std::string kChild = std::string(QUARNEL_TEST_BIN_DIR) + "\\platform_child.exe";

struct Names {
    std::string id = qp::random_hex(16);
    std::string pipe = "\\\\.\\pipe\\quarnel-test-" + id;
    std::string mapping = "Local\\quarnel-test-" + id + "-crash";
    std::string event = "Local\\quarnel-test-" + id + "-crash-event";
    std::string ack = "Local\\quarnel-test-" + id + "-crash-ack";
};

qp::RunnerLaunchOptions options_for(const Names& names, const std::vector<std::string>& arguments) {
    qp::RunnerLaunchOptions o;
    o.program = kChild;
    std::wstring line = qp::build_command_line(kChild, arguments);
    o.command_line = qp::to_utf8(line);
    o.working_folder = QUARNEL_TEST_TMP_DIR;
    o.pipe_name = names.pipe;
    o.crash_mapping_name = names.mapping;
    o.crash_event_name = names.event;
    o.crash_ack_event_name = names.ack;
    o.crash_record_size = 4096;
    o.job_memory_max_bytes = 1ull << 30;
    o.max_processes = 32;
    return o;
}

// Every wait for something that will come is far longer than the work it
// waits for, so that a busy machine (CI has two shared cores) only makes the
// tests slower; the waits end as soon as the awaited event is there.
constexpr std::uint32_t kLongWaitMs = 120000;
// Children that must outlive the test's look at them: the Job ends them.
const std::string kSleepLong = "sleep=600000";

// Collects events until `stop` says so or the time runs out.
template <typename Stop>
std::vector<qp::RunnerEvent> collect(qp::RunnerProcess& p, Stop stop, std::uint64_t limit_ms = kLongWaitMs) {
    std::vector<qp::RunnerEvent> events;
    const std::uint64_t end = qp::tick_count_ms() + limit_ms;
    while (qp::tick_count_ms() < end) {
        qp::RunnerEvent e = p.wait_event(100);
        if (e.kind == Kind::none) continue;
        events.push_back(std::move(e));
        if (stop(events)) break;
    }
    return events;
}

bool has(const std::vector<qp::RunnerEvent>& events, Kind kind) {
    return std::any_of(events.begin(), events.end(), [&](const auto& e) { return e.kind == kind; });
}

std::size_t index_of(const std::vector<qp::RunnerEvent>& events, Kind kind) {
    for (std::size_t i = 0; i < events.size(); ++i)
        if (events[i].kind == kind) return i;
    return events.size();
}

std::string data_of(const std::vector<qp::RunnerEvent>& events) {
    std::string all;
    for (const auto& e : events)
        if (e.kind == Kind::data) all += e.text;
    return all;
}

auto until_exited = [](const std::vector<qp::RunnerEvent>& events) { return has(events, Kind::exited); };

std::string scratch(const std::string& name) {
    return std::string(QUARNEL_TEST_TMP_DIR) + "\\platform_process_" + std::to_string(GetCurrentProcessId()) +
           "_" + name;
}

}  // namespace

TEST(RunnerProcess, LinesArriveBeforeExitAndIsolationIsRead) {
    Names names;
    std::string error;
    auto p = qp::start_runner_process(options_for(names, {"connect=" + names.pipe, "write=hello", "exit=7"}),
                                      error);
    ASSERT_TRUE(p) << error;
    EXPECT_NE(p->process_id(), 0u);
    EXPECT_NE(p->creation_time(), 0u);
    const auto events = collect(*p, until_exited);
    EXPECT_EQ(data_of(events), "hello\n");
    ASSERT_TRUE(has(events, Kind::exited));
    const auto& exited = events[index_of(events, Kind::exited)];
    EXPECT_EQ(exited.exit_code, 7u);
    EXPECT_EQ(exited.process_id, p->process_id());
    EXPECT_LT(index_of(events, Kind::data), index_of(events, Kind::exited));
    EXPECT_LT(index_of(events, Kind::pipe_closed), index_of(events, Kind::exited));
    const auto isolation = p->isolation();
    EXPECT_FALSE(isolation.app_container);
    EXPECT_FALSE(isolation.integrity.empty());
    // The claim comes from the runner's token as read back: Wine reports every
    // process as elevated and takes the restricted token, yet the group stays
    // enabled there, so nothing may be claimed.
    if (isolation.admin_enabled || !isolation.checked) {
        EXPECT_FALSE(isolation.admin_dropped);
        EXPECT_FALSE(isolation.admin_reason.empty());
    }
    if (isolation.admin_dropped) EXPECT_EQ(isolation.admin_reason, "");
    EXPECT_TRUE(p->wait_until_empty(kLongWaitMs));
    // The Job's notice of the exit may trail the exit itself; once it is
    // there, later waits only report none.
    const std::uint32_t id = p->process_id();
    auto ended = [id](const std::vector<qp::RunnerEvent>& e) {
        return std::any_of(e.begin(), e.end(),
                           [id](const auto& x) { return x.kind == Kind::process_ended && x.process_id == id; });
    };
    if (!ended(events)) EXPECT_TRUE(ended(collect(*p, ended)));
    EXPECT_EQ(p->wait_event(0).kind, Kind::none);
}

// A supervisor killed in the middle of a start (before it could assign the
// child to its Job or resume it) must not leave the child behind: the child
// is created inside the Job, so the Job's closing, which the supervisor's
// death brings, ends it although it never ran.
TEST(RunnerProcess, ChildIsInsideItsJobFromItsCreation) {
    Names names;
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    ASSERT_NE(job, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    ASSERT_TRUE(SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits));
    qp::SuspendedRunner started;
    std::string error;
    ASSERT_TRUE(qp::create_suspended_process(options_for(names, {kSleepLong}), false, job, started, error)) << error;
    BOOL in_job = FALSE;
    EXPECT_TRUE(IsProcessInJob(started.process, job, &in_job));
    EXPECT_TRUE(in_job);
    qp::settle_process(started.process, kLongWaitMs);
    CloseHandle(job);
    EXPECT_EQ(WaitForSingleObject(started.process, kLongWaitMs), WAIT_OBJECT_0);
    if (!in_job) TerminateProcess(started.process, 1);
    CloseHandle(started.thread);
    CloseHandle(started.process);
}

TEST(RunnerProcess, AdminClaimFollowsTheTokenReadBack) {
    struct Case { bool restricted; bool groups_read; bool admin_enabled; bool dropped; const char* reason; };
    const Case cases[] = {
        {true, true, false, true, ""},
        {true, true, true, false, "外したトークンを渡したが、実行役のトークンでは有効のまま"},
        {true, false, false, false, "実行役のトークンを読めないので、外れたかを確かめられない"},
        {false, false, false, false, "実行役のトークンを読めないので、外れたかを確かめられない"},
        {false, true, true, false, "実行役のトークンで有効のまま（監督役が管理者の権限で動いていない）"},
        {false, true, false, false, "監督役が管理者の権限で動いていないので、外すものがない"},
    };
    for (const Case& c : cases) {
        const qp::AdminClaim claim = qp::admin_claim(c.restricted, c.groups_read, c.admin_enabled);
        EXPECT_EQ(claim.dropped, c.dropped) << c.reason;
        EXPECT_EQ(claim.reason, c.reason);
    }
}

TEST(RunnerProcess, SendInChunksAndEchoBack) {
    Names names;
    std::string error;
    auto p = qp::start_runner_process(options_for(names, {"connect=" + names.pipe, "write=ready", "echo"}), error);
    ASSERT_TRUE(p) << error;
    EXPECT_FALSE(p->send("early", error));
    EXPECT_EQ(error, "パイプがつながっていない");
    auto events = collect(*p, [](const auto& e) { return data_of(e) == "ready\n"; });
    ASSERT_EQ(data_of(events), "ready\n");
    std::string big(200000, 'x');
    big.back() = '\n';
    ASSERT_TRUE(p->send(big, error)) << error;
    events = collect(*p, until_exited);
    EXPECT_EQ(data_of(events), big);
}

TEST(RunnerProcess, ForeignClientIsRefused) {
    Names names;
    std::string error;
    auto p = qp::start_runner_process(options_for(names, {kSleepLong}), error);
    ASSERT_TRUE(p) << error;
    HANDLE client = CreateFileW(qp::to_wide(names.pipe).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(client, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(client, "{\"type\":\"hello\"}\n", 17, &written, nullptr);
    const auto events = collect(*p, [](const auto& e) { return has(e, Kind::pipe_closed); });
    CloseHandle(client);
    ASSERT_TRUE(has(events, Kind::host_error));
    const auto& refused = events[index_of(events, Kind::host_error)];
    EXPECT_EQ(refused.text, "パイプにつないできた相手が、起動した実行役ではない");
    EXPECT_EQ(refused.process_id, GetCurrentProcessId());
    EXPECT_LT(index_of(events, Kind::host_error), index_of(events, Kind::pipe_closed));
    // The foreign bytes never reach the caller.
    EXPECT_FALSE(has(events, Kind::data));
    EXPECT_FALSE(p->send("x", error));
}

TEST(RunnerProcess, CrashChannelAndDumps) {
    Names names;
    std::string error;
    auto p = qp::start_runner_process(
        options_for(names, {"connect=" + names.pipe, "mapwrite=" + names.mapping, "setevent=" + names.event,
                            "waitevent=" + names.ack, "exit=3"}),
        error);
    ASSERT_TRUE(p) << error;
    auto events = collect(*p, [](const auto& e) { return has(e, Kind::crashed); });
    ASSERT_TRUE(has(events, Kind::crashed));
    const auto record = p->crash_record();
    ASSERT_EQ(record.size(), 4096u);
    EXPECT_EQ(std::string(record.begin(), record.begin() + 5), "CRASH");
    EXPECT_TRUE(std::all_of(record.begin() + 5, record.end(), [](auto b) { return b == 0; }));

    const std::string dump = scratch("child.dmp");
    ASSERT_TRUE(p->write_dump(dump, 0, 0, error)) << error;
    auto file = qp::open_read_only_file(dump, error);
    ASSERT_TRUE(file) << error;
    std::uint8_t magic[4];
    ASSERT_TRUE(file->read_at(0, magic));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(magic), 4), "MDMP");
    file.reset();
    qp::delete_file(dump, error);

    error.clear();
    EXPECT_FALSE(p->write_dump(scratch("no\\such\\folder\\x.dmp"), 0, 0, error));
    EXPECT_EQ(error.rfind("ダンプのファイルを作れない: ", 0), 0u) << error;

    p->acknowledge_crash();
    events = collect(*p, until_exited);
    ASSERT_TRUE(has(events, Kind::exited));
    EXPECT_EQ(events[index_of(events, Kind::exited)].exit_code, 3u);
}

TEST(RunnerProcess, RealCrashEndsTheProcess) {
    Names names;
    std::string error;
    auto p = qp::start_runner_process(options_for(names, {"connect=" + names.pipe, "write=x", "crash"}), error);
    ASSERT_TRUE(p) << error;
    auto events = collect(*p, until_exited);
    if (!has(events, Kind::exited)) {
        // A system that ignores the Job's die-on-unhandled-exception flag
        // starts a debugger inside the Job instead (Wine 8 here honours it and
        // runs this test in full): ending the Job must still end all.
        p->terminate(0x7E1A9D);
        events = collect(*p, until_exited);
        ASSERT_TRUE(has(events, Kind::exited));
        EXPECT_TRUE(p->wait_until_empty(kLongWaitMs));
        GTEST_SKIP() << "an unhandled exception does not end the process here: the system ignored the Job's "
                        "die-on-unhandled-exception flag and started a debugger";
    }
    EXPECT_EQ(events[index_of(events, Kind::exited)].exit_code, 0xC0000005u);
}

TEST(RunnerProcess, ChildProcessesAreReportedAndEndWithTheJob) {
    Names names;
    std::string error;
    auto p = qp::start_runner_process(
        options_for(names, {"connect=" + names.pipe, "spawn=3", "write=spawned", kSleepLong}), error);
    ASSERT_TRUE(p) << error;
    const std::uint32_t runner = p->process_id();
    auto is_child = [&](const qp::RunnerEvent& e) {
        return e.kind == Kind::process_started && e.process_id != runner && e.parent_process_id == runner;
    };
    auto events = collect(*p, [&](const auto& e) {
        return data_of(e) == "spawned\n" && std::count_if(e.begin(), e.end(), is_child) == 3;
    });
    // Wine adds a console host process per console child: children are the
    // processes whose parent is the started one.
    std::vector<std::uint32_t> children;
    int named = 0;
    for (const auto& e : events) {
        if (!is_child(e)) continue;
        children.push_back(e.process_id);
        // Wine cannot name a process yet when its start is announced.
        if (!e.image.empty()) {
            EXPECT_TRUE(quarnel::core::ends_with_ignoring_case(e.image, "platform_child.exe")) << e.image;
            ++named;
        }
    }
    ASSERT_EQ(children.size(), 3u);
    const auto ids = p->job_process_ids();
    for (std::uint32_t child : children) EXPECT_NE(std::find(ids.begin(), ids.end(), child), ids.end());
    const auto counters = p->job_counters();
    EXPECT_TRUE(counters.ok);
    EXPECT_GE(counters.active_processes, 4u);
    EXPECT_GE(counters.total_processes, 4u);

    const auto snapshot = p->job_snapshot();
    ASSERT_TRUE(snapshot.ok) << snapshot.error;
    EXPECT_GE(snapshot.job_processes, 4u);
    ASSERT_GE(snapshot.processes.size(), 4u);
    EXPECT_TRUE(snapshot.processes[0].runner);
    EXPECT_EQ(snapshot.processes[0].process_id, runner);
    EXPECT_TRUE(quarnel::core::ends_with_ignoring_case(snapshot.processes[0].image, "platform_child.exe"));
    ASSERT_TRUE(snapshot.processes[0].thread_origins.has_value());
    const auto& origins = *snapshot.processes[0].thread_origins;
    EXPECT_TRUE(std::any_of(origins.begin(), origins.end(), [](const auto& o) { return o.main; }));
    EXPECT_FALSE(snapshot.processes[1].runner);
    EXPECT_FALSE(snapshot.processes[1].thread_origins.has_value());
    EXPECT_TRUE(snapshot.top_level_windows.has_value());
    EXPECT_TRUE(snapshot.processes[0].cpu_time_us.has_value());
    // A figure the system does not give is absent, never 0: a live process
    // has commit and handles; a Job that accounts no time has no Job time.
    for (const auto& e : snapshot.processes) {
        if (e.private_bytes) EXPECT_NE(*e.private_bytes, 0u);
        if (e.handles) EXPECT_NE(*e.handles, 0u);
    }
    EXPECT_TRUE(snapshot.processes[0].private_bytes.has_value());  // PagefileUsage where PrivateUsage reads 0
    if (snapshot.job_cpu_time_us) EXPECT_NE(*snapshot.job_cpu_time_us, 0u);

    p->terminate(0x7E1A9D);
    events = collect(*p, until_exited);
    ASSERT_TRUE(has(events, Kind::exited));
    EXPECT_EQ(events[index_of(events, Kind::exited)].exit_code, 0x7E1A9Du);
    EXPECT_TRUE(p->wait_until_empty(kLongWaitMs));
    auto child_ends = [&](const std::vector<qp::RunnerEvent>& list) {
        return std::count_if(list.begin(), list.end(), [&](const auto& e) {
            return e.kind == Kind::process_ended &&
                   std::find(children.begin(), children.end(), e.process_id) != children.end();
        });
    };
    // Wine sends no such notices at all; where the first one came, the rest
    // are waited for as long as it takes.
    auto rest = collect(*p, [](const auto&) { return false; }, 1000);
    events.insert(events.end(), rest.begin(), rest.end());
    if (child_ends(events) > 0 && child_ends(events) < 3) {
        rest = collect(*p, [&](const auto& more) { return child_ends(events) + child_ends(more) >= 3; });
        events.insert(events.end(), rest.begin(), rest.end());
    }
    int ended = 0;
    for (const auto& e : events) {
        if (e.kind != Kind::process_ended ||
            std::find(children.begin(), children.end(), e.process_id) == children.end())
            continue;
        EXPECT_TRUE(e.exit_code_known);
        EXPECT_EQ(e.exit_code, 0x7E1A9Du);
        ++ended;
    }
    if (ended == 0 || named == 0)
        GTEST_SKIP() << "Wine sends no exit notice for processes ended with their Job (" << ended
                     << " seen) and names a process only after its start notice (" << named << " named)";
    EXPECT_EQ(ended, 3);
}

TEST(RunnerProcess, ActiveProcessLimitIsReported) {
    Names names;
    std::string error;
    auto options = options_for(names, {"connect=" + names.pipe, "spawn=3", "write=spawned", kSleepLong});
    options.max_processes = 2;
    auto p = qp::start_runner_process(options, error);
    ASSERT_TRUE(p) << error;
    const auto events = collect(*p, [](const auto& e) { return data_of(e) == "spawned\n"; });
    ASSERT_EQ(data_of(events), "spawned\n");
    // The child has tried all its starts: more than two processes in the Job
    // means the limit is not enforced here, and no notice will come.
    if (!has(events, Kind::process_limit) && p->job_process_ids().size() > 2) {
        // The extra processes are left to the runner's end, which waits until
        // none of them is still starting before it ends the Job: ended in the
        // middle of its start, a process crashes Wine's server.
        GTEST_SKIP() << "the Job's active-process limit is accepted but not enforced here (Wine)";
    }
    const bool limited = has(events, Kind::process_limit) ||
                         has(collect(*p, [](const auto& e) { return has(e, Kind::process_limit); }), Kind::process_limit);
    EXPECT_TRUE(limited);
    EXPECT_LE(p->job_process_ids().size(), 2u);
}

// The end of a runner whose processes hold the pipe and start more of
// themselves comes back in bounded time with every process of the Job ended,
// and nothing asked afterwards waits on what is gone.
TEST(RunnerProcess, CloseEndsEveryProcessInBoundedTime) {
    Names names;
    std::string error;
    auto p = qp::start_runner_process(
        options_for(names, {"connect=" + names.pipe, "spawn=3", "write=spawned", "spawn=3", kSleepLong}), error);
    ASSERT_TRUE(p) << error;
    ASSERT_EQ(data_of(collect(*p, [](const auto& e) { return data_of(e) == "spawned\n"; })), "spawned\n");
    std::vector<HANDLE> held;
    for (const std::uint32_t id : p->job_process_ids())
        if (HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, id)) held.push_back(h);
    ASSERT_FALSE(held.empty());
    const ULONGLONG start = GetTickCount64();
    const std::vector<std::string> notes = p->close();
    // Ten seconds for processes still starting, two each for the listener
    // and the cancelled read, and room for a busy machine.
    EXPECT_LT(GetTickCount64() - start, 60000u);
    EXPECT_TRUE(notes.empty()) << notes.front();
    for (HANDLE h : held) {
        EXPECT_EQ(WaitForSingleObject(h, 30000), WAIT_OBJECT_0);
        CloseHandle(h);
    }
    EXPECT_EQ(p->wait_event(10).kind, Kind::none);
    EXPECT_TRUE(p->close().empty());
}

TEST(RunnerProcess, EnvironmentOverridesAndOutputFile) {
    Names names;
    std::string error;
    SetEnvironmentVariableW(L"QUARNEL_INHERITED", L"kept");
    auto options = options_for(names, {"connect=" + names.pipe, "env=QUARNEL_CHILD_VAR", "env=QUARNEL_INHERITED",
                                       "env=Quarnel_Mixed", "stdout=printed"});
    options.environment = {{"QUARNEL_CHILD_VAR", "日本語"}, {"quarnel_inherited", "replaced"}};
    options.output_file = scratch("out.txt");
    auto p = qp::start_runner_process(options, error);
    ASSERT_TRUE(p) << error;
    const auto events = collect(*p, until_exited);
    EXPECT_EQ(data_of(events),
              "QUARNEL_CHILD_VAR=日本語\nQUARNEL_INHERITED=replaced\nQuarnel_Mixed=<unset>\n");
    auto out = qp::open_read_only_file(options.output_file, error);
    ASSERT_TRUE(out) << error;
    std::string text(out->size(), '\0');
    ASSERT_TRUE(out->read_at(0, std::span(reinterpret_cast<std::uint8_t*>(text.data()), text.size())));
    EXPECT_EQ(text.substr(0, 7), "printed");
    out.reset();
    qp::delete_file(options.output_file, error);

    // Inherit unchanged with no overrides.
    Names second;
    auto plain = qp::start_runner_process(options_for(second, {"connect=" + second.pipe, "env=QUARNEL_INHERITED"}),
                                          error);
    ASSERT_TRUE(plain) << error;
    EXPECT_EQ(data_of(collect(*plain, until_exited)), "QUARNEL_INHERITED=kept\n");
}

TEST(RunnerProcess, EnvironmentBlockOrder) {
    EXPECT_TRUE(qp::build_environment_block({}).empty());
    SetEnvironmentVariableW(L"QUARNEL_BLOCK_B", L"1");
    const std::wstring block = qp::build_environment_block({{"quarnel_block_b", "2"}, {"QUARNEL_BLOCK_A", "3"}});
    ASSERT_GE(block.size(), 2u);
    EXPECT_EQ(block.substr(block.size() - 2), std::wstring(L"\0\0", 2));
    std::vector<std::wstring> entries;
    for (std::size_t at = 0; at < block.size() - 1;) {
        const std::size_t end = block.find(L'\0', at);
        entries.push_back(block.substr(at, end - at));
        at = end + 1;
    }
    EXPECT_NE(std::find(entries.begin(), entries.end(), L"quarnel_block_b=2"), entries.end());
    EXPECT_EQ(std::find(entries.begin(), entries.end(), L"QUARNEL_BLOCK_B=1"), entries.end());
    const auto a = std::find(entries.begin(), entries.end(), L"QUARNEL_BLOCK_A=3");
    const auto b = std::find(entries.begin(), entries.end(), L"quarnel_block_b=2");
    ASSERT_NE(a, entries.end());
    EXPECT_LT(a, b);
    bool seen_plain = false;
    for (const auto& e : entries) {
        if (e.empty() || e[0] != L'=') seen_plain = true;
        else EXPECT_FALSE(seen_plain) << "=-entries come first";
    }
}

TEST(RunnerProcess, ExistingObjectsFailTheLaunch) {
    Names names;
    std::string error;
    HANDLE squatter = CreateEventW(nullptr, TRUE, FALSE, qp::to_wide(names.event).c_str());
    ASSERT_NE(squatter, nullptr);
    auto p = qp::start_runner_process(options_for(names, {"sleep=20000"}), error);
    EXPECT_FALSE(p);
    EXPECT_EQ(error.rfind("落ちた知らせのイベントを作れない: ", 0), 0u) << error;
    CloseHandle(squatter);

    Names served;
    HANDLE server = CreateNamedPipeW(qp::to_wide(served.pipe).c_str(), PIPE_ACCESS_DUPLEX, 0, 1, 4096, 4096, 0,
                                     nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    error.clear();
    EXPECT_FALSE(qp::start_runner_process(options_for(served, {"sleep=20000"}), error));
    EXPECT_EQ(error.rfind("パイプを作れない: ", 0), 0u) << error;
    CloseHandle(server);

    Names bad;
    auto options = options_for(bad, {});
    options.program = QUARNEL_TEST_TMP_DIR "\\missing.exe";
    error.clear();
    EXPECT_FALSE(qp::start_runner_process(options, error));
    EXPECT_EQ(error.rfind("実行役を起動できない: ", 0), 0u) << error;
}

TEST(RunnerProcess, WaitWithZeroTimeout) {
    Names names;
    std::string error;
    auto p = qp::start_runner_process(options_for(names, {kSleepLong}), error);
    ASSERT_TRUE(p) << error;
    // The start notification of the runner itself may be queued, or still on
    // its way: a zero wait returns at once either way.
    for (int i = 0; i < 10; ++i) {
        const auto e = p->wait_event(0);
        if (e.kind == Kind::none) break;
        EXPECT_EQ(e.kind, Kind::process_started);
    }
    const std::uint64_t before = qp::tick_count_ms();
    const Kind kind = p->wait_event(0).kind;
    EXPECT_TRUE(kind == Kind::none || kind == Kind::process_started) << static_cast<int>(kind);
    EXPECT_LT(qp::tick_count_ms() - before, 1000u);
    const auto memory = qp::read_memory_status();
    EXPECT_TRUE(memory.ok);
    EXPECT_GT(memory.total_bytes, 0u);
    EXPECT_LE(memory.available_bytes, memory.total_bytes);
}

TEST(RunnerProcess, ContainedChildNeverRunsOutsideItsContainer) {
    Names names;
    const std::string marker = scratch("contained_ran.txt");
    std::string error;
    qp::delete_file(marker, error);
    auto options = options_for(names, {"touch=" + marker});
    // A well-formed AppContainer SID that no profile stands behind.
    options.app_container_sid = "S-1-15-2-1-2-3-4-5-6-7";
    auto p = qp::start_runner_process(options, error);
    if (p) {
        // Only a system with real AppContainer support gets here.
        EXPECT_TRUE(p->isolation().app_container);
        return;
    }
    const bool refused = error == "実行役が AppContainer の中に入っていない（OS で確かめた）" ||
                         error.rfind("AppContainer の設定を作れない: ", 0) == 0 ||
                         error.rfind("実行役を起動できない: ", 0) == 0;
    EXPECT_TRUE(refused) << error;
    Sleep(300);
    EXPECT_EQ(qp::path_kind(marker), qp::PathKind::missing) << "the child ran before it was checked";
}
