// Writes a stored-run document of 20,000 tests (about 20 MB) to FILE, then
// renders it as JUnit, CSV and HTML the way `export` does (strict read
// included) and prints "junit <ms>", "csv <ms>" and "html <ms>", best of three
// each. With DATA, it also stores a run whose failed test names four editor
// screenshots of just under 8 MiB each (32 MiB in all) in DATA\runs\<id>\evidence
// and prints "images <ms>" for its HTML export through the run's image reader.
#include <windows.h>

#include <cstdio>
#include <string>

#include "core/export_command/export_format.h"
#include "core/platform/png.h"
#include "core/platform/sha256.h"
#include "core/store/evidence_image.h"
#include "core/json/json.h"
#include "core/platform/files.h"
#include "core/platform/text.h"

using quarnel::json::Json;

namespace {

std::string big_document() {
    Json doc = Json::object();
    doc["schema"] = "quarnel.run/1";
    doc["quarnel"] = Json{{"version", "1.0.0"}};
    doc["input"] = Json{{"path", "C:\\in\\Gain.vst3"}, {"name", "Gain.vst3"}};
    doc["scan"] = Json{{"outcome", Json{{"kind", "completed"}}},
                       {"classes", Json::array({Json{{"cid", std::string(32, 'A')}, {"name", "Gain"},
                                                     {"category", "Audio Module Class"}}})}};
    doc["hashes"] = Json{{"plugin", std::string(64, 'a')}};
    doc["work_folder"] = Json{{"path", "C:\\data\\runs\\20240102-030405-abcdef"}};
    doc["plan"] = Json{{"planned", true}, {"preset", "standard"}, {"seed", 1}};
    Json tests = Json::array(), timings = Json::array(), results = Json::array();
    const char* verdicts[] = {"pass", "fail", "warn", "crashed", "not_run", "reference"};
    for (int i = 0; i < 20000; ++i) {
        const std::string id = "test.number-" + std::to_string(i);
        const std::string verdict = verdicts[i % 6];
        tests.push_back(Json{{"test", id}, {"title", "テストの題 " + std::to_string(i)}, {"group", i % 3 ? "G01" : "G02"},
                             {"class", std::string(32, 'A')}, {"class_name", "Gain"}, {"verdict", verdict},
                             {"code", "code_" + verdict}, {"message", std::string(300, 'm') + " <&> \"q\" 測定"},
                             {"reference", false}, {"sheet_ids", Json::array({"LOAD-0" + std::to_string(i % 9)})},
                             {"measurements", Json{{"peak_dbfs", -1.5}, {"samples", Json::array({1, 2, 3, 4, 5, 6})}}},
                             {"evidence", Json::array({Json{{"file", "evidence/" + id + ".wav"}, {"bytes", 10}}})},
                             {"sources", Json::array({Json{{"title", "VST 3"}, {"url", "https://example.org/a"}}})}});
        timings.push_back(Json{{"duration_ms", i % 100}});
    }
    for (int s = 0; s < 300; ++s)
        results.push_back(Json{{"sheet_id", "S-" + std::to_string(s)}, {"verdict", verdicts[s % 6]}, {"code", "c"},
                               {"message", "m"}, {"from", Json::array({Json{{"source", "scan"}, {"verdict", "pass"}}})}});
    doc["run"] = Json{{"id", "20240102-030405-abcdef"}, {"started_at", "2024-01-02T03:04:05"}, {"duration_ms", 1},
                      {"tests", timings}};
    doc["tests"] = tests;
    doc["results"] = results;
    return quarnel::json::write_indented(doc) + "\n";
}

constexpr const char* kImageRun = "20240102-030405-abcdef";

// Writes one noise screenshot of `width` pixels across and as many rows as
// fit in `budget` bytes of PNG file; returns its size, or 0 on a failure.
std::uint64_t shot_within(const std::string& path, std::uint32_t width, std::uint64_t budget, std::uint32_t& state,
                          std::string& error) {
    std::uint32_t height = 1000;
    for (int attempt = 0; attempt < 8; ++attempt) {
        // Noise does not compress: each row costs about the same in the file.
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
        for (auto& p : pixels) p = static_cast<std::uint8_t>((state = state * 1664525u + 1013904223u) >> 24);
        std::string ignored;
        quarnel::platform::delete_file(path, ignored);  // a fresh file each try
        if (!quarnel::platform::write_png(path, width, height, pixels, error)) return 0;
        const auto file = quarnel::platform::open_read_only_file(path, error);
        if (!file) return 0;
        const std::uint64_t size = file->size();
        const std::uint64_t row = size / height + 1;
        // Done when it fits and less than a few rows of the budget are left.
        if (size <= budget && budget - size < 4 * row) return size;
        const std::uint64_t rows = size <= budget ? height + (budget - size) / row - 1
                                                  : height - (size - budget + row - 1) / row - 1;
        height = static_cast<std::uint32_t>(rows);
    }
    error = "the screenshot does not come to its size";
    return 0;
}

constexpr std::uint64_t kShotsBytes = 32ull << 20;
constexpr int kShots = 4;

// The run folder with its screenshots (32 MiB of PNG files in all, the most
// one report embeds), and its document.
bool image_run(const std::string& data, std::string& text, std::string& error) {
    const std::string folder = data + "\\runs\\" + kImageRun;
    if (!quarnel::platform::create_directories(folder + "\\evidence", error)) return false;
    Json evidence = Json::array();
    std::uint32_t state = 12345;
    std::uint64_t used = 0;
    for (int n = 0; n < kShots; ++n) {
        const std::string name = "shot-" + std::to_string(n) + ".png";
        const std::string path = folder + "\\evidence\\" + name;
        const std::uint64_t size = shot_within(path, 1600, (kShotsBytes - used) / (kShots - n), state, error);
        if (size == 0) return false;
        used += size;
        const auto hash = quarnel::platform::sha256_file(path, error);
        if (!hash) return false;
        evidence.push_back(Json{{"kind", "image"}, {"file", "evidence/" + name}, {"sha256", *hash},
                                {"bytes", static_cast<std::int64_t>(size)}});
    }
    Json doc = Json::parse(big_document());
    doc["work_folder"]["path"] = folder;
    Json tests = Json::array();
    tests.push_back(doc["tests"][1]);
    tests[0]["evidence"] = evidence;
    doc["tests"] = tests;
    doc["run"]["tests"] = Json::array({doc["run"]["tests"][1]});
    text = quarnel::json::write_indented(doc) + "\n";
    return quarnel::platform::write_file(folder + "\\run.json", text, error);
}

double now_ms() {
    LARGE_INTEGER f, c;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&c);
    return 1000.0 * static_cast<double>(c.QuadPart) / static_cast<double>(f.QuadPart);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: bench_export FILE [DATA]\n");
        return 2;
    }
    const std::string text = big_document();
    std::string error;
    if (!quarnel::platform::write_file(quarnel::platform::to_utf8(argv[1]), text, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::printf("bytes %zu\n", text.size());
    for (const auto format :
         {quarnel::core::ExportFormat::junit, quarnel::core::ExportFormat::csv, quarnel::core::ExportFormat::html}) {
        double best = 1e12;
        for (int round = 0; round < 3; ++round) {
            const double start = now_ms();
            const auto result = quarnel::core::render_export(text, format, {});
            const double took = now_ms() - start;
            if (!result.ok) {
                std::fprintf(stderr, "render failed: %s\n", result.error.c_str());
                return 1;
            }
            if (took < best) best = took;
        }
        std::printf("%s %.1f\n", std::string(quarnel::core::export_format_name(format)).c_str(), best);
    }
    if (argc == 3) {
        const std::string data = quarnel::platform::to_utf8(argv[2]);
        std::string doc;
        if (!image_run(data, doc, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        double best = 1e12;
        for (int round = 0; round < 3; ++round) {
            const double start = now_ms();
            const auto result = quarnel::core::render_export(doc, quarnel::core::ExportFormat::html,
                                                             quarnel::core::evidence_image_reader(data, doc));
            const double took = now_ms() - start;
            if (!result.ok || result.content.find("id=\"img-4\"") == std::string::npos) {
                std::fprintf(stderr, "html with images failed: %s\n", result.error.c_str());
                return 1;
            }
            if (took < best) best = took;
        }
        std::printf("images %.1f\n", best);
    }
    return 0;
}
