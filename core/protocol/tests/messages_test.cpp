#include "core/protocol/messages.h"

#include <gtest/gtest.h>

namespace p = quarnel::core::protocol;
using T = p::RunnerMessage::Type;

TEST(RunnerMessages, ReadsEveryType) {
    p::RunnerMessage m;
    p::ProtocolError e;
    ASSERT_TRUE(p::read_runner_message(R"({"type": "hello", "protocol": 4, "runner_version": "1.0", "arch": "x64", "extra": 1})", m, e));
    EXPECT_EQ(m.type, T::hello);
    EXPECT_EQ(m.protocol, 4u);
    EXPECT_EQ(m.arch, "x64");
    ASSERT_TRUE(p::read_runner_message(R"({"type": "heartbeat", "seq": 1, "unit": 2, "call": null, "call_ms": 0})", m, e));
    EXPECT_FALSE(m.call.has_value());
    ASSERT_TRUE(p::read_runner_message(R"({"type": "heartbeat", "seq": 1, "unit": 2, "call": "process", "call_ms": 7})", m, e));
    EXPECT_EQ(m.call.value(), "process");
    EXPECT_EQ(m.call_ms, 7u);
    ASSERT_TRUE(p::read_runner_message(R"({"type": "progress", "current": 1, "total": 3})", m, e));
    EXPECT_EQ(m.total, 3u);
    ASSERT_TRUE(p::read_runner_message(R"({"type": "result", "command": "run", "ok": true})", m, e));
    EXPECT_TRUE(m.ok);
    EXPECT_EQ(m.data, "");
    ASSERT_TRUE(p::read_runner_message(R"({"type": "result", "command": "scan", "ok": false, "message": "x", "data": {"k":[1,2]}})", m, e));
    EXPECT_EQ(m.data, R"({"k": [1, 2]})");
    ASSERT_TRUE(p::read_runner_message(R"({"type": "error", "code": "c", "message": ""})", m, e));
    EXPECT_EQ(m.type, T::error);
    ASSERT_TRUE(p::read_runner_message(R"({"type": "data", "kind": "test_result", "payload": {"a":"b"}})", m, e));
    EXPECT_EQ(m.kind, "test_result");
    EXPECT_EQ(m.payload, R"({"a": "b"})");
    ASSERT_TRUE(p::read_runner_message(R"({"type": "log", "level": "warn", "message": "m"})", m, e));
    EXPECT_EQ(m.level, "warn");
}

TEST(RunnerMessages, Refusals) {
    struct Case {
        const char* line;
        const char* code;
        const char* message;
    };
    const Case cases[] = {
        {R"({"type": "hello", "protocol": 70000, "runner_version": "1", "arch": "x64"})", "bad_field", "「protocol」が範囲の外"},
        {R"({"type": "hello", "protocol": 5, "runner_version": "", "arch": "x64"})", "bad_field", "「runner_version」の長さが範囲の外"},
        {R"({"type": "heartbeat", "seq": 1, "unit": 2, "call_ms": 0})", "bad_field", "「call」がない"},
        {R"({"type": "heartbeat", "seq": 1, "unit": 2, "call": 5, "call_ms": 0})", "bad_field", "「call」がない、または文字列ではない"},
        {R"({"type": "heartbeat", "seq": 9007199254740993, "unit": 2, "call": null, "call_ms": 0})", "bad_field", "「seq」が範囲の外"},
        {R"({"type": "Hello"})", "unknown_type", "知らない種類のメッセージ"},
        {R"({"type": ""})", "bad_field", "「type」の長さが範囲の外"},
        {R"({"kind": "x"})", "bad_field", "「type」がない、または文字列ではない"},
        {R"({"type": "log", "level": "debug", "message": "m"})", "bad_field", "「level」が info・warn・error のどれでもない"},
        {R"({"type": "log", "level": "debug"})", "bad_field", "「message」がない、または文字列ではない"},
        {R"({"type": "result", "command": "run", "ok": true, "data": []})", "bad_field", "「data」がオブジェクトではない"},
        {R"({"type": "data", "kind": "test-result", "payload": {}})", "bad_field", "「kind」に使えない文字がある"},
        {R"({"type": "data", "kind": "", "payload": {}})", "bad_field", "「kind」の長さが範囲の外"},
        {R"({"type": "data", "kind": "note", "payload": []})", "bad_field", "「payload」がない、またはオブジェクトではない"},
        {R"({"type": "data", "kind": "note"})", "bad_field", "「payload」がない、またはオブジェクトではない"},
        {R"([{"type": "hello"}])", "not_object", "いちばん外側がオブジェクトではない"},
    };
    for (const auto& c : cases) {
        p::RunnerMessage m;
        p::ProtocolError e;
        EXPECT_FALSE(p::read_runner_message(c.line, m, e)) << c.line;
        EXPECT_EQ(e.code, c.code) << c.line;
        EXPECT_EQ(e.message, c.message) << c.line;
    }
}

