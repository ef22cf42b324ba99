#include "suite/audio_cases.h"

#include <algorithm>
#include <cmath>

namespace quarnel::suite {
namespace {

SignalView window_of(const Signal& channel, std::uint64_t from, std::uint64_t to) {
    const std::uint64_t b = std::min<std::uint64_t>(channel.size(), to);
    const std::uint64_t a = std::min(from, b);
    return SignalView(channel.data() + a, static_cast<std::size_t>(b - a));
}

}  // namespace

std::uint64_t count_non_finite(const BusSignals& outputs, std::uint64_t from, std::uint64_t to, std::int64_t* first) {
    std::uint64_t total = 0;
    std::int64_t smallest = -1;
    for (const auto& bus : outputs) {
        for (const Signal& channel : bus) {
            const NonFiniteSummary s = find_non_finite(window_of(channel, from, to));
            if (s.count == 0) continue;
            total += s.count;
            const auto index = static_cast<std::int64_t>(s.first_index);
            if (smallest < 0 || index < smallest) smallest = index;
        }
    }
    if (first != nullptr) *first = smallest;
    return total;
}

double peak_level(const BusSignals& outputs, std::uint64_t from, std::uint64_t to) {
    double peak = 0.0;
    for (const auto& bus : outputs) {
        for (const Signal& channel : bus) peak = std::max(peak, peak_value(window_of(channel, from, to)));
    }
    return peak;
}

std::vector<adapters::vst3::ParameterInfo> automatable_parameters(
    const TestContext& context, const std::vector<adapters::vst3::ParameterInfo>& parameters) {
    std::vector<adapters::vst3::ParameterInfo> out;
    for (const auto& p : parameters) {
        if (out.size() >= 4096) break;
        if ((p.flags & 0x18003) != 0x1) continue;
        if (context.skips_parameter(p)) continue;
        out.push_back(p);
    }
    return out;
}

}  // namespace quarnel::suite
