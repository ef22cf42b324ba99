#include <gtest/gtest.h>

#include "runner/runner_messages.h"

namespace qr = quarnel::runner;
using quarnel::core::protocol::SupervisorMessage;

TEST(RunnerMessages, WritersCutAndClamp) {
    EXPECT_EQ(qr::hello_message(5, "1.0.0", "x64"), "{\"type\": \"hello\", \"protocol\": 5, \"runner_version\": \"1.0.0\", \"arch\": \"x64\"}\n");
    EXPECT_EQ(qr::heartbeat_message((1ull << 53) + 5, 2, std::nullopt, 0),
              "{\"type\": \"heartbeat\", \"seq\": 9007199254740992, \"unit\": 2, \"call\": null, \"call_ms\": 0}\n");
    std::string long_text;
    for (int i = 0; i < 700; ++i) long_text += "あ";
    const std::string p = qr::progress_message(1, 2, long_text);
    const auto start = p.find("\"message\": \"") + 12;
    const auto end = p.rfind('"');
    EXPECT_LE(end - start, 1024u);
    EXPECT_EQ((end - start) % 3, 0u);
}

TEST(RunnerMessages, DataLine) {
    EXPECT_EQ(qr::data_message("note", "{}"), "{\"type\": \"data\", \"kind\": \"note\", \"payload\": {}}\n");
    const std::string kind = "test_result";
    const std::size_t room = 1048576 - 26 - 14 - 2 - kind.size();
    std::string payload = "{" + std::string(room - 2, ' ') + "}";
    EXPECT_FALSE(qr::data_message(kind, payload).empty());
    payload.insert(1, " ");
    EXPECT_TRUE(qr::data_message(kind, payload).empty());
    for (const char* bad : {"Test", "a-b", ""}) EXPECT_TRUE(qr::data_message(bad, "{}").empty()) << bad;
    EXPECT_TRUE(qr::data_message("note", "").empty());
    EXPECT_TRUE(qr::data_message("note", "{\n}").empty());
}

TEST(RunnerMessages, Parser) {
    struct Case {
        std::string line;
        bool ok;
        std::string code;
        std::string message;
    };
    const std::string big(65536 - 9, 'x');  // {"a": "…"} adds 9 bytes
    const Case cases[] = {
        {R"({"type": "run", "test": "corr.left-right", "limit_ms": 60000})", true, "", ""},
        {R"({"type": "run", "test": "corr.left-right"})", false, "bad_field", ""},
        {R"({"type": "run", "test": "corr.left-right", "class": "0123456789abcdef0123456789abcdef", "limit_ms": 1})",
         false, "bad_field", "「class」がクラス ID の形ではない"},
        {R"({"type": "run", "test": "corr.left-right", "limit_ms": 1, "conditions": [1]})", false, "bad_field",
         "「conditions」がオブジェクトではない"},
        {R"({"type": "run", "test": "corr.left-right", "limit_ms": 1, "conditions": {"a": ")" + big + R"(x"}})",
         false, "bad_field", "「conditions」が長すぎる"},
        {R"({"type": "run", "test": "corr.left-right", "limit_ms": 1, "conditions": {"a": ")" + big + R"("}})", true,
         "", ""},
        {R"({"type": "capture_done", "file": "ui.open-once.a.png", "blank": false})", false, "bad_field", ""},
        {R"({"type": "capture_done", "file": "ui.open-once.a.png", "ok": true, "blank": false, "edge_bottom_rows": 65537})",
         false, "bad_field", ""},
        {R"({"type": "Load"})", false, "unknown_type", "知らない種類のメッセージ"},
        {R"({"type": "load", "path": "p", "bare_windows": 1})", false, "bad_field", ""},
        {R"({"type": "checkpoint_done", "name": "Bad Name"})", false, "bad_field",
         "「name」がチェックポイントの名前の形ではない"},
    };
    for (const Case& c : cases) {
        SupervisorMessage m;
        quarnel::core::protocol::ProtocolError e;
        EXPECT_EQ(qr::read_supervisor_message(c.line, m, e), c.ok) << c.line.substr(0, 120) << " " << e.message;
        if (!c.ok) {
            EXPECT_EQ(e.code, c.code);
            if (!c.message.empty()) EXPECT_EQ(e.message, c.message);
        }
    }
    SupervisorMessage m;
    quarnel::core::protocol::ProtocolError e;
    ASSERT_TRUE(qr::read_supervisor_message(R"({"type": "run", "test": "corr.left-right", "limit_ms": 60000})", m, e));
    EXPECT_EQ(m.conditions, "{}");
    EXPECT_TRUE(m.class_id.empty());
    ASSERT_TRUE(qr::read_supervisor_message(R"({"type": "load", "path": "p"})", m, e));
    EXPECT_FALSE(m.bare_windows);
    ASSERT_TRUE(qr::read_supervisor_message(R"({"type": "load", "path": "p", "bare_windows": true})", m, e));
    EXPECT_TRUE(m.bare_windows);
    ASSERT_TRUE(qr::read_supervisor_message(
        R"({"type": "capture_done", "file": "ui.open-once.a.png", "ok": true, "blank": false})", m, e));
    EXPECT_EQ(m.edge_bottom_rows, 0);
}