TEST(SupervisorCommands, Writers) {
    EXPECT_EQ(p::scan_command(), "{\"type\": \"scan\"}\n");
    EXPECT_EQ(p::unload_command(), "{\"type\": \"unload\"}\n");
    EXPECT_EQ(p::shutdown_command(), "{\"type\": \"shutdown\"}\n");
    EXPECT_EQ(p::load_command("C:\\a\\b.vst3", ""), "{\"type\": \"load\", \"path\": \"C:\\\\a\\\\b.vst3\"}\n");
    EXPECT_EQ(p::load_command("p", "b"), "{\"type\": \"load\", \"path\": \"p\", \"bundle\": \"b\"}\n");
    EXPECT_EQ(p::load_command("p", "", true), "{\"type\": \"load\", \"path\": \"p\", \"bare_windows\": true}\n");
    EXPECT_EQ(p::read_load_began(R"({"system_time_ms": 13412345678901})"), 13412345678901u);
    for (const char* bad : {"{}", R"({"system_time_ms": 0})", R"({"system_time_ms": -3})", "[]", "not json"})
        EXPECT_FALSE(p::read_load_began(bad).has_value()) << bad;
    EXPECT_EQ(p::run_command("a.b", "", 10, ""),
              "{\"type\": \"run\", \"test\": \"a.b\", \"class\": \"\", \"limit_ms\": 10, \"conditions\": {}}\n");
    EXPECT_EQ(p::run_command("a", "", ~0ull, "{\"x\":1}"),
              "{\"type\": \"run\", \"test\": \"a\", \"class\": \"\", \"limit_ms\": 9007199254740992, \"conditions\": {\"x\":1}}\n");
    // The conditions are carried as the supervisor wrote them, escapes and
    // number forms included.
    EXPECT_EQ(p::run_command("safe.dc-offset", "0123456789ABCDEF0123456789ABCDEF", 120000,
                             R"({"preset":"standard","name":"日本\"x\"\u0001","v":[1.5,-0.0,1e+300],"o":{}})"),
              "{\"type\": \"run\", \"test\": \"safe.dc-offset\", \"class\": \"0123456789ABCDEF0123456789ABCDEF\", "
              "\"limit_ms\": 120000, \"conditions\": "
              R"({"preset":"standard","name":"日本\"x\"\u0001","v":[1.5,-0.0,1e+300],"o":{}})"
              "}\n");
    EXPECT_EQ(p::run_command("a", "", 1, "[1]"), "");
    EXPECT_EQ(p::run_command("a", "", 1, "{\n}"), "");
    EXPECT_EQ(p::run_command("a", "", 1, "{" + std::string(65536, ' ')), "");
    EXPECT_EQ(p::run_command("A", "", 1, ""), "");
    EXPECT_EQ(p::run_command("a", "abc", 1, ""), "");
    EXPECT_EQ(p::checkpoint_done_command("Bad"), "");
    EXPECT_EQ(p::checkpoint_done_command("before"), "{\"type\": \"checkpoint_done\", \"name\": \"before\"}\n");
    EXPECT_EQ(p::capture_done_command("shot.png", true, false, "", 3, 4),
              "{\"type\": \"capture_done\", \"file\": \"shot.png\", \"ok\": true, \"blank\": false, \"error\": \"\", "
              "\"edge_bottom_rows\": 3, \"edge_right_columns\": 4}\n");
    EXPECT_EQ(p::capture_done_command("../x.png", true, false, "", 0, 0), "");
}
