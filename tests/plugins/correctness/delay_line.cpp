// A 64-sample delay line that reports its latency correctly and has a bypass
// parameter. Its variants: one reports a latency of 0; one keeps the delayed
// sound over setActive (a reactivation); one clears it there but keeps it
// over setProcessing (a restart of processing).
#include <vector>

#include "tests/plugins/correctness/fault_base.h"

using namespace quarnel::testplugins;
using namespace quarnel::testplugins::correctness;

namespace {
constexpr int32 kDelay = 64;

class DelayLine : public Effect {
public:
    DelayLine(uint32 reported, bool clear_on_active, bool clear_on_processing)
        : reported_(reported), clear_on_active_(clear_on_active), clear_on_processing_(clear_on_processing) {
        params.push_back(bypass_parameter());
    }
    uint32 getLatencySamples() override { return reported_; }
    tresult setActive(TBool state) override {
        if (clear_on_active_) clear();
        return Effect::setActive(state);
    }
    tresult setProcessing(TBool state) override {
        if (clear_on_processing_) clear();
        return Effect::setProcessing(state);
    }
    tresult process(ProcessData& data) override {
        const int32 channels = main_channels(data);
        if (lines_.size() < static_cast<std::size_t>(channels)) lines_.resize(channels, std::vector<double>(kDelay, 0.0));
        for (int32 s = 0; s < data.numSamples; ++s) {
            for (int32 c = 0; c < channels; ++c) {
                const double x = in_sample(data, c, s);
                out_sample(data, c, s, lines_[c][position_]);
                lines_[c][position_] = x;
            }
            position_ = (position_ + 1) % kDelay;
        }
        silence_extra_outputs(data);
        return kResultOk;
    }

private:
    void clear() {
        for (auto& line : lines_) line.assign(kDelay, 0.0);
        position_ = 0;
    }
    uint32 reported_;
    bool clear_on_active_;
    bool clear_on_processing_;
    std::vector<std::vector<double>> lines_;
    int32 position_ = 0;
};

template <uint32 Reported, bool Active, bool Processing>
class Variant : public DelayLine {
public:
    Variant() : DelayLine(Reported, Active, Processing) {}
};

Registrar unreported(effect_entry(304, "LatencyUnreported", [] { return make_object<Variant<0, true, true>>(); }));
Registrar kept_active(effect_entry(305, "DelayKeptOverActivation",
                                   [] { return make_object<Variant<kDelay, false, false>>(); }));
Registrar kept_restart(effect_entry(306, "DelayKeptOverRestart",
                                    [] { return make_object<Variant<kDelay, true, false>>(); }));
}  // namespace
