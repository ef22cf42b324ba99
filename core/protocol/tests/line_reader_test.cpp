// The quick reader must never disagree with the reader over the document
// tree: whenever it answers, its message is the tree reader's, field by field.
#include "core/protocol/line_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace p = quarnel::core::protocol;
namespace d = quarnel::core::protocol::detail;

namespace {

std::string describe(const p::RunnerMessage& m) {
    std::string s = std::to_string(static_cast<int>(m.type));
    auto add = [&](const std::string& v) {
        s += '|';
        s += v;
    };
    add(std::to_string(m.protocol));
    add(m.runner_version);
    add(m.arch);
    add(std::to_string(m.seq));
    add(std::to_string(m.unit));
    add(m.call ? "call:" + *m.call : "nocall");
    add(std::to_string(m.call_ms));
    add(std::to_string(m.current));
    add(std::to_string(m.total));
    add(m.level);
    add(m.command);
    add(m.ok ? "ok" : "notok");
    add(m.data);
    add(m.code);
    add(m.kind);
    add(m.payload);
    add(m.message);
    return s;
}

// Lines of every type in the forms the runner writes and in forms it does
// not: other blanks, escapes, numbers of every shape, repeated names.
const std::vector<std::string>& seeds() {
    static const std::vector<std::string> lines = {
        R"({"type": "hello", "protocol": 5, "runner_version": "1.0.0", "arch": "x64"})",
        R"({"type":"hello","protocol":5,"runner_version":"1.0.0","arch":"x64","extra":[1,{"a":null}]})",
        R"({"type": "heartbeat", "seq": 12345, "unit": 17, "call": "IAudioProcessor::process", "call_ms": 3})",
        R"({"type": "heartbeat", "seq": 0, "unit": 0, "call": null, "call_ms": 0})",
        R"({"type": "heartbeat", "seq": -0, "unit": 9007199254740992, "call": "a\"b\\c\/d\u00e9\ud83c\udfb5", "call_ms": 1})",
        R"({"type": "progress", "current": 3, "total": 12, "message": "クラス 3 を調べている"})",
        R"({"type": "progress", "current": 3, "total": 12})",
        R"({"type": "log", "level": "warn", "message": "line\nbreak\ttab\u0001\u001f"})",
        R"({"type": "log", "level": "info", "message": ""})",
        R"({"type": "result", "command": "run", "ok": true, "message": "", "data": {"elapsed": 12}})",
        R"({"type": "result", "command": "scan", "ok": false, "data": {"k":[1,2,-3,-0,0.5,1e3,-1.25E-2,1E+2,123456789012345678901234567890]}})",
        R"({"type": "result", "command": "load", "ok": true})",
        R"({"type": "error", "code": "bad_command", "message": "知らない命令"})",
        R"({"type": "data", "kind": "test_result", "payload": {"test": "corr.left-right", "status": "done", "measurements": {"peak": 0.5, "rms": 0.25, "blocks": [1, 2, 3]}, "evidence": ["a.wav"]}})",
        R"({"type":"data","kind":"class","payload":{"index":0,"cid":"0123456789ABCDEF0123456789ABCDEF","name":"Gain \u3042","flags":4294967295,"sub":{"x":{"y":[[],{}]}}}})",
        R"({"type": "data", "kind": "note", "payload": {"a": 1, "a": 2}})",
        R"({"type": "data", "kind": "note", "payload": {"a\u0062": 1, "ab": 2}})",
        R"({"type": "data", "kind": "note", "payload": {"k1":1,"k2":2,"k3":3,"k4":4,"k5":5,"k6":6,"k7":7,"k8":8,"k9":9,"k1":10}})",
        R"({"type": "data", "kind": "note", "payload": {"big": 18446744073709551615, "bigger": 18446744073709551616, "low": -9223372036854775808, "lower": -9223372036854775809}})",
        R"({"type": "data", "kind": "note", "payload": {"tiny": 1e-400, "huge": 1e400, "neg": -0.0, "long": 0.1000000000000000055511151231257827021181583404541015625}})",
        " \t{\"type\": \"log\", \"level\": \"error\", \"message\": \"blanks\"} \r",
        R"({"type": "hello", "type": "hello", "protocol": 5, "runner_version": "1", "arch": "x64"})",
        R"({"type": "data", "kind": "note", "payload": {"s": "\u0000", "t": "\uD800\uDC00", "u": "\uDFFF"}})",
        R"({"type": "heartbeat", "seq": 1.0, "unit": 2, "call": null, "call_ms": 0})",
        R"({"type": "heartbeat", "seq": 1, "unit": 2, "call": 7, "call_ms": 1e2})",
        R"({"type": "data", "kind": "Note", "payload": {}})",
        R"({"type": "unknown"})",
        R"([{"type": "hello"}])",
        "{\"type\": \"log\", \"level\": \"info\", \"message\": \"\xC3\xA9\xE3\x81\x82\"}",
    };
    return lines;
}

