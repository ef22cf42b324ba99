#include "core/session/findings.h"

#include <gtest/gtest.h>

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
