// Throughput of the supervisor's reading of runner lines: about 100 MB of
// valid lines through the line assembler, the line checks and the message
// reader, beside a plain scan and copy of the same buffer in the same run.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/protocol/framing.h"
#include "core/protocol/messages.h"

namespace p = quarnel::core::protocol;

int main() {
    const std::vector<std::string> kinds = {
        R"({"type": "heartbeat", "seq": 12345, "unit": 17, "call": "IAudioProcessor::process", "call_ms": 3})",
        R"({"type": "progress", "current": 3, "total": 12, "message": "クラス 3 を調べている"})",
        R"({"type": "result", "command": "run", "ok": true, "message": "", "data": {"elapsed": 12}})",
        R"({"type": "data", "kind": "test_result", "payload": {"test": "corr.left-right", "class": "0123456789ABCDEF0123456789ABCDEF", "status": "done", "measurements": {"peak": 0.5, "rms": 0.25, "blocks": [1, 2, 3, 4, 5, 6, 7, 8]}, "evidence": ["corr.left-right.1.wav"]}})",
        // Payloads as the runner writes them: compact, read back into the line form.
        R"({"type": "data", "kind": "parameter", "payload": {"index":3,"id":1001,"title":"Gain \"main\"","units":"dB","steps":0,"default":0.5,"flags":1,"unit":0,"values":[0.0,0.25,0.5,0.75,1.0],"texts":["-inf","-12.0","-6.0","-2.5","0.0"]}})",
        "{\"type\": \"data\", \"kind\": \"parameters\", \"payload\": {\"list\": \"" + std::string(4000, 'p') + "\"}}",
    };
    std::string buffer;
    const std::size_t target = 100u * 1000u * 1000u;
    while (buffer.size() < target)
        for (const auto& k : kinds) {
            buffer += k;
            buffer += '\n';
        }
    const double mb = static_cast<double>(buffer.size()) / 1e6;
    using clock = std::chrono::steady_clock;

    // Reference: find every line feed and copy each line, nothing more.
    auto r0 = clock::now();
    std::size_t ref_lines = 0, ref_bytes = 0;
    {
        const char* s = buffer.data();
        const char* end = s + buffer.size();
        std::string line;
        while (s < end) {
            const char* lf = static_cast<const char*>(std::memchr(s, '\n', static_cast<std::size_t>(end - s)));
            line.assign(s, static_cast<std::size_t>(lf - s));
            ref_bytes += line.size();
            ++ref_lines;
            s = lf + 1;
        }
    }
    double ref_s = std::chrono::duration<double>(clock::now() - r0).count();

    auto t0 = clock::now();
    std::size_t good = 0, bad = 0;
    {
        p::LineAssembler assembler;
        std::vector<std::string> lines;
        p::RunnerMessage message;
        p::ProtocolError error;
        for (std::size_t at = 0; at < buffer.size(); at += 65536) {
            std::size_t n = buffer.size() - at < 65536 ? buffer.size() - at : 65536;
            assembler.feed(std::string_view(buffer.data() + at, n), lines);
            for (const auto& line : lines) {
                if (p::read_runner_message(line, message, error)) ++good;
                else ++bad;
            }
            lines.clear();
        }
    }
    double s = std::chrono::duration<double>(clock::now() - t0).count();
    if (bad != 0 || good != ref_lines) {
        std::printf("error: %zu good, %zu bad, %zu lines\n", good, bad, ref_lines);
        return 1;
    }
    std::printf("protocol reading: %.1f MB/s (%zu lines, %.1f MB; target >= 150 MB/s)\n", mb / s, good, mb);
    std::printf("reference memchr+copy: %.1f MB/s (%zu bytes)\n", mb / ref_s, ref_bytes);
    return 0;
}