void expect_same(const std::string& line) {
    p::RunnerMessage full, fast, public_reader;
    p::ProtocolError full_error, public_error;
    const bool full_ok = d::read_runner_message_full(line, full, full_error);
    const bool fast_ok = d::read_runner_message_fast(line, fast);
    if (fast_ok) {
        ASSERT_TRUE(full_ok) << "quick reader accepted what the tree reader refuses: " << line << " ("
                             << full_error.code << ")";
        ASSERT_EQ(describe(fast), describe(full)) << line;
    }
    const bool public_ok = p::read_runner_message(line, public_reader, public_error);
    ASSERT_EQ(public_ok, full_ok) << line;
    if (full_ok) {
        ASSERT_EQ(describe(public_reader), describe(full)) << line;
    } else {
        ASSERT_EQ(public_error.code, full_error.code) << line;
        ASSERT_EQ(public_error.message, full_error.message) << line;
    }
}

}  // namespace

TEST(QuickLineReader, AgreesWithTheTreeReaderOnHandWrittenLines) {
    for (const auto& line : seeds()) expect_same(line);
}

TEST(QuickLineReader, ReadsTheRunnersOwnLinesItself) {
    // The lines a runner sends all the time must take the quick way, or the
    // supervisor falls behind a chatty plug-in.
    const std::vector<std::string> lines = {
        seeds()[0], seeds()[2], seeds()[3], seeds()[5], seeds()[9], seeds()[12], seeds()[13], seeds()[14],
        R"({"type": "data", "kind": "note", "payload": {"v": 0.1, "w": -2.5e-7, "esc": "a\"b\\c\nd\u0007"}})",
    };
    for (const auto& line : lines) {
        p::RunnerMessage m;
        EXPECT_TRUE(d::read_runner_message_fast(line, m)) << line;
    }
    p::RunnerMessage m;
    ASSERT_TRUE(d::read_runner_message_fast(seeds()[14], m));
    EXPECT_EQ(m.payload,
              R"({"index": 0, "cid": "0123456789ABCDEF0123456789ABCDEF", "name": "Gain あ", "flags": 4294967295, "sub": {"x": {"y": [[], {}]}}})");
}

TEST(QuickLineReader, AgreesWithTheTreeReaderOnMutatedLines) {
    // Random damage to every seed: changed, inserted, removed and repeated
    // bytes, chosen from the characters that matter to a JSON reader.
    static const char kBytes[] = {'"', '\\', '{', '}', '[', ']', ',', ':', ' ', '0', '1', '9', '-', '+', '.',
                                  'e', 'E', 'u', 'D', 'd', '8', 'c', 'n', 't', 'f', 'x', '\0', '\x01', '\x1f',
                                  '\n', '\r', '\t', '\xC3', '\xA9', '\xED', '\xA0', '\x80', '\xFF'};
    std::mt19937_64 random(20261215);
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    std::size_t agreed_quickly = 0;
    for (const auto& seed : seeds()) {
        for (int round = 0; round < 600; ++round) {
            std::string line = seed;
            const int changes = 1 + static_cast<int>(pick(3));
            for (int c = 0; c < changes && !line.empty(); ++c) {
                const std::size_t at = pick(line.size());
                switch (pick(4)) {
                case 0: line[at] = kBytes[pick(sizeof kBytes)]; break;
                case 1: line.insert(line.begin() + static_cast<std::ptrdiff_t>(at), kBytes[pick(sizeof kBytes)]); break;
                case 2: line.erase(at, 1 + pick(3)); break;
                default: line.insert(at, line.substr(at, 1 + pick(6))); break;
                }
            }
            expect_same(line);
            if (HasFatalFailure()) return;
            p::RunnerMessage m;
            if (d::read_runner_message_fast(line, m)) ++agreed_quickly;
        }
    }
    // The damage leaves many lines valid; the comparison means something
    // only if the quick reader answered for a good share of them.
    EXPECT_GT(agreed_quickly, 300u);
}

TEST(QuickLineReader, LeavesLimitsToTheTreeReader) {
    std::string deep = R"({"type": "data", "kind": "note", "payload": {"a": )";
    for (int i = 0; i < 30; ++i) deep += "[";
    for (int i = 0; i < 30; ++i) deep += "]";
    deep += "}}";
    expect_same(deep);  // 32 levels: the limit itself
    p::RunnerMessage m;
    EXPECT_TRUE(d::read_runner_message_fast(deep, m));
    std::string deeper = deep;
    deeper.insert(deeper.find('['), "[");
    deeper.insert(deeper.rfind(']'), "]");
    expect_same(deeper);
    EXPECT_FALSE(d::read_runner_message_fast(deeper, m));

    std::string many = R"({"type": "log", "level": "info", "message": "m")";
    for (int i = 0; i < 20; ++i) many += ", \"m" + std::to_string(i) + "\": " + std::to_string(i);
    many += "}";
    expect_same(many);  // more top-level members than the quick pass keeps

    std::string longest = R"({"type": "log", "level": "info", "message": "m", "pad": ")";
    longest += std::string(p::kMaxLineBytes + 1 - longest.size() - 2, 'x');
    longest += "\"}";
    ASSERT_EQ(longest.size(), p::kMaxLineBytes + 1);
    expect_same(longest);
    EXPECT_FALSE(d::read_runner_message_fast(longest, m));
}
