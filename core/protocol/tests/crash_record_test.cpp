#include "core/protocol/crash_record.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

namespace p = quarnel::core::protocol;
namespace off = p::crash_offset;

namespace {
struct Record {
    std::vector<std::uint8_t> b = std::vector<std::uint8_t>(p::kCrashRecordBytes, 0);
    Record() {
        std::memcpy(b.data(), "QNCR", 4);
        put(off::version, 2, 4);
        put(off::written, 1, 4);
    }
    void put(std::size_t at, std::uint64_t v, int width) {
        for (int i = 0; i < width; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
    }
};
}  // namespace

TEST(CrashRecord, IncompleteRecordsAreNotValid) {
    Record r;
    EXPECT_TRUE(p::read_crash_record(r.b).valid);
    EXPECT_FALSE(p::read_crash_record(std::span(r.b).first(4095)).valid);
    Record zero_magic; std::memset(zero_magic.b.data(), 0, 4);
    Record v1; v1.put(off::version, 1, 4);
    Record unwritten; unwritten.put(off::written, 0, 4);
    for (auto* x : {&zero_magic, &v1, &unwritten}) EXPECT_FALSE(p::read_crash_record(x->b).valid);
}

TEST(CrashRecord, DecodesAndNeutralisesFields) {
    Record r;
    r.put(off::exception_code, 0xC0000005u, 4);
    r.put(off::exception_address, 0x1122334455667788ull, 8);
    r.put(off::exception_pointers, 0xABCDull, 8);
    r.put(off::thread_id, 77, 4);
    r.put(off::module_kind, 7, 4);
    for (std::size_t i = 0; i < 520; ++i) r.put(off::module_path + i * 2, 'A', 2);
    for (std::size_t i = 0; i < 256; ++i) r.b[off::call + i] = 'c';
    r.b[off::call] = '\t';
    r.b[off::call + 1] = 0xC3;
    r.b[off::call + 2] = 0x28;
    r.put(off::access_kind, 4, 4);
    r.put(off::access_address, 0x10, 8);
    r.put(off::guard_side, 3, 4);
    r.put(off::guard_tag, 9, 4);
    auto info = p::read_crash_record(r.b);
    ASSERT_TRUE(info.valid);
    EXPECT_EQ(info.exception_code, 0xC0000005u);
    EXPECT_EQ(info.exception_address, 0x1122334455667788ull);
    EXPECT_EQ(info.exception_pointers, 0xABCDull);
    EXPECT_EQ(info.thread_id, 77u);
    EXPECT_EQ(info.module_kind, 0u);
    EXPECT_EQ(info.module_path, std::string(519, 'A'));
    EXPECT_EQ(info.call.size(), 255u);
    EXPECT_EQ(info.call.substr(0, 4), "?" "?(c");
    EXPECT_EQ(info.access_kind, 0u);
    EXPECT_EQ(info.access_address, 0x10u);
    EXPECT_EQ(info.guard_side, 0u);
    EXPECT_EQ(info.guard_tag, 0u);
    r.put(off::guard_side, 2, 4);
    r.put(off::module_kind, 2, 4);
    info = p::read_crash_record(r.b);
    EXPECT_EQ(info.guard_side, 2u);
    EXPECT_EQ(info.guard_tag, 9u);
    EXPECT_EQ(info.module_kind, 2u);
}

// The faulting thread, what its call was and the heaps: out-of-range values
// read as untold; a call kind without a call, and a heap call without damage,
// read as none.
TEST(CrashRecord, ThreadCallAndHeap) {
    struct Case {
        const char* name;
        std::uint64_t thread, call_kind, heap;
        const char* call;
        const char* heap_call;
        p::CrashThread want_thread;
        p::CrashCall want_call;
        p::HeapState want_heap;
        const char* want_heap_call;
    };
    const Case cases[] = {
        {"a plug-in call on the main thread", 1, 1, 1, "IComponent::getState", "", p::CrashThread::main,
         p::CrashCall::plugin, p::HeapState::sound, ""},
        {"heaps damaged after a call", 2, 0, 2, "", "IAudioProcessor::process", p::CrashThread::audio,
         p::CrashCall::none, p::HeapState::damaged, "IAudioProcessor::process"},
        {"a heap call kept only with damage", 3, 3, 1, "X", "Y", p::CrashThread::other, p::CrashCall::other_thread,
         p::HeapState::sound, ""},
        {"a call kind without a call", 1, 2, 0, "", "", p::CrashThread::main, p::CrashCall::none,
         p::HeapState::unchecked, ""},
        {"out of range", 4, 4, 3, "X", "", p::CrashThread::untold, p::CrashCall::none, p::HeapState::unchecked, ""},
        {"an older record's zeros", 0, 0, 0, "X", "", p::CrashThread::untold, p::CrashCall::none,
         p::HeapState::unchecked, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Record r;
        r.put(off::thread_kind, c.thread, 4);
        r.put(off::call_kind, c.call_kind, 4);
        r.put(off::heap_state, c.heap, 4);
        std::memcpy(r.b.data() + off::call, c.call, std::strlen(c.call));
        std::memcpy(r.b.data() + off::heap_call, c.heap_call, std::strlen(c.heap_call));
        const p::CrashInfo info = p::read_crash_record(r.b);
        EXPECT_EQ(info.thread, c.want_thread);
        EXPECT_EQ(info.call_kind, c.want_call);
        EXPECT_EQ(info.heap, c.want_heap);
        EXPECT_EQ(info.heap_call, c.want_heap_call);
    }
}

TEST(CrashRecord, Utf16AndGuardDescription) {
    auto units = [](std::initializer_list<std::uint16_t> u) {
        std::vector<std::uint8_t> b;
        for (auto x : u) { b.push_back(static_cast<std::uint8_t>(x)); b.push_back(static_cast<std::uint8_t>(x >> 8)); }
        return b;
    };
    EXPECT_EQ(p::utf16_to_utf8(units({0xD83D, 0xDE00}), 0, 10), "\xF0\x9F\x98\x80");
    EXPECT_EQ(p::utf16_to_utf8(units({0xDE00}), 0, 10), "?");
    EXPECT_EQ(p::utf16_to_utf8(units({0xD83D, 0x41}), 0, 10), "?A");
    EXPECT_EQ(p::utf16_to_utf8(units({0xD83D, 0xDE00}), 0, 1), "?");
    EXPECT_EQ(p::utf16_to_utf8(units({0x41, 0x1F, 0, 0x42}), 0, 10), "A?");
    EXPECT_EQ(p::describe_buffer_location(1, (1u << 24) | (2u << 8) | 3u), "入力のバス 2・チャンネル 3 のバッファの前");
    EXPECT_EQ(p::describe_buffer_location(2, 2u << 24), "出力のバス 0・チャンネル 0 のバッファの後ろ");
    EXPECT_EQ(p::describe_buffer_location(2, 1), "音声のバッファの後ろ");
}
