// Classes that ring for three seconds after their input stops, reporting a
// tail of 0, an infinite tail, 59 s or 70 s; a delay line that keeps its
// contents over a deactivation; and a well-behaved one-second delay that
// reports exactly that as its latency.
#include <cmath>
#include <cstring>
#include <vector>

#include "tests/plugins/safety/safety_common.h"

using namespace quarnel::testplugins;
using namespace quarnel::testplugins::safety;

namespace {

constexpr uint32 kInfiniteTail = 0xFFFFFFFFu;

// Passes its input and adds a -20 dBFS 440 Hz tone from the first sound of
// the input until three seconds after the last.
template <int TailSeconds>
class Rings : public StereoEffect {
public:
    uint32 getTailSamples() override {
        if (TailSeconds < 0) return kInfiniteTail;
        return static_cast<uint32>(TailSeconds * setup.sampleRate);
    }
    tresult process(ProcessData& data) override {
        const double rate = setup.sampleRate > 0 ? setup.sampleRate : 48000.0;
        bool heard = false;
        map_main_bus(data, [&](int32, int32, double x) {
            if (std::fabs(x) > 1e-6) heard = true;
            return x;
        });
        if (heard) since_input_ = 0;
        const double ring_for = 3.0 * rate;
        if (since_input_ < ring_for && (heard || ringing_)) {
            ringing_ = true;
            const std::int64_t start = position_;
            map_main_bus_add(data, [&](int32 s) {
                return 0.1 * std::sin(2.0 * 3.141592653589793 * 440.0 * static_cast<double>(start + s) / rate);
            });
        } else {
            ringing_ = false;
        }
        if (!heard) since_input_ += data.numSamples;
        position_ += data.numSamples;
        return kResultOk;
    }

private:
    template <class F>
    static void map_main_bus_add(ProcessData& data, F tone) {
        if (data.numOutputs < 1 || data.numSamples <= 0) return;
        AudioBusBuffers& out = data.outputs[0];
        const bool is64 = data.symbolicSampleSize == SymbolicSampleSizes::kSample64;
        for (int32 c = 0; c < out.numChannels; ++c)
            for (int32 s = 0; s < data.numSamples; ++s) {
                if (is64) out.channelBuffers64[c][s] += tone(s);
                else out.channelBuffers32[c][s] += static_cast<float>(tone(s));
            }
    }

    double since_input_ = 1e300;
    bool ringing_ = false;
    std::int64_t position_ = 0;
};

// A 100-sample delay whose line is cleared only when processing is set up.
class DelayKeptOverActivation : public StereoEffect {
public:
    tresult setupProcessing(ProcessSetup& s) override {
        std::memset(line_, 0, sizeof line_);
        return StereoEffect::setupProcessing(s);
    }
    tresult process(ProcessData& data) override {
        map_main_bus(data, [&](int32 c, int32, double x) {
            int& at = at_[c & 1];
            const double y = line_[c & 1][at];
            line_[c & 1][at] = x;
            at = (at + 1) % 100;
            return y;
        });
        return kResultOk;
    }

private:
    double line_[2][100] = {};
    int at_[2] = {0, 0};
};

// Delays its input by one second at the prepared rate and says so: what
// comes out during the second second is the first second that went in.
class SecondDelay : public StereoEffect {
public:
    uint32 getLatencySamples() override { return static_cast<uint32>(rate()); }
    tresult setupProcessing(ProcessSetup& s) override {
        const tresult r = StereoEffect::setupProcessing(s);
        for (auto& line : lines_) line.assign(static_cast<std::size_t>(rate()), 0.0);
        at_[0] = at_[1] = 0;
        return r;
    }
    tresult process(ProcessData& data) override {
        map_main_bus(data, [&](int32 c, int32, double x) {
            std::vector<double>& line = lines_[c & 1];
            std::size_t& at = at_[c & 1];
            if (line.empty()) return x;
            const double y = line[at];
            line[at] = x;
            at = (at + 1) % line.size();
            return y;
        });
        return kResultOk;
    }

private:
    double rate() const { return setup.sampleRate > 0 ? setup.sampleRate : 48000.0; }
    std::vector<double> lines_[2];
    std::size_t at_[2] = {0, 0};
};

Registrar rings0(effect_entry(705, "RingsTail0", [] { return make_object<Rings<0>>(); }));
Registrar rings_inf(effect_entry(706, "RingsTailInfinite", [] { return make_object<Rings<-1>>(); }));
Registrar rings70(effect_entry(707, "RingsTail70s", [] { return make_object<Rings<70>>(); }));
Registrar rings59(effect_entry(708, "RingsTail59s", [] { return make_object<Rings<59>>(); }));
Registrar delay(effect_entry(709, "DelayKeptOverActivation", [] { return make_object<DelayKeptOverActivation>(); }));
Registrar second_delay(effect_entry(719, "SecondDelay", [] { return make_object<SecondDelay>(); }));

}  // namespace
