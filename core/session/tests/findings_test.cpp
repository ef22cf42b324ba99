#include "core/session/findings.h"

#include <gtest/gtest.h>

namespace findings_test {
using namespace quarnel::core;

namespace {
ObservedProcess proc(std::uint32_t id, std::uint32_t parent, const std::string& name, const std::string& during,
                     bool left = false) {
    ObservedProcess p;
    p.process_id = id;
    p.parent_process_id = parent;
    p.name = name;
    p.path = name.empty() ? "" : "C:\\x\\" + name;
    p.during = during;
    p.left = left;
    return p;
}
const AllowTest kAllowAll = [](const std::string&) { return true; };
}  // namespace

TEST(ChildProcessFinding, Verdicts) {
    Observation none;
    auto ok = judge_child_processes(none, true, kAllowAll);
    EXPECT_EQ(ok.verdict, Verdict::pass);
    EXPECT_EQ(ok.code, "ok");
    EXPECT_EQ(ok.detail, R"({"tests_ran": true, "children": [], "dropped": 0})");

    Observation two;
    two.processes = {proc(10, 1, "tool.exe", "load"), proc(11, 1, "tool.exe", "load"), proc(12, 10, "conhost.exe", "load")};
    auto warn = judge_child_processes(two, true, nullptr);
    EXPECT_EQ(warn.verdict, Verdict::warn);
    EXPECT_EQ(warn.code, "child_processes");
    EXPECT_EQ(warn.message, "子プロセスを 2 個起動した（どれも、実行役を片づけるまでに終わった）: tool.exe 2 個（読み込みで起動）。"
                            "起動するなら、目的と数を説明書に書くこと（人が確かめる）");
    EXPECT_EQ(warn.detail, R"({"tests_ran": true, "children": [{"name": "tool.exe", "during": "load", "left": false, "count": 2}], "dropped": 0})");
    EXPECT_EQ(judge_child_processes(two, true, kAllowAll).code, "webview2_only");

    Observation left;
    left.processes = {proc(10, 1, "x.exe", "safe.nan-inf.signals", true), proc(12, 99, "conhost.exe", "load")};
    auto fail = judge_child_processes(left, true, kAllowAll);
    EXPECT_EQ(fail.verdict, Verdict::fail);
    EXPECT_EQ(fail.code, "child_processes_left");
    EXPECT_NE(fail.message.find("子プロセスを 2 個起動し、実行役を片づけるときに 1 個が残っていた"), std::string::npos);
    EXPECT_NE(fail.message.find("x.exe 1 個（safe.nan-inf.signalsで起動。残っていた）"), std::string::npos);

    Observation dropped;
    dropped.processes_dropped = 3;
    auto d = judge_child_processes(dropped, true, kAllowAll);
    EXPECT_EQ(d.code, "child_processes");
    EXPECT_TRUE(d.message.ends_with("（多すぎて、3 個は記録していない）")) << d.message;

    Observation unnamed;
    unnamed.processes = {proc(10, 1, "", "scan")};
    auto u = judge_child_processes(unnamed, true, kAllowAll);
    EXPECT_EQ(u.code, "child_processes");
    EXPECT_NE(u.message.find("（名前を聞けなかったもの） 1 個（スキャンで起動）"), std::string::npos);

    auto not_run = judge_child_processes(two, false, kAllowAll);
    EXPECT_EQ(not_run.verdict, Verdict::not_run);
    EXPECT_EQ(not_run.code, "no_tests_ran");
    EXPECT_EQ(not_run.detail, R"({"tests_ran": false})");
    EXPECT_EQ(ObservationJudgement{}.detail, "{}");
}

// What came up in the runner's Job before its session loaded the plug-in
// (Wine's desktop program at the runner's start, once left running) is not
// counted; what the plug-in started after the load still is.
TEST(ChildProcessFinding, AProcessStartedBeforeTheLoadIsNotThePlugIns) {
    const auto stamped = [](ObservedProcess p, std::uint64_t created, std::uint64_t began) {
        p.created_system_ms = created;
        p.seen_system_ms = created + 2;
        p.plugin_load_began_system_ms = began;
        return p;
    };
    Observation desktop;
    desktop.processes = {stamped(proc(10, 1, "explorer.exe", "start", true), 1000, 1200)};
    const auto ok = judge_child_processes(desktop, true, nullptr);
    EXPECT_EQ(ok.verdict, Verdict::pass);
    EXPECT_EQ(ok.code, "ok");
    EXPECT_EQ(ok.message, "実行役のほかに、プロセスを起動しなかった（Job の知らせで確かめた）（プラグインのモジュールを読み込む前に"
                          "起動したもの（explorer.exe 1 個）は、実行役の起動で始まったもので、プラグインのせいではないので数えていない）");
    EXPECT_EQ(ok.detail, R"({"tests_ran": true, "children": [], "dropped": 0, "before_plugin_load": [{"name": "explorer.exe", "count": 1}]})");

    Observation both = desktop;
    both.processes.push_back(stamped(proc(11, 1, "tool.exe", "load"), 1201, 1200));
    const auto warn = judge_child_processes(both, true, kAllowAll);
    EXPECT_EQ(warn.code, "webview2_only") << "the allow rule sees only the plug-in's own";
    EXPECT_EQ(judge_child_processes(both, true, nullptr).code, "child_processes");
    EXPECT_NE(judge_child_processes(both, true, nullptr).message.find("子プロセスを 1 個起動した"), std::string::npos);

    // Without the load's start the process is counted as before.
    Observation unknown;
    unknown.processes = {proc(10, 1, "explorer.exe", "start", true)};
    unknown.processes[0].created_system_ms = 1000;
    EXPECT_EQ(judge_child_processes(unknown, true, nullptr).code, "child_processes_left");
}

namespace {
ObservedConnection conn(const char* protocol, bool listening, const char* address, std::uint16_t port, bool loopback,
                        const char* process = "", const char* during = "load") {
    ObservedConnection c;
    c.protocol = protocol;
    c.listening = listening;
    if (listening) {
        c.local_address = address;
        c.local_port = port;
    } else {
        c.remote_address = address;
        c.remote_port = port;
    }
    c.loopback = loopback;
    c.process = process;
    c.during = during;
    return c;
}
}  // namespace

TEST(NetworkFinding, Verdicts) {
    EXPECT_EQ(endpoint_text("::1", 80), "[::1]:80");
    EXPECT_EQ(connection_text(conn("tcp", false, "8.8.8.8", 443, false, "quarnel-runner-x64.exe")),
              "相手 8.8.8.8:443（tcp。quarnel-runner-x64.exe、読み込みで）");
    const std::string note = "（観測の深さは標準: 接続の一覧を 250 ミリ秒ごとに読むので、ごく短い接続は取りこぼしうる）";
    struct Case {
        std::vector<ObservedConnection> connections;
        bool allowed;
        const char* code;
        Verdict verdict;
    };
    const Case cases[] = {
        {{}, false, "ok", Verdict::pass},
        {{conn("tcp", true, "127.0.0.1", 5000, true)}, false, "ok", Verdict::pass},
        {{conn("tcp", false, "9.9.9.9", 443, false), conn("tcp", false, "1.2.3.4", 80, false)}, false, "plain_http", Verdict::warn},
        {{conn("tcp", true, "0.0.0.0", 9222, false, "msedgewebview2.exe")}, true, "webview2_listener", Verdict::pass},
        {{conn("tcp", true, "0.0.0.0", 9222, false, "msedgewebview2.exe")}, false, "network_used", Verdict::warn},
        {{conn("udp", true, "0.0.0.0", 53, false)}, true, "network_used", Verdict::warn},
    };
    for (const auto& c : cases) {
        Observation o;
        o.connections = c.connections;
        auto j = judge_network(o, true, c.allowed);
        EXPECT_EQ(j.code, c.code);
        EXPECT_EQ(j.verdict, c.verdict) << j.code;
        EXPECT_TRUE(j.message.ends_with(note)) << j.message;
    }
    Observation o;
    o.connections = {conn("tcp", false, "9.9.9.9", 443, false), conn("tcp", false, "1.2.3.4", 80, false),
                     conn("tcp", true, "127.0.0.1", 1, true)};
    o.poll_failures = 2;
    o.connections_dropped = 1;
    auto j = judge_network(o, true, false);
    EXPECT_EQ(j.detail, R"({"tests_ran": true, "external": [{"protocol": "tcp", "listening": false, "address": "1.2.3.4", "port": 80}, )"
                        R"({"protocol": "tcp", "listening": false, "address": "9.9.9.9", "port": 443}], "plain_http": [{"protocol": "tcp", )"
                        R"("listening": false, "address": "1.2.3.4", "port": 80}], "local": true, "dropped": 1})");
    EXPECT_TRUE(j.message.ends_with("（接続の一覧を読めなかったことが 2 回あった）（多すぎて、1 件は記録していない）"));
    EXPECT_TRUE(j.message.starts_with("暗号化されていない HTTP（ポート 80）でつないだ: 相手 1.2.3.4:80（tcp。読み込みで）。"));
    EXPECT_EQ(judge_network(o, false, false).code, "no_tests_ran");
}

TEST(NetworkFinding, SocketsWithoutOwnersAreNeverAPass) {
    // Every row of every poll named owner 0 (Wine): nothing seen proves nothing.
    Observation o;
    o.polls = 5;
    o.unattributed_polls = 5;
    auto j = judge_network(o, true, false);
    EXPECT_EQ(j.verdict, Verdict::not_run);
    EXPECT_EQ(j.code, "owner_unknown");
    // One poll with owners known is enough to judge.
    o.owner_polls = 1;
    EXPECT_EQ(judge_network(o, true, false).verdict, Verdict::pass);
    Observation run;
    merge_observation(run, o, 1);
    EXPECT_EQ(run.unattributed_polls, 5u);
    EXPECT_EQ(run.owner_polls, 1u);
}

}  // namespace findings_test
