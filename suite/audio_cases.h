#pragma once
// The vocabulary that the runner's audio tests share beyond the frame: a
// named test signal, window measures over rendered output, and the list of
// parameters a test may move.
#include <cstdint>
#include <string>
#include <vector>

#include "runner/adapters/vst3/instance.h"
#include "suite/renderer.h"
#include "suite/signals.h"
#include "suite/test_context.h"

namespace quarnel::suite {

struct NamedSignal {
    std::string name;
    Signal samples;
};

// NaN and infinite samples of every channel of every bus in [from, to); with
// `first`, the smallest index of one from the window's start, or -1.
std::uint64_t count_non_finite(const BusSignals& outputs, std::uint64_t from, std::uint64_t to,
                               std::int64_t* first = nullptr);
// The largest finite magnitude of every channel of every bus in [from, to).
double peak_level(const BusSignals& outputs, std::uint64_t from, std::uint64_t to);

// Parameters that can be automated and are neither read-only, the program
// change nor the bypass, and that the run's skip list does not name; the
// first 4096 of them.
std::vector<adapters::vst3::ParameterInfo> automatable_parameters(
    const TestContext& context, const std::vector<adapters::vst3::ParameterInfo>& parameters);

}  // namespace quarnel::suite
