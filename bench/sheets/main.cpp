// deflate_raw and extract_zip_entry on one file's bytes (a large worksheet
// part), best of three each, in milliseconds:
//   bench_sheets.exe <part file>  ->  "bytes N", "deflate MS", "inflate MS"
#include <chrono>
#include <cstdio>
#include <span>
#include <string>

#include "core/platform/files.h"
#include "core/platform/text.h"
#include "core/sheets/sheet_fill.h"
#include "core/sheets/zip.h"

namespace {

double since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    using namespace quarnel;
    if (argc < 2) return 2;
    const std::string path = platform::to_utf8(argv[1]);
    std::string error;
    if (argc == 3) {
        // bench_sheets.exe <sheet> <run.json>: the fill alone, dry and whole.
        auto read = [&error](const std::string& p) {
            auto f = platform::open_read_only_file(p, error);
            std::string b(f ? f->size() : 0, '\0');
            if (f) f->read_at(0, std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(b.data()), b.size()));
            return b;
        };
        const std::string book = read(path);
        const std::string doc = read(platform::to_utf8(argv[2]));
        for (const bool output : {false, true}) {
            double best = 1e12;
            for (int i = 0; i < 3; ++i) {
                const auto start = std::chrono::steady_clock::now();
                const core::SheetFillResult r = core::fill_test_sheet(book, doc, {true, output});
                best = std::min(best, since(start));
                if (!r.ok) std::fprintf(stderr, "%s\n", r.error.c_str());
            }
            std::printf("%s %.1f\n", output ? "fill" : "plan", best);
        }
        return 0;
    }
    auto file = platform::open_read_only_file(path, error);
    if (!file) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::string bytes(file->size(), '\0');
    if (!file->read_at(0, std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()))) return 1;
    double deflate_ms = 1e12, inflate_ms = 1e12;
    std::string archive;
    for (int i = 0; i < 3; ++i) {
        std::string out;
        const auto start = std::chrono::steady_clock::now();
        if (!core::deflate_raw(bytes, out, error)) return 1;
        deflate_ms = std::min(deflate_ms, since(start));
    }
    if (!core::write_zip({{"xl/worksheets/sheet1.xml", bytes}}, archive, error)) return 1;
    core::ZipArchive zip;
    if (!core::read_zip(archive, zip, error)) return 1;
    for (int i = 0; i < 3; ++i) {
        std::string out;
        const auto start = std::chrono::steady_clock::now();
        if (!core::extract_zip_entry(zip, zip.entries[0], bytes.size(), out, error)) return 1;
        inflate_ms = std::min(inflate_ms, since(start));
    }
    double touch_ms = 1e12;
    for (int i = 0; i < 3; ++i) {
        const auto start = std::chrono::steady_clock::now();
        std::string fresh;
        fresh.resize(bytes.size());
        touch_ms = std::min(touch_ms, since(start));
    }
    std::printf("bytes %zu\ndeflate %.1f\ninflate %.1f\ntouch %.1f\n", bytes.size(), deflate_ms, inflate_ms, touch_ms);
    return 0;
}
