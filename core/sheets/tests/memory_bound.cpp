// Filling a test sheet keeps its memory a small multiple of the largest part,
// whatever the part holds: a shared-string table of millions of empty items
// (one buffer for all strings), sheets of millions of empty rows or cells
// (only rows with an ID cell, and one cell per column, are kept). Every
// allocation of this program is counted, so the bound is measured, not
// guessed.
// The counting allocator reads its header just before each block; GCC cannot
// see that through the replaced operators.
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "core/export_writers/tests/export_fixture.h"
#include "core/sheets/sheet_fill.h"
#include "core/sheets/zip.h"

namespace {

std::atomic<std::uint64_t> g_current{0};
std::atomic<std::uint64_t> g_peak{0};
constexpr std::size_t kHeader = 16;

void* counted_alloc(std::size_t size) {
    void* block = std::malloc(size + kHeader);
    if (block == nullptr) return nullptr;
    *static_cast<std::size_t*>(block) = size;
    const std::uint64_t now = g_current.fetch_add(size) + size;
    std::uint64_t peak = g_peak.load();
    while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
    }
    return static_cast<char*>(block) + kHeader;
}

void counted_free(void* p) {
    if (p == nullptr) return;
    void* block = static_cast<char*>(p) - kHeader;
    g_current.fetch_sub(*static_cast<std::size_t*>(block));
    std::free(block);
}

}  // namespace

void* operator new(std::size_t size) {
    if (void* p = counted_alloc(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return counted_alloc(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return counted_alloc(size); }
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { counted_free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { counted_free(p); }

namespace quarnel::core {
namespace {

constexpr std::uint64_t kPart = 128u << 20;

std::string repeated(std::string_view head, std::string_view unit, std::string_view tail) {
    std::string t(head);
    t.reserve(kPart);
    while (t.size() + unit.size() + tail.size() <= kPart) t += unit;
    t += tail;
    return t;
}

// A workbook whose one big part is `big` (named `big_name`); deflated, so
// the archive itself is small.
std::string workbook(const std::string& sheet, const std::string& shared) {
    std::vector<ZipWriteEntry> entries = {
        {"[Content_Types].xml", "<Types/>"},
        {"_rels/.rels",
         "<Relationships><Relationship Id=\"rId1\" Type=\"x/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
        {"xl/workbook.xml", "<workbook xmlns:r=\"r\"><sheets><sheet name=\"S\" r:id=\"rId1\"/></sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels",
         "<Relationships><Relationship Id=\"rId1\" Type=\"x/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
         "<Relationship Id=\"rId2\" Type=\"x/sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>"},
        {"xl/worksheets/sheet1.xml", sheet},
        {"xl/sharedStrings.xml", shared}};
    std::string out, error;
    EXPECT_TRUE(write_zip(entries, out, error)) << error;
    return out;
}

const std::string kHeaderRow =
    "<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>ID</t></is></c>"
    "<c r=\"B1\" t=\"inlineStr\"><is><t>結果</t></is></c><c r=\"C1\" t=\"inlineStr\"><is><t>メモ</t></is></c></row>";

TEST(SheetFillMemory, HugePartsOfEmptyItemsStayNearTheirSize) {
    const std::string run = json::write_compact(testing::export_document());
    struct Case {
        const char* what;
        std::string (*make)();
    };
    const std::vector<Case> cases = {
        {"shared strings of empty items",
         [] {
             return workbook(kHeaderRow + "</sheetData></worksheet>",
                             repeated("<sst>", "<si/>", "</sst>"));
         }},
        // Rows that repeat one number: as many as the part holds, none past
        // the last row a sheet can have.
        {"a sheet of empty rows",
         [] { return workbook(repeated(kHeaderRow, "<row r=\"2\"/>", "</sheetData></worksheet>"), "<sst/>"); }},
        {"a row of empty cells",
         [] {
             return workbook(repeated(kHeaderRow + "<row r=\"2\"><c r=\"A2\"><v>1</v></c>", "<c r=\"B2\"/>",
                                      "</row></sheetData></worksheet>"),
                             "<sst/>");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string book = c.make();
        const std::uint64_t base = g_current.load();
        g_peak.store(base);
        const SheetFillResult r = fill_test_sheet(book, run, {false, false});
        ASSERT_TRUE(r.ok) << r.error;
        const std::uint64_t used = g_peak.load() - base;
        // The part itself is unpacked once; what is read from it adds at most
        // twice its size more (a table of 4-byte ends while it grows).
        EXPECT_LE(used, 3 * kPart) << used << " bytes for a part of " << kPart;
        std::cout << c.what << ": peak " << used / (1 << 20) << " MiB for a part of " << kPart / (1 << 20) << " MiB\n";
    }
}

}  // namespace
}  // namespace quarnel::core
