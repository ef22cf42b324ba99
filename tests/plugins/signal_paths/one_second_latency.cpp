// A delay of one second that reports it as its latency (a lookahead that
// long): what it gives back of a signal comes a second later. setActive
// clears the line.
#include <vector>

#include "tests/plugins/signal_paths/signal_paths_common.h"

using namespace quarnel::testplugins;
using namespace quarnel::testplugins::signal_paths;

namespace {

class OneSecondLatency : public SingleComponentBase {
public:
    uint32 getLatencySamples() override { return static_cast<uint32>(length()); }
    tresult setActive(TBool state) override {
        for (auto& line : lines_) line.assign(length(), 0.0);
        position_ = 0;
        return SingleComponentBase::setActive(state);
    }
    tresult process(ProcessData& data) override {
        if (data.numOutputs < 1) return kResultOk;
        AudioBusBuffers& out = data.outputs[0];
        const std::size_t n = length();
        for (auto& line : lines_)
            if (line.size() != n) line.assign(n, 0.0);
        for (int32 s = 0; s < data.numSamples; ++s) {
            for (int32 c = 0; c < out.numChannels && c < 2; ++c) {
                const double x = data.numInputs >= 1 ? bus_sample(data, data.inputs[0], c, s) : 0.0;
                set_bus_sample(data, out, c, s, lines_[c][position_]);
                lines_[c][position_] = x;
            }
            position_ = (position_ + 1) % n;
        }
        out.silenceFlags = 0;
        return kResultOk;
    }

private:
    std::size_t length() const { return static_cast<std::size_t>(setup.sampleRate > 0 ? setup.sampleRate : 48000.0); }
    std::vector<double> lines_[2];
    std::size_t position_ = 0;
};

Registrar latency(effect_entry(kOneSecondLatency, "OneSecondLatency", [] { return make_object<OneSecondLatency>(); }));

}  // namespace
