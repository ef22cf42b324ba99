// Hashes one file with the platform's SHA-256 and prints the digest and the
// throughput in MB/s (10^6 bytes per second): "sha256 <digest> <MB/s>".
#include <windows.h>

#include <cstdio>
#include <string>

#include "core/platform/sha256.h"
#include "core/platform/text.h"

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_sha256 FILE\n");
        return 2;
    }
    const std::string path = quarnel::platform::to_utf8(argv[1]);
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(argv[1], GetFileExInfoStandard, &data)) return 2;
    const double bytes = static_cast<double>((static_cast<unsigned long long>(data.nFileSizeHigh) << 32) |
                                             data.nFileSizeLow);
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    std::string error;
    const auto digest = quarnel::platform::sha256_file(path, error);
    QueryPerformanceCounter(&end);
    if (!digest) {
        std::fprintf(stderr, "failed\n");
        return 1;
    }
    const double seconds = static_cast<double>(end.QuadPart - start.QuadPart) / frequency.QuadPart;
    std::printf("%s %.1f\n", digest->c_str(), bytes / seconds / 1e6);
    return 0;
}
