#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <vector>

#include "suite/guarded_buffer/guarded_buffer.h"

namespace qp = quarnel::platform;

TEST(GuardedBuffer, SizesAndPlacement) {
    const std::size_t page = qp::page_size();
    std::string error;
    struct Case {
        std::size_t ask, got;
    };
    for (const Case c : {Case{1, page}, Case{page, page}, Case{page + 1, 2 * page}}) {
        auto b = qp::make_guarded_buffer(c.ask, 7, error);
        ASSERT_TRUE(b);
        EXPECT_EQ(b->size(), c.got);
    }
    EXPECT_FALSE(qp::make_guarded_buffer(0, 1, error));
    EXPECT_EQ(error, "大きさが範囲の外");
    EXPECT_FALSE(qp::make_guarded_buffer(1073741825, 1, error));
    auto b = qp::make_guarded_buffer(page, 0x01000203, error);
    EXPECT_EQ(b->data(page, 1), b->data(page, 0));
    auto* start = static_cast<std::uint8_t*>(b->data(page, 1));
    EXPECT_EQ(static_cast<std::uint8_t*>(b->data(100, 0)), start + page - 100);
    EXPECT_EQ(b->data(page + 1, 1), nullptr);
    auto after = qp::find_guarded_buffer(reinterpret_cast<std::uintptr_t>(start + page));
    EXPECT_TRUE(after.found);
    EXPECT_TRUE(after.trailing);
    EXPECT_EQ(after.tag, 0x01000203u);
    auto before = qp::find_guarded_buffer(reinterpret_cast<std::uintptr_t>(start - 1));
    EXPECT_TRUE(before.found);
    EXPECT_FALSE(before.trailing);
    EXPECT_FALSE(qp::find_guarded_buffer(reinterpret_cast<std::uintptr_t>(start + 5)).found);
}

TEST(GuardedBuffer, TableLimitAndFaults) {
    std::string error;
    std::vector<std::unique_ptr<qp::GuardedBuffer>> all;
    for (int i = 0; i < 1024; ++i) {
        all.push_back(qp::make_guarded_buffer(16, i, error));
        ASSERT_TRUE(all.back()) << error;
    }
    EXPECT_FALSE(qp::make_guarded_buffer(16, 0, error));
    EXPECT_EQ(error, "ガードつきのバッファが多すぎる");
    all[5].reset();
    EXPECT_TRUE(qp::make_guarded_buffer(16, 0, error));
    all.clear();
    // A write one byte past the data faults.
    auto b = qp::make_guarded_buffer(100, 9, error);
    auto* p = static_cast<volatile std::uint8_t*>(b->data(100, 0));
    MEMORY_BASIC_INFORMATION mbi;
    ASSERT_TRUE(VirtualQuery(const_cast<std::uint8_t*>(p + 100), &mbi, sizeof mbi));
    EXPECT_EQ(mbi.Protect, static_cast<DWORD>(PAGE_NOACCESS));
    p[99] = 1;
}

TEST(GuardedBuffer, AFreedRegionServesTheNextBufferOfItsSizeWithItsGuards) {
    const std::size_t page = qp::page_size();
    std::string error;
    auto first = qp::make_guarded_buffer(3 * page, 1, error);
    ASSERT_TRUE(first) << error;
    auto* start = static_cast<std::uint8_t*>(first->data(3 * page, 1));
    first.reset();
    auto other = qp::make_guarded_buffer(5 * page, 2, error);
    auto again = qp::make_guarded_buffer(3 * page, 3, error);
    ASSERT_TRUE(other && again) << error;
    EXPECT_NE(other->data(5 * page, 1), start);
    ASSERT_EQ(again->data(3 * page, 1), start);
    // The guards are still there and name the new buffer.
    MEMORY_BASIC_INFORMATION mbi;
    ASSERT_TRUE(VirtualQuery(start + 3 * page, &mbi, sizeof mbi));
    EXPECT_EQ(mbi.Protect, static_cast<DWORD>(PAGE_NOACCESS));
    const qp::GuardHit hit = qp::find_guarded_buffer(reinterpret_cast<std::uintptr_t>(start + 3 * page));
    EXPECT_TRUE(hit.found);
    EXPECT_EQ(hit.tag, 3u);
    EXPECT_TRUE(hit.trailing);
    static_cast<volatile std::uint8_t*>(again->data(3 * page, 0))[3 * page - 1] = 1;
}

TEST(LargeBlocks, AFreedLargeBlockServesTheNextRequestOfItsClass) {
    // 200000 and 250000 bytes share the 256 KiB class; 1 MiB + 1 is another.
    // The operators are called directly: new-expressions may be elided.
    auto* a = static_cast<char*>(::operator new(200000));
    a[199999] = 1;
    const auto a_address = reinterpret_cast<std::uintptr_t>(a);
    ::operator delete(a);
    auto* b = static_cast<char*>(::operator new(250000));
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b), a_address);
    b[249999] = 2;
    auto* c = static_cast<char*>(::operator new(1048577));
    EXPECT_NE(c, b);
    c[1048576] = 3;
    ::operator delete(c);
    ::operator delete(b);
    // From 16 KiB on, in 16 KiB classes below 64 KiB: 20000 and 30000 share
    // the 32 KiB class, 40000 is the 48 KiB one.
    auto* d = static_cast<char*>(::operator new(20000));
    d[19999] = 4;
    const auto d_address = reinterpret_cast<std::uintptr_t>(d);
    ::operator delete(d);
    auto* e = static_cast<char*>(::operator new(40000));
    EXPECT_NE(reinterpret_cast<std::uintptr_t>(e), d_address);
    e[39999] = 5;
    auto* f = static_cast<char*>(::operator new(30000));
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(f), d_address);
    f[29999] = 6;
    ::operator delete(f);
    ::operator delete(e);
    // Small blocks keep malloc's alignment.
    for (std::size_t n : {1, 24, 4000, 16383, 16384, 65535}) {
        void* p = ::operator new(n);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 16, 0u) << n;
        ::operator delete(p);
    }
}
